/*
 * Turns RFC logon parameters into TCP ports. Numeric strings are either the port itself or an
 * instance number that gives 3300 plus the number, and "sapgwNN" also gives 33NN. Any other name
 * is looked up as a TCP service with getservbyname_r. The three public functions apply these
 * helpers in different orders.
 */
#include "platform/rfc_wire/address.h"

#include <netdb.h>
#include <netinet/in.h>

#include <string>

namespace rfc_wire {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A port number written in decimal, 1..65535.
std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  // Strings over five digits are rejected before summing, so the unsigned value cannot overflow;
  // "99999" is summed and then rejected as above 65535.
  if (digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Callers pass only one or two digits, so the result lies in 3300..3399; for example, "7" gives
// 3307 and "00" gives 3300.
std::optional<std::uint16_t> InstancePort(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::uint16_t>(3300 + value);
}

std::optional<std::uint16_t> LookUpService(std::string_view name) {
  const std::string service(name);
  servent result{};
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyname_r(service.c_str(), "tcp", &result, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  // s_port holds the port in network byte order, which ntohs converts.
  return static_cast<std::uint16_t>(ntohs(static_cast<std::uint16_t>(found->s_port)));
}

}  // namespace

std::optional<std::uint16_t> GatewayServicePort(std::string_view service) {
  if (AllDigits(service)) {
    // For example, "3301" is port 3301, while "01" is instance 01 and also gives 3301.
    return service.size() > 2 ? PortNumber(service) : InstancePort(service);
  }
  constexpr std::string_view kPrefix = "sapgw";
  // Exactly two digits must follow the prefix; "sapgw1" falls through to the service lookup.
  if (service.size() == kPrefix.size() + 2 && service.substr(0, kPrefix.size()) == kPrefix &&
      AllDigits(service.substr(kPrefix.size()))) {
    return InstancePort(service.substr(kPrefix.size()));
  }
  if (service.empty()) return std::nullopt;
  return LookUpService(service);
}

std::optional<std::uint16_t> SystemNumberPort(std::string_view system_number) {
  if (!AllDigits(system_number)) return std::nullopt;
  return system_number.size() > 2 ? PortNumber(system_number) : InstancePort(system_number);
}

std::optional<std::uint16_t> MessageServerPort(std::string_view sysid, std::string_view msserv) {
  if (!msserv.empty()) {
    // A given `msserv` wins over `sysid`, and a numeric one is the port at any length: "36" gives
    // 36, not 3336.
    if (AllDigits(msserv)) return PortNumber(msserv);
    return LookUpService(msserv);
  }
  // A system ID of one or two digits is not an instance number here; it is looked up as "sapms"
  // followed by the ID.
  if (AllDigits(sysid) && sysid.size() > 2) return PortNumber(sysid);
  if (sysid.empty()) return std::nullopt;
  return LookUpService(std::string("sapms") + std::string(sysid));
}

}  // namespace rfc_wire
