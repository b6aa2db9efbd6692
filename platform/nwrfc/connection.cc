/*
 * Opens, tracks and closes partner connections behind the Rfc* entry points. RfcOpenConnection and
 * RfcRegisterServer read the parameters and resolve a host and port. Open then connects, exchanges
 * one logon or registration message and, on success, hands the connection to a process-wide
 * registry that maps opaque handles to shared connections. Later entry points turn a handle back
 * into its connection through that registry. RfcCancelConnections marks the registry cancelled and
 * shuts down every connection it holds, including those still awaiting their opening answer, so
 * anything opening afterwards ends shut down.
 */
#include "platform/nwrfc/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <optional>
#include <unordered_map>

#include "platform/nwrfc/containers.h"
#include "platform/nwrfc/error_info.h"
#include "platform/nwrfc/rfc_api.h"
#include "platform/nwrfc/sap_uc.h"
#include "platform/rfc_wire/address.h"
#include "platform/rfc_wire/protocol.h"

namespace nwrfc {

// Waits within the answer and frame time-outs. A channel failure becomes a communication-failure
// record saying whether nothing was sent, the answer did not decode or the link broke. A decoded
// kError answer goes through SetWireError.
RFC_RC Connection::Exchange(const rfc_wire::Message& request,
                            const std::vector<rfc_wire::TableRef>& tables,
                            rfc_wire::Message* answer, RFC_ERROR_INFO* errorInfo) {
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = kAnswerTimeoutMs;
  limits.frame_timeout_ms = kFrameTimeoutMs;
  const rfc_wire::Status s = channel_.Exchange(request, tables, limits, answer);
  switch (s.code()) {
    case rfc_wire::StatusCode::kOk:
      break;
    case rfc_wire::StatusCode::kRequestTooLarge:
      return SetError(errorInfo, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                      "Call not sent: " + s.message());
    case rfc_wire::StatusCode::kBadFrame:
      return SetError(errorInfo, RFC_INVALID_PROTOCOL, COMMUNICATION_FAILURE,
                      "Invalid answer from the partner: " + s.message());
    // Every other channel failure is reported as a broken link.
    default:
      return SetError(errorInfo, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                      "Connection to the partner broken: " + s.message());
  }
  // A well-formed answer can still carry the partner's error, whose code becomes the return value.
  if (answer->kind == rfc_wire::kError) return SetWireError(errorInfo, *answer);
  return RFC_OK;
}

namespace {

// Every member is read and written only under `mutex`. Handles are ids, not pointers, so an
// unknown or closed handle is looked up and rejected rather than dereferenced.
struct Registry {
  std::mutex mutex;
  // AddConnection steps this by 0x10, so the first handle is 0x1000, the second 0x1010, and no
  // handle is null.
  std::uintptr_t next = 0x1000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Connection>> connections;
  // Connections still waiting for the answer to their logon or registration, which have no
  // handle yet; and whether RfcCancelConnections has been called.
  std::vector<std::shared_ptr<Connection>> opening;
  bool cancelled = false;
};

Registry& Connections() {
  static auto* registry = new Registry;  // used by listeners until the process ends
  return *registry;
}

}  // namespace

// Makes a connection that awaits its opening answer reachable by CancelConnections; false once
// cancelled, and then Open gives up before sending.
bool BeginOpening(const std::shared_ptr<Connection>& connection) {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  if (r.cancelled) return false;
  r.opening.push_back(connection);
  return true;
}

// Runs whatever the exchange's outcome, so `opening` keeps no finished connection.
void EndOpening(const std::shared_ptr<Connection>& connection) {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  std::erase(r.opening, connection);
}

bool IsCancelled() {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  return r.cancelled;
}

RFC_CONNECTION_HANDLE AddConnection(std::shared_ptr<Connection> connection) {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  // It still gets a handle, which RfcCloseConnection retires like any other.
  if (r.cancelled) connection->Shutdown();  // answered just as the cancel came: dead as well
  const std::uintptr_t id = r.next;
  r.next += 0x10;
  r.connections.emplace(id, std::move(connection));
  return reinterpret_cast<RFC_CONNECTION_HANDLE>(id);
}

// Returns a shared owner, so a connection another thread retires meanwhile stays alive until this
// caller drops it.
std::shared_ptr<Connection> FindConnection(RFC_CONNECTION_HANDLE handle) {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  auto it = r.connections.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == r.connections.end() ? nullptr : it->second;
}

// Shutdown runs after the registry mutex is released; an unknown or already closed handle yields
// false.
bool RetireConnection(RFC_CONNECTION_HANDLE handle) {
  std::shared_ptr<Connection> connection;
  {
    Registry& r = Connections();
    std::lock_guard lock(r.mutex);
    auto it = r.connections.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == r.connections.end()) return false;
    connection = std::move(it->second);
    r.connections.erase(it);
  }
  connection->Shutdown();
  return true;
}

