// The About box of kitbinder.
#pragma once

class CRegistrationAboutDlg {
 public:
  // Shows the box until it is confirmed; returns IDOK.
  int DoModal();
};
