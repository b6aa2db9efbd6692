#include "audit_loader/command_line.h"

#include <gtest/gtest.h>

namespace msgcatalog {

namespace {

struct LineCase {
  std::string line;
  bool valid;
  bool silent = false;
  bool credentials = false;
  std::string path = "";
  std::string dsn = "";
  std::string user_id = "";
  std::string password = "";
};

TEST(ParseCommandLine, ReadsPathSourceAndLogin) {
  const std::string a255(255, 'a');
  const std::string v31(31, 'v');
  const LineCase kCases[] = {
      {R"(C:\My Files\defs.xml MyDsn)", true, false, false, R"(C:\My Files\defs.xml)", "MyDsn"},
      {"defs.XML dsn -u me -p pw", true, false, true, "defs.XML", "dsn", "me", "pw"},
      {"a.xml b.XML dsn", true, false, false, "a.xml b.XML", "dsn"},
      {"defs.Xml dsn", false},
      {"defs.xml dsn -u me", false},
      {"defs.xml dsn -p pw", false},
      {"-s defs.xml dsn", true, true, false, "defs.xml", "dsn"},
      {"defs.xml my-u-dsn", false},
      {"defs.xml", true, false, false, "defs.xml", ""},
      // "-s" elsewhere is part of a value; the switch takes its next character with it.
      {"defs.xml dsn -s", true, false, false, "defs.xml", "dsn -s"},
      {"-sdefs.xml dsn", true, true, false, "efs.xml", "dsn"},
      {"-s", false, true},
      // Blanks, and only blanks, are trimmed; the character after the extension is skipped.
      {"   defs.xml    dsn   ", true, false, false, "defs.xml", "dsn"},
      {"defs.xml dsn\t", true, false, false, "defs.xml", "dsn\t"},
      {"defs.xmlXdsn", true, false, false, "defs.xml", "dsn"},
      {"defs.xml dsn -u  me  -p  pass word  ", true, false, true, "defs.xml", "dsn", "me",
       "pass word"},
      {"defs.xml dsn -u me -p pw-u", true, false, true, "defs.xml", "dsn", "me", "pw-u"},
      // Reads past the end of the line give empty values.
      {"defs.xml dsn -u me -p", true, false, true, "defs.xml", "dsn", "me", ""},
      {"defs.xml dsn -u-p", false},
      // "-p" ahead of "-u" is refused, even with another "-p" behind.
      {"defs.xml dsn -p pw -u me", false},
      {"defs.xml dsn -p pw -u me -p x", false},
      // Values longer than their buffers are refused, never cut.
      {a255 + ".xml dsn", true, false, false, a255 + ".xml", "dsn"},
      {"a" + a255 + ".xml dsn", false},
      {"defs.xml " + v31 + " -u " + v31 + " -p " + v31, true, false, true, "defs.xml", v31, v31,
       v31},
      {"defs.xml " + v31 + "v", false},
      {"defs.xml dsn -u " + v31 + "v -p pw", false},
      {"defs.xml dsn -u me -p " + v31 + "v", false},
  };
  for (const LineCase& c : kCases) {
    SCOPED_TRACE(c.line);
    g_bSilent = false;
    g_bHaveCredentials = !c.credentials;  // must be set either way by a valid line
    CommandLineValues values;
    ASSERT_EQ(ParseCommandLine(c.line, &values), c.valid);
    EXPECT_EQ(g_bSilent, c.silent);
    if (!c.valid) continue;
    EXPECT_EQ(g_bHaveCredentials, c.credentials);
    EXPECT_EQ(values.path, c.path);
    EXPECT_EQ(values.dsn, c.dsn);
    EXPECT_EQ(values.user_id, c.user_id);
    EXPECT_EQ(values.password, c.password);
  }
}

TEST(ParseCommandLine, TellsWhereThePasswordBegins) {
  const struct {
    const char* line;
    const char* from_offset;  // the line from password_offset on
  } kCases[] = {
      {"defs.xml dsn -u me -p pw", " pw"},
      {"-s defs.xml dsn -u me -p  pass word ", "  pass word "},
      {"defs.xml dsn -u me -pglued", "glued"},
      {"defs.xml dsn -u me -p", ""},
      {"defs.xml dsn -u me -p pw-u -p x", " pw-u -p x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string line = c.line;
    CommandLineValues values;
    ASSERT_TRUE(ParseCommandLine(line, &values));
    ASSERT_LE(values.password_offset, line.size());
    EXPECT_EQ(line.substr(values.password_offset), c.from_offset);
  }
  CommandLineValues values;
  ASSERT_TRUE(ParseCommandLine("defs.xml dsn", &values));
  EXPECT_EQ(values.password_offset, std::string::npos);
}

}  // namespace

}  // namespace msgcatalog
