#pragma once
// The update dialog: the install-folder field with its browse button, the run
// and cancel buttons, and the progress bar that the worker drives.

#include "ui/framework/dialog.h"
#include "ui/framework/progress_ctrl.h"
#include "ui/resource.h"

class CUpdateDlg : public mirelune::ui::CDialog {
 public:
  explicit CUpdateDlg(mirelune::ui::CWnd* pParent = nullptr);
  ~CUpdateDlg() override;

  enum { IDD = IDD_UPDATE_DIALOG };

  // A running worker is asked to stop whenever the window goes.
  bool DestroyWindow() override;

  // The worker sends its progress messages here (through the dialog's thread).
  mirelune::ui::CProgressCtrl m_progress;
  mirelune::ui::IconHandle m_hIcon;

 protected:
  void DoDataExchange(mirelune::ui::CDataExchange* pDX) override;
  bool OnInitDialog() override;
  void OnCancel() override;

  void OnPaint();
  mirelune::ui::IconHandle OnQueryDragIcon();
  void OnBrowse();
  bool OnRun();

  const mirelune::ui::MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const mirelune::ui::MessageMap* GetThisMessageMap();
};
