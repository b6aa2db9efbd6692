/*
 * Tests win::LoadedModule with real files. The built test module loads by path, yields its
 * exported function, gives null for other names and gives nothing after Unload. Every path that is
 * not a loadable object file fails and leaves a non-empty error.
 */
#include "platform/win/module_loader.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/win/tests/fifo_guard.h"
#include "platform/win/tests/scratch.h"

namespace {

using Answer = std::int32_t (*)();

TEST(LoadedModule, LoadsByPathFindsSymbolsAndUnloads) {
  win::LoadedModule module;
  ASSERT_TRUE(module.Load(SYMBOL_MODULE)) << module.error();
  auto answer = reinterpret_cast<Answer>(module.Symbol("win_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // A name the module does not export gives null.
  EXPECT_EQ(module.Symbol("DllRegisterServer"), nullptr);
  module.Unload();
  EXPECT_FALSE(module.is_loaded());
  EXPECT_EQ(module.Symbol("win_test_module_answer"), nullptr);
}

TEST(LoadedModule, RefusesWhatIsNotALoadableFileAtThatPath) {
  win_test::ScratchDir dir;
  ASSERT_TRUE(win_test::WriteFile(dir / "JUNK.DLL", "MZ\x90 not an object file\n"));
  ASSERT_EQ(::mkfifo((dir / "FIFO.DLL").c_str(), 0644), 0);
  const struct {
    const char* what;
    std::string path;
  } kCases[] = {
      // A bare name would be found on the library path; only the named file may be loaded.
      {"bare name", "libc.so.6"},
      {"missing file", dir / "MISSING.DLL"},
      {"junk file", dir / "JUNK.DLL"},
      {"directory", dir.path() + "/"},
      {"FIFO", dir / "FIFO.DLL"},
      {"device", "/dev/zero"},
      {"empty", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    win::LoadedModule module;
    bool is_loaded = true;
    // Every case runs under the FIFO guard. If Load has not returned within the timeout, the guard
    // opens the FIFO to release it, and the check fails instead of the test hanging.
    EXPECT_TRUE(win_test::ReturnsWithoutAWriter(dir / "FIFO.DLL",
                                                [&] { is_loaded = module.Load(c.path); }));
    EXPECT_FALSE(is_loaded);
    EXPECT_FALSE(module.is_loaded());
    EXPECT_FALSE(module.error().empty());
  }
}

}  // namespace
