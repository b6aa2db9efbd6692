#include "platform/win/type_library.h"

#include <gtest/gtest.h>

#include "platform/win/tests/scratch.h"

namespace {

TEST(TypeLibrary, RegistersOnlyAnExistingRegularFile) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "SCRIPT.TLB", "MSFT type library"));
  EXPECT_NE(win::TypeLibrary::LoadAndRegister(dir / "SCRIPT.TLB"), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(dir / "MISSING.TLB"), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(dir.path()), nullptr);
  EXPECT_EQ(win::TypeLibrary::LoadAndRegister(""), nullptr);
}

}  // namespace
