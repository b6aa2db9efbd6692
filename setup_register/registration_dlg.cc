#include "setup_register/registration_dlg.h"

#include <unistd.h>

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/ui/ui.h"
#include "platform/win/process_start.h"
#include "platform/win/type_library.h"
#include "setup_register/about_dlg.h"
#include "setup_register/registration_resources.h"
#include "setup_register/registration_steps.h"
#include "setup_register/self_registration.h"

namespace {

constexpr unsigned kTimerId = 0;
constexpr unsigned kTimerInterval_ms = 1000;

// A type library's path travels in a buffer of 255 UTF-16 units, terminator included.
constexpr std::size_t kMaxTypeLibraryPathUnits = 254;

constexpr char kFailurePrefix[] = "Could not register ";

// UTF-16 units that `text` takes: a 4-byte UTF-8 sequence needs two, any other character
// one, and a byte that starts no valid sequence one (it becomes a replacement character).
std::size_t Utf16Units(std::string_view text) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    bool is_valid = i + length <= text.size();
    for (std::size_t k = 1; is_valid && k < length; ++k)
      is_valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!is_valid) length = 1;
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace

void CProgressCtrl::SetPos(int position) {
  ui::Current().ProgressPosition(position);
}

CRegistrationDlg::CRegistrationDlg(bool bRegisterOnly, bool bClient, bool bServer, bool bServerPair,
                                   int nEdition, std::string strInstallPath,
                                   std::string strSystemPath)
    : m_bRegisterOnly(bRegisterOnly),
      m_bClient(bClient),
      m_bServer(bServer),
      m_bServerPair(bServerPair),
      m_nEdition(nEdition),
      m_strInstallPath(std::move(strInstallPath)),
      m_strSystemPath(std::move(strSystemPath)) {}

int CRegistrationDlg::DoModal() {
  is_ended_ = false;
  result_ = kitbinder::IDCANCEL;
  ui::Current().ProgressOpen(kitbinder::kSetupCaption);
  OnInitDialog();
  // The only event that can reach a dialog without a window is its timer; a close request
  // arrives while it is being waited for.
  while (!is_ended_ && is_timer_set_) {
    clock_->SleepFor(std::chrono::milliseconds(timer_interval_ms_));
    if (!is_ended_ && is_timer_set_) OnTimer(timer_id_);
  }
  ui::Current().ProgressClose();
  return result_;
}

bool CRegistrationDlg::OnInitDialog() {
  m_progress.SetPos(0);
  if (m_bRegisterOnly) {
    m_strStatus = "Registering Components...";
  } else if (m_nEdition == 1) {
    m_strStatus = "Setup is completing your TORVALE:Server Installation...";
  } else {
    m_strStatus = "Setup is completing your TORVALE:Vantrope Installation...";
  }
  ui::Current().ProgressText(m_strStatus);
  SetTimer(kTimerId, kTimerInterval_ms);
  return true;
}

void CRegistrationDlg::OnSysCommand(unsigned nID, std::intptr_t /*lParam*/) {
  if ((nID & 0xFFF0) == kitbinder::IDM_ABOUTBOX) {
    CRegistrationAboutDlg dlgAbout;
    dlgAbout.DoModal();
  } else if ((nID & 0xFFF0) == kitbinder::SC_CLOSE) {
    EndDialog(kitbinder::IDCANCEL);
  }
}

