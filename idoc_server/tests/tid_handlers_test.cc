// The four transaction handlers with the IDoc writer: called directly, from processes that are
// killed or cut short, and through the stand-in's dispatch of deliveries from the simulator.
#include "idoc_server/tid_handlers.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "idoc_server/tests/console_capture.h"
#include "idoc_server/tests/writer_test_support.h"
#include "platform/win/lock_file.h"
#include "platform/win/tests/child_process.h"
#include "tools/sapsim/idoc_tables.h"

namespace idocharbor {

namespace {

using namespace writer_test;
using tid_test::Entry;
using tid_test::FileExists;
using tid_test::kStartText;
using tid_test::kTid1;
using tid_test::kTid2;
using tid_test::kTidU1;
using tid_test::kTidU2;

class TidHandlers : public WriterFixture {
 protected:
  TidHandlers() { current_tid[0] = '\0'; }

  void FillPacket(Packet* packet, int docnum) {
    packet->Add(kControl40, ControlFields40(docnum))
        .Add(kData40, DataFields40(docnum, "E1EDK01", "payload"));
  }
  std::string PacketLines(int docnum) const {
    return ControlLine40(docnum) + DataLine40(docnum, "E1EDK01", "payload");
  }
  RFC_RC Function(const Packet& packet) {
    RFC_ERROR_INFO e{};
    harbor_test::ConsoleCapture quiet;
    return HandleIdocInboundAsynchronous(nullptr, packet.handle(), &e);
  }
  std::string Header() const { return kTidFileHeader; }
};

TEST_F(TidHandlers, CheckFunctionCommitConfirmRewriteOneLine) {
  Packet packet(Suite().release4());
  FillPacket(&packet, 1);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_STREQ(current_tid, kTid1);
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "CREATED    ", data_file));
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_STREQ(current_tid, "");  // a call outside a transaction is refused from now on
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "EXECUTED   ", data_file));
  ASSERT_EQ(Confirm_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "CONFIRMED  ", data_file));
  EXPECT_EQ(DataFile(), PacketLines(1));
  EXPECT_EQ(Function(packet), RFC_EXTERNAL_FAILURE);
  EXPECT_EQ(DataFile(), PacketLines(1));
}

// A second delivery of a TID whose first one has not stored its packet yet (SAP gave up on the
// first and delivered again) is taken as well; whichever stores first stores the packet, the
// other finds the entry EXECUTED and appends nothing. Once stored, a delivery is answered as
// already executed.
TEST_F(TidHandlers, DeliveriesThatRaceStoreThePacketOnce) {
  Packet packet(Suite().release4());
  FillPacket(&packet, 1);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "CREATED    ", data_file));
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_EXECUTED);  // too late for the check...
  std::snprintf(current_tid, sizeof current_tid, "%s", kTid1);
  ASSERT_EQ(Function(packet), RFC_OK);  // ...but one already past it finds the work done
  ASSERT_EQ(Rollback_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_EQ(DataFile(), PacketLines(1));
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "EXECUTED   ", data_file));
  EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_EXECUTED);
  EXPECT_STREQ(current_tid, "");
}

TEST_F(TidHandlers, FailedFunctionIsRolledBackAndTheRedeliveryRecordedAnew) {
  Packet broken(Suite().release4());
  broken.Add(kData40, DataFields40(5, "E1EDK01", "no control row"));
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  ASSERT_EQ(Function(broken), RFC_EXTERNAL_FAILURE);
  ASSERT_EQ(Rollback_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_STREQ(current_tid, "");
  clock_.Advance(5000);
  Packet packet(Suite().release4());
  FillPacket(&packet, 5);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "ROLLBACK   ", data_file) +
                       Entry("Mon Jan  7 09:05:07 2019", kTid1, "EXECUTED   ", data_file));
  EXPECT_EQ(DataFile(), PacketLines(5));
}

// The entry names the file the packet went to; the confirmation, which comes later, keeps it
// even when the packets in between went elsewhere.
TEST_F(TidHandlers, EntryNamesTheArchiveWhenThePacketWentThere) {
  const std::string shut = dir_ / "imports/ALEOUTBOUND.DAT";
  std::snprintf(data_file, sizeof data_file, "%s", shut.c_str());
  Packet packet(Suite().release4());
  FillPacket(&packet, 1);
  ASSERT_EQ(Check_TID(nullptr, kTidU1), RFC_OK);
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU1), RFC_OK);

  ASSERT_EQ(::mkdir((dir_ / "imports").c_str(), 0700), 0);
  ASSERT_EQ(Check_TID(nullptr, kTidU2), RFC_OK);
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU2), RFC_OK);
  ASSERT_EQ(Confirm_TID(nullptr, kTidU1), RFC_OK);
  const std::string later = "Mon Jan  7 09:05:22 2019";  // after the 20 s for the archive
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "ROLLBACK   ", shut) +
                       Entry(later, kTid1, "CONFIRMED  ", kArchiveFileName) +
                       Entry(later, kTid2, "EXECUTED   ", shut));
}

