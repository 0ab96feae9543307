/*
 * Sets up the update dialog's icon, progress bar binding and message map, and draws the icon by
 * hand while the window is minimized. Messages reach the handlers through the map, whose base is
 * CDialog's.
 */
#include "ui/update_dialog.h"

#include "ui/framework/paint_dc.h"

using namespace mirelune::ui;

// Loads the icon through Layer(), which aborts when no layer is installed, so SetLayer must come
// before any dialog is constructed.
CUpdateDlg::CUpdateDlg(CWnd* pParent)
    : CDialog(IDD_UPDATE_DIALOG, pParent), m_hIcon(Layer().LoadProgramIcon(IDR_MAINFRAME)) {}

CUpdateDlg::~CUpdateDlg() = default;

void CUpdateDlg::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, IDC_PROGRESS, m_progress); }

void CUpdateDlg::OnPaint() {
  if (!Layer().IsIconic(m_hWnd)) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  Layer().EraseIconBackground(m_hWnd, dc.GetSafeHdc());
  IconSize icon = Layer().SystemIconSize();
  ClientRect rect = Layer().GetClientRect(m_hWnd);
  // The +1 rounds a one-pixel surplus towards the right and bottom.
  int x = (rect.Width() - icon.cx + 1) / 2;
  // For a height of 37 and a 32-pixel icon this gives (37 - 32 + 1) / 2 = 3, leaving 2 pixels
  // below.
  int y = (rect.Height() - icon.cy + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
}

IconHandle CUpdateDlg::OnQueryDragIcon() { return m_hIcon; }

const MessageMap* CUpdateDlg::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {
      MapMessage<&CUpdateDlg::OnPaint>(msg::kWmPaint),
      MapMessage<&CUpdateDlg::OnQueryDragIcon>(msg::kWmQueryDragIcon),
      MapCommand<&CUpdateDlg::OnBrowse>(msg::kBnClicked, IDC_BROWSE),
      MapCommand<&CUpdateDlg::OnRun>(msg::kBnClicked, IDC_RUN),
  };
  static const MessageMap map = MakeMessageMap(&CDialog::GetThisMessageMap, entries);
  return &map;
}
