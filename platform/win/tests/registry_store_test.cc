/*
 * Tests the win registry calls against a text store in the .reg file format, which
 * EDI_REGISTRY_FILE names. The fixture writes the file and reads values through RegOpenKeyEx,
 * RegQueryValueEx and RegCloseKey. The cases cover names in any case, buffer sizing, each data
 * form and deletions. Malformed and non-regular stores make opens fail with ERROR_BADDB and record
 * a message in RegistryStoreProblem; a missing store only leaves keys unfound. Only read access is
 * granted.
 */
#include "platform/win/registry_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win/tests/fifo_guard.h"
#include "platform/win/tests/scratch.h"

namespace {

using namespace win;

// Points the store at a file of the test's own and removes it afterwards.
class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty scratch path would turn path_ into "/store.reg", so the test stops instead.
    ASSERT_FALSE(dir_.path().empty());
    ::setenv("EDI_REGISTRY_FILE", path_.c_str(), 1);
  }
  void TearDown() override { ::unsetenv("EDI_REGISTRY_FILE"); }
  void WriteStore(const std::string& text) { ASSERT_TRUE(win_test::WriteFile(path_, text)); }
  // Opens `key` below HKEY_LOCAL_MACHINE and reads `name` into a buffer of `capacity` bytes.
  LSTATUS Read(const char* key, const char* name, DWORD capacity, std::string* data,
               DWORD* type = nullptr) {
    HKEY hkey = nullptr;
    LSTATUS rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &hkey);
    if (rc != ERROR_SUCCESS) return rc;
    // The filler makes any byte within the reported size that the query did not write show up in
    // the comparison.
    std::string buf(capacity, '\x7f');
    // Goes in as the capacity and comes back as the number of bytes the value has.
    DWORD size = capacity;
    rc = RegQueryValueEx(hkey, name, nullptr, type, reinterpret_cast<unsigned char*>(buf.data()),
                         &size);
    if (rc == ERROR_SUCCESS) *data = buf.substr(0, size);
    EXPECT_EQ(RegCloseKey(hkey), ERROR_SUCCESS);
    return rc;
  }

  win_test::ScratchDir dir_;
  // Declared after dir_, so the directory's path is already set when this is built from it.
  const std::string path_ = dir_ / "store.reg";
};