// The flag is set under the lock that BeginOpening and AddConnection take, so each connection is
// either shut down here or sees the flag itself. Nothing clears it.
void CancelConnections() {
  Registry& r = Connections();
  std::lock_guard lock(r.mutex);
  r.cancelled = true;
  for (auto& connection : r.opening) connection->Shutdown();
  for (auto& [handle, connection] : r.connections) connection->Shutdown();
}

// The partner's code is returned as is even when no record is given; each text field is converted
// from UTF-8 and copied with its field's capacity.
RFC_RC SetWireError(RFC_ERROR_INFO* errorInfo, const rfc_wire::Message& answer) {
  const rfc_wire::WireError e = rfc_wire::ReadError(answer);
  const auto rc = static_cast<RFC_RC>(e.code);
  if (errorInfo == nullptr) return rc;
  SetError(errorInfo, rc, static_cast<RFC_ERROR_GROUP>(e.group), e.message);
  CopyText(errorInfo->key, std::size(errorInfo->key), Utf8ToU16Lossy(e.key));
  CopyText(errorInfo->abapMsgType, std::size(errorInfo->abapMsgType), Utf8ToU16Lossy(e.abap_type));
  CopyText(errorInfo->abapMsgClass, std::size(errorInfo->abapMsgClass),
           Utf8ToU16Lossy(e.abap_class));
  CopyText(errorInfo->abapMsgNumber, std::size(errorInfo->abapMsgNumber),
           Utf8ToU16Lossy(e.abap_number));
  CopyText(errorInfo->abapMsgV1, std::size(errorInfo->abapMsgV1), Utf8ToU16Lossy(e.abap_v1));
  CopyText(errorInfo->abapMsgV2, std::size(errorInfo->abapMsgV2), Utf8ToU16Lossy(e.abap_v2));
  CopyText(errorInfo->abapMsgV3, std::size(errorInfo->abapMsgV3), Utf8ToU16Lossy(e.abap_v3));
  CopyText(errorInfo->abapMsgV4, std::size(errorInfo->abapMsgV4), Utf8ToU16Lossy(e.abap_v4));
  return rc;
}

// Names are lower-cased, so ASHOST and ashost both land under "ashost"; a later duplicate
// overwrites an earlier one, and a null array yields no parameters.
Parameters ReadParameters(const RFC_CONNECTION_PARAMETER* params, unsigned count) {
  Parameters out;
  for (unsigned i = 0; params != nullptr && i < count; ++i) {
    std::string name = ToUtf8(params[i].name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out[name] = ToUtf8(params[i].value);
  }
  return out;
}

}  // namespace nwrfc

namespace {

using nwrfc::Connection;
using nwrfc::Parameters;

// A missing parameter reads as empty, the same as an empty value.
std::string Get(const Parameters& p, const char* name) {
  auto it = p.find(name);
  return it == p.end() ? std::string() : it->second;
}

struct Address {
  std::string host;
  std::uint16_t port = 0;
};

// Where the parameters point; RFC_OK or RFC_INVALID_PARAMETER with the record filled.
RFC_RC ResolveAddress(const Parameters& p, bool gateway_only, Address* out,
                      RFC_ERROR_INFO* errorInfo) {
  std::optional<std::uint16_t> port;
  std::string what;
  // GWHOST wins over ASHOST, which wins over MSHOST; a registration (gateway_only) accepts only
  // GWHOST.
  if (!Get(p, "gwhost").empty()) {
    out->host = Get(p, "gwhost");
    what = "gateway service '" + Get(p, "gwserv") + "'";
    port = rfc_wire::GatewayServicePort(Get(p, "gwserv"));
  } else if (gateway_only) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "Parameter GWHOST missing");
  } else if (!Get(p, "ashost").empty()) {
    out->host = Get(p, "ashost");
    what = "system number '" + Get(p, "sysnr") + "'";
    port = rfc_wire::SystemNumberPort(Get(p, "sysnr"));
  } else if (!Get(p, "mshost").empty()) {
    out->host = Get(p, "mshost");
    what = "message server of system '" + Get(p, "sysid") + "'";
    port = rfc_wire::MessageServerPort(Get(p, "sysid"), Get(p, "msserv"));
  } else {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "Parameter ASHOST, GWHOST or MSHOST missing");
  }
  // A port lookup yields nothing for a value it cannot map; `what` names that value in the
  // message.
  if (!port) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No port known for the " + what);
  }
  out->port = *port;
  return RFC_OK;
}

