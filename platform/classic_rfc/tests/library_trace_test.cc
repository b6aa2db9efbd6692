#include "platform/classic_rfc/library_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
