/*
 * Finds the text for an error code in a fixed table and returns it as one line in English or
 * Japanese. The two public functions are independent: UserMessageLanguage reads the environment
 * afresh on each call, and its result can be handed to SystemMessageText, which itself looks at
 * nothing but its arguments and the table.
 */
#include "platform/posix/system_messages.h"

#include <cstdlib>
#include <string_view>

namespace mirelune::posix {
namespace {

// The views point at string literals, which live as long as the program, so the table owns no
// memory. The texts carry no line end; SystemMessageText adds it.
struct MessageText {
  uint32_t code;
  std::string_view english;
  std::string_view japanese;  // empty: the English text stands
};

// Every code that this host sets, and the ones the engine's own code and
// tests set through SetLastError.
constexpr MessageText kMessages[] = {
    {0, "The operation completed successfully.", "処理は成功しました。"},
    {1, "Incorrect function.", "使用できないファンクションです。"},
    {2, "The system cannot find the file specified.", "ファイルが見つかりません。"},
    {3, "The system cannot find the path specified.", "パスが見つかりません。"},
    {4, "The system cannot open the file.", "これ以上ファイルを開けません。"},
    {5, "Access is denied.", "アクセスが拒否されました。"},
    {6, "The handle is invalid.", "ハンドルが正しくありません。"},
    {8, "Not enough memory resources are available to process this command.", "十分なメモリがありません。"},
    {11, "An attempt was made to load a program with an incorrect format.", "書式が不正です。"},
    {13, "The data is invalid.", "データは正しくありません。"},
    {14, "Not enough memory resources are available to complete this operation.", "メモリが不足しています。"},
    {17, "The system cannot move the file to a different disk drive.", "同一のデバイスではありません。"},
    {18, "There are no more files.", "これ以上ファイルがありません。"},
    {19, "The media is write protected.", "書き込み禁止です。"},
    {31, "A device attached to the system is not functioning.", "一般的なデバイスの不具合です。"},
    {32, "The process cannot access the file because it is being used by another process.", "共有違反です。"},
    {33, "The process cannot access the file because another process has locked a portion of the file.",
     "ロック違反です。"},
    {38, "Reached the end of the file.", "ファイルの終端です。"},
    {39, "The disk is full.", "ディスクがいっぱいです。"},
    {50, "The request is not supported.", "要求はサポートされていません。"},
    {80, "The file exists.", "ファイルはすでに存在します。"},
    {87, "The parameter is incorrect.", "パラメーターは正しくありません。"},
    {109, "The pipe has been ended.", "壊れたパイプです。"},
    {112, "There is not enough space on the disk.", "ディスクがいっぱいです。"},
    {123, "The filename, directory name, or volume label syntax is incorrect.", "名前は正しくありません。"},
    {131, "An attempt was made to move the file pointer before the beginning of the file.", "負数シークです。"},
    {145, "The directory is not empty.", "ディレクトリは空ではありません。"},
    {170, "The requested resource is in use.", "リソースは使用中です。"},
    {183, "Cannot create a file when that file already exists.", "ファイルはすでに存在します。"},
    {206, "The filename or extension is too long.", "ファイル名が長すぎます。"},
    {223, "The file size exceeds the limit allowed and cannot be saved.", ""},
    {267, "The directory name is invalid.", "ディレクトリ名が正しくありません。"},
    {534, "Arithmetic result exceeded 32 bits.", "算術オーバーフローです。"},
    {1113, "No mapping for the Unicode character exists in the target multi-byte code page.",
     "Unicode 変換がありません。"},
    {1117, "The request could not be performed because of an I/O device error.", "入出力デバイス エラーです。"},
    {1392, "The file or directory is corrupted and unreadable.", "ファイルかディレクトリが破損しています。"},
    {1921, "The name of the file cannot be resolved by the system.", "ファイル名は解決できません。"},
};

// The two letters must be the whole name or be followed by a separator, so "ja.UTF-8" passes while
// "jam" does not. Case counts: "JA_JP" is not taken as Japanese.
bool IsJapaneseLocale(std::string_view name) {
  if (!name.starts_with("ja")) return false;
  // The size test comes first: at size 2 there is no name[2] to read.
  return name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@';
}

}  // namespace

MessageLanguage UserMessageLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    // The first variable with a value decides alone, even against Japanese: LC_ALL=C with
    // LANG=ja_JP.UTF-8 gives English.
    return IsJapaneseLocale(value) ? MessageLanguage::kJapanese : MessageLanguage::kEnglish;
  }
  // Reached when all three variables are unset or empty.
  return MessageLanguage::kEnglish;
}

std::string SystemMessageText(uint32_t code, MessageLanguage language) {
  // A plain search from the top, so the table's order carries no meaning as long as each code
  // stands in it once.
  for (const MessageText& message : kMessages) {
    if (message.code != code) continue;
    // Code 223 has an empty Japanese text, for example, so it reads in English in both languages.
    std::string_view text =
        language == MessageLanguage::kJapanese && !message.japanese.empty() ? message.japanese : message.english;
    // Code 5 in English gives "Access is denied." and then CR LF.
    return std::string(text) + "\r\n";
  }
  // An unknown code such as 7 gets no line end either, so callers can tell it by the empty result.
  return {};
}

}  // namespace mirelune::posix