// Fields the answer lacks become empty text, and some attributes are fixed values. The partner's
// sysid is also kept, as the key of the description cache.
void FillAttributes(const rfc_wire::Message& answer, Connection::Role role,
                    const std::string& program_id, Connection* c) {
  RFC_ATTRIBUTES& a = c->attributes;
  auto set = [&](SAP_UC* field, std::size_t capacity, std::string_view value) {
    nwrfc::CopyText(field, capacity, nwrfc::Utf8ToU16Lossy(value));
  };
  auto from = [&](SAP_UC* field, std::size_t capacity, std::string_view name) {
    set(field, capacity, answer.GetOr(name, ""));
  };
  namespace f = rfc_wire::field;
  // Zeroed and given one byte less than its size, so the name stays terminated even if truncated;
  // a failed call leaves it empty.
  char host[101] = {};
  (void)::gethostname(host, sizeof host - 1);
  set(a.host, std::size(a.host), host);
  from(a.partnerHost, std::size(a.partnerHost), f::kPartnerHost);
  from(a.sysNumber, std::size(a.sysNumber), f::kSysNumber);
  from(a.sysId, std::size(a.sysId), f::kSysId);
  from(a.client, std::size(a.client), f::kClient);
  from(a.user, std::size(a.user), f::kUser);
  from(a.language, std::size(a.language), f::kLanguage);
  from(a.isoLanguage, std::size(a.isoLanguage), f::kLanguage);
  set(a.trace, std::size(a.trace), "0");
  set(a.codepage, std::size(a.codepage), "4103");
  from(a.partnerCodepage, std::size(a.partnerCodepage), f::kPartnerCodepage);
  set(a.rfcRole, std::size(a.rfcRole), role == Connection::Role::kClient ? "C" : "S");
  set(a.type, std::size(a.type), "E");
  set(a.partnerType, std::size(a.partnerType), "3");
  from(a.rel, std::size(a.rel), f::kRelease);
  from(a.partnerRel, std::size(a.partnerRel), f::kPartnerRelease);
  from(a.kernelRel, std::size(a.kernelRel), f::kKernelRelease);
  set(a.progName, std::size(a.progName), program_id);
  c->sysid = answer.GetOr(f::kSysId, "");
}

// Connects, sends the opening request and keeps the connection when it is answered kOk.
RFC_CONNECTION_HANDLE Open(const Address& address, Connection::Role role,
                           const rfc_wire::Message& request, const std::string& program_id,
                           RFC_ERROR_INFO* errorInfo) {
  // Every path that ends because of a cancel fills this record and returns the null handle.
  auto cancelled = [&] {
    nwrfc::SetError(errorInfo, RFC_CANCELED, EXTERNAL_RUNTIME_FAILURE,
                    "Connection canceled: the process is stopping");
    return nullptr;
  };
  if (nwrfc::IsCancelled()) return cancelled();
  rfc_wire::UniqueFd fd;
  rfc_wire::Status s =
      rfc_wire::ConnectWithTimeout(address.host, address.port, nwrfc::kConnectTimeoutMs, &fd);
  if (!s.ok()) {
    nwrfc::SetError(errorInfo, RFC_COMMUNICATION_FAILURE, COMMUNICATION_FAILURE,
                    "Partner '" + address.host + ":" + std::to_string(address.port) +
                        "' not reached: " + s.message());
    return nullptr;
  }
  auto connection = std::make_shared<Connection>(role, std::move(fd));
  // A cancel between the connect and this point is caught here, before anything is sent.
  if (!nwrfc::BeginOpening(connection)) return cancelled();
  rfc_wire::Message answer;
  const RFC_RC rc = connection->Exchange(request, {}, &answer, errorInfo);
  nwrfc::EndOpening(connection);
  // A failure on a connection that was shut down meanwhile is reported as a cancel instead.
  if (rc != RFC_OK) return connection->is_shut_down() ? cancelled() : nullptr;
  connection->TakePartnerCap(answer);
  FillAttributes(answer, role, program_id, connection.get());
  return nwrfc::AddConnection(std::move(connection));
}

