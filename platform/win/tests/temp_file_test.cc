/*
 * Checks win::TempFile in a scratch directory. A created file lies under the given directory with
 * the given prefix, is open and empty, and has mode 0600. Moving it hands removal to the new
 * holder. Remove works early and again with nothing left, and a create in a missing directory
 * gives ENOENT and leaves the object closed.
 */
#include "platform/win/temp_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/win/tests/scratch.h"

namespace {

// True when stat finds anything at the path, whatever its type.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

TEST(TempFile, IsPrivateOpenAndRemovedWhenItsHolderEnds) {
  win_test::ScratchDir dir;
  std::string path;
  {
    win::TempFile file;
    // Starts at -1 so that the check below proves Create set it to 0 on success.
    int error = -1;
    ASSERT_TRUE(win::TempFile::Create(dir.path(), "VAT", &file, &error));
    EXPECT_EQ(error, 0);
    path = file.path();
    // rfind from position 0 is a prefix test: it gives 0 only when the path starts with the
    // directory followed by the prefix.
    EXPECT_EQ(path.rfind(dir.path() + "/VAT", 0), 0u) << path;
    struct stat st {};
    ASSERT_EQ(::fstat(file.fd(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    ASSERT_EQ(::write(file.fd(), "x", 1), 1);

    win::TempFile moved = std::move(file);  // ownership moves; only the last holder removes
    EXPECT_FALSE(file.is_open());
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(moved.path(), path);
  }
  EXPECT_FALSE(Exists(path));
}

TEST(TempFile, EarlyRemoveAndFailedCreate) {
  win_test::ScratchDir dir;
  win::TempFile file;
  int error = 0;
  ASSERT_TRUE(win::TempFile::Create(dir.path(), "VAT", &file, &error));
  const std::string path = file.path();
  EXPECT_TRUE(file.Remove());
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(file.Remove());  // nothing left to remove

  EXPECT_FALSE(win::TempFile::Create(dir.path() + "/missing", "VAT", &file, &error));
  EXPECT_EQ(error, ENOENT);
  EXPECT_FALSE(file.is_open());
}

}  // namespace
