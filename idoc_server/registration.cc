/*
 * Builds the logon parameter list from the settings, logs on once to fetch the descriptions of
 * INBOUND_IDOC_PROCESS and IDOC_INBOUND_ASYNCHRONOUS, installs their handlers and the four
 * transaction handlers, and only then registers under the program ID, so the registered connection
 * finds every handler in place. logon_parameters and connection_attributes are filled here before
 * other threads start; RegisterAgain reuses the same list. When a stop is requested, a failed
 * logon, metadata fetch or registration returns null without printing a failure text.
 */
#include "idoc_server/registration.h"

#include <cstdio>

#include "idoc_server/idoc_writer.h"
#include "idoc_server/sap_strings.h"
#include "idoc_server/settings.h"
#include "idoc_server/stop_event.h"
#include "idoc_server/tid_handlers.h"

namespace idocharbor {

RFC_CONNECTION_PARAMETER logon_parameters[kLogonParameterCount];
RFC_ATTRIBUTES connection_attributes;

namespace {

// The converted values of logon_parameters, owned for the life of the process.
SapUcPtr logon_values[kLogonParameterCount];

// Each value is converted to UTF-16 and kept in logon_values, so the pointers stored in
// logon_parameters live as long as the process; a second call would free the earlier conversions
// and replace them.
void BuildLogonParameters() {
  const struct {
    const SAP_UC* name;
    const char* value;
  } kParameters[kLogonParameterCount] = {
      {u"program_id", program_id},
      {u"gwhost", gwhost},
      {u"gwserv", gwserv},
      {u"client", client},
      {u"user", user},
      {u"passwd", passwd},
      {u"lang", "EN"},
  };
  // The list follows kParameters' order, so logon_parameters[0] holds program_id, which the
  // registration failure text prints.
  for (unsigned i = 0; i < kLogonParameterCount; ++i) {
    logon_values[i].reset(Utf8ToSapUc(kParameters[i].value));
    logon_parameters[i] = {kParameters[i].name, logon_values[i].get()};
  }
}

void PrintAttributes(const RFC_ATTRIBUTES& a) {
  printfU16(u"Successfully logged on to destination System-ID %s)\n", a.sysId);
  printfU16(u"System ID: %s\n", a.sysId);
  printfU16(u"System No: %s\n", a.sysNumber);
  printfU16(u"Client : %s\n", a.client);
  printfU16(u"Host : %s\n", a.partnerHost);
  printfU16(u"User : %s\n", a.user);
  printfU16(u"Code Page : %s\n", a.codepage);
  printfU16(u"Partner Codepage : %s\n", a.partnerCodepage);
  printfU16(u"Release : %s\n", a.rel);
  printfU16(u"Partner Release : %s\n", a.partnerRel);
}

// The logon connection, closed when the registration no longer needs it; the function
// descriptions it fetched stay valid.
class LogonConnection {
 public:
  explicit LogonConnection(RFC_CONNECTION_HANDLE handle) : handle_(handle) {}
  ~LogonConnection() { Close(); }
  LogonConnection(const LogonConnection&) = delete;
  LogonConnection& operator=(const LogonConnection&) = delete;
  RFC_CONNECTION_HANDLE get() const { return handle_; }
  // Nulling the handle makes a later Close, including the destructor's, do nothing.
  void Close() {
    if (handle_ != nullptr) (void)RfcCloseConnection(handle_, nullptr);
    handle_ = nullptr;
  }

 private:
  RFC_CONNECTION_HANDLE handle_;
};

void PrintInstallFailure(const char16_t* what, const RFC_ERROR_INFO& error) {
  printfU16(u"Unable to install %s: %s: %s\n", what, RfcGetRcAsString(error.code), error.message);
}

}  // namespace

RFC_CONNECTION_HANDLE RegisterAgain(RFC_ERROR_INFO* error) {
  return RfcRegisterServer(logon_parameters, kLogonParameterCount, error);
}

RFC_CONNECTION_HANDLE RegisterServerProgram() {
  BuildLogonParameters();
  RFC_ERROR_INFO error;
  // A null handle from a failed logon is wrapped too; Close then skips it.
  LogonConnection logon(RfcOpenConnection(logon_parameters, kLogonParameterCount, &error));
  // A stop cuts a logon or registration short (the server is ending, nothing failed); the texts
  // below are for real failures only.
  if (logon.get() == nullptr) {
    if (StopRequested()) return nullptr;
    printfU16(u"Error during logon: %s\n", error.message);
    printfU16(
        u"Please check that the sapnwrfc.ini file is in the current\nworking directory and the "
        u"logon parameters are ok.\n");
    return nullptr;
  }
  // On failure the attributes are zeroed, so later texts that print sysId find empty strings.
  if (RfcGetConnectionAttributes(logon.get(), &connection_attributes, nullptr) == RFC_OK) {
    PrintAttributes(connection_attributes);
  } else {
    connection_attributes = RFC_ATTRIBUTES{};
  }

  RFC_FUNCTION_DESC_HANDLE desc = RfcGetFunctionDesc(logon.get(), u"INBOUND_IDOC_PROCESS", &error);
  if (desc == nullptr) {
    if (StopRequested()) return nullptr;
    printfU16(u"Error getting INBOUND_IDOC_PROCESS metadata: %s\n", error.message);
    return nullptr;
  }
  if (RfcInstallServerFunction(nullptr, desc, HandleInboundIdocProcess, &error) != RFC_OK) {
    // The logon is closed before the text is printed; on every other early return the destructor
    // closes it.
    logon.Close();
    PrintInstallFailure(u"RequestHandler", error);
    return nullptr;
  }
  desc = RfcGetFunctionDesc(logon.get(), u"IDOC_INBOUND_ASYNCHRONOUS", &error);
  // No more metadata is needed, so the logon is closed here, before desc is tested; the fetched
  // description stays valid after the close.
  logon.Close();
  if (desc == nullptr) {
    if (StopRequested()) return nullptr;
    printfU16(u"Error getting IDOC_INBOUND_ASYNCHRONOUS metadata: %s\n", error.message);
    return nullptr;
  }
  if (RfcInstallServerFunction(nullptr, desc, HandleIdocInboundAsynchronous, &error) != RFC_OK) {
    PrintInstallFailure(u"RequestHandler", error);
    return nullptr;
  }
  if (RfcInstallTransactionHandlers(nullptr, Check_TID, Commit_TID, Rollback_TID, Confirm_TID,
                                    &error) != RFC_OK) {
    PrintInstallFailure(u"TransactionHandlers", error);
    return nullptr;
  }
  // Registration comes last: a call that arrives on the new connection must find its handlers
  // already installed.
  RFC_CONNECTION_HANDLE server = RegisterAgain(&error);
  if (server == nullptr) {
    if (StopRequested()) return nullptr;
    printfU16(u"Unable to register program id %s: %s: %s\n", logon_parameters[0].value,
              RfcGetRcAsString(error.code), error.message);
    return nullptr;
  }
  // program_id is printed from its UTF-8 setting with printf, not from the converted parameter.
  std::printf("Successfully registered program id %s\n", program_id);
  return server;
}

}  // namespace idocharbor
