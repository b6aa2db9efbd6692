// The classic front against the in-process simulator: logon, TIDs, calls and every error group.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "idoc_server/idoc_records.h"
#include "platform/classic_rfc/classic_rfc.h"
#include "platform/rfc_wire/protocol.h"
#include "platform/win/tests/scratch.h"
#include "tools/sapsim/simulator.h"
#include "tools/sapsim/tests/sim_test_support.h"

namespace {

using sapsim_test::JoinedRows;
using sapsim_test::Padded;
using sapsim_test::RefuseSubmit;
using sapsim_test::RefuseTid;
using sapsim_test::SubmitError;
using sapsim_test::TidError;

// Reads the last error record; group and key are copied out only when the caller passes somewhere
// to put them.
std::string LastMessage(std::int32_t* group = nullptr, std::string* key = nullptr) {
  RfcErrorInfoEx info{};
  RfcLastErrorEx(&info);
  if (group != nullptr) *group = info.group;
  if (key != nullptr) *key = info.key;
  return info.message;
}

// A table of `width` rows, each `rows[i]` padded with blanks.
ITAB_H MakeTable(const char* name, unsigned width, const std::vector<std::string>& rows) {
  // Each row is blank-filled to the full width first and then overwritten by its text, cut at the
  // width, so an empty string gives an all-blank row.
  ITAB_H t = ItCreate(name, width, 0, 0);
  for (const std::string& text : rows) {
    char* row = static_cast<char*>(ItAppLine(t));
    std::memset(row, ' ', width);
    std::memcpy(row, text.data(), std::min<std::size_t>(text.size(), width));
  }
  return t;
}

// Each test gets a fresh simulator with one account on client 800. TearDown closes every
// connection with RfcClose(0) before stopping the simulator, so a handle left open by a test does
// not outlive its server.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sapsim::Options options;
    options.users = {{"800", "ALICE", "s3cret"}};
    sim_ = std::make_unique<sapsim::Simulator>(options);
    ASSERT_TRUE(sim_->Start().ok());
  }
  void TearDown() override {
    RfcClose(0);
    sim_->Stop();
  }
  // SYSNR carries the simulator's port; `extra` is appended as is, so it must begin with a blank.
  std::string ConnectString(const std::string& password, const std::string& extra = "") const {
    return "TYPE=3 USER=alice PASSWD=" + password +
           " CLIENT=800 LANG=E ASHOST=127.0.0.1 SYSNR=" + std::to_string(sim_->port()) + extra;
  }
  // Opens with the account's correct password. On failure the library's message is recorded, but
  // the 0 handle is still returned, so later calls meet an unknown handle.
  RFC_HANDLE Open() {
    RfcErrorInfoEx info{};
    const RFC_HANDLE h = RfcOpenEx(ConnectString("s3cret").c_str(), &info);
    EXPECT_NE(h, 0u) << info.message;
    return h;
  }

  std::unique_ptr<sapsim::Simulator> sim_;
};

TEST_F(SessionTest, LogsOnAndIsRefusedAWrongPassword) {
  RfcErrorInfoEx info{};
  const RFC_HANDLE good = RfcOpenEx(ConnectString("s3cret").c_str(), &info);
  EXPECT_NE(good, 0u) << info.message;

  // The record is filled with 0x55 so that the checks prove RfcOpenEx itself wrote group, key and
  // message; RfcLastErrorEx must then report the same failure.
  std::memset(&info, 0x55, sizeof info);
  EXPECT_EQ(RfcOpenEx(ConnectString("wrong-pw").c_str(), &info), 0u);
  EXPECT_EQ(info.group, kRfcGroupLogon);
  EXPECT_STREQ(info.key, "RFC_ERROR_LOGON_FAILURE");
  EXPECT_STREQ(info.message, "Name or password is incorrect (repeat logon)");
  std::int32_t group = 0;
  EXPECT_EQ(LastMessage(&group), info.message);
  EXPECT_EQ(group, kRfcGroupLogon);

  // A malformed string fails before any contact, naming keys only.
  EXPECT_EQ(RfcOpenEx("TYPE=3 PASSWD=s3 cret ASHOST=127.0.0.1 SYSNR=00", &info), 0u);
  EXPECT_EQ(info.group, kRfcGroupProgram);
  EXPECT_STREQ(info.message, "connect string: an item without '=' stands after PASSWD");

  // A port that refuses connections and a string without TYPE: the failure lies in reaching the
  // host, so it falls in the communication group rather than logon.
  sapsim_test::RefusingPort refusing;
  ASSERT_FALSE(refusing.port().empty());
  const std::string down = "ASHOST=127.0.0.1 SYSNR=" + refusing.port();
  EXPECT_EQ(RfcOpenEx(down.c_str(), &info), 0u);
  EXPECT_EQ(info.group, kRfcGroupCommunication);
}

