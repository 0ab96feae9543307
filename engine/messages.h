#pragma once
// The fixed texts of the update run, as the user sees them (UTF-8).

namespace mirelune::messages {

// Closing message of a run that went through all four passes.
inline constexpr const char* kFinishedCaption = "アップデート終了";
inline constexpr const char* kFinishedWithChanges = "ファイル更新処理が終了しました";
inline constexpr const char* kFinishedUpToDate = "全データが最新でしたので更新処理は行いませんでした";

// Abort messages, one for each way a run can end early.
inline constexpr const char* kAbortCaption = "アップデート中止";
inline constexpr const char* kAbortList = "更新ファイルリストが正常に取得出来ませんでした。更新処理を中止します。";
inline constexpr const char* kAbortSource = "更新用ファイルが見つかりませんでした。更新処理を中止します。";
inline constexpr const char* kAbortDestination = "更新先ファイルが見つかりませんでした。更新処理を中止します。";
inline constexpr const char* kAbortDamaged =
    "更新先ファイルが壊れている可能性がありますので、更新処理を中止しました。";
inline constexpr const char* kAbortUserStop = "ユーザーにより更新処理を中止しました。";
inline constexpr const char* kAbortWrite = "ファイルの更新が出来ませんでした。更新処理を中止します。";

// Retry/Cancel boxes of a failed write.
inline constexpr const char* kCopyErrorCaption = "Copy File Access Error";
inline constexpr const char* kUpdateErrorCaption = "Update File Access Error";
inline constexpr const char* kWriteErrorHeading = "ファイルの更新中にエラーが発生しました";

}  // namespace mirelune::messages
