#include "platform/classic_rfc/library_trace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/win/tests/scratch.h"
#include "platform/win/tests/working_directory.h"

namespace {

// Whatever text a caller traces, a PASSWD= value in it never reaches the file in clear.
TEST(LibraryTrace, MasksEveryPasswdValueItIsGiven) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  {
    win_test::ScopedWorkingDirectory in(scratch.path());
    classic_rfc::WriteLibraryTrace("RfcOpenEx: TYPE=3 USER=u PASSWD=s3cret ASHOST=h");
    classic_rfc::WriteLibraryTrace("note PASSWD=other");
  }
  const std::string trace =
      win_test::ReadFile(scratch / ("rfc" + std::to_string(::getpid()) + ".trc"));
  EXPECT_NE(trace.find(" RfcOpenEx: TYPE=3 USER=u PASSWD=****** ASHOST=h\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" note PASSWD=*****\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

// A FIFO where the trace file should be takes no line and holds no caller up.
TEST(LibraryTrace, AFifoInPlaceOfTheTraceFileIsPassedBy) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string fifo = scratch / ("rfc" + std::to_string(::getpid()) + ".trc");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  win_test::ScopedWorkingDirectory in(scratch.path());
  auto traced = std::async(std::launch::async,
                           [] { classic_rfc::WriteLibraryTrace("RfcOpenEx: PASSWD=s3cret"); });
  const bool returned = traced.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the trace waited on the FIFO";
  if (!returned) {
    // A reader lets the hung open go on, so that the test can end.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    traced.wait();
    if (reader >= 0) ::close(reader);
  }
}

}  // namespace