TEST_F(SessionTest, SendsRowsByInstalledStructuresOrByThePartnersTables) {
  const RFC_HANDLE h = Open();

  // Release 4: the rows are cut by the installed structures.
  std::vector<StructureElement> dc40, dd40;
  for (std::size_t i = 0; i < kEdiDc40FieldCount; ++i) {
    dc40.push_back(
        {EdiDc40Fields[i].name, EdiDc40Fields[i].rfcType, EdiDc40Fields[i].length, 0, 0});
  }
  for (std::size_t i = 0; i < kEdiDd40FieldCount; ++i) {
    dd40.push_back(
        {EdiDd40Fields[i].name, EdiDd40Fields[i].rfcType, EdiDd40Fields[i].length, 0, 0});
  }
  RFC_TYPEHANDLE dc40_type = 0, dd40_type = 0;
  // Only as many elements as the count says are installed, so these literal counts must follow any
  // change in the size of the field tables.
  ASSERT_EQ(RfcInstallStructure("EDI_DC40", dc40.data(), 36, &dc40_type), kRfcOk);
  ASSERT_EQ(RfcInstallStructure("EDI_DD40", dd40.data(), 7, &dd40_type), kRfcOk);
  // The row texts are shorter than the table widths; MakeTable pads them with blanks, and the
  // simulator must receive them padded to 524 and 1063.
  const std::string control = "EDI_DC40  8000000000000000001";
  const std::string data = Padded("E1SEG", 30) + "8000000000000000001000001";
  ITAB_H c4 = MakeTable("IDOC_CONTROL", 524, {control});
  ITAB_H d4 = MakeTable("IDOC_DATA", 1063, {data, "", data});
  // Each entry gives the table name with its length (19 for IDOC_CONTROL_REC_40, 16 for
  // IDOC_DATA_REC_40), the type handle and the table; an entry with a null name ends the list.
  RfcTable tables4[] = {{"IDOC_CONTROL_REC_40", 19, dc40_type, 0, c4, 0, 0},
                        {"IDOC_DATA_REC_40", 16, dd40_type, 0, d4, 0, 0},
                        {nullptr, 0, 0, 0, nullptr, 0, 0}};
  // An empty parameter list is just its terminator.
  RfcParameter none[] = {{nullptr, 0, 0, 0, nullptr}};
  char tid4[kRfcTidSize];
  // RfcCreateTransID writes the new TID into the buffer, which the call then sends with its rows.
  ASSERT_EQ(RfcCreateTransID(h, tid4), kRfcOk);
  ASSERT_EQ(RfcIndirectCall(h, "IDOC_INBOUND_ASYNCHRONOUS", none, tables4, tid4), kRfcOk)
      << LastMessage();

  // Release 3: no type handles, so the rows follow the partner's own tables of the module.
  ITAB_H c3 = MakeTable("IDOC_CONTROL", 464, {"EDI_DC    800"});
  ITAB_H d3 = MakeTable("IDOC_DATA", 1055, {"EDI_DD    800"});
  RfcTable tables3[] = {{"IDOC_CONTROL", 12, 0, 0, c3, 0, 0},
                        {"IDOC_DATA", 9, 0, 0, d3, 0, 0},
                        {nullptr, 0, 0, 0, nullptr, 0, 0}};
  char tid3[kRfcTidSize];
  ASSERT_EQ(RfcCreateTransID(h, tid3), kRfcOk);
  ASSERT_EQ(RfcIndirectCall(h, "INBOUND_IDOC_PROCESS", none, tables3, tid3), kRfcOk)
      << LastMessage();
  // The same TID again is executed once.
  ASSERT_EQ(RfcIndirectCall(h, "INBOUND_IDOC_PROCESS", none, tables3, tid3), kRfcOk);

  // Two stored calls for three sends shows that the repeat of tid3 stored nothing new.
  ASSERT_EQ(sim_->StoredCount(), 2u);
  const auto stored4 = sim_->FindStored(tid4);
  ASSERT_TRUE(stored4.has_value());
  // USER was given in lower case and the account in upper case, yet the logon succeeded and the
  // stored user is upper case.
  EXPECT_EQ(stored4->user, "ALICE");
  ASSERT_EQ(stored4->calls.size(), 1u);
  EXPECT_EQ(stored4->calls[0].function, "IDOC_INBOUND_ASYNCHRONOUS");
  const auto& t4 = stored4->calls[0].tables;
  ASSERT_EQ(t4.size(), 2u);
  // The stored rows equal the handle rows padded to the table width, so cutting rows into fields
  // and joining them again loses nothing, including the all-blank middle row.
  EXPECT_EQ(JoinedRows(t4[0]), std::vector<std::string>{Padded(control, 524)});
  EXPECT_EQ(JoinedRows(t4[1]),
            (std::vector<std::string>{Padded(data, 1063), Padded("", 1063), Padded(data, 1063)}));
  const auto stored3 = sim_->FindStored(tid3);
  ASSERT_TRUE(stored3.has_value());
  const auto& t3 = stored3->calls[0].tables;
  ASSERT_EQ(t3.size(), 2u);
  EXPECT_EQ(JoinedRows(t3[0]), std::vector<std::string>{Padded("EDI_DC    800", 464)});
  EXPECT_EQ(JoinedRows(t3[1]), std::vector<std::string>{Padded("EDI_DD    800", 1055)});
  // The tables belong to the caller and outlive the calls; each is deleted exactly once here.
  for (ITAB_H t : {c4, d4, c3, d3}) EXPECT_EQ(ItDelete(t), kRfcOk);
}

