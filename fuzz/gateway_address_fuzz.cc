// Gateway services, system numbers and message server names of any content (the input cut at
// its NUL bytes into a service or system number, a system ID and a message server service), as
// the RFC fronts turn them into ports. For every input the rules of the address hold:
// - a port is never 0;
// - one or two digits, and "sapgw" with two digits, give 33NN;
// - more digits, and a message server service in digits, are the port itself: their value
//   when it lies in 1..65535 and takes five digits at most, none otherwise;
// - a system number is digits only;
// - any other name is the services database's TCP port of that name (for a message server
//   without a service of its own: of "sapms<SID>").
#include <netdb.h>
#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/rfc_wire/address.h"

using fuzz::Check;

namespace {

using Port = std::optional<std::uint16_t>;

bool IsDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Digits as the port itself: their value when it lies in 1..65535 and is written in five digits
// at most.
Port PortItself(std::string_view digits) {
  if (digits.size() > 5) return std::nullopt;
  unsigned long value = 0;
  for (const char c : digits) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A service or system number in digits: 33NN for one or two, else the port itself.
Port DigitsPort(std::string_view digits) {
  if (digits.size() > 2) return PortItself(digits);
  unsigned value = 0;
  for (const char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  return static_cast<std::uint16_t>(3300 + value);
}

Port ServicesDatabase(const std::string& name) {
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (name.empty() ||
      ::getservbyname_r(name.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(ntohs(static_cast<std::uint16_t>(found->s_port)));
}

void CheckPort(const Port& port, const Port& expected) {
  Check(!port || *port != 0);
  Check(port == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string fields[3];
  for (std::string& field : fields) {
    const std::size_t end = rest.find('\0');
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  const std::string& service = fields[0];
  const std::string& sysid = fields[1];
  const std::string& msserv = fields[2];

  const bool instance = service.size() == 7 && service.starts_with("sapgw") &&
                        IsDigits(std::string_view(service).substr(5));
  CheckPort(rfc_wire::GatewayServicePort(service), instance ? DigitsPort(service.substr(5))
                                                   : IsDigits(service) ? DigitsPort(service)
                                                                       : ServicesDatabase(service));
  CheckPort(rfc_wire::SystemNumberPort(service),
            IsDigits(service) ? DigitsPort(service) : std::nullopt);

  Port message_server;
  if (!msserv.empty()) {
    message_server = IsDigits(msserv) ? PortItself(msserv) : ServicesDatabase(msserv);
  } else if (IsDigits(sysid) && sysid.size() > 2) {
    message_server = PortItself(sysid);
  } else if (!sysid.empty()) {
    message_server = ServicesDatabase("sapms" + sysid);
  }
  CheckPort(rfc_wire::MessageServerPort(sysid, msserv), message_server);
  return 0;
}
