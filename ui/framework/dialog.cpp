/*
 * Runs a dialog from creation to destruction and ties its controls to members. DoModal creates the
 * window, stays in the layer's loop until EndDialog stops it, then destroys the window and returns
 * the stored result. The default OnInitDialog runs the data exchange, which is where DDX_Control
 * binds the controls.
 */
#include "ui/framework/dialog.h"

namespace mirelune::ui {

// A control not found leaves the member unbound, so a later exchange tries again.
void DDX_Control(CDataExchange* pDX, int controlId, CProgressCtrl& control) {
  if (control.m_hWnd != nullptr) return;
  CDialog* dialog = pDX->m_pDlgWnd;
  WindowHandle item = Layer().GetDlgItem(dialog->m_hWnd, controlId);
  if (item == nullptr) return;
  control.Attach(item);
  dialog->m_boundControls.push_back(&control);
}

CDialog::~CDialog() {
  // Members of derived classes (the bound controls among them) are gone already.
  m_boundControls.clear();
  if (m_hWnd != nullptr) Layer().DestroyWindow(m_hWnd);
}

intptr_t CDialog::DoModal() {
  // Clears the result of an earlier run; -1 remains if the loop ends without EndDialog.
  m_nModalResult = -1;
  if (!Create(m_nIDTemplate, m_pParentWnd)) return -1;
  Layer().RunModalLoop(m_hWnd);
  // The handle is already null if the window was destroyed during the loop.
  if (m_hWnd != nullptr) Layer().HideWindow(m_hWnd);
  DestroyWindow();
  return m_nModalResult;
}

bool CDialog::Create(int templateId, CWnd* parent) {
  m_nIDTemplate = templateId;
  m_pParentWnd = parent;
  WindowHandle owner = parent != nullptr ? parent->m_hWnd : nullptr;
  return Layer().CreateDialogWindow(templateId, owner, *this) != nullptr;
}

void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  if (m_hWnd != nullptr) Layer().EndModalLoop(m_hWnd);
}

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange exchange(this, saveAndValidate);
  DoDataExchange(&exchange);
  return true;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(msg::kIdOk);
}

void CDialog::OnCancel() { EndDialog(msg::kIdCancel); }

void CDialog::PostNcDestroy() {
  // Once detached, the controls can be bound afresh when the dialog is created again.
  for (CProgressCtrl* control : m_boundControls) control->Detach();
  m_boundControls.clear();
}

const MessageMap* CDialog::GetThisMessageMap() {
  static const MessageMapEntry entries[] = {
      MapMessage<&CDialog::OnInitDialog>(msg::kWmInitDialog),
      MapCommand<&CDialog::OnOK>(msg::kBnClicked, msg::kIdOk),
      MapCommand<&CDialog::OnCancel>(msg::kBnClicked, msg::kIdCancel),
  };
  static const MessageMap map = MakeMessageMap(&CWnd::GetThisMessageMap, entries);
  return &map;
}

}  // namespace mirelune::ui
