#include "idoc_client_nw/idoc_rows.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "idoc_server/idoc_records.h"
#include "idoc_server/sap_strings.h"

namespace idocferry {

namespace {

// The most rows a field table is walked for, should its end row be missing.
constexpr int kMaxControlColumns = 40;
constexpr int kMaxDataColumns = 8;

// Values are at most a field's width in UTF-8 bytes (1000 for SDATA), and one byte never gives
// more than one UTF-16 unit.
constexpr unsigned kValueUnits = 1024;

// One column of a table: its name as the library wants it and the row of that field in the
// IDoc model. Built once per run, since every IDoc needs the same names.
struct Column {
  SapUcPtr name;
  std::int16_t row;
  const char* field;  // the name as the field table spells it
};

std::vector<Column> ColumnsOf(const IdocFieldDef* fields, int max_rows,
                              std::int16_t (*field_index)(const char*)) {
  std::vector<Column> columns;
  for (int i = 0; i < max_rows && fields[i].name[0] != '\0'; ++i) {
    columns.push_back(
        Column{SapUcPtr(Utf8ToSapUc(fields[i].name)), field_index(fields[i].name), fields[i].name});
  }
  return columns;
}

const std::vector<Column>& ControlColumns() {
  static const std::vector<Column> columns =
      ColumnsOf(EdiDc40Fields, kMaxControlColumns, &IDoc::ControlFieldIndex);
  return columns;
}

const std::vector<Column>& DataColumns() {
  static const std::vector<Column> columns =
      ColumnsOf(EdiDd40Fields, kMaxDataColumns, &IDoc::DataFieldIndex);
  return columns;
}

enum class SetResult { kSet, kNotUtf8, kRefused };

// Sets one column of the table's current row to a UTF-8 value. The length passed is that of
// the UTF-16 value, so a value with characters outside ASCII reaches the table whole.
SetResult SetColumn(RFC_TABLE_HANDLE table, const Column& column,
                    const std::optional<std::string_view>& value, RFC_ERROR_INFO* errorInfo) {
  if (!value || value->size() >= kValueUnits) return SetResult::kRefused;
  SAP_UC converted[kValueUnits];
  // Most IDoc text is ASCII, which widens unit by unit; anything else takes the strict path.
  // (The loop counts in a local whose address nothing takes, so it stays in a register.)
  const std::size_t size = value->size();
  const char* bytes = value->data();
  std::size_t ascii = 0;
  for (; ascii + 8 <= size; ascii += 8) {  // eight bytes at a time while all are ASCII
    std::uint64_t word;
    std::memcpy(&word, bytes + ascii, 8);
    if ((word & 0x8080808080808080ULL) != 0) break;
    for (std::size_t k = 0; k < 8; ++k)
      converted[ascii + k] = static_cast<SAP_UC>(bytes[ascii + k]);
  }
  while (ascii < size && static_cast<unsigned char>(bytes[ascii]) < 0x80) {
    converted[ascii] = static_cast<SAP_UC>(bytes[ascii]);
    ++ascii;
  }
  unsigned length = static_cast<unsigned>(ascii);
  if (ascii != size) {
    unsigned capacity = kValueUnits;
    if (RfcUTF8ToSAPUC(reinterpret_cast<const RFC_BYTE*>(value->data()),
                       static_cast<unsigned>(size), converted, &capacity, &length,
                       nullptr) != RFC_OK) {
      return SetResult::kNotUtf8;  // the buffer holds any value of a field's width
    }
  }
  return RfcSetString(table, column.name.get(), converted, length, errorInfo) == RFC_OK
             ? SetResult::kSet
             : SetResult::kRefused;
}

// Appends a row and sets its columns. The values are viewed in the IDoc's records, not copied:
// they are what GetControlField and GetDataField give for the columns' rows, which are all
// control or data rows (or none, for a name the model lacks).
int AppendRow(RFC_TABLE_HANDLE table, RFC_ERROR_INFO* errorInfo, const std::vector<Column>& columns,
              const IDoc& idoc, RowFault* fault) {
  (void)RfcAppendNewRow(table, errorInfo);  // the new row becomes the table's current row
  if (errorInfo->code != RFC_OK) return 1;
  for (const Column& column : columns) {
    const auto value = column.row < 0 ? std::nullopt : idoc.FieldView(column.row);
    const SetResult set = SetColumn(table, column, value, errorInfo);
    if (set != SetResult::kSet) {
      if (fault != nullptr) *fault = {column.field, set == SetResult::kNotUtf8};
      return 1;
    }
  }
  return 0;
}

}  // namespace

int AppendControlRow(RFC_TABLE_HANDLE table, RFC_ERROR_INFO* errorInfo, const IDoc& idoc,
                     RowFault* fault) {
  return AppendRow(table, errorInfo, ControlColumns(), idoc, fault);
}

int AppendDataRow(RFC_TABLE_HANDLE table, RFC_ERROR_INFO* errorInfo, const IDoc& idoc,
                  RowFault* fault) {
  return AppendRow(table, errorInfo, DataColumns(), idoc, fault);
}

}  // namespace idocferry
