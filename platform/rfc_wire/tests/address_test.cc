/*
 * Checks how gateway service names, bare system numbers and message-server services map to TCP
 * ports, and which inputs give no port at all.
 */
#include <gtest/gtest.h>

#include "platform/rfc_wire/address.h"

namespace rfc_wire {
namespace {

TEST(Address, GatewayServiceAndSystemNumberGivePorts) {
  constexpr struct {
    const char* service;
    int port;  // 0: no port
  } kGateway[] = {{"sapgw00", 3300}, {"sapgw42", 3342}, {"42", 3342},  {"7", 3307}, {"3299", 3299},
                  {"45123", 45123},  {"70000", 0},      {"sapgw4", 0}, {"", 0},     {"000", 0}};
  // sapgwNN and a one- or two-digit number give 3300 plus the number, so sapgw42 and 42 both give
  // 3342. A longer number is a port as it stands. 70000 is over 65535, so it gives none; a
  // one-digit sapgw suffix, an empty name and 000 give none too.
  for (const auto& c : kGateway) {
    SCOPED_TRACE(c.service);
    EXPECT_EQ(GatewayServicePort(c.service).value_or(0), c.port);
  }
  constexpr struct {
    const char* sysnr;
    int port;
  } kSystem[] = {{"00", 3300}, {"12", 3312}, {"4711", 4711}, {"ab", 0}, {"", 0}};
  // 00 and 12 give 3300 and 3312, and a four-digit value is taken as the port itself.
  for (const auto& c : kSystem) {
    SCOPED_TRACE(c.sysnr);
    EXPECT_EQ(SystemNumberPort(c.sysnr).value_or(0), c.port);
  }
}

TEST(Address, MessageServerPort) {
  // A numeric second argument is the port. With it empty, a numeric first argument is used.
  EXPECT_EQ(MessageServerPort("PRD", "3601").value_or(0), 3601);
  EXPECT_EQ(MessageServerPort("40123", "").value_or(0), 40123);
  // A service name unknown to the services database gives no port.
  EXPECT_FALSE(MessageServerPort("QQ9", "").has_value());
  EXPECT_FALSE(MessageServerPort("", "").has_value());
}

}  // namespace
}  // namespace rfc_wire
