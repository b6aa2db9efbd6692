#include "platform/win/tests/test_process.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/win/tests/scratch.h"

namespace win_test {
namespace {

// A process that the program left behind may hold its streams, and the end of its input, for
// as long as it likes; the test that started the program must still be able to end.
TEST(TestProcess, EndsWhileAProcessTheProgramLeftHoldsItsStreams) {
  ScratchDir dir;
  const std::string pid_file = dir / "holder.pid";
  const auto started = std::chrono::steady_clock::now();
  {
    // Input more than a pipe holds, which nobody reads.
    TestProcess process(
        "/bin/sh", {.args = {"-c", "sleep 600 <&0 & echo $! > '" + pid_file + "'; echo started"},
                    .input = std::string(1 << 20, 'i')});
    ASSERT_TRUE(process.started());
    EXPECT_EQ(process.WaitForExit(), 0);
    // The reader may not have taken the output yet when the program has ended.
    EXPECT_TRUE(process.WaitForOut("started\n"));
    EXPECT_EQ(process.Out(), "started\n");
    EXPECT_FALSE(process.WaitForStreamsClosed(100));  // the one left behind has them
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kWaitMs / 1000));
  const pid_t holder = static_cast<pid_t>(std::atoi(ReadFile(pid_file).c_str()));
  ASSERT_GT(holder, 0);
  ::kill(holder, SIGKILL);
}

}  // namespace
}  // namespace win_test