RFC_RC InvalidConnection(RFC_ERROR_INFO* errorInfo) {
  return nwrfc::SetError(errorInfo, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                         "Invalid connection handle");
}

}  // namespace

RFC_CONNECTION_HANDLE RfcOpenConnection(const RFC_CONNECTION_PARAMETER* connectionParams,
                                        unsigned paramCount, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  const Parameters p = nwrfc::ReadParameters(connectionParams, paramCount);
  Address address;
  if (ResolveAddress(p, false, &address, errorInfo) != RFC_OK) return nullptr;
  namespace f = rfc_wire::field;
  rfc_wire::Message logon;
  logon.kind = rfc_wire::kLogon;
  logon.Set(f::kClient, Get(p, "client"));
  logon.Set(f::kUser, Get(p, "user"));
  logon.Set(f::kPassword, Get(p, "passwd"));
  logon.Set(f::kLanguage, Get(p, "lang"));
  // Group and sysid are sent only when given.
  if (!Get(p, "group").empty()) logon.Set(f::kGroup, Get(p, "group"));
  if (!Get(p, "sysid").empty()) logon.Set(f::kSysId, Get(p, "sysid"));
  return Open(address, Connection::Role::kClient, logon, "", errorInfo);
}

RFC_CONNECTION_HANDLE RfcRegisterServer(const RFC_CONNECTION_PARAMETER* connectionParams,
                                        unsigned paramCount, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  const Parameters p = nwrfc::ReadParameters(connectionParams, paramCount);
  // Checked first, so a missing program id is reported even when GWHOST is missing too.
  const std::string program_id = Get(p, "program_id");
  if (program_id.empty()) {
    nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                    "Parameter PROGRAM_ID missing");
    return nullptr;
  }
  Address address;
  if (ResolveAddress(p, true, &address, errorInfo) != RFC_OK) return nullptr;
  rfc_wire::Message registration;
  registration.kind = rfc_wire::kRegister;
  registration.Set(rfc_wire::field::kProgramId, program_id);
  return Open(address, Connection::Role::kServer, registration, program_id, errorInfo);
}

void RfcCancelConnections() {
  nwrfc::CancelConnections();
}

RFC_RC RfcCloseConnection(RFC_CONNECTION_HANDLE rfcHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (!nwrfc::RetireConnection(rfcHandle)) return InvalidConnection(errorInfo);
  return RFC_OK;
}

RFC_RC RfcGetConnectionAttributes(RFC_CONNECTION_HANDLE rfcHandle, RFC_ATTRIBUTES* attr,
                                  RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  std::shared_ptr<Connection> connection = nwrfc::FindConnection(rfcHandle);
  if (connection == nullptr) return InvalidConnection(errorInfo);
  if (attr == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No attribute record given");
  }
  *attr = connection->attributes;
  return RFC_OK;
}

RFC_FUNCTION_DESC_HANDLE RfcGetFunctionDesc(RFC_CONNECTION_HANDLE rfcHandle, const SAP_UC* funcName,
                                            RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  std::shared_ptr<Connection> connection = nwrfc::FindConnection(rfcHandle);
  if (connection == nullptr) {
    InvalidConnection(errorInfo);
    return nullptr;
  }
  const std::string name = nwrfc::ToUtf8(funcName);
  if (name.empty()) {
    nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                    "No function module name given");
    return nullptr;
  }
  // Cached per partner system and function name, so another connection to the same system reuses
  // the description without asking.
  if (RFC_FUNCTION_DESC* cached = nwrfc::FindCachedDescription(connection->sysid, name)) {
    return cached;
  }
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kDescribe;
  request.Set(rfc_wire::field::kFunction, name);
  if (connection->Exchange(request, {}, &answer, errorInfo) != RFC_OK) return nullptr;
  auto desc = std::make_unique<RFC_FUNCTION_DESC>();
  desc->sysid = connection->sysid;
  desc->name = name;
  desc->tables = std::move(answer.tables);
  // Only the table layout is kept: the answer's rows are dropped and part reset to 0.
  for (auto& table : desc->tables) {
    table.part = 0;
    table.rows.clear();
  }
  return nwrfc::CacheDescription(std::move(desc));
}
