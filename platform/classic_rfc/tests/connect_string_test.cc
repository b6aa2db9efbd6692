/*
 * Checks the connect-string parser, the value check and the password mask against each other.
 * ParseConnectString fills ConnectParams from blank-separated KEY=value items and reports faults
 * by key or position only. CheckConnectValue says why a value could not stand whole in one item,
 * and MaskPasswords stars out each PASSWD= value. The value test splices each checked value into a
 * full string to show that the parser agrees with the check.
 */
#include "platform/classic_rfc/connect_string.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/classic_rfc/classic_rfc.h"

namespace {

using classic_rfc::ConnectParams;
using classic_rfc::ParseConnectString;

// With no MSHOST given this is the direct form, so load_balancing() reads false, while TRACE=1
// sets trace.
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
  // The reused ConnectParams keeps nothing from the first parse: TRACE is absent from this string,
  // so trace reads false even though the first string set it.
  EXPECT_FALSE(p.trace);
  EXPECT_TRUE(p.load_balancing());
}

// An empty string has no fault of its own and fails like any string naming neither host; a bad
// item's position is told by the key before it, or as the start when there is none.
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

// A value that passes the check stands whole as the value of its key; one that does not could
// end its item and slip in further keys, or break a trace line.
TEST(ConnectString, ValuesThatCannotStandInAnItemAreTold) {
  using classic_rfc::CheckConnectValue;
  using classic_rfc::ValueFault;
  // A plain const table, unlike the others, since std::string members cannot persist in a constant
  // expression; it also lets one value carry an embedded NUL by explicit length.
  const struct {
    std::string value;
    ValueFault fault;
  } kCases[] = {
      {"s3cret", ValueFault::kNone},
      {"", ValueFault::kNone},
      {"a=b==", ValueFault::kNone},
      {"GWHOST=10.0.0.9", ValueFault::kNone},
      {"M\xc3\xbcller", ValueFault::kNone},
      {"800 GWHOST=10.0.0.9", ValueFault::kBlank},
      {"alice PASSWD=s3cret", ValueFault::kBlank},
      {" ", ValueFault::kBlank},
      {"tab\there", ValueFault::kControl},
      {"line\nbreak", ValueFault::kControl},
      {"a b\r", ValueFault::kControl},
      {"del\x7f", ValueFault::kControl},
      {std::string("nul\0", 4), ValueFault::kControl},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(CheckConnectValue(c.value), c.fault);
    ConnectParams p;
    std::string error;
    const bool parsed =
        ParseConnectString("TYPE=3 PASSWD=" + c.value + " ASHOST=h SYSNR=00", &p, &error);
    if (c.fault == ValueFault::kNone) {
      ASSERT_TRUE(parsed) << error;
      EXPECT_EQ(p.passwd, c.value);
      EXPECT_EQ(p.gwhost, "");
    } else if (c.fault == ValueFault::kBlank) {
      // A blank ends the item early, so the parser may refuse the string or keep a shorter
      // password, but never the whole value; control-character values are checked by
      // CheckConnectValue alone.
      EXPECT_FALSE(parsed && p.passwd == c.value);
    }
  }
}

// Masking matches "PASSWD=" case-sensitively anywhere, even joined to the word before it, and
// turns the value up to the next blank into one star per character: in "PASSWD=PASSWD=x y" the
// eight characters "PASSWD=x" become stars.
TEST(ConnectString, MaskPasswordsHidesEveryPasswdValue) {
  using classic_rfc::MaskPasswords;
  const struct {
    const char* text;
    const char* masked;
  } kCases[] = {
      {"TYPE=3 USER=u PASSWD=s3cret CLIENT=800", "TYPE=3 USER=u PASSWD=****** CLIENT=800"},
      {"PASSWD=a PASSWD=bb", "PASSWD=* PASSWD=**"},
      {"USER=xPASSWD=hidden", "USER=xPASSWD=******"},
      {"PASSWD=", "PASSWD="},
      {"PASSWD= USER=u", "PASSWD= USER=u"},
      {"PASSWD=PASSWD=x y", "PASSWD=******** y"},
      {"passwd=lower", "passwd=lower"},
      {"no key at all", "no key at all"},
  };
  for (const auto& c : kCases) EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.text;
}

}  // namespace
