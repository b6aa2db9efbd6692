// Connections of the classic front: logon by connect string, transaction identifiers and
// indirect transactional calls over the loopback protocol.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classic_rfc/classic_rfc.h"
#include "platform/classic_rfc/connect_string.h"
#include "platform/classic_rfc/internal_table.h"
#include "platform/classic_rfc/last_error.h"
#include "platform/classic_rfc/library_trace.h"
#include "platform/classic_rfc/structures.h"
#include "platform/rfc_wire/address.h"
#include "platform/rfc_wire/byte_codec.h"
#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/rfc_wire/socket_io.h"

namespace classic_rfc {
namespace {

// Time-outs, in milliseconds.
constexpr int kConnectTimeoutMs = 10000;
constexpr int kAnswerTimeoutMs = 300000;  // the system may take long to store a large call

class Connection {
 public:
  explicit Connection(rfc_wire::UniqueFd fd) : channel_(std::move(fd)) {}

  // Sends `request` and reads its answer, one exchange at a time. Returns kRfcOk, or the
  // result the failure maps to with the last error set. A transport fault breaks the
  // connection for good; a request over the frame cap is not sent and breaks nothing.
  int Exchange(const rfc_wire::Message& request, rfc_wire::Message* answer);

  // The columns of a table parameter of `function` as the partner describes it; a failure
  // gives the operation's result with the last error set.
  int DescribeTable(const std::string& function, const std::string& table,
                    std::vector<rfc_wire::Column>* columns);

  // The largest frame the system announced in its answer to the logon.
  void TakePartnerCap(const rfc_wire::Message& answer) { channel_.TakePartnerCap(answer); }
  std::uint32_t frame_cap() { return channel_.cap(); }

  // Wakes and fails whatever waits on the socket; the descriptor closes with the last owner.
  void Shutdown() { channel_.Shutdown(); }

  RFC_HANDLE handle = 0;
  bool traced = false;  // TRACE=1: operations go to the library trace

