#pragma once
// The dialog's fixed texts and registry names (UTF-8; the registry names are ASCII).

namespace mirelune::ui::texts {

inline constexpr char kRunConfirmText[] = "ファイルを更新します。よろしいですか？";
inline constexpr char kRunConfirmCaption[] = "アップデート確認";

inline constexpr char kStopConfirmText[] =
    "アップデートを中止してよろしいですか？\n"
    "（一部のみアップデートされた状態だと不具合が出る可能性があります）";
inline constexpr char kStopConfirmCaption[] = "アップデート処理の中止";

inline constexpr char kBrowseTitle[] = "インストールフォルダの選択";

inline constexpr char kDirectoryValue[] = "Directory";
inline constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr char kProgramFilesValue[] = "ProgramFilesDir";
inline constexpr char kProgramFilesFallback[] = "C:\\Program Files";

}  // namespace mirelune::ui::texts
