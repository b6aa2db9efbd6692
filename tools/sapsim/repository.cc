/*
 * Builds the two IDoc module descriptions from the field definition arrays and maps each module
 * name to its control and data table names. IdocTableNames must give the same names the two
 * builders use.
 */
#include "tools/sapsim/repository.h"

#include "idoc_server/idoc_records.h"

namespace sapsim {

namespace {

rfc_wire::Table TableOf(const char* name, const IdocFieldDef* fields) {
  rfc_wire::Table table;
  table.name = name;
  // The field arrays end at an entry whose name is empty; each entry before it becomes a column of
  // its length.
  for (const IdocFieldDef* f = fields; f->name[0] != '\0'; ++f) {
    table.columns.push_back({f->name, static_cast<std::uint32_t>(f->length)});
  }
  return table;
}

}  // namespace

FunctionDescription IdocInboundAsynchronous() {
  return {
      kIdocInboundAsynchronous,
      {TableOf("IDOC_CONTROL_REC_40", EdiDc40Fields), TableOf("IDOC_DATA_REC_40", EdiDd40Fields)}};
}

FunctionDescription InboundIdocProcess() {
  return {kInboundIdocProcess,
          {TableOf("IDOC_CONTROL", EdiDcFields), TableOf("IDOC_DATA", EdiDdFields)}};
}

bool IdocTableNames(const std::string& function, std::string* control, std::string* data) {
  if (function == kIdocInboundAsynchronous) {
    *control = "IDOC_CONTROL_REC_40";
    *data = "IDOC_DATA_REC_40";
    return true;
  }
  if (function == kInboundIdocProcess) {
    *control = "IDOC_CONTROL";
    *data = "IDOC_DATA";
    return true;
  }
  // For any other module, *control and *data are left untouched.
  return false;
}

}  // namespace sapsim