// A system that takes frames of at most 4096 bytes says so at logon; a larger call then fails
// in the communication group before anything is sent, and the connection carries the next call.
TEST_F(SessionTest, ACallOverTheSystemsFrameCapFailsBeforeAnythingIsSent) {
  // A second simulator with its own frame cap; the fixture's simulator keeps running but takes no
  // part.
  sapsim::Options options;
  options.frame_cap = 4096;
  sapsim::Simulator small(options);
  ASSERT_TRUE(small.Start().ok());
  RfcErrorInfoEx info{};
  const std::string connect =
      "TYPE=3 USER=alice PASSWD=s3cret CLIENT=800 LANG=E ASHOST=127.0.0.1 "
      "SYSNR=" +
      std::to_string(small.port());
  const RFC_HANDLE h = RfcOpenEx(connect.c_str(), &info);
  ASSERT_NE(h, 0u) << info.message;
  RfcParameter none[] = {{nullptr, 0, 0, 0, nullptr}};
  // Ten rows of 464 characters are 4640 bytes of row data alone, more than 4096, while one row
  // fits. The same connection must first refuse the large call and then carry the small one.
  ITAB_H big = MakeTable("IDOC_CONTROL", 464, std::vector<std::string>(10, "EDI_DC    800"));
  ITAB_H one = MakeTable("IDOC_CONTROL", 464, {"EDI_DC    800"});
  for (ITAB_H control : {big, one}) {
    RfcTable tables[] = {{"IDOC_CONTROL", 12, 0, 0, control, 0, 0},
                         {nullptr, 0, 0, 0, nullptr, 0, 0}};
    char tid[kRfcTidSize];
    // Each pass takes a new TID, so the refused call's TID is never reused for the call that
    // succeeds.
    ASSERT_EQ(RfcCreateTransID(h, tid), kRfcOk);
    const int rc = RfcIndirectCall(h, "INBOUND_IDOC_PROCESS", none, tables, tid);
    if (control == one) {
      EXPECT_EQ(rc, kRfcOk) << LastMessage();
      continue;
    }
    EXPECT_EQ(rc, kRfcFailure);
    std::int32_t group = 0;
    const std::string message = LastMessage(&group);
    EXPECT_EQ(group, kRfcGroupCommunication);
    EXPECT_EQ(message.rfind("Call not sent: frame of ", 0), 0u) << message;
    EXPECT_NE(message.find(" bytes exceeds the limit of 4096 bytes"), std::string::npos) << message;
    // Nothing is stored after the refusal, so the final count of 1 comes from the small call
    // alone.
    EXPECT_EQ(small.StoredCount(), 0u);
  }
  EXPECT_EQ(small.StoredCount(), 1u);
  for (ITAB_H t : {big, one}) EXPECT_EQ(ItDelete(t), kRfcOk);
  RfcClose(h);
}