TEST_F(TidHandlers, WhatIsNoTidIsRefusedByEveryHandler) {
  const std::u16string cases[] = {
      u"",
      u"0A1B2C3D4E5F60718293A4B",    // 23
      u"0A1B2C3D4E5F60718293A4B5C",  // 25
      u"0A1B2C3D4E5F 0718293A4B5",   // blank
      u"0A1B2C3D4E5F\t0718293A4B5",
      u"0A1B2C3D4E5F\u00C4"
      u"0718293A4B",  // not ASCII
      u"0A1B2C3D4E5F\xD800"
      u"0718293A4B",  // lone surrogate
  };
  for (const std::u16string& tid : cases) {
    SCOPED_TRACE(U8(tid.c_str()));
    for (auto* handler : {Check_TID, Commit_TID, Rollback_TID, Confirm_TID}) {
      std::snprintf(current_tid, sizeof current_tid, "%s", kTid1);
      EXPECT_EQ(handler(nullptr, tid.c_str()), RFC_EXTERNAL_FAILURE);
      EXPECT_STREQ(current_tid, "");
    }
  }
  EXPECT_FALSE(FileExists(kTidFileName));
}

TEST_F(TidHandlers, LockOrFileFailureAnswersExternalFailure) {
  {
    platform::LockFile other;
    ASSERT_EQ(other.TryAcquire(kTidLockFileName, "x"), platform::LockFile::Attempt::kAcquired);
    EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_EXTERNAL_FAILURE);
    EXPECT_GE(clock_.slept_ms(), 60000);
    EXPECT_STREQ(current_tid, "");
  }
  ASSERT_EQ(::mkdir(kTidFileName, 0700), 0);
  for (auto* handler : {Check_TID, Commit_TID, Rollback_TID, Confirm_TID}) {
    EXPECT_EQ(handler(nullptr, kTidU1), RFC_EXTERNAL_FAILURE);
  }
  EXPECT_FALSE(FileExists(kTidLockFileName));
}

// A server process that dies after its packet was stored and before the commit leaves the
// packet whole, once; the redelivery finds the TID executed and adds nothing. One whose write
// is cut short leaves nothing, is rolled back, and the redelivery writes the packet once.
TEST_F(TidHandlers, ProcessKilledOrCutShortInAPacketLeavesItOnceAfterTheRedelivery) {
  ASSERT_TRUE(win_test::WriteFile(data_file, PacketLines(1)));
  Packet packet(Suite().release4());
  FillPacket(&packet, 2);

  win_test::Child killed([&](win_test::Child& self) {
    if (Check_TID(nullptr, kTidU1) != RFC_OK || Function(packet) != RFC_OK) return 1;
    self.SignalReady();
    self.WaitGo();
    return 2;  // never reached: killed before its commit
  });
  ASSERT_TRUE(killed.WaitReady());
  ASSERT_EQ(killed.KillAndWait(), 128 + SIGKILL);
  EXPECT_EQ(Check_TID(nullptr, kTidU1), RFC_EXECUTED);
  EXPECT_EQ(DataFile(), PacketLines(1) + PacketLines(2));

  win_test::Child cut_short([&](win_test::Child&) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{PacketLines(1).size() * 2 + 100, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    if (Check_TID(nullptr, kTidU2) != RFC_OK) return 2;
    if (Function(packet) != RFC_EXTERNAL_FAILURE) return 3;
    return Rollback_TID(nullptr, kTidU2) == RFC_OK ? 0 : 4;
  });
  ASSERT_EQ(cut_short.Wait(), 0);
  EXPECT_EQ(DataFile(), PacketLines(1) + PacketLines(2));
  ASSERT_EQ(Check_TID(nullptr, kTidU2), RFC_OK);
  ASSERT_EQ(Function(packet), RFC_OK);
  ASSERT_EQ(Commit_TID(nullptr, kTidU2), RFC_OK);
  EXPECT_EQ(DataFile(), PacketLines(1) + PacketLines(2) + PacketLines(2));
}

