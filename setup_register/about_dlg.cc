/*
 * Shows the About box as one plain message through the ui layer and always reports IDOK.
 */
#include "setup_register/about_dlg.h"

#include "platform/ui/ui.h"
#include "setup_register/registration_resources.h"

int CRegistrationAboutDlg::DoModal() {
  ui::Current().MessageBox(kitbinder::kAboutCaption, kitbinder::kAboutText, ui::BoxKind::kPlain);
  return kitbinder::IDOK;
}
