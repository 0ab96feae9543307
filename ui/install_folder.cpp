/*
 * Supplies the text of the folder field and moves it between the field and the folder browser.
 * When the dialog opens, the field is filled from the registry or, failing that, from a default.
 * The browse handler reads the field, opens the browser with that text selected, and writes back a
 * result only when there is one to use. Texts stay ANSI bytes throughout, so looking for a
 * trailing backslash has to walk whole characters.
 */
#include "ui/install_folder.h"

#include "ui/dialog_texts.h"
#include "ui/resource.h"
#include "ui/update_dialog.h"
#include "ui/window_messages.h"
#include "ui/framework/win_app.h"

namespace mirelune::ui {

std::optional<std::string> RegistryText(const RegistryValue& value) {
  if (!value.keyOpened || !value.valueRead) return std::nullopt;
  if (value.type != msg::kRegSz && value.type != msg::kRegExpandSz) return std::nullopt;
  // The data holds the raw stored bytes, so the text ends at the first null and whatever follows
  // it is dropped: "C:\App\0xyz" gives "C:\App".
  size_t terminator = value.data.find('\0');
  if (terminator == std::string::npos) return std::nullopt;
  return value.data.substr(0, terminator);
}

std::string InitialInstallFolder(WindowLayer& layer) {
  std::string productKey = layer.LoadAnsiString(IDS_PRODUCT_KEY);
  RegistryValue directory = layer.ReadMachineValue(productKey, texts::kDirectoryValue, kRegistryValueLimit);
  // Only an unusable value leads to the default. One that holds just a terminator still counts as
  // found and leaves the field empty.
  if (std::optional<std::string> text = RegistryText(directory)) return *text;

  std::string subfolder = layer.LoadAnsiString(IDS_DEFAULT_SUBFOLDER);
  RegistryValue programFiles =
      layer.ReadMachineValue(texts::kCurrentVersionKey, texts::kProgramFilesValue, kRegistryValueLimit);
  std::string base = RegistryText(programFiles).value_or(texts::kProgramFilesFallback);
  // Joined as they stand: a separator between the two has to come from one of the texts.
  return base + subfolder;
}

bool EndsWithSeparator(std::string_view ansiPath, const std::function<bool(uint8_t)>& isLeadByte) {
  if (ansiPath.empty()) return false;
  // Walks from the front because a byte's role depends on the one before it. With 0x83 as a lead
  // byte, the bytes 0x83 0x5C are one character starting at 0, so lastStart is 0 rather than 1 and
  // the result is false.
  size_t lastStart = 0;
  for (size_t i = 0; i < ansiPath.size();) {
    lastStart = i;
    // A lead byte with nothing after it counts as a single byte, which keeps the step inside the
    // text.
    bool doubleByte = isLeadByte(static_cast<uint8_t>(ansiPath[i])) && i + 1 < ansiPath.size();
    i += doubleByte ? 2 : 1;
  }
  return lastStart == ansiPath.size() - 1 && ansiPath[lastStart] == '\\';
}

std::optional<std::string> FolderTextFromBrowse(const BrowseResult& result,
                                                const std::function<bool(uint8_t)>& isLeadByte) {
  if (result.outcome != BrowseOutcome::kChosen) return std::nullopt;
  std::string text = result.path;
  // Counts the terminator too: a 258-byte path grows to 259 and just fits the 260-byte limit,
  // while a 259-byte path stays as it is.
  bool roomForSeparator = text.size() + 1 < static_cast<size_t>(kBrowsePathCapacity);
  if (!text.empty() && !EndsWithSeparator(text, isLeadByte) && roomForSeparator) text += '\\';
  return text;
}

}  // namespace mirelune::ui

using namespace mirelune::ui;

bool CUpdateDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  Layer().SetDialogIcon(m_hWnd, m_hIcon, true);
  Layer().SetDialogIcon(m_hWnd, m_hIcon, false);
  Layer().SetDlgItemText(m_hWnd, IDC_FOLDER_EDIT, InitialInstallFolder(Layer()));
  return true;
}

void CUpdateDlg::OnBrowse() {
  // Kept in a local because the browser is handed a pointer into it for the whole call.
  std::string current = Layer().GetDlgItemText(m_hWnd, IDC_FOLDER_EDIT, kFolderFieldCapacity);
  CWnd* mainWindow = AfxGetMainWnd();
  BrowseResult result = Layer().BrowseForFolder(mainWindow != nullptr ? mainWindow->m_hWnd : nullptr,
                                                texts::kBrowseTitle, current.c_str());
  auto isLeadByte = [](uint8_t byte) { return Layer().IsAnsiLeadByte(byte); };
  if (std::optional<std::string> text = FolderTextFromBrowse(result, isLeadByte)) {
    Layer().SetDlgItemText(m_hWnd, IDC_FOLDER_EDIT, *text);
  }
}