 private:
  rfc_wire::Channel channel_;
  // Descriptions already read, by function name.
  std::map<std::string, std::vector<rfc_wire::Table>> descriptions_;
};

std::mutex g_connections_mutex;
std::map<RFC_HANDLE, std::shared_ptr<Connection>> g_connections;
RFC_HANDLE g_last_handle = 0;  // handles are never reused

// How an error answer of the partner reads in this front: its group and the result the
// operation returns. The wire carries the NetWeaver front's return codes.
struct GroupAndResult {
  RfcErrorGroup group;
  int rc;
};

GroupAndResult MapWireCode(std::uint32_t code) {
  switch (code) {
    case rfc_wire::kCodeCommunicationFailure:
      return {kRfcGroupCommunication, kRfcFailure};
    case rfc_wire::kCodeLogonFailure:
      return {kRfcGroupLogon, kRfcFailure};
    case rfc_wire::kCodeAbapRuntimeFailure:
      return {kRfcGroupSystem, kRfcSysException};
    case rfc_wire::kCodeAbapMessage:
      return {kRfcGroupSystem, kRfcSysException};
    case rfc_wire::kCodeAbapException:
      return {kRfcGroupException, kRfcException};
    case 6:
      return {kRfcGroupCommunication, kRfcFailure};  // closed
    case 7:
      return {kRfcGroupCancelled, kRfcFailure};  // cancelled
    case 8:
      return {kRfcGroupCommunication, kRfcFailure};  // time-out
    case 9:
      return {kRfcGroupResource, kRfcFailure};  // memory insufficient
    case 10:
      return {kRfcGroupProtocol, kRfcFailure};  // version mismatch
    case rfc_wire::kCodeInvalidProtocol:
      return {kRfcGroupProtocol, kRfcFailure};
    case 12:
      return {kRfcGroupProtocol, kRfcFailure};  // serialization failure
    case 13:
      return {kRfcGroupProgram, kRfcFailure};  // invalid handle
    case 14:
      return {kRfcGroupBusy, kRfcFailure};  // retry later
    case rfc_wire::kCodeExternalFailure:
      return {kRfcGroupSystem, kRfcSysException};
    case rfc_wire::kCodeNotFound:
      return {kRfcGroupSystem, kRfcSysException};
    case rfc_wire::kCodeInvalidParameter:
      return {kRfcGroupProgram, kRfcFailure};
    case rfc_wire::kCodeConversionFailure:
      return {kRfcGroupProgram, kRfcFailure};
  }
  return {kRfcGroupInternal, kRfcFailure};
}

int FailFromAnswer(const rfc_wire::Message& answer) {
  const rfc_wire::WireError e = rfc_wire::ReadError(answer);
  const GroupAndResult mapped = MapWireCode(e.code);
  SetLastError(mapped.group, e.key.empty() ? DefaultKey(mapped.group) : e.key, e.message);
  return mapped.rc;
}

// A transport fault. Its text does not depend on which side of the exchange noticed a lost
// connection first, so that one fault always reads the same.
int FailTransport(const rfc_wire::Status& status) {
  switch (status.code()) {
    case rfc_wire::StatusCode::kRequestTooLarge:
      SetLastError(kRfcGroupCommunication, "Call not sent: " + status.message());
      break;
    case rfc_wire::StatusCode::kBadFrame:
    case rfc_wire::StatusCode::kTooLarge:
      SetLastError(kRfcGroupProtocol,
                   "The partner sent a frame that does not decode: " + status.message());
      break;
    case rfc_wire::StatusCode::kTimeout:
      SetLastError(kRfcGroupCommunication, "The partner did not answer in time");
      break;
    default:
      SetLastError(kRfcGroupCommunication, "The connection to the partner was lost");
  }
  return kRfcFailure;
}

int Connection::Exchange(const rfc_wire::Message& request, rfc_wire::Message* answer) {
  rfc_wire::ExchangeLimits limits;
  limits.answer_timeout_ms = kAnswerTimeoutMs;
  const rfc_wire::Status s = channel_.Exchange(request, {}, limits, answer);
  if (!s.ok()) return FailTransport(s);
  if (answer->kind == rfc_wire::kError) return FailFromAnswer(*answer);
  return kRfcOk;
}

int Connection::DescribeTable(const std::string& function, const std::string& table,
                              std::vector<rfc_wire::Column>* columns) {
  auto it = descriptions_.find(function);
  if (it == descriptions_.end()) {
    rfc_wire::Message request, answer;
    request.kind = rfc_wire::kDescribe;
    request.Set(rfc_wire::field::kFunction, function);
    if (const int rc = Exchange(request, &answer); rc != kRfcOk) return rc;
    it = descriptions_.emplace(function, std::move(answer.tables)).first;
  }
  for (const rfc_wire::Table& t : it->second) {
    if (t.name == table) {
      *columns = t.columns;
      return kRfcOk;
    }
  }
  SetLastError(kRfcGroupProgram,
               "RfcIndirectCall: " + function + " has no table parameter " + table);
  return kRfcFailure;
}

// "failed, group G, key K: message" for the last error.
std::string FailureText() {
  RfcErrorInfoEx e{};
  RfcLastErrorEx(&e);
  return "failed, group " + std::to_string(e.group) + ", key " + e.key + ": " + e.message;
}

void Trace(const Connection& c, const std::string& text) {
  if (c.traced) WriteLibraryTrace(text);
}

std::shared_ptr<Connection> FindConnection(RFC_HANDLE handle) {
  std::lock_guard<std::mutex> lock(g_connections_mutex);
  const auto it = g_connections.find(handle);
  return it == g_connections.end() ? nullptr : it->second;
}

// Resolves where the connect string points. The gateway host, when given, carries the
// connection to the application server's instance.
bool ResolveAddress(const ConnectParams& p, std::string* host, std::uint16_t* port) {
  std::optional<std::uint16_t> found;
  if (p.load_balancing()) {
    *host = p.mshost;
    found = rfc_wire::MessageServerPort(p.r3name, "");
    if (!found) {
      SetLastError(kRfcGroupCommunication, "No message server port known for R3NAME");
      return false;
    }
  } else {
    *host = p.gwhost.empty() ? p.ashost : p.gwhost;
    found = rfc_wire::SystemNumberPort(p.sysnr);
    if (!found) {
      SetLastError(kRfcGroupProgram, "connect string: SYSNR is not a system number");
      return false;
    }
  }
  *port = *found;
  return true;
}

// Lays out the wire form of one table of a call: its name and columns, no rows yet. Adds to
// *row_bytes what its rows will take in the frame.
int LayOutTable(Connection* c, const std::string& function, const RfcTable& entry,
                rfc_wire::Table* out, std::uint64_t* row_bytes) {
  const std::string name(entry.name, entry.name_length);
  const std::string where = "RfcIndirectCall: table " + name;
  if (!IsLiveTable(entry.table)) {
    SetLastError(kRfcGroupProgram, where + " has no valid table handle");
    return kRfcFailure;
  }
  const ItTable& table = *entry.table;
  if (entry.row_length != 0 && entry.row_length != table.row_length) {
    SetLastError(kRfcGroupProgram, where + ": row length differs from the table's");
    return kRfcFailure;
  }
  if (entry.mode != 0 || entry.reserved != 0) {
    SetLastError(kRfcGroupProgram, where + ": mode and the last word must be 0");
    return kRfcFailure;
  }
  out->part = 0;
  out->name = name;
  out->columns.clear();
  if (entry.type != 0) {
    StructureDef def;
    if (!LookUpStructure(entry.type, &def)) {
      SetLastError(kRfcGroupProgram, where + ": no structure installed under its type handle");
      return kRfcFailure;
    }
    for (const StructureField& f : def.fields) {
      out->columns.push_back({f.name, static_cast<std::uint32_t>(f.length)});
    }
  } else if (const int rc = c->DescribeTable(function, name, &out->columns); rc != kRfcOk) {
    return rc;
  }
  std::size_t width = 0;
  for (const rfc_wire::Column& column : out->columns) width += column.width;
  if (width != table.row_length) {
    SetLastError(kRfcGroupProgram, where + ": rows of " + std::to_string(table.row_length) +
                                       " characters, but its fields take " + std::to_string(width));
    return kRfcFailure;
  }
  // Each row: its bytes and a length word per cell.
  *row_bytes += std::uint64_t{table.row_count} * (table.row_length + 4 * out->columns.size());
  return kRfcOk;
}

// Fills a laid-out table with the rows of the internal table, cut into the columns' widths.
int FillRows(const RfcTable& entry, rfc_wire::Table* out) {
  const std::string where = "RfcIndirectCall: table " + out->name;
  const ItTable& table = *entry.table;
  out->rows.reserve(table.row_count);
  for (std::size_t r = 0; r < table.row_count; ++r) {
    const std::string_view row = table.Row(r);
    std::string encoded;
    encoded.reserve(row.size() + 4 * out->columns.size());
    std::size_t at = 0;
    for (std::size_t k = 0; k < out->columns.size(); ++k) {
      const std::string_view cell = row.substr(at, out->columns[k].width);
      at += out->columns[k].width;
      if (!rfc_wire::Utf16Length(cell).has_value()) {
        SetLastError(kRfcGroupProgram, where + ", row " + std::to_string(r + 1) + ", field " +
                                           out->columns[k].name + ": not valid UTF-8");
        return kRfcFailure;
      }
      rfc_wire::PutString(&encoded, cell);
    }
    out->rows.push_back(encoded);
  }
  return kRfcOk;
}

}  // namespace
}  // namespace classic_rfc

