/*
 * Tests win::NamedEvent, an event kept under a global POSIX semaphore name. Once set, it stays set
 * for every waiter and every handle, and a set from another process wakes a waiter. The name is
 * created with mode 0600, only its creator removes it, and Create replaces a leftover of the same
 * name. A last test has stop signals set the event instead of ending the process, with each signal
 * tried in a child of its own.
 */
#include "platform/win/named_event.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "platform/win/tests/child_process.h"

namespace {

using win::NamedEvent;

// Names unique to this test process and call, since semaphore names are global.
std::string UniqueName() {
  static std::atomic<int> next{0};
  // The process id keeps parallel test processes apart, and the counter keeps calls within one
  // process apart.
  return "EdiNamedEventTest" + std::to_string(::getpid()) + "_" + std::to_string(next++);
}

// Only records a failure, so each caller still asserts that the result is non-null before using
// it.
std::unique_ptr<NamedEvent> MustCreate(const std::string& name) {
  int error = 0;
  auto event = NamedEvent::Create(name, &error);
  EXPECT_NE(event, nullptr) << "errno " << error;
  return event;
}

TEST(NamedEvent, SetByNameStaysSetForEveryWaiter) {
  const std::string name = UniqueName();
  auto created = MustCreate(name);
  ASSERT_NE(created, nullptr);
  EXPECT_FALSE(created->IsSet());
  EXPECT_EQ(created->Wait(0), NamedEvent::WaitResult::kTimeout);
  EXPECT_EQ(created->Wait(20), NamedEvent::WaitResult::kTimeout);

  int error = 0;
  auto opened = NamedEvent::Open(name, &error);
  ASSERT_NE(opened, nullptr) << "errno " << error;
  ASSERT_TRUE(opened->Set());
  ASSERT_TRUE(opened->Set());  // setting a set event changes nothing
  // Waiting does not clear the event: each wait, on either handle, returns kSignalled again.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(created->Wait(0), NamedEvent::WaitResult::kSignalled);
    EXPECT_EQ(opened->Wait(NamedEvent::kInfinite), NamedEvent::WaitResult::kSignalled);
  }
  EXPECT_TRUE(created->IsSet());
}

TEST(NamedEvent, WaiterWakesWhenAnotherProcessSetsIt) {
  const std::string name = UniqueName();
  auto event = MustCreate(name);
  ASSERT_NE(event, nullptr);
  win_test::Child setter([&](win_test::Child&) {
    auto opened = NamedEvent::Open(name, nullptr);
    return opened != nullptr && opened->Set() ? 0 : 1;
  });
  EXPECT_EQ(event->Wait(NamedEvent::kInfinite), NamedEvent::WaitResult::kSignalled);
  EXPECT_EQ(setter.Wait(), 0);
}

TEST(NamedEvent, OnlyItsUserMayOpenItAndItsCreatorRemovesTheName) {
  const std::string name = UniqueName();
  auto event = MustCreate(name);
  ASSERT_NE(event, nullptr);
  struct stat st {};
  // On Linux a named POSIX semaphore shows up as /dev/shm/sem.NAME, which lets the test see its
  // mode and whether the name still exists.
  ASSERT_EQ(::stat(("/dev/shm/sem." + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  NamedEvent::Open(name, nullptr).reset();  // an opener leaves the name alone
  EXPECT_EQ(::stat(("/dev/shm/sem." + name).c_str(), &st), 0);

  event.reset();
  int error = 0;
  EXPECT_EQ(NamedEvent::Open(name, &error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST(NamedEvent, ReplacesASetLeftoverOfADeadProcess) {
  const std::string name = UniqueName();
  // Plants a semaphore of that name with count 1, which means already set, and mode 0644, as a
  // process that died would leave it.
  sem_t* leftover = ::sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0644, 1);
  ASSERT_NE(leftover, SEM_FAILED);
  ::sem_close(leftover);

  auto event = MustCreate(name);
  ASSERT_NE(event, nullptr);
  // The replacement starts unset and has the creator's mode, not the leftover's.
  EXPECT_FALSE(event->IsSet());
  struct stat st {};
  ASSERT_EQ(::stat(("/dev/shm/sem." + name).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Signal dispositions belong to the process, so each case runs in a child of its own.
TEST(SetEventOnStopSignals, TermIntAndHupSetTheEventInsteadOfEndingTheProcess) {
  const std::string name = UniqueName();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    win_test::Child server([&](win_test::Child& self) {
      auto event = NamedEvent::Create(name, nullptr);
      if (event == nullptr || !win::SetEventOnStopSignals(event.get())) return 1;
      self.SignalReady();
      if (event->Wait(NamedEvent::kInfinite) != NamedEvent::WaitResult::kSignalled) return 2;
      // Null detaches the handlers, so the raise below must leave the process running for it to
      // return 0.
      if (!win::SetEventOnStopSignals(nullptr)) return 3;
      event.reset();
      ::raise(signal);  // detached: ignored
      return 0;
    });
    ASSERT_TRUE(server.WaitReady());
    ASSERT_EQ(::kill(server.pid(), signal), 0);
    EXPECT_EQ(server.Wait(), 0);
    // The child's reset removed the name, which the next signal's round reuses.
    EXPECT_EQ(NamedEvent::Open(name, nullptr), nullptr);
  }
}

}  // namespace