// The real dispatch: the simulator delivers to a registered server, the stand-in runs the
// handlers in tRFC order on the listening thread.
class DeliveredPackets : public TidHandlers {
 protected:
  DeliveredPackets() {
    RFC_ERROR_INFO e{};
    EXPECT_EQ(
        RfcInstallServerFunction(nullptr, Suite().release4(), HandleIdocInboundAsynchronous, &e),
        RFC_OK);
    EXPECT_EQ(RfcInstallTransactionHandlers(nullptr, Check_TID, Commit_TID, Rollback_TID,
                                            Confirm_TID, &e),
              RFC_OK);
    const std::u16string port = U16(Suite().port());
    const RFC_CONNECTION_PARAMETER p[] = {
        {u"program_id", u"HARBORTEST"}, {u"gwhost", u"127.0.0.1"}, {u"gwserv", port.c_str()}};
    server_ = RfcRegisterServer(p, 3, &e);
    EXPECT_NE(server_, nullptr) << U8(e.message);
    listener_ = std::thread([this] {
      for (;;) {
        RFC_ERROR_INFO error{};
        const RFC_RC rc = RfcListenAndDispatch(server_, 5, &error);
        if (rc == RFC_RETRY || rc == RFC_OK) continue;
        code_ = rc;
        return;  // the handle is dead or closed
      }
    });
  }
  ~DeliveredPackets() override {
    // Wakes the listener; a handle the stand-in has already freed is only looked up in vain.
    if (listener_.joinable()) {
      RfcCloseConnection(server_, nullptr);
      listener_.join();
    }
  }

  sapsim::Delivery Delivery(const std::string& idoc_text, const std::string& tid) {
    sapsim::Delivery d;
    d.program_id = "HARBORTEST";
    d.tid = tid;
    EXPECT_TRUE(sapsim::ReadIdocText(idoc_text, sapsim::IdocInboundAsynchronous(), &d.tables).ok());
    return d;
  }

  RFC_CONNECTION_HANDLE server_ = nullptr;
  std::thread listener_;
  RFC_RC code_ = RFC_OK;  // why the listener ended; read after joining it
};

TEST_F(DeliveredPackets, ResentTidIsTakenOverOnce) {
  sapsim::Delivery d = Delivery(PacketLines(1), kTid1);
  d.times = 2;
  const std::vector<sapsim::DeliveryResult> results = Suite().sim().Push(d);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].outcome, sapsim::Outcome::kExecuted) << results[0].message;
  EXPECT_EQ(results[1].outcome, sapsim::Outcome::kAlreadyExecuted) << results[1].message;
  EXPECT_EQ(DataFile(), PacketLines(1));
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "CONFIRMED  ", data_file));
}

// The partner learns why a check failed when the TID lock stayed busy; the console stays silent.
TEST_F(DeliveredPackets, BusyLockIsNamedInThePartnersErrorText) {
  platform::LockFile other;
  ASSERT_EQ(other.TryAcquire(kTidLockFileName, "x"), platform::LockFile::Attempt::kAcquired);
  const std::vector<sapsim::DeliveryResult> results =
      Suite().sim().Push(Delivery(PacketLines(1), kTid1));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, sapsim::Outcome::kFailed);
  EXPECT_EQ(results[0].message, std::string("Check of TID ") + kTid1 +
                                    " failed: the lock file idocharbor.lck stayed busy for 60 "
                                    "seconds");
  EXPECT_EQ(DataFile(), "");
}

TEST_F(DeliveredPackets, FailedPacketReachesTheSenderAndIsRolledBack) {
  const std::string orphan = DataLine40(9, "E1EDK01", "no control row");
  const std::vector<sapsim::DeliveryResult> results =
      Suite().sim().Push(Delivery(PacketLines(1) + orphan, kTid1));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, sapsim::Outcome::kFailed);
  EXPECT_NE(results[0].message.find("DOCNUM 0000000000000009"), std::string::npos)
      << results[0].message;
  listener_.join();
  EXPECT_EQ(code_, RFC_EXTERNAL_FAILURE);
  EXPECT_EQ(DataFile(), "");  // opened, but nothing of the packet written
  EXPECT_EQ(Tid(), Header() + Entry(kStartText, kTid1, "ROLLBACK   ", data_file));
}

}  // namespace

}  // namespace idocharbor
