// Where a logon parameter set points: the port rules shared by the RFC fronts.
//   A service or system number of more than two digits is the port itself.
//   "sapgwNN" and a system number of one or two digits give 33NN.
//   Any other service name is looked up with getservbyname ("sapms<SID>" for a message server).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rfc_wire {

// Gateway service (`gwserv`).
std::optional<std::uint16_t> GatewayServicePort(std::string_view service);
// System number of an application server (`sysnr`).
std::optional<std::uint16_t> SystemNumberPort(std::string_view system_number);
// Message server of the system `sysid`: `msserv` when given (a number or a service name), else
// the service "sapms<sysid>"; a system ID of more than two digits is the port itself.
std::optional<std::uint16_t> MessageServerPort(std::string_view sysid, std::string_view msserv);

}  // namespace rfc_wire
