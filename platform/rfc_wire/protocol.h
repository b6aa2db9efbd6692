// What the frames between the RFC stand-ins and the simulator mean: the message kinds, their
// field names, and the error answer. Front-neutral: a logon, a function description, a TID, a
// transaction, a registration and a call mean the same for every RFC front, so a new front adds
// its own calls on top of these without changing them.
//
// Sessions:
//   client:  kLogon -> kOk (attributes) | kError; then any of kDescribe, kNewTid, kSubmit,
//            kConfirm, each answered kOk | kError.
//   server:  kRegister -> kOk (attributes) | kError; then the system sends kCall and
//            kConfirmCall, each answered by the server with kOk | kError.
//   control: kPush, kStatus, each answered kOk | kError; no logon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rfc_wire/message.h"

namespace rfc_wire {

enum Kind : std::uint16_t {
  kError = 1,
  kOk = 2,
  kLogon = 10,
  kDescribe = 11,
  kNewTid = 12,
  kSubmit = 13,
  kConfirm = 14,
  kRegister = 20,
  kCall = 21,
  kConfirmCall = 22,
  kPush = 30,
  kStatus = 31,
};

// Field names.
namespace field {
inline constexpr std::string_view kClient = "client";
inline constexpr std::string_view kUser = "user";
inline constexpr std::string_view kPassword = "passwd";
inline constexpr std::string_view kLanguage = "lang";
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kProgramId = "program_id";
inline constexpr std::string_view kFunction = "function";
inline constexpr std::string_view kFunctionCount = "functions";  // kSubmit: calls 0..n-1
inline constexpr std::string_view kTid = "tid";
inline constexpr std::string_view kQueue = "queue";
inline constexpr std::string_view kOutcome = "outcome";  // answer to kCall and kSubmit
inline constexpr std::string_view kTimes = "times";
inline constexpr std::string_view kStored = "stored";
// Attributes in the answer to kLogon and kRegister.
inline constexpr std::string_view kSysId = "sysid";
inline constexpr std::string_view kSysNumber = "sysnr";
inline constexpr std::string_view kPartnerHost = "partner_host";
inline constexpr std::string_view kCodepage = "codepage";
inline constexpr std::string_view kPartnerCodepage = "partner_codepage";
inline constexpr std::string_view kRelease = "rel";
inline constexpr std::string_view kPartnerRelease = "partner_rel";
inline constexpr std::string_view kKernelRelease = "kernel_rel";
// The largest frame body the system takes, in bytes; a client sends nothing larger.
inline constexpr std::string_view kFrameCap = "frame_cap";
}  // namespace field

// Name of the field that names call `index` of a transaction ("function.0", ...).
std::string FunctionField(std::uint32_t index);

// Values of field::kOutcome.
inline constexpr std::string_view kOutcomeExecuted = "executed";
inline constexpr std::string_view kOutcomeAlreadyExecuted = "already executed";

// Tables of the control answers.
inline constexpr std::string_view kRegistrationsTable = "REGISTRATIONS";  // PROGRAM_ID, COUNT
inline constexpr std::string_view kDeliveriesTable = "DELIVERIES";        // TID, OUTCOME, MESSAGE

// Error codes and groups carried by kError use the numbering of the NetWeaver front's return
// codes and error groups; another front maps them to its own.
struct WireError {
  std::uint32_t code = 0;
  std::uint32_t group = 0;
  std::string key;
  std::string message;
  std::string abap_type, abap_class, abap_number;
  std::string abap_v1, abap_v2, abap_v3, abap_v4;
};

inline constexpr std::uint32_t kCodeCommunicationFailure = 1;
inline constexpr std::uint32_t kCodeLogonFailure = 2;
inline constexpr std::uint32_t kCodeAbapRuntimeFailure = 3;
inline constexpr std::uint32_t kCodeAbapMessage = 4;
inline constexpr std::uint32_t kCodeAbapException = 5;
inline constexpr std::uint32_t kCodeClosed = 6;
inline constexpr std::uint32_t kCodeInvalidProtocol = 11;
inline constexpr std::uint32_t kCodeExternalFailure = 15;
inline constexpr std::uint32_t kCodeNotFound = 17;
inline constexpr std::uint32_t kCodeInvalidParameter = 20;
inline constexpr std::uint32_t kCodeConversionFailure = 22;

// The codes after which a server's connection is dead (communication failure, ABAP message,
// closed, system failure, function module not offered): the server's library gives the
// connection up and registers anew, and the gateway drops its side. The one list both sides
// keep, so that they never disagree about whether a registration still serves.
bool EndsConnection(std::uint32_t code);

inline constexpr std::uint32_t kGroupAbapApplication = 1;
inline constexpr std::uint32_t kGroupAbapRuntime = 2;
inline constexpr std::uint32_t kGroupLogon = 3;
inline constexpr std::uint32_t kGroupCommunication = 4;
inline constexpr std::uint32_t kGroupExternalRuntime = 5;
inline constexpr std::uint32_t kGroupExternalApplication = 6;

Message ErrorMessage(const WireError& error);
// Shorthand for an error answer with only a code, a group and a message.
Message ErrorMessage(std::uint32_t code, std::uint32_t group, std::string_view text);
// Reads a kError message; a missing or malformed code reads as kCodeInvalidProtocol.
WireError ReadError(const Message& message);

// A TID as the system issues and accepts it: 24 characters, each a letter or a digit, so that
// it can also name a file.
inline constexpr std::size_t kTidLength = 24;
bool IsValidTid(std::string_view tid);

}  // namespace rfc_wire