// One failing step each; together they give every group the error report knows.
TEST_F(SessionTest, EveryStepCanFailWithItsGroup) {
  // Each case sets the simulator's switches and submit fault, then opens a fresh connection. It
  // fails either at RfcCreateTransID (fails_tid) or at the call, and is checked against a return
  // code, an error group and a key.
  struct Case {
    const char* what;
    sapsim::Switches switches;
    sapsim::SubmitFault fault;
    const char* function;
    bool fails_tid;  // else the call fails
    int rc;
    std::int32_t group;
    const char* key;
  };
  // Every built error shares one wire group, so the differing groups the cases expect must come
  // from the code or key alone.
  auto error = [](std::uint32_t code, const char* key) {
    rfc_wire::WireError e;
    e.code = code;
    e.group = rfc_wire::kGroupAbapRuntime;
    e.key = key;
    e.message = "set by the test";
    return e;
  };
  // Refusals by switches return kRfcSysException in the system group. An unknown module and a
  // raised exception both return kRfcException in the exception group, with the module's or the
  // raised key. All other cases return kRfcFailure.
  const Case kCases[] = {
      {"TID refused", RefuseTid(), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS", true,
       kRfcSysException, kRfcGroupSystem, "RFC_ERROR_SYSTEM_FAILURE"},
      {"call refused", RefuseSubmit(), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS", false,
       kRfcSysException, kRfcGroupSystem, "RFC_ERROR_SYSTEM_FAILURE"},
      {"unknown module",
       {},
       sapsim::SubmitFault::kNone,
       "Z_NOWHERE",
       false,
       kRfcException,
       kRfcGroupException,
       "FU_NOT_FOUND"},
      {"dropped in the call",
       {},
       sapsim::SubmitFault::kDropInFrame,
       "INBOUND_IDOC_PROCESS",
       false,
       kRfcFailure,
       kRfcGroupCommunication,
       "RFC_ERROR_COMMUNICATION"},
      {"exception", SubmitError(error(rfc_wire::kCodeAbapException, "IDOC_ERROR")),
       sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS", false, kRfcException, kRfcGroupException,
       "IDOC_ERROR"},
      {"resource", SubmitError(error(9, "")), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS",
       false, kRfcFailure, kRfcGroupResource, "RFC_ERROR_RESOURCE"},
      {"protocol", TidError(error(rfc_wire::kCodeInvalidProtocol, "")), sapsim::SubmitFault::kNone,
       "INBOUND_IDOC_PROCESS", true, kRfcFailure, kRfcGroupProtocol, "RFC_ERROR_PROTOCOL"},
      {"internal", SubmitError(error(99, "")), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS",
       false, kRfcFailure, kRfcGroupInternal, "RFC_ERROR_INTERNAL"},
      {"cancelled", SubmitError(error(7, "")), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS",
       false, kRfcFailure, kRfcGroupCancelled, "RFC_ERROR_CANCELLED"},
      {"busy", TidError(error(14, "")), sapsim::SubmitFault::kNone, "INBOUND_IDOC_PROCESS", true,
       kRfcFailure, kRfcGroupBusy, "RFC_ERROR_SYSTEM_BUSY"},
  };
  ITAB_H c3 = MakeTable("IDOC_CONTROL", 464, {"EDI_DC"});
  ITAB_H d3 = MakeTable("IDOC_DATA", 1055, {"EDI_DD"});
  RfcTable tables[] = {{"IDOC_CONTROL", 12, 0, 0, c3, 0, 0},
                       {"IDOC_DATA", 9, 0, 0, d3, 0, 0},
                       {nullptr, 0, 0, 0, nullptr, 0, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    sim_->SetSwitches(c.switches);
    sim_->SetSubmitFault(c.fault);
    const RFC_HANDLE h = Open();
    // Starts empty so that a refused RfcCreateTransID leaves no stale text behind.
    char tid[kRfcTidSize] = "";
    const int tid_rc = RfcCreateTransID(h, tid);
    // When the TID step is meant to fail, its own return code is the one checked and no call is
    // made.
    int rc = tid_rc;
    if (!c.fails_tid) {
      ASSERT_EQ(tid_rc, kRfcOk);
      // A null parameter list is taken here, just as a terminated empty list is elsewhere.
      rc = RfcIndirectCall(h, c.function, nullptr, tables, tid);
    }
    EXPECT_EQ(rc, c.rc);
    std::int32_t group = 0;
    std::string key;
    LastMessage(&group, &key);
    EXPECT_EQ(group, c.group);
    EXPECT_EQ(key, c.key);
    // A fresh connection for each case, so a dropped or refused step cannot carry over into the
    // next.
    RfcClose(h);
  }
  sim_->SetSwitches({});
  // Every case fails before or during its call, so none may leave anything stored.
  EXPECT_EQ(sim_->StoredCount(), 0u);

  // Wrong use of the library: an unknown connection, a stale table.
  char tid[kRfcTidSize];
  // 12345 is a handle no Open returned, so this is wrong use of the library and belongs to the
  // program group.
  EXPECT_EQ(RfcCreateTransID(12345, tid), kRfcFailure);
  std::int32_t group = 0;
  LastMessage(&group);
  EXPECT_EQ(group, kRfcGroupProgram);
  const RFC_HANDLE h = Open();
  ASSERT_EQ(RfcCreateTransID(h, tid), kRfcOk);
  // Deleting d3 leaves the tables array naming a stale handle; the call checks each table before
  // sending and names the table whose handle is no longer valid.
  ASSERT_EQ(ItDelete(d3), kRfcOk);
  EXPECT_EQ(RfcIndirectCall(h, "INBOUND_IDOC_PROCESS", nullptr, tables, tid), kRfcFailure);
  EXPECT_EQ(LastMessage(&group), "RfcIndirectCall: table IDOC_DATA has no valid table handle");
  EXPECT_EQ(group, kRfcGroupProgram);
  EXPECT_EQ(ItDelete(c3), kRfcOk);
}

std::vector<std::string> g_handled;
void RecordingHandler(const char* operation) {
  g_handled.push_back(operation);
  RfcClose(0);  // as the program's report does
}

// After RfcClose(0) both handles are unknown, so RfcCreateTransID fails on each. Closing a again
// has no result to fail with, so it reaches the handler, which itself calls RfcClose(0) once more.
TEST_F(SessionTest, ClosingTheNullHandleClosesEveryConnection) {
  const RfcEnv env{RecordingHandler, nullptr};
  RfcEnvironment(&env);
  g_handled.clear();
  const RFC_HANDLE a = Open();
  const RFC_HANDLE b = Open();
  RfcClose(0);
  char tid[kRfcTidSize];
  EXPECT_EQ(RfcCreateTransID(a, tid), kRfcFailure);
  EXPECT_EQ(RfcCreateTransID(b, tid), kRfcFailure);
  EXPECT_TRUE(g_handled.empty());  // failures with a result never reach the handler
  RfcClose(a);                     // no result: the handler hears of it
  EXPECT_EQ(g_handled, std::vector<std::string>{"RfcClose"});
  RfcEnvironment(nullptr);
}

// The trace file rfc<pid>.trc is written in the current directory, so the test works inside a
// scratch directory and restores the old one before reading. The second logon, with TRACE=1 and a
// wrong password, must leave a failure line with its group but neither password.
TEST_F(SessionTest, LibraryTraceNamesOperationsButNoPassword) {
  win_test::ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path dir = scratch.path();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  RfcErrorInfoEx info{};
  const RFC_HANDLE h = RfcOpenEx(ConnectString("s3cret", " TRACE=1").c_str(), &info);
  ASSERT_NE(h, 0u) << info.message;
  char tid[kRfcTidSize];
  ASSERT_EQ(RfcCreateTransID(h, tid), kRfcOk);
  RfcClose(h);
  EXPECT_EQ(RfcOpenEx(ConnectString("other", " TRACE=1").c_str(), &info), 0u);
  std::filesystem::current_path(before);

  const std::string trace =
      win_test::ReadFile(scratch / ("rfc" + std::to_string(::getpid()) + ".trc"));
  // Each operation's line names the handle, and the TID line also the TID, so a trace can be
  // matched to the calls that wrote it.
  EXPECT_NE(trace.find("RfcOpenEx: handle " + std::to_string(h)), std::string::npos) << trace;
  EXPECT_NE(trace.find("RfcCreateTransID: handle " + std::to_string(h) + ", TID " + tid),
            std::string::npos);
  EXPECT_NE(trace.find("RfcClose: handle " + std::to_string(h)), std::string::npos);
  EXPECT_NE(trace.find("failed, group 103"), std::string::npos);
  EXPECT_EQ(trace.find("s3cret"), std::string::npos);
  EXPECT_EQ(trace.find("other"), std::string::npos);
}

}  // namespace
