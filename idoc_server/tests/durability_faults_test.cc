// The server's durability steps when the disk fails them: a failed sync of the TID file, a write
// of a packet cut short by a full disk, a directory that cannot be synced. Each fails the packet
// with its cause in the partner's error text, leaves the earlier content of both files as it
// was, and the redelivery, with the disk well again, stores the packet exactly once.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "idoc_server/tests/console_capture.h"
#include "idoc_server/tests/writer_test_support.h"
#include "idoc_server/tid_handlers.h"
#include "platform/files/tests/faulty_file_system.h"

namespace idocharbor {

namespace {

using namespace writer_test;
using platform::testing::FaultyFileSystem;
using Call = FaultyFileSystem::Call;
using tid_test::Entry;
using tid_test::FileExists;
using tid_test::kStartText;
using tid_test::kTid1;
using tid_test::kTid2;
using tid_test::kTidU1;

constexpr char kEarlierPacket[] = "an earlier packet\r\n";

class DurabilityFaults : public WriterFixture {
 protected:
  DurabilityFaults() { current_tid[0] = '\0'; }

  // One delivery of kTid1 as SAP makes it: check, function, then commit or rollback. Returns
  // the function's answer; *message gets its error text.
  RFC_RC Deliver(std::string* message = nullptr) {
    Packet packet(Suite().release4());
    packet.Add(kControl40, ControlFields40(1)).Add(kData40, DataFields40(1, "E1EDK01", "x"));
    EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
    RFC_ERROR_INFO e{};
    RFC_RC rc;
    {
      harbor_test::ConsoleCapture quiet;
      rc = HandleIdocInboundAsynchronous(nullptr, packet.handle(), &e);
    }
    if (message != nullptr) *message = U8(e.message);
    if (rc == RFC_OK) {
      EXPECT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);
    } else {
      (void)Rollback_TID(nullptr, kTidU1);
    }
    return rc;
  }
  static std::string PacketLines() { return ControlLine40(1) + DataLine40(1, "E1EDK01", "x"); }

  FaultyFileSystem faulty_;
  platform::ScopedFileSystem scoped_files_{&faulty_};
};

TEST_F(DurabilityFaults, FailedStepFailsThePacketAndTheRedeliveryStoresItOnce) {
  const std::string idoc_file = data_file;
  const struct {
    const char* what;
    bool file_exists;  // the IDoc file holds an earlier packet (else the packet creates it)
    std::function<void(FaultyFileSystem&)> fault;
    std::string message;
  } kCases[] = {
      {"failed sync of the TID file", true,
       [](auto& f) { f.FailNext(Call::kDataSync, EIO, "idocharbor.tid"); },
       std::string("Failed to record TID ") + kTid1 +
           " as executed in idocharbor.tid, errno = 5\n"},
      {"packet cut short by a full disk", true,
       [](auto& f) { f.ShortWriteAfter(700, ENOSPC, "ALEOUTBOUND.DAT"); },
       "Failed to write to IDocFile " + idoc_file + ", errno = 28\n"},
      // The packet stays in the file until the rollback's take-over of the lock cuts it off.
      {"failed sync of the IDoc file whose cut back fails too", true,
       [](auto& f) {
         f.FailNext(Call::kDataSync, EIO, "ALEOUTBOUND.DAT");
         f.FailNext(Call::kTruncate, EIO, "ALEOUTBOUND.DAT");
       },
       "Failed to write to IDocFile " + idoc_file + ", errno = 5\n"},
      {"failed sync of the new IDoc file's directory", false,
       [&](auto& f) { f.FailNext(Call::kSyncDirectory, EIO, dir_.path()); },
       "Failed to write to IDocFile " + idoc_file + ", errno = 5\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::remove(kTidFileName);
    std::remove(data_file);
    // Another TID's entry, which must stay as it is.
    ASSERT_EQ(CreateTIDEntry(kTid2, data_file), 0);
    const std::string other_entry = Entry(kStartText, kTid2, "CREATED    ", data_file);
    if (c.file_exists) {
      ASSERT_TRUE(win_test::WriteFile(data_file, kEarlierPacket));
    }
    const std::string earlier = c.file_exists ? kEarlierPacket : "";

    c.fault(faulty_);
    std::string message;
    EXPECT_EQ(Deliver(&message), RFC_EXTERNAL_FAILURE);
    faulty_.Heal();
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(DataFile(), earlier);
    EXPECT_EQ(Tid().find(Entry(kStartText, kTid1, "EXECUTED   ", data_file)), std::string::npos);
    EXPECT_FALSE(FileExists(kTidLockFileName));

    EXPECT_EQ(Deliver(), RFC_OK);
    EXPECT_EQ(DataFile(), earlier + PacketLines());
    const std::string tid = Tid();
    EXPECT_EQ(tid.substr(0, sizeof kTidFileHeader - 1 + other_entry.size()),
              kTidFileHeader + other_entry);
    EXPECT_EQ(tid.substr(tid.size() - other_entry.size()),
              Entry(kStartText, kTid1, "EXECUTED   ", data_file));
  }
}

// A file whose directory could not be synced is empty, not new, at the next packet: its first
// bytes get the directory synced all the same, or a power cut could lose the stored packet.
TEST_F(DurabilityFaults, FirstBytesOfAnEmptyIdocFileSyncItsDirectory) {
  faulty_.FailNext(Call::kSyncDirectory, EIO, dir_.path());
  ASSERT_EQ(Deliver(), RFC_EXTERNAL_FAILURE);
  ASSERT_TRUE(FileExists(data_file));
  ASSERT_EQ(Deliver(), RFC_OK);
  EXPECT_EQ(faulty_.Calls(Call::kSyncDirectory, dir_.path()), 2);
}

// A new TID file whose name cannot be made durable is not kept, whether the check or the
// locked append created it (the file went away in between): the step fails, nothing of the
// packet stays, and the next one creates the file again, first line and all, and syncs its
// directory.
TEST_F(DurabilityFaults, NewTidFileThatCannotBeMadeDurableIsNotKept) {
  faulty_.FailNext(Call::kSyncDirectory, EIO, ".");
  EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_EXTERNAL_FAILURE);
  EXPECT_FALSE(FileExists(kTidFileName));
  EXPECT_FALSE(FileExists(kTidLockFileName));
  EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_EQ(Tid(), kTidFileHeader + Entry(kStartText, kTid1, "CREATED    ", data_file));
  EXPECT_EQ(faulty_.Calls(Call::kSyncDirectory, "."), 2);

  ASSERT_TRUE(win_test::WriteFile(data_file, kEarlierPacket));
  std::remove(kTidFileName);
  faulty_.FailNext(Call::kSyncDirectory, EIO, ".");
  Packet packet(Suite().release4());
  packet.Add(kControl40, ControlFields40(1)).Add(kData40, DataFields40(1, "E1EDK01", "x"));
  RFC_ERROR_INFO e{};
  {
    harbor_test::ConsoleCapture quiet;
    EXPECT_EQ(HandleIdocInboundAsynchronous(nullptr, packet.handle(), &e), RFC_EXTERNAL_FAILURE);
  }
  EXPECT_EQ(U8(e.message), std::string("Failed to record TID ") + kTid1 +
                               " as executed in idocharbor.tid, errno = 5\n");
  EXPECT_FALSE(FileExists(kTidFileName));
  EXPECT_EQ(DataFile(), kEarlierPacket);
  EXPECT_EQ(Deliver(), RFC_OK);
  EXPECT_EQ(DataFile(), kEarlierPacket + PacketLines());
}

}  // namespace

}  // namespace idocharbor
