// Shared pieces of the writer and handler tests: the simulator in this process, IDoc packets
// filled through the stand-in's tables, the server's globals set for one test, and expected
// IDoc lines put together field by field at their positions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "idoc_server/idoc_writer.h"
#include "idoc_server/packet_file.h"
#include "idoc_server/settings.h"
#include "idoc_server/tests/tid_test_support.h"
#include "idoc_server/tid_management.h"
#include "platform/nwrfc/nwrfc.h"
#include "tools/sapsim/simulator.h"

namespace idocharbor {

namespace writer_test {

inline std::u16string U16(std::string_view s) {
  return nwrfc::Utf8ToU16Lossy(s);
}
inline std::string U8(const SAP_UC* s) {
  return nwrfc::U16ToUtf8Lossy(s);
}

using Fields = std::vector<std::pair<const char*, std::string>>;

// A line of `width` blanks with each value at its position.
inline std::string Line(std::size_t width,
                        std::initializer_list<std::pair<std::size_t, std::string>> at) {
  std::string line(width, ' ');
  for (const auto& [pos, value] : at) line.replace(pos, value.size(), value);
  return line + "\r\n";
}

inline std::string Docnum(int n) {
  char text[17];
  std::snprintf(text, sizeof text, "%016d", n);
  return text;
}

// A release-4 control line and data line with the fields the tests set.
inline std::string ControlLine40(int docnum, const std::string& idoctyp = "ORDERS05") {
  return Line(kEdiDc40Width,
              {{0, "EDI_DC40"}, {10, "100"}, {13, Docnum(docnum)}, {39, idoctyp}, {99, "ORDERS"}});
}
inline std::string DataLine40(int docnum, const std::string& segnam, const std::string& sdata) {
  return Line(kEdiDd40Width,
              {{0, segnam}, {30, "100"}, {33, Docnum(docnum)}, {49, "000001"}, {63, sdata}});
}
inline Fields ControlFields40(int docnum) {
  return {{"TABNAM", "EDI_DC40"},
          {"MANDT", "100"},
          {"DOCNUM", Docnum(docnum)},
          {"IDOCTYP", "ORDERS05"},
          {"MESTYP", "ORDERS"}};
}
inline Fields DataFields40(int docnum, const std::string& segnam, const std::string& sdata) {
  return {{"SEGNAM", segnam},
          {"MANDT", "100"},
          {"DOCNUM", Docnum(docnum)},
          {"SEGNUM", "000001"},
          {"SDATA", sdata}};
}

// The simulator and the descriptions of the two IDoc modules, shared by a test suite.
class SimulatorForSuite {
 public:
  SimulatorForSuite() {
    sapsim::Options options;
    options.registration_wait_ms = 3000;
    sim_ = std::make_unique<sapsim::Simulator>(options);
    if (!sim_->Start().ok()) std::abort();
    port_ = std::to_string(sim_->port());
    // A module that lacks the data table, for the failure of the second table.
    sapsim::FunctionDescription control_only{"ZIDOC_CONTROL_ONLY",
                                             {sapsim::IdocInboundAsynchronous().tables[0]}};
    sim_->AddFunction(control_only);
    const std::u16string ashost = u"127.0.0.1";
    const std::u16string sysnr = U16(port_);
    const RFC_CONNECTION_PARAMETER logon[] = {
        {u"ashost", ashost.c_str()}, {u"sysnr", sysnr.c_str()}, {u"client", u"100"},
        {u"user", u"TESTER"},        {u"passwd", u"secret"},    {u"lang", u"EN"}};
    RFC_ERROR_INFO e{};
    RFC_CONNECTION_HANDLE c = RfcOpenConnection(logon, 6, &e);
    if (c == nullptr) std::abort();
    release4_ = RfcGetFunctionDesc(c, u"IDOC_INBOUND_ASYNCHRONOUS", &e);
    release3_ = RfcGetFunctionDesc(c, u"INBOUND_IDOC_PROCESS", &e);
    control_only_ = RfcGetFunctionDesc(c, u"ZIDOC_CONTROL_ONLY", &e);
    RfcCloseConnection(c, nullptr);
    if (release4_ == nullptr || release3_ == nullptr || control_only_ == nullptr) std::abort();
  }

  sapsim::Simulator& sim() { return *sim_; }
  const std::string& port() const { return port_; }
  RFC_FUNCTION_DESC_HANDLE release4() const { return release4_; }
  RFC_FUNCTION_DESC_HANDLE release3() const { return release3_; }
  RFC_FUNCTION_DESC_HANDLE control_only() const { return control_only_; }

 private:
  std::unique_ptr<sapsim::Simulator> sim_;
  std::string port_;
  RFC_FUNCTION_DESC_HANDLE release4_ = nullptr;
  RFC_FUNCTION_DESC_HANDLE release3_ = nullptr;
  RFC_FUNCTION_DESC_HANDLE control_only_ = nullptr;
};

// The one simulator of the test process.
inline SimulatorForSuite& Suite() {
  static SimulatorForSuite suite;
  return suite;
}

inline constexpr char16_t kControl40[] = u"IDOC_CONTROL_REC_40";
inline constexpr char16_t kData40[] = u"IDOC_DATA_REC_40";

// One function call whose tables the test fills row by row.
class Packet {
 public:
  explicit Packet(RFC_FUNCTION_DESC_HANDLE desc) : handle_(RfcCreateFunction(desc, nullptr)) {
    EXPECT_NE(handle_, nullptr);
  }
  ~Packet() { RfcDestroyFunction(handle_, nullptr); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;

  Packet& Add(const char16_t* table_name, const Fields& fields) {
    RFC_ERROR_INFO e{};
    RFC_TABLE_HANDLE table = nullptr;
    EXPECT_EQ(RfcGetTable(handle_, table_name, &table, &e), RFC_OK) << U8(e.message);
    EXPECT_NE(RfcAppendNewRow(table, &e), nullptr);
    for (const auto& [name, value] : fields) {
      const std::u16string v = U16(value);
      EXPECT_EQ(
          RfcSetString(table, U16(name).c_str(), v.c_str(), static_cast<unsigned>(v.size()), &e),
          RFC_OK)
          << name << ": " << U8(e.message);
    }
    return *this;
  }
  RFC_FUNCTION_HANDLE handle() const { return handle_; }

 private:
  RFC_FUNCTION_HANDLE handle_;
};

// Every test in its own working directory, on a fake clock, with the server's globals as a
// fresh server has them, data_file in that directory and, unless a test says otherwise, inside
// a transaction.
class WriterFixture : public tid_test::TidFixture {
 protected:
  WriterFixture() {
    std::snprintf(data_file, sizeof data_file, "%s", (dir_ / "ALEOUTBOUND.DAT").c_str());
    std::snprintf(current_tid, sizeof current_tid, "%s", tid_test::kTid1);
    verbose_level = 0;
    archive_in_use = false;
  }
  ~WriterFixture() override {
    std::snprintf(data_file, sizeof data_file, "%s", "ALEOUTBOUND.DAT");
    verbose_level = 0;
    archive_in_use = false;
    current_tid[0] = '\0';
    idoc_open_timing = IdocOpenTiming{};
  }

  std::string DataFile() const { return tid_test::ReadFile(data_file); }
};

}  // namespace writer_test

}  // namespace idocharbor
