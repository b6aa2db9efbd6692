// Inside the stand-in: connections, their handles and the request/answer exchange with the
// system. Not for the programs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/nwrfc/rfc_types.h"
#include "platform/rfc_wire/channel.h"
#include "platform/rfc_wire/message.h"
#include "platform/rfc_wire/socket_io.h"

namespace nwrfc {

// Time-outs of the stand-in, in milliseconds.
inline constexpr int kConnectTimeoutMs = 10000;
inline constexpr int kAnswerTimeoutMs = 300000;  // the system may store a large transaction
inline constexpr int kFrameTimeoutMs = rfc_wire::kFrameTimeoutMs;  // one whole frame

class Connection {
 public:
  enum class Role { kClient, kServer };
  Connection(Role role, rfc_wire::UniqueFd fd) : role_(role), channel_(std::move(fd)) {}

  Role role() const { return role_; }
  int fd() const { return channel_.fd(); }
  RFC_ATTRIBUTES attributes{};
  std::string sysid;  // UTF-8 copy of attributes.sysId

  // Sends `request` and reads the answer; one exchange at a time. A transport failure marks
  // the connection broken and gives RFC_COMMUNICATION_FAILURE; so does a request over the
  // frame cap, which sends nothing and leaves the connection usable. An error answer gives its
  // code. All fill `errorInfo`.
  RFC_RC Exchange(const rfc_wire::Message& request, const std::vector<rfc_wire::TableRef>& tables,
                  rfc_wire::Message* answer, RFC_ERROR_INFO* errorInfo);

  // Wakes every thread blocked on the socket; the descriptor itself closes with the last owner.
  // The largest frame the system announced in its answer to the logon or registration.
  void TakePartnerCap(const rfc_wire::Message& answer) { channel_.TakePartnerCap(answer); }

  void Shutdown() { channel_.Shutdown(); }
  bool is_shut_down() const { return channel_.is_shut_down(); }

  // Held by RfcListenAndDispatch while it serves this connection.
  std::mutex listen_mutex;

 private:
  Role role_;
  rfc_wire::Channel channel_;
};

// Handles are numbers in pointer form, never reused, so a handle that was closed or freed is
// recognised as invalid instead of reaching freed memory.
RFC_CONNECTION_HANDLE AddConnection(std::shared_ptr<Connection> connection);
std::shared_ptr<Connection> FindConnection(RFC_CONNECTION_HANDLE handle);
// Takes the handle out of use and shuts the connection down. False when it was not in use.
bool RetireConnection(RFC_CONNECTION_HANDLE handle);

// A logon or registration waiting for its answer, which RfcCancelConnections ends. BeginOpening
// is false once that has been called.
bool BeginOpening(const std::shared_ptr<Connection>& connection);
void EndOpening(const std::shared_ptr<Connection>& connection);
bool IsCancelled();
// RfcCancelConnections: shuts down every connection and refuses new ones from now on.
void CancelConnections();

// Fills the error record from an error answer and returns its code.
RFC_RC SetWireError(RFC_ERROR_INFO* errorInfo, const rfc_wire::Message& answer);

// Logon parameters by lower-case name, values UTF-8.
using Parameters = std::map<std::string, std::string>;
Parameters ReadParameters(const RFC_CONNECTION_PARAMETER* params, unsigned count);

}  // namespace nwrfc
