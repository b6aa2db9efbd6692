/*
 * Tests that win::TypeLibrary::LoadAndRegister gives an object for an existing regular file. It
 * gives null for a missing path, a directory, an empty path, a device and a FIFO, and refuses the
 * FIFO without blocking for a writer.
 */
#include "platform/win/type_library.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/win/tests/fifo_guard.h"
#include "platform/win/tests/scratch.h"

namespace {

TEST(TypeLibrary, RegistersOnlyAnExistingRegularFile) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "SCRIPT.TLB", "MSFT type library"));
  EXPECT_NE(win::TypeLibrary::LoadAndRegister(dir / "SCRIPT.TLB"), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(dir / "MISSING.TLB"), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(dir.path()), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(""), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister("/dev/zero"), nullptr);
}

TEST(TypeLibrary, RefusesAFifoWithoutWaitingForAWriter) {
  win_test::ScratchDir dir;
  const std::string fifo = dir / "SCRIPT.TLB";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Starts true so that only a null result makes the check pass.
  bool is_registered = true;
  EXPECT_TRUE(win_test::ReturnsWithoutAWriter(
      fifo, [&] { is_registered = win::TypeLibrary::LoadAndRegister(fifo) != nullptr; }));
  EXPECT_FALSE(is_registered);
}

}  // namespace
