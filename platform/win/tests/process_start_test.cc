#include "platform/win/process_start.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/tests/scratch.h"

namespace {

TEST(StartDetachedProcess, PassesArgumentsLiterallyWithoutAShell) {
  win_test::ScratchDir dir;
  const std::string program = dir / "with blank";
  ASSERT_TRUE(win_test::CopyFile(ARGS_RECORDER, program));
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);

  win_test::ChildrenGone gone;
  ASSERT_EQ(win::StartDetachedProcess(program, {"-regserver", "$(touch x); *", ""}), 0);
  ASSERT_TRUE(gone.Wait());
  EXPECT_EQ(win_test::ReadFile(program + ".args"),
            "-regserver\n$(touch x); *\n\ncwd: " + std::string(cwd) + "\n");
}

TEST(StartDetachedProcess, ReportsWhyAProgramCouldNotStart) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "plain.EXE", "not a program\n"));
  ASSERT_TRUE(win_test::WriteFile(dir / "junk.EXE", "MZ\x90 not a program either\n"));
  ASSERT_EQ(::chmod((dir / "junk.EXE").c_str(), 0755), 0);
  const struct {
    std::string path;
    int error;
  } kCases[] = {
      {dir / "missing.EXE", ENOENT},
      {dir / "plain.EXE", EACCES},  // no execute right, even for root
      {dir / "junk.EXE", ENOEXEC},  // never handed to a shell as a script
      {dir.path(), EACCES},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(win::StartDetachedProcess(c.path, {"-regserver"}), c.error);
  }
}

}  // namespace
