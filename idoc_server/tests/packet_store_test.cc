// A server process that dies at any step of a delivery, and above all inside the locked step
// that stores the packet: the redelivery of its TID leaves the packet in the file exactly once,
// with one active TID entry, and no lock file stays behind.
#include "idoc_server/packet_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "idoc_server/tests/console_capture.h"
#include "idoc_server/tests/writer_test_support.h"
#include "idoc_server/tid_handlers.h"
#include "platform/win/tests/child_process.h"

namespace idocharbor {

namespace {

using namespace writer_test;
using tid_test::FileExists;
using tid_test::kTid1;
using tid_test::kTidU1;

constexpr char kEarlier[] = "an earlier packet\r\n";

class PacketStore : public WriterFixture {
 protected:
  PacketStore() { current_tid[0] = '\0'; }
  ~PacketStore() override { crash_point = CrashPoint::kNone; }

  std::string PacketLines() const {
    return ControlLine40(1) + DataLine40(1, "E1EDK01", "payload") + ControlLine40(2) +
           DataLine40(2, "E1EDK01", "second");
  }
  void Fill(Packet* packet) const {
    packet->Add(kControl40, ControlFields40(1))
        .Add(kControl40, ControlFields40(2))
        .Add(kData40, DataFields40(1, "E1EDK01", "payload"))
        .Add(kData40, DataFields40(2, "E1EDK01", "second"));
  }
  RFC_RC Function(const Packet& packet) {
    RFC_ERROR_INFO e{};
    harbor_test::ConsoleCapture quiet;
    return HandleIdocInboundAsynchronous(nullptr, packet.handle(), &e);
  }

  // A server process that takes the delivery of kTid1 and dies at `point` (kNone: right after
  // the check). Returns its exit status.
  int DieDelivering(CrashPoint point) {
    Packet packet(Suite().release4());
    Fill(&packet);
    win_test::Child server([&](win_test::Child&) {
      crash_point = point;
      if (Check_TID(nullptr, kTidU1) != RFC_OK) return 1;
      if (point == CrashPoint::kNone) CrashNow();
      (void)Function(packet);
      return 2;  // never reached
    });
    return server.Wait();
  }

  // SAP's redelivery of kTid1 to this process, to the confirmation. Returns the check's answer.
  RFC_RC Redeliver() {
    Packet packet(Suite().release4());
    Fill(&packet);
    const RFC_RC checked = Check_TID(nullptr, kTidU1);
    if (checked == RFC_OK) {
      EXPECT_EQ(Function(packet), RFC_OK);
      EXPECT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);
    }
    EXPECT_EQ(Confirm_TID(nullptr, kTidU1), RFC_OK);
    return checked;
  }

  // The TID file's lines for kTid1 that are active (not ROLLBACK).
  std::vector<std::string> ActiveLines() const {
    std::vector<std::string> out;
    std::istringstream in(Tid());
    for (std::string line; std::getline(in, line);) {
      if (line.size() > 60 && line.compare(26, 24, kTid1) == 0 &&
          line.compare(52, 8, "ROLLBACK") != 0) {
        out.push_back(line);
      }
    }
    return out;
  }
};

TEST_F(PacketStore, KilledAtAnyStepTheRedeliveryLandsOnce) {
  const struct {
    CrashPoint point;
    bool to_archive;  // the IDoc file stays shut: an entry of another length
    RFC_RC redelivery_check;
  } kCases[] = {
      {CrashPoint::kNone, false, RFC_OK},  // between the check and the function: still CREATED
      {CrashPoint::kLocked, false, RFC_OK},
      {CrashPoint::kAppendRecorded, false, RFC_OK},
      {CrashPoint::kHalfAppended, false, RFC_OK},
      {CrashPoint::kAppended, false, RFC_OK},
      {CrashPoint::kDataSynced, false, RFC_OK},
      {CrashPoint::kMarkedExecuted, false, RFC_EXECUTED},
      {CrashPoint::kTidSynced, false, RFC_EXECUTED},
      {CrashPoint::kUnlocked, false, RFC_EXECUTED},
      {CrashPoint::kHalfAppended, true, RFC_OK},
      {CrashPoint::kOldEntryRetired, true, RFC_OK},
      {CrashPoint::kMarkedExecuted, true, RFC_EXECUTED},
  };
  const std::string shut = dir_ / "imports/ALEOUTBOUND.DAT";  // no such directory
  const std::string open = data_file;
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.point) * 10 + c.to_archive);
    for (const char* file : {kTidFileName, kArchiveFileName}) std::remove(file);
    std::snprintf(data_file, sizeof data_file, "%s", c.to_archive ? shut.c_str() : open.c_str());
    const std::string target = c.to_archive ? std::string(kArchiveFileName) : open;
    ASSERT_TRUE(win_test::WriteFile(target, kEarlier));

    ASSERT_EQ(DieDelivering(c.point), kCrashExitStatus);
    EXPECT_EQ(FileExists(kTidLockFileName),
              c.point != CrashPoint::kNone && c.point != CrashPoint::kUnlocked);
    EXPECT_EQ(Redeliver(), c.redelivery_check);

    EXPECT_EQ(tid_test::ReadFile(target), kEarlier + PacketLines());
    const std::vector<std::string> active = ActiveLines();
    ASSERT_EQ(active.size(), 1u) << Tid();
    EXPECT_EQ(active[0].substr(50), "  CONFIRMED  " + target);
    EXPECT_FALSE(FileExists(kTidLockFileName));
  }
}

// The repair cuts only the file the dead holder was appending to, and only by what it can have
// written: a file taken away and begun anew, a file emptied meanwhile, or one that grew by more
// than the packet (another writer) is left as it is.
TEST_F(PacketStore, RepairCutsOnlyWhatTheDeadHolderCanHaveWritten) {
  const std::string path = data_file;
  const std::string half = [&] {
    const std::string lines = PacketLines();
    return lines.substr(0, lines.size() / 2);
  }();
  const struct {
    const char* what;
    std::function<void()> meanwhile;
    std::string before_redelivery;  // the IDoc file as the redelivery finds it
  } kCases[] = {
      {"nothing", [] {}, kEarlier},
      {"replaced",
       [&] {
         ASSERT_EQ(std::rename(path.c_str(), (path + ".taken").c_str()), 0);
         ASSERT_TRUE(win_test::WriteFile(path, "new file, longer than the old one was\r\n"));
       },
       "new file, longer than the old one was\r\n"},
      {"emptied", [&] { ASSERT_TRUE(win_test::WriteFile(path, "")); }, ""},
      {"grown by another writer",
       [&] { ASSERT_TRUE(win_test::WriteFile(path, kEarlier + half + std::string(4000, 'z'))); },
       kEarlier + half + std::string(4000, 'z')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::remove(kTidFileName);
    ASSERT_TRUE(win_test::WriteFile(path, kEarlier));
    ASSERT_EQ(DieDelivering(CrashPoint::kHalfAppended), kCrashExitStatus);
    ASSERT_EQ(tid_test::ReadFile(path), kEarlier + half);
    c.meanwhile();
    EXPECT_EQ(Redeliver(), RFC_OK);
    EXPECT_EQ(tid_test::ReadFile(path), c.before_redelivery + PacketLines());
    EXPECT_FALSE(FileExists(kTidLockFileName));
  }
}

}  // namespace

}  // namespace idocharbor