using namespace classic_rfc;

RFC_HANDLE RfcOpenEx(const char* connect_string, RfcErrorInfoEx* error_info) {
  auto fail = [error_info]() -> RFC_HANDLE {
    RfcLastErrorEx(error_info);
    return 0;
  };
  if (connect_string == nullptr) {
    SetLastError(kRfcGroupProgram, "RfcOpenEx: no connect string");
    return fail();
  }
  try {
    ConnectParams params;
    std::string error;
    if (!ParseConnectString(connect_string, &params, &error)) {
      SetLastError(kRfcGroupProgram, error);
      return fail();
    }
    std::string host;
    std::uint16_t port = 0;
    if (!ResolveAddress(params, &host, &port)) return fail();

    const std::string partner = host + ":" + std::to_string(port);
    auto fail_traced = [&]() -> RFC_HANDLE {
      if (params.trace) WriteLibraryTrace("RfcOpenEx: partner " + partner + ", " + FailureText());
      return fail();
    };
    rfc_wire::UniqueFd fd;
    const rfc_wire::Status s = rfc_wire::ConnectWithTimeout(host, port, kConnectTimeoutMs, &fd);
    if (!s.ok()) {
      SetLastError(kRfcGroupCommunication, "Partner '" + partner + "' not reached: " + s.message());
      return fail_traced();
    }
    auto connection = std::make_shared<Connection>(std::move(fd));
    connection->traced = params.trace;
    namespace f = rfc_wire::field;
    rfc_wire::Message logon, answer;
    logon.kind = rfc_wire::kLogon;
    logon.Set(f::kClient, params.client);
    logon.Set(f::kUser, params.user);
    logon.Set(f::kPassword, params.passwd);
    logon.Set(f::kLanguage, params.lang);
    if (!params.group.empty()) logon.Set(f::kGroup, params.group);
    if (params.load_balancing()) logon.Set(f::kSysId, params.r3name);
    if (connection->Exchange(logon, &answer) != kRfcOk) return fail_traced();
    connection->TakePartnerCap(answer);

    RFC_HANDLE handle = 0;
    {
      std::lock_guard<std::mutex> lock(g_connections_mutex);
      handle = ++g_last_handle;
      connection->handle = handle;
      g_connections.emplace(handle, connection);
    }
    Trace(*connection, "RfcOpenEx: handle " + std::to_string(handle) + ", partner " + partner +
                           ", client " + params.client + ", user " + params.user);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(kRfcGroupResource, "RfcOpenEx: out of memory");
    return fail();
  }
}

