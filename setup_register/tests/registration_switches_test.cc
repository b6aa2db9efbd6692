/*
 * Checks ReadSwitches, which turns an argument vector and a starting directory into an optional
 * RegistrationSwitches. It gives no value unless a case-sensitive edition switch, -Path and
 * -WinSysPath all appear as whole arguments. Otherwise it gives the flags, the first edition
 * named, and both directories, with relative ones resolved against the starting directory.
 */
#include "setup_register/registration_switches.h"

#include <gtest/gtest.h>

namespace {

using kitbinder::ReadSwitches;
using kitbinder::RegistrationSwitches;

// The flags are left as a default RegistrationSwitches has them; cases that need flags set them
// afterwards.
RegistrationSwitches Edition(int edition, std::string install, std::string system) {
  RegistrationSwitches s;
  s.edition = edition;
  s.install_path = std::move(install);
  s.system_path = std::move(system);
  return s;
}

// Switches match whole arguments only, with exact case: "-server" and "-WinSysPath/y" are not
// switches.
TEST(ReadSwitches, RunsOnlyWithAnEditionAndBothDirectories) {
  const struct {
    const char* what;
    std::vector<std::string> args;
  } kCases[] = {
      {"no arguments", {"kitbinder"}},
      {"no edition", {"kitbinder", "-Path", "/opt/ec", "-WinSysPath", "/sys"}},
      {"edition in lower case", {"kitbinder", "-server", "-Path", "/opt/ec", "-WinSysPath", "/s"}},
      {"register-only without edition",
       {"kitbinder", "-Z", "-Path", "/opt/ec", "-WinSysPath", "/s"}},
      {"no -Path", {"kitbinder", "-Server", "-WinSysPath", "/sys"}},
      {"no -WinSysPath", {"kitbinder", "-Server", "-Path", "/opt/ec"}},
      {"switch only inside a value", {"kitbinder", "-Server", "-Path", "/x -WinSysPath /y"}},
      {"switch glued to more text", {"kitbinder", "-Server", "-Path", "/x", "-WinSysPath/y"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case must give no value at all, not a partly filled one.
    EXPECT_EQ(ReadSwitches(c.args, "/start"), std::nullopt);
  }
}

TEST(ReadSwitches, TakesFlagsEditionAndDirectoriesFromTheArguments) {
  RegistrationSwitches all = Edition(2, "/opt/ec", "/sys");
  // Chained assignment sets all four flags true.
  all.register_only = all.client = all.server = all.server_pair = true;
  RegistrationSwitches empty_install = Edition(1, "", "/sys");

  const struct {
    const char* what;
    std::vector<std::string> args;
    RegistrationSwitches expected;
  } kCases[] = {
      {"both editions: the first wins",
       {"kitbinder", "-Vantrope", "-Server", "-Path", "/opt/ec", "-WinSysPath", "/sys"},
       Edition(1, "/opt/ec", "/sys")},
      {"every switch, any order",
       {"kitbinder", "-P", "-WinSysPath", "/sys", "-Z", "-U", "-Vantrope", "-C", "-Path",
        "/opt/ec"},
       all},
      {"a value with blanks is one argument",
       {"kitbinder", "-Server", "-Path", "/opt/my suite", "-WinSysPath", "/sys"},
       Edition(1, "/opt/my suite", "/sys")},
      {"a value in literal quotes loses them",
       {"kitbinder", "-Server", "-Path", "\"/opt/my suite\"x", "-WinSysPath", "/sys"},
       Edition(1, "/opt/my suite", "/sys")},
      {"an opening quote without a closing one gives an empty value",
       {"kitbinder", "-Server", "-Path", "\"/opt/my suite", "-WinSysPath", "/sys"},
       empty_install},
      {"-Path last gives an empty value",
       {"kitbinder", "-Server", "-WinSysPath", "/sys", "-Path"},
       empty_install},
      {"-Path does not give -P; -U inside a value does not count",
       {"kitbinder", "-Server", "-Path", "/opt/a -U b", "-WinSysPath", "/sys"},
       Edition(1, "/opt/a -U b", "/sys")},
      {"relative directories are taken from the starting directory",
       {"kitbinder", "-Server", "-Path", "suite", "-WinSysPath", "../lib"},
       Edition(1, "/start/suite", "/start/../lib")},
      {"a trailing slash is kept",
       {"kitbinder", "-Server", "-Path", "/opt/ec/", "-WinSysPath", "/sys/"},
       Edition(1, "/opt/ec/", "/sys/")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // "/start" is the base for relative directories: "suite" becomes "/start/suite", and "../lib"
    // is joined without being normalised.
    const auto got = ReadSwitches(c.args, "/start");
    ASSERT_TRUE(got.has_value());
    // Compared field by field, so a failure names the field that differs.
    EXPECT_EQ(got->register_only, c.expected.register_only);
    EXPECT_EQ(got->client, c.expected.client);
    EXPECT_EQ(got->server, c.expected.server);
    EXPECT_EQ(got->server_pair, c.expected.server_pair);
    EXPECT_EQ(got->edition, c.expected.edition);
    EXPECT_EQ(got->install_path, c.expected.install_path);
    EXPECT_EQ(got->system_path, c.expected.system_path);
  }
}

}  // namespace
