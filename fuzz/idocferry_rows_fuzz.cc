// An input file of any content read by idocferry into the two tables of its call, as the
// simulated system describes IDOC_INBOUND_ASYNCHRONOUS. For every input the step ends with 0 or
// with 1 after a message; after 0:
// - the k-th control row carries k as DOCNUM, in 16 digits with leading zeros, and a SERIAL;
// - every data row carries the DOCNUM of an IDoc read before it, never of a later one;
// - every cell is UTF-8 and fits its column, as the system checks when the call arrives.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "idoc_client_nw/ferry_command_line.h"
#include "idoc_client_nw/send_idoc_file.h"
#include "platform/nwrfc/containers.h"
#include "tools/sapsim/repository.h"

using fuzz::Check;

namespace {

RFC_FUNCTION_DESC& Description() {
  static RFC_FUNCTION_DESC* const desc = [] {
    const sapsim::FunctionDescription function = sapsim::IdocInboundAsynchronous();
    return new RFC_FUNCTION_DESC{"SIM", function.name, function.tables};
  }();
  return *desc;
}

const rfc_wire::Table& TableOf(RFC_FUNCTION_HANDLE function, std::string_view name) {
  const nwrfc::FunctionContainer* container = nwrfc::AsFunction(function);
  Check(container != nullptr);
  for (const rfc_wire::Table& table : container->data()->tables) {
    if (table.name == name) return table;
  }
  Check(false);
  std::abort();
}

std::string_view CellOf(const rfc_wire::Table& table, std::size_t row, const char* column) {
  const int index = table.ColumnIndex(column);
  Check(index >= 0);
  return table.Cell(row, static_cast<std::size_t>(index));
}

// The number k when `docnum` is the running number of the k-th IDoc, else 0.
long RunningNumber(std::string_view docnum) {
  if (docnum.size() != 16 || docnum.find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  const long k = std::stol(std::string(docnum));
  return idocferry::RunningDocnum(static_cast<int>(k)).text == docnum ? k : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  idocferry::ClientSettings& s = idocferry::client_settings;
  s = idocferry::ClientSettings{};
  std::strcpy(s.data_file, "fuzz.idoc");
  s.input_file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  Check(s.input_file != nullptr);

  RFC_FUNCTION_HANDLE function = RfcCreateFunction(&Description(), nullptr);
  RFC_TABLE_HANDLE control = nullptr;
  RFC_TABLE_HANDLE rows = nullptr;
  Check(function != nullptr &&
        RfcGetTable(function, u"IDOC_CONTROL_REC_40", &control, nullptr) == RFC_OK &&
        RfcGetTable(function, u"IDOC_DATA_REC_40", &rows, nullptr) == RFC_OK);
  RFC_ERROR_INFO error{};
  int rc = 0;
  std::string output;
  {
    fuzz::CapturedOutput captured;
    rc = idocferry::LoadIDocs(control, rows, &error);
    output = captured.Text();
  }
  std::fclose(s.input_file);
  s.input_file = nullptr;

  Check(rc == 0 || rc == 1);
  if (rc == 1) {
    Check(!output.empty());
  } else {
    const rfc_wire::Table& control_table = TableOf(function, "IDOC_CONTROL_REC_40");
    const rfc_wire::Table& data_table = TableOf(function, "IDOC_DATA_REC_40");
    Check(rfc_wire::CheckCells(control_table).ok() && rfc_wire::CheckCells(data_table).ok());
    const std::size_t idocs = control_table.rows.size();
    Check(idocs > 0);
    for (std::size_t k = 0; k < idocs; ++k) {
      Check(RunningNumber(CellOf(control_table, k, "DOCNUM")) == static_cast<long>(k + 1));
      Check(!CellOf(control_table, k, "SERIAL").empty());
    }
    long previous = 1;
    for (std::size_t r = 0; r < data_table.rows.size(); ++r) {
      const long k = RunningNumber(CellOf(data_table, r, "DOCNUM"));
      Check(k >= previous && k <= static_cast<long>(idocs));
      previous = k;
    }
  }
  Check(RfcDestroyFunction(function, nullptr) == RFC_OK);
  return 0;
}
