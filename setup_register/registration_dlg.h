// The progress dialog that registers the suite's components: shown modally, it waits one
// second, runs the fixed sequence of registration steps with a progress position after each,
// shows the closing messages and ends. Headless: the status line, the bar and every box go
// through the ui layer under the caption "Setup". One thread.
#pragma once

#include <cstdint>
#include <string>

#include "setup_register/dialog_timer.h"

// The dialog's progress bar, range 0 to 100.
class CProgressCtrl {
 public:
  void SetPos(int position);
};

class CRegistrationDlg {
 public:
  CRegistrationDlg(bool bRegisterOnly, bool bClient, bool bServer, bool bServerPair, int nEdition,
                   std::string strInstallPath, std::string strSystemPath);
  virtual ~CRegistrationDlg() = default;

  // Shows the dialog and runs it to its end: IDOK after the sequence, IDCANCEL when it was
  // closed before its timer fired.
  int DoModal();

  bool OnInitDialog();
  void OnSysCommand(unsigned nID, std::intptr_t lParam);
  // Runs the whole registration sequence once; the timer id is not looked at.
  void OnTimer(unsigned nIDEvent);

  // The three registrars, each given the full path of one component. Each reports its own
  // failure in a box and returns nothing.
  virtual void RegisterServerDll(std::string strPath);
  virtual void RegisterServerExe(std::string strPath);
  virtual void RegisterTypeLibrary(std::string strPath);

  // The clock the timer runs on; the system clock unless a test sets another.
  void set_clock(kitbinder::TimerClock* clock) { clock_ = clock; }

 protected:
  void OnOK();

  CProgressCtrl m_progress;
  std::string m_strStatus;
  bool m_bRegisterOnly;
  bool m_bClient;
  bool m_bServer;
  bool m_bServerPair;
  int m_nEdition;
  std::string m_strInstallPath;
  std::string m_strSystemPath;

 private:
  void SetTimer(unsigned nIDEvent, unsigned interval_ms);
  void KillTimer(unsigned nIDEvent);
  void EndDialog(int result);
  void FailureBox(const std::string& path);
  void ShowClosingMessages();

  kitbinder::TimerClock* clock_ = &kitbinder::SystemTimerClock();
  bool is_timer_set_ = false;
  unsigned timer_id_ = 0;
  unsigned timer_interval_ms_ = 0;
  bool is_ended_ = false;
  int result_ = 0;
};
