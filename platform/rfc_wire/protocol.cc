/*
 * Builds the kError answer from a WireError and reads it back, names the per-call fields of a
 * transaction, and holds the checks on error codes and TIDs that both sides share. ReadError is
 * ErrorMessage's counterpart: a field that ErrorMessage leaves out reads back as an empty string,
 * and a missing group falls back to the communication group.
 */
#include "platform/rfc_wire/protocol.h"

namespace rfc_wire {

std::string FunctionField(std::uint32_t index) {
  // For example, index 3 gives "function.3".
  return std::string(field::kFunction) + "." + std::to_string(index);
}

Message ErrorMessage(const WireError& error) {
  Message m;
  m.kind = kError;
  m.Set("code", std::to_string(error.code));
  m.Set("group", std::to_string(error.group));
  m.Set("key", error.key);
  m.Set("message", error.message);
  // The seven ABAP fields go out together, and only when a type, class or number is given; abap_v1
  // to abap_v4 alone do not cause them to be sent.
  if (!error.abap_type.empty() || !error.abap_class.empty() || !error.abap_number.empty()) {
    m.Set("abap_type", error.abap_type);
    m.Set("abap_class", error.abap_class);
    m.Set("abap_number", error.abap_number);
    m.Set("abap_v1", error.abap_v1);
    m.Set("abap_v2", error.abap_v2);
    m.Set("abap_v3", error.abap_v3);
    m.Set("abap_v4", error.abap_v4);
  }
  return m;
}

Message ErrorMessage(std::uint32_t code, std::uint32_t group, std::string_view text) {
  WireError e;
  e.code = code;
  e.group = group;
  e.message = text;
  return ErrorMessage(e);
}

WireError ReadError(const Message& message) {
  WireError e;
  e.code = message.GetNumber("code").value_or(kCodeInvalidProtocol);
  e.group = message.GetNumber("group").value_or(kGroupCommunication);
  e.key = message.GetOr("key", "");
  e.message = message.GetOr("message", "");
  e.abap_type = message.GetOr("abap_type", "");
  e.abap_class = message.GetOr("abap_class", "");
  e.abap_number = message.GetOr("abap_number", "");
  e.abap_v1 = message.GetOr("abap_v1", "");
  e.abap_v2 = message.GetOr("abap_v2", "");
  e.abap_v3 = message.GetOr("abap_v3", "");
  e.abap_v4 = message.GetOr("abap_v4", "");
  return e;
}

bool EndsConnection(std::uint32_t code) {
  return code == kCodeCommunicationFailure || code == kCodeAbapMessage || code == kCodeClosed ||
         code == kCodeExternalFailure || code == kCodeNotFound;
}

bool IsValidTid(std::string_view tid) {
  if (tid.size() != kTidLength) return false;
  for (char c : tid) {
    // Tested by character range, so only ASCII letters and digits pass, whatever the locale.
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace rfc_wire