void CRegistrationDlg::OnTimer(unsigned /*nIDEvent*/) {
  // Stopped first, so the sequence runs once however long its boxes stay open.
  KillTimer(kTimerId);
  // A failure is of no consequence: every step names its file by full path.
  (void)::chdir(m_strInstallPath.c_str());

  for (const kitbinder::RegistrationStep& step : kitbinder::RegistrationSteps()) {
    if (!kitbinder::StepRuns(step, m_bClient, m_bServer, m_bServerPair, m_nEdition)) continue;
    const std::string& base =
        step.base == kitbinder::StepBase::kInstall ? m_strInstallPath : m_strSystemPath;
    std::string path = base + "/" + step.file;
    switch (step.registrar) {
      case kitbinder::StepRegistrar::kInProcess:
        RegisterServerDll(std::move(path));
        break;
      case kitbinder::StepRegistrar::kOutOfProcess:
        RegisterServerExe(std::move(path));
        break;
      case kitbinder::StepRegistrar::kTypeLibrary:
        RegisterTypeLibrary(std::move(path));
        break;
    }
    m_progress.SetPos(step.position);  // whether the step succeeded or not
  }
  m_progress.SetPos(100);
  ShowClosingMessages();
  OnOK();
}

// There is no COM apartment to enter on this system: the library is loaded, asked to register
// itself and unloaded, all in a helper process, so that a library that crashes, exits or hangs
// costs one failure box and not the rest of the sequence.
void CRegistrationDlg::RegisterServerDll(std::string strPath) {
  if (!kitbinder::RegisterInOwnProcess(strPath)) FailureBox(strPath);
}

// The server registers itself and is not waited for: one that starts and then fails goes
// unnoticed.
void CRegistrationDlg::RegisterServerExe(std::string strPath) {
  const std::string quoted = "\"" + strPath + "\"";
  if (win::StartDetachedProcess(strPath, {"-regserver"}) != 0) FailureBox(quoted);
}

void CRegistrationDlg::RegisterTypeLibrary(std::string strPath) {
  if (Utf16Units(strPath) > kMaxTypeLibraryPathUnits) {
    FailureBox(strPath);
    return;
  }
  // Released when `library` goes; one that did not load has nothing to release.
  const auto library = win::TypeLibrary::LoadAndRegister(strPath);
  if (library == nullptr) FailureBox(strPath);
}

void CRegistrationDlg::OnOK() {
  EndDialog(kitbinder::IDOK);
}

void CRegistrationDlg::SetTimer(unsigned nIDEvent, unsigned interval_ms) {
  is_timer_set_ = true;
  timer_id_ = nIDEvent;
  timer_interval_ms_ = interval_ms;
}

void CRegistrationDlg::KillTimer(unsigned /*nIDEvent*/) {
  is_timer_set_ = false;
}

void CRegistrationDlg::EndDialog(int result) {
  is_ended_ = true;
  result_ = result;
}

void CRegistrationDlg::FailureBox(const std::string& path) {
  ui::Current().MessageBox(kitbinder::kSetupCaption, kFailurePrefix + path, ui::BoxKind::kPlain);
}

void CRegistrationDlg::ShowClosingMessages() {
  ui::Ui& screen = ui::Current();
  if (m_bRegisterOnly) {
    screen.MessageBox(kitbinder::kSetupCaption, "Component Registration is complete.",
                      ui::BoxKind::kPlain);
    return;
  }
  if (m_nEdition == 1) {
    screen.MessageBox(kitbinder::kSetupCaption,
                      "The TORVALE Standards Disc must be loaded in order to use Tessellink.",
                      ui::BoxKind::kPlain);
  }
  screen.MessageBox(
      kitbinder::kSetupCaption,
      "In order to configure EMAIL notifications, you will have to configure the MAPI "
      "profile to use.  Please refer to your TORVALE documentation explaining the "
      "Server Settings User Interface and Configuring the Server to Generate EMAIL "
      "Notifications",
      ui::BoxKind::kPlain);
  screen.MessageBox(kitbinder::kSetupCaption,
                    m_nEdition == 1
                        ? "TORVALE:Server Setup is complete.\n\nThank you for choosing "
                          "Pelborne Commerce, Inc."
                        : "TORVALE:Vantrope Setup is complete.\n\nThank you for choosing "
                          "Pelborne Commerce, Inc.",
                    ui::BoxKind::kPlain);
}