int RfcCreateTransID(RFC_HANDLE handle, char* tid) {
  const std::shared_ptr<Connection> c = FindConnection(handle);
  if (c == nullptr || tid == nullptr) {
    SetLastError(kRfcGroupProgram, "RfcCreateTransID: unknown connection or no TID buffer");
    return kRfcFailure;
  }
  const std::string where = "RfcCreateTransID: handle " + std::to_string(handle) + ", ";
  rfc_wire::Message request, answer;
  request.kind = rfc_wire::kNewTid;
  int rc = c->Exchange(request, &answer);
  const std::string_view new_tid = answer.GetOr(rfc_wire::field::kTid, "");
  if (rc == kRfcOk && !rfc_wire::IsValidTid(new_tid)) {
    SetLastError(kRfcGroupProtocol, "RfcCreateTransID: the partner sent an invalid TID");
    rc = kRfcFailure;
  }
  if (rc != kRfcOk) {
    Trace(*c, where + FailureText());
    return rc;
  }
  std::copy(new_tid.begin(), new_tid.end(), tid);
  tid[new_tid.size()] = '\0';
  Trace(*c, where + "TID " + std::string(new_tid));
  return kRfcOk;
}

int RfcIndirectCall(RFC_HANDLE handle, const char* function, RfcParameter* exporting,
                    RfcTable* tables, const char* tid) {
  const std::shared_ptr<Connection> c = FindConnection(handle);
  if (c == nullptr) {
    SetLastError(kRfcGroupProgram, "RfcIndirectCall: unknown connection");
    return kRfcFailure;
  }
  if (function == nullptr || function[0] == '\0' || ::strnlen(function, 31) > 30) {
    SetLastError(kRfcGroupProgram, "RfcIndirectCall: function module name missing or too long");
    return kRfcFailure;
  }
  if (exporting != nullptr && exporting[0].name != nullptr) {
    SetLastError(kRfcGroupProgram, "RfcIndirectCall: only tables can be passed");
    return kRfcFailure;
  }
  if (tid == nullptr || !rfc_wire::IsValidTid(std::string_view(tid, ::strnlen(tid, 25)))) {
    SetLastError(kRfcGroupProgram, "RfcIndirectCall: the TID is not one the partner issued");
    return kRfcFailure;
  }
  try {
    std::string where =
        "RfcIndirectCall: handle " + std::to_string(handle) + ", " + function + ", TID " + tid;
    rfc_wire::Message request, answer;
    request.kind = rfc_wire::kSubmit;
    request.Set(rfc_wire::field::kTid, tid);
    request.Set(rfc_wire::field::kFunctionCount, "1");
    request.Set(rfc_wire::FunctionField(0), function);
    // Every table is laid out before any row is copied, so that a call over the frame cap
    // fails before its rows take memory a second time.
    std::uint64_t row_bytes = 0;
    std::vector<const RfcTable*> entries;
    for (const RfcTable* entry = tables; entry != nullptr && entry->name != nullptr; ++entry) {
      if (entry->name_length == 0 || entry->name_length > kMaxNameLength) {
        SetLastError(kRfcGroupProgram, "RfcIndirectCall: a table name has 1 to 30 characters");
        return kRfcFailure;
      }
      request.tables.emplace_back();
      if (const int rc = LayOutTable(c.get(), function, *entry, &request.tables.back(), &row_bytes);
          rc != kRfcOk) {
        Trace(*c, where + ", " + FailureText());
        return rc;
      }
      entries.push_back(entry);
      where += ", " + request.tables.back().name + " (" + std::to_string(entry->table->row_count) +
               " rows)";
    }
    // The frame of the laid-out tables, still without rows, plus the rows to come.
    const std::uint64_t frame_bytes = rfc_wire::EncodeFrame(request).body_size + row_bytes;
    if (const rfc_wire::Status s = rfc_wire::CheckFrameSize(frame_bytes, c->frame_cap()); !s.ok()) {
      const int rc = FailTransport(s);
      Trace(*c, where + ": " + FailureText());
      return rc;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (const int rc = FillRows(*entries[i], &request.tables[i]); rc != kRfcOk) {
        Trace(*c, where + ", " + FailureText());
        return rc;
      }
    }
    if (const int rc = c->Exchange(request, &answer); rc != kRfcOk) {
      Trace(*c, where + ": " + FailureText());
      return rc;
    }
    Trace(*c, where + ": stored");
    // Stored. The confirmation only lets the partner forget the TID; its failure does not undo
    // the call, so it leaves the result at 0 (and its error as the last one).
    rfc_wire::Message confirm, confirmed;
    confirm.kind = rfc_wire::kConfirm;
    confirm.Set(rfc_wire::field::kTid, tid);
    (void)c->Exchange(confirm, &confirmed);
    return kRfcOk;
  } catch (const std::bad_alloc&) {
    SetLastError(kRfcGroupResource, "RfcIndirectCall: out of memory");
    return kRfcFailure;
  }
}

void RfcClose(RFC_HANDLE handle) {
  std::vector<std::shared_ptr<Connection>> closing;
  {
    std::lock_guard<std::mutex> lock(g_connections_mutex);
    if (handle == 0) {
      for (auto& [h, c] : g_connections) closing.push_back(std::move(c));
      g_connections.clear();
    } else if (auto it = g_connections.find(handle); it != g_connections.end()) {
      closing.push_back(std::move(it->second));
      g_connections.erase(it);
    }
  }
  for (const auto& c : closing) {
    Trace(*c, "RfcClose: handle " + std::to_string(c->handle));
    c->Shutdown();
  }
  if (handle != 0 && closing.empty()) {
    // No result to report through: the handler hears of it (no lock is held, so a handler
    // that closes everything may do so).
    SetLastError(kRfcGroupProgram, "RfcClose: unknown connection");
    CallErrorHandler("RfcClose");
  }
}
