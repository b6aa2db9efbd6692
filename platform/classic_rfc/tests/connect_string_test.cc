#include "platform/classic_rfc/connect_string.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/classic_rfc/classic_rfc.h"

namespace {

using classic_rfc::ConnectParams;
using classic_rfc::ParseConnectString;

TEST(ConnectString, TakesTheKeysTheClientWrites) {
  ConnectParams p;
  std::string error;
  ASSERT_TRUE(ParseConnectString(
      "TYPE=3 USER=alice PASSWD=s=cr3t CLIENT=800 LANG=E ASHOST=127.0.0.1 SYSNR=00 "
      "GWHOST=gw TRACE=1",
      &p, &error))
      << error;
  EXPECT_EQ(p.user, "alice");
  EXPECT_EQ(p.passwd, "s=cr3t");  // only the first '=' separates
  EXPECT_EQ(p.client, "800");
  EXPECT_EQ(p.lang, "E");
  EXPECT_EQ(p.ashost, "127.0.0.1");
  EXPECT_EQ(p.sysnr, "00");
  EXPECT_EQ(p.gwhost, "gw");
  EXPECT_TRUE(p.trace);
  EXPECT_FALSE(p.load_balancing());

  // Load balancing: no TYPE, a leading blank, several blanks, an empty value.
  ASSERT_TRUE(ParseConnectString(" USER=  PASSWD=x MSHOST=ms R3NAME=DEV GROUP=PUBLIC", &p, &error))
      << error;
  EXPECT_EQ(p.user, "");
  EXPECT_EQ(p.mshost, "ms");
  EXPECT_EQ(p.r3name, "DEV");
  EXPECT_EQ(p.group, "PUBLIC");
  EXPECT_FALSE(p.trace);
  EXPECT_TRUE(p.load_balancing());
}

TEST(ConnectString, RefusesMalformedStringsNamingKeysOnly) {
  // Every value below holds "Secret"; no message may show it.
  constexpr struct {
    const char* text;
    const char* message;
  } kCases[] = {
      {"TYPE=3 PASSWD=Se cret ASHOST=h SYSNR=00",
       "connect string: an item without '=' stands after PASSWD"},
      {"TYPE=3 PASSWD=Se Secret=x ASHOST=h SYSNR=00",
       "connect string: an unknown key stands after PASSWD"},
      {"Secret ASHOST=h SYSNR=00", "connect string: an item without '=' stands at its start"},
      {"user=Secret ASHOST=h SYSNR=00", "connect string: an unknown key stands at its start"},
      {"PASSWD=Secret PASSWD=Secret ASHOST=h SYSNR=00",
       "connect string: key PASSWD is given twice"},
      {"TYPE=Secret ASHOST=h SYSNR=00", "connect string: TYPE must be 3"},
      {"TRACE=Secret ASHOST=h SYSNR=00", "connect string: TRACE must be 0 or 1"},
      {"TYPE=3 USER=Secret", "connect string: ASHOST or MSHOST is required"},
      {"", "connect string: ASHOST or MSHOST is required"},
      {"ASHOST=Secret", "connect string: ASHOST needs SYSNR"},
      {"MSHOST=Secret GROUP=g", "connect string: MSHOST needs R3NAME"},
      {"ASHOST=h SYSNR=00 MSHOST=Secret R3NAME=x",
       "connect string: ASHOST and MSHOST exclude each other"},
      {"ASHOST=h SYSNR=00 GROUP=Secret",
       "connect string: R3NAME and GROUP belong to MSHOST, not ASHOST"},
      {"MSHOST=m R3NAME=r GWHOST=Secret",
       "connect string: SYSNR and GWHOST belong to ASHOST, not MSHOST"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ConnectParams p;
    std::string error;
    EXPECT_FALSE(ParseConnectString(c.text, &p, &error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