TEST_F(RegistryStoreTest, MatchesKeyAndValueNamesWithoutRegardToCase) {
  // CRLF line endings, the version header and a comment line are accepted alongside the key.
  WriteStore(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; the suite's server\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Acme\\Server\\1.0\\Directories]\r\n"
      "\"Home\"=\"/srv/acme\"\r\n");
  std::string data;
  DWORD type = 0;
  // Key and value names differ in case from the file. String data includes its NUL, so 9
  // characters plus 1 give 10.
  ASSERT_EQ(Read("software\\ACME\\server\\1.0\\directories", "HOME", 260, &data, &type),
            ERROR_SUCCESS);
  EXPECT_EQ(data, std::string("/srv/acme\0", 10));
  EXPECT_EQ(type, REG_SZ);
  // Ancestors of a named key exist too; keys that are not named do not.
  EXPECT_EQ(Read("SOFTWARE\\Acme", "Home", 260, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read("SOFTWARE\\Acme\\Other", "Home", 260, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read("SOFTWARE\\Acme\\Server\\1.0\\Directories", "Homes", 260, &data),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, DataThatDoesNotFitTheBufferFailsWithTheSizeNeeded) {
  WriteStore("[HKEY_LOCAL_MACHINE\\K]\n\"Four\"=\"abcd\"\n");
  HKEY hkey = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &hkey), ERROR_SUCCESS);
  DWORD size = 0;
  // A null buffer only asks for the size.
  ASSERT_EQ(RegQueryValueEx(hkey, "Four", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);  // the text and its NUL

  unsigned char buf[8] = {};
  size = 4;
  // A buffer one byte short fails and still reports the size needed.
  EXPECT_EQ(RegQueryValueEx(hkey, "Four", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 5u);
  size = 5;
  EXPECT_EQ(RegQueryValueEx(hkey, "Four", nullptr, nullptr, buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "abcd");
  EXPECT_EQ(RegCloseKey(hkey), ERROR_SUCCESS);
  // A handle is invalid once it has been closed.
  EXPECT_EQ(RegCloseKey(hkey), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStoreTest, ReadsEveryDataFormOfTheFile) {
  WriteStore(
      "REGEDIT4\n"
      "[HKEY_LOCAL_MACHINE\\K]\n"
      "@=\"default\"\n"
      "\"Quoted\"=\"a \\\"b\\\" c:\\\\d\"\n"
      "\"Number\"=dword:0000002A\n"
      "\"Bytes\"=hex:01,ff,\\\n"
      "  7f\n"
      "\"Expand\"=hex(2):41,00\n"
      "\"Gone\"=\"x\"\n"
      "\"Gone\"=-\n"
      "\"Spaced\" = \"v\"  \n"
      "[HKEY_LOCAL_MACHINE\\K\\Sub\\Deeper]\n"
      "\"V\"=\"1\"\n"
      "[-HKEY_LOCAL_MACHINE\\K\\Sub]\n");
  // Sizes are what a query returns. Strings keep their NUL ("default" is 7+1=8, and "v" from the
  // spaced line is 1+1=2). The dword is 4 bytes, low byte first. Hex bytes are read across the
  // continued line, and hex(2) keeps type 2 with the bytes 41,00.
  constexpr struct {
    const char* name;
    const char* data;
    std::size_t size;
    DWORD type;
  } kCases[] = {
      {"", "default", 8, REG_SZ},
      {"Quoted", "a \"b\" c:\\d", 11, REG_SZ},
      {"Number", "\x2a\0\0\0", 4, REG_DWORD},
      {"Bytes", "\x01\xff\x7f", 3, REG_BINARY},
      {"Expand", "A", 2, 2},
      {"Spaced", "v", 2, REG_SZ},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string data;
    // Starts at 99 so that a type the query did not write would not match.
    DWORD type = 99;
    ASSERT_EQ(Read("K", c.name, 64, &data, &type), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string(c.data, c.size));
    EXPECT_EQ(type, c.type);
  }
  std::string data;
  // The later "=-" line deletes the value set just above it.
  EXPECT_EQ(Read("K", "Gone", 64, &data), ERROR_FILE_NOT_FOUND);
  // "[-K\Sub]" removes the key with its subkeys, including Deeper, even though Deeper was written
  // earlier in the file.
  EXPECT_EQ(Read("K\\Sub", "V", 64, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read("K\\Sub\\Deeper", "V", 64, &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryStoreTest, MalformedOrMissingStoreFailsEveryOpen) {
  constexpr struct {
    const char* what;
    const char* text;
    const char* problem;  // behind "registry file 'PATH' "
  } kCases[] = {
      {"value before any key", "\"A\"=\"b\"\n", "line 1: a value before the first key"},
      {"unterminated string", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"b\n",
       "line 2: value data in no form the format knows"},
      {"unknown escape", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=\"b\\n\"\n",
       "line 2: value data in no form the format knows"},
      {"text after the string", "[HKEY_LOCAL_MACHINE\\K]\r\n\r\n\"A\"=\"b\" x\r\n",
       "line 3: value data in no form the format knows"},
      {"dword too long", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=dword:123456789\n",
       "line 2: value data in no form the format knows"},
      {"bad hex byte", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:1,02\n",
       "line 2: value data in no form the format knows"},
      {"continuation at the end", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:01,\\\n",
       "line 2: a line continued with no line after it"},
      {"unknown root", "; comment\n[HKEY_NOWHERE\\K]\n",
       "line 2: a key that is no path below a root key"},
      {"empty key component", "[HKEY_LOCAL_MACHINE\\\\K]\n",
       "line 1: a key that is no path below a root key"},
      {"unclosed section", "[HKEY_LOCAL_MACHINE\\K\n", "line 1: a key without its closing bracket"},
      {"header not first", "[HKEY_LOCAL_MACHINE\\K]\nREGEDIT4\n",
       "line 2: neither a key, a value nor a comment"},
      {"name without equals sign", "[HKEY_LOCAL_MACHINE\\K]\n\"A\" \"b\"\n",
       "line 2: a value name without \"=\" behind it"},
      {"line after a continued one", "[HKEY_LOCAL_MACHINE\\K]\n\"A\"=hex:01,\\\n 02\nx\n",
       "line 4: neither a key, a value nor a comment"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteStore(c.text);
    HKEY hkey = nullptr;
    // A malformed store makes the open fail and leaves the handle null; the message names the
    // file, the line and the fault.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &hkey), ERROR_BADDB);
    EXPECT_EQ(hkey, nullptr);
    EXPECT_EQ(RegistryStoreProblem(), "registry file '" + path_ + "' " + c.problem);
  }
  // With no file, the key is simply not found and no problem is recorded.
  std::filesystem::remove(path_);
  HKEY hkey = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &hkey), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryStoreProblem(), "") << "a missing store is no problem: the defaults apply";
}

// A FIFO would block an open until a writer came; a device or a directory holds no store. None
// of them is opened; should the store block on the FIFO after all, the test fails instead of
// hanging.
TEST_F(RegistryStoreTest, StorePathThatIsNoRegularFileIsNeverOpened) {
  const std::string fifo = dir_ / "fifo.reg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ / "folder.reg";
  std::filesystem::create_directory(folder);
  // Each path that is not a regular file is named in turn through the environment variable.
  for (const std::string& path : {fifo, folder, std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    ::setenv("EDI_REGISTRY_FILE", path.c_str(), 1);
    LSTATUS rc = ERROR_SUCCESS;
    std::string problem;
    // Runs under the guard, so an open blocking on the FIFO is released and counted as a failure
    // rather than hanging the test.
    EXPECT_TRUE(win_test::ReturnsWithoutAWriter(fifo, [&] {
      HKEY hkey = nullptr;
      rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &hkey);
      problem = RegistryStoreProblem();  // kept per thread: read on the one that opened
    })) << "the open blocked";
    EXPECT_EQ(rc, ERROR_BADDB);
    EXPECT_EQ(problem, "registry file '" + path + "' is not a regular file");
  }
  ::setenv("EDI_REGISTRY_FILE", path_.c_str(), 1);
  WriteStore("[HKEY_LOCAL_MACHINE\\K]\n");
  if (::geteuid() != 0) {  // root reads a file of mode 0 all the same
    // Mode 0 leaves the file unreadable to a normal user, so the open fails and the message
    // carries the system's text for EACCES.
    ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
    HKEY hkey = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_QUERY_VALUE, &hkey), ERROR_BADDB);
    EXPECT_EQ(RegistryStoreProblem(),
              "registry file '" + path_ + "' cannot be read: Permission denied");
  }
}

TEST_F(RegistryStoreTest, GrantsReadingOnly) {
  WriteStore("[HKEY_LOCAL_MACHINE\\K]\n");
  constexpr REGSAM kSetValue = 0x0002;
  HKEY hkey = nullptr;
  // A write right is refused even on a key that exists, while KEY_READ is granted.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, kSetValue, &hkey), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "K", 0, KEY_READ, &hkey), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(hkey), ERROR_SUCCESS);
}

}  // namespace
