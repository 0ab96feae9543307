#pragma once
// The framework's dialog: creation from a template, the modal run, the OK and
// cancel commands, and the data exchange that binds controls to members.

#include <cstdint>
#include <vector>

#include "ui/framework/progress_ctrl.h"
#include "ui/framework/wnd.h"

namespace mirelune::ui {

class CDialog;

class CDataExchange {
 public:
  CDataExchange(CDialog* dialog, bool saveAndValidate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog* m_pDlgWnd;
  bool m_bSaveAndValidate;
};

// Binds control controlId of the dialog to control once; later exchanges keep the binding.
void DDX_Control(CDataExchange* pDX, int controlId, CProgressCtrl& control);

class CDialog : public CWnd {
 public:
  explicit CDialog(int templateId, CWnd* parent = nullptr)
      : m_nIDTemplate(templateId), m_pParentWnd(parent) {}
  ~CDialog() override;

  // Creates the window from the template, runs it modally and, once the run
  // has ended, destroys the window through the virtual DestroyWindow. Returns
  // the code given to EndDialog, or -1 when the window could not be created.
  virtual intptr_t DoModal();
  // Modeless creation from a template. False when the window was not created.
  bool Create(int templateId, CWnd* parent = nullptr);
  // Ends the modal run with result; the window stays until DoModal destroys it.
  void EndDialog(int result);

  // Runs the data exchange: true to read controls into members (with validation).
  bool UpdateData(bool saveAndValidate = true);

  virtual bool OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 protected:
  virtual void DoDataExchange(CDataExchange* pDX) {}
  void PostNcDestroy() override;

  const MessageMap* GetMessageMap() const override { return GetThisMessageMap(); }
  static const MessageMap* GetThisMessageMap();

  int m_nIDTemplate;
  CWnd* m_pParentWnd;
  intptr_t m_nModalResult = -1;

 private:
  friend void DDX_Control(CDataExchange* pDX, int controlId, CProgressCtrl& control);
  std::vector<CProgressCtrl*> m_boundControls;
};

}  // namespace mirelune::ui
