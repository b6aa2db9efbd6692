/*
 * Backs the data-container calls of the RFC interface: functions built from cached descriptions,
 * their table parameters, row cursors and string fields. A FunctionContainer holds shared
 * FunctionData and one TableContainer per table, each pointing into that data, and each
 * TableContainer owns the single RowContainer handed out for its rows. Field calls take a table or
 * row handle, resolve it to the table and its current row, find the column by name and convert
 * between the caller's UTF-16 and the UTF-8 kept in the cells. A row must be made current by a
 * move or an append before any field is read or written.
 */
#include "platform/nwrfc/containers.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/nwrfc/error_info.h"
#include "platform/nwrfc/rfc_api.h"
#include "platform/nwrfc/sap_uc.h"

namespace nwrfc {

FunctionContainer::FunctionContainer(std::shared_ptr<FunctionData> data)
    : RFC_DATA_CONTAINER(ContainerKind::kFunction), data_(std::move(data)) {
  // Each TableContainer keeps a pointer into data_->tables, so that vector must not grow or shrink
  // after this point; tables_ follows it index for index, which FindTable relies on.
  tables_.reserve(data_->tables.size());
  for (auto& table : data_->tables) tables_.push_back(std::make_unique<TableContainer>(&table));
}

// Linear search by name; the index found in data_->tables is the same index in tables_.
TableContainer* FunctionContainer::FindTable(const SAP_UC* name) {
  for (std::size_t i = 0; i < data_->tables.size(); ++i) {
    if (NameEquals(data_->tables[i].name, name)) return tables_[i].get();
  }
  return nullptr;
}

FunctionContainer* AsFunction(RFC_FUNCTION_HANDLE handle) {
  // The kind tag is checked before the cast, so a table or row handle passed as a function gives
  // null instead of being misread.
  if (handle == nullptr || handle->kind != ContainerKind::kFunction) return nullptr;
  return static_cast<FunctionContainer*>(handle);
}

std::shared_ptr<FunctionData> NewFunctionData(const RFC_FUNCTION_DESC& desc) {
  auto data = std::make_shared<FunctionData>();
  data->name = desc.name;
  // Copies the description's tables, columns and any rows, so each function starts from its own
  // data and later changes never touch the cached description.
  data->tables = desc.tables;
  return data;
}

namespace {

struct DescriptionCache {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<RFC_FUNCTION_DESC>, std::less<>>
      entries;
};

DescriptionCache& Cache() {
  static auto* cache = new DescriptionCache;  // lives until the process ends, as handles do
  return *cache;
}

}  // namespace

// Builds owning strings for the key because the map is keyed by std::string pairs; returns a
// pointer that stays valid as long as the process, since entries are never erased.
RFC_FUNCTION_DESC* FindCachedDescription(std::string_view sysid, std::string_view name) {
  DescriptionCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.entries.find(std::make_pair(std::string(sysid), std::string(name)));
  return it == cache.entries.end() ? nullptr : it->second.get();
}

// The key is copied out of desc before desc is moved into the map.
RFC_FUNCTION_DESC* CacheDescription(std::unique_ptr<RFC_FUNCTION_DESC> desc) {
  DescriptionCache& cache = Cache();
  std::lock_guard lock(cache.mutex);
  auto key = std::make_pair(desc->sysid, desc->name);
  // When an entry of that system and name already exists, try_emplace leaves desc untouched, it is
  // destroyed on return, and the older cached description is returned instead.
  auto [it, inserted] = cache.entries.try_emplace(std::move(key), std::move(desc));
  return it->second.get();
}

std::string ToUtf8(const SAP_UC* text) {
  if (text == nullptr) return std::string();
  return U16ToUtf8Lossy(std::u16string_view(text, strlenU16(text)));
}

// Compares unit by unit while the expected name is ASCII and falls back to a full UTF-8 conversion
// of `name` at the first byte of 0x80 or above.
bool NameEquals(std::string_view ascii_or_utf8, const SAP_UC* name) {
  if (name == nullptr) return false;
  std::size_t i = 0;
  for (; i < ascii_or_utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(ascii_or_utf8[i]);
    if (c >= 0x80) return ToUtf8(name) == ascii_or_utf8;
    // A `name` shorter than the expected text meets its terminator here, which differs from the
    // byte, so the loop never reads past it.
    if (name[i] != c) return false;
  }
  // Equal only when `name` ends exactly where the expected text does; "ABC" against "ABCD" fails
  // here.
  return name[i] == 0;
}

}  // namespace nwrfc

using nwrfc::ContainerKind;
using nwrfc::FunctionContainer;
using nwrfc::TableContainer;

namespace {

// Returns the code SetError gives back, so callers can return it directly.
RFC_RC InvalidHandle(RFC_ERROR_INFO* errorInfo, const char* what) {
  return nwrfc::SetError(errorInfo, RFC_INVALID_HANDLE, EXTERNAL_RUNTIME_FAILURE,
                         std::string("Invalid ") + what + " handle");
}

TableContainer* AsTable(DATA_CONTAINER_HANDLE handle) {
  if (handle == nullptr) return nullptr;
  if (handle->kind == ContainerKind::kTable) return static_cast<TableContainer*>(handle);
  if (handle->kind == ContainerKind::kRow) {
    // A row handle stands for its table, so field calls on it work on that table's current row.
    return static_cast<nwrfc::RowContainer*>(handle)->owner();
  }
  return nullptr;
}

// The table whose current row a field operation works on, with the column of `name`.
RFC_RC FindField(DATA_CONTAINER_HANDLE handle, const SAP_UC* name, TableContainer** table,
                 std::size_t* column, RFC_ERROR_INFO* errorInfo) {
  if (handle == nullptr) return InvalidHandle(errorInfo, "data container");
  if (name == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No field name given");
  }
  TableContainer* t = AsTable(handle);
  if (t == nullptr) {
    // Function handles get a message of their own, since a field name on them can only be a
    // mistaken table or field.
    if (handle->kind != ContainerKind::kFunction) return InvalidHandle(errorInfo, "data container");
    // Functions here have table parameters only.
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "Field " + nwrfc::ToUtf8(name) + " not found in function " +
                               static_cast<FunctionContainer*>(handle)->data()->name);
  }
  const auto& columns = t->table().columns;
  // Callers mostly fill a row column after column: try the one after the last match first.
  const std::size_t hint = t->next_column < columns.size() ? t->next_column : 0;
  for (std::size_t n = 0; n < columns.size(); ++n) {
    // Wraps the index around: with 5 columns and hint 3 the search visits 3, 4, 0, 1, 2.
    const std::size_t i = hint + n < columns.size() ? hint + n : hint + n - columns.size();
    if (nwrfc::NameEquals(columns[i].name, name)) {
      // The hint moves on even when the state check below then fails.
      t->next_column = i + 1;
      if (t->current == TableContainer::kNoRow) {
        return nwrfc::SetError(errorInfo, RFC_ILLEGAL_STATE, EXTERNAL_RUNTIME_FAILURE,
                               "Table " + t->table().name + " has no current row");
      }
      *table = t;
      *column = i;
      return RFC_OK;
    }
  }
  return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                         "Field " + nwrfc::ToUtf8(name) + " not found in table " + t->table().name);
}

}  // namespace

RFC_FUNCTION_HANDLE RfcCreateFunction(RFC_FUNCTION_DESC_HANDLE funcDescHandle,
                                      RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  if (funcDescHandle == nullptr) {
    nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                    "No function description given");
    return nullptr;
  }
  // The caller owns the new container until RfcDestroyFunction; its data is a fresh copy laid out
  // by the description.
  return new FunctionContainer(nwrfc::NewFunctionData(*funcDescHandle));
}

RFC_RC RfcDestroyFunction(RFC_FUNCTION_HANDLE funcHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  FunctionContainer* function = nwrfc::AsFunction(funcHandle);
  if (function == nullptr) return InvalidHandle(errorInfo, "function");
  // Also destroys the table containers, so table and row handles taken from this function stop
  // being usable; the FunctionData itself lives on while others share it.
  delete function;
  return RFC_OK;
}

RFC_RC RfcGetTable(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* tableName,
                   RFC_TABLE_HANDLE* tableHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  FunctionContainer* function = nwrfc::AsFunction(dataHandle);
  if (function == nullptr) return InvalidHandle(errorInfo, "function");
  if (tableHandle == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No place for the table handle given");
  }
  TableContainer* table = function->FindTable(tableName);
  if (table == nullptr) {
    return nwrfc::SetError(
        errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
        "Table " + nwrfc::ToUtf8(tableName) + " not found in function " + function->data()->name);
  }
  *tableHandle = table;
  return RFC_OK;
}

RFC_RC RfcGetRowCount(RFC_TABLE_HANDLE tableHandle, unsigned* rowCount, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  TableContainer* table = AsTable(tableHandle);
  if (table == nullptr) return InvalidHandle(errorInfo, "table");
  if (rowCount == nullptr) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No place for the row count given");
  }
  *rowCount = static_cast<unsigned>(table->table().rows.size());
  return RFC_OK;
}

namespace {

RFC_RC MoveTo(RFC_TABLE_HANDLE tableHandle, bool first, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  TableContainer* table = AsTable(tableHandle);
  if (table == nullptr) return InvalidHandle(errorInfo, "table");
  // Moving next from no current row lands on row 0; with 3 rows and current 2, target is 3 and the
  // call reports EOF without changing current.
  const std::size_t target =
      first ? 0 : (table->current == TableContainer::kNoRow ? 0 : table->current + 1);
  if (target >= table->table().rows.size()) {
    return nwrfc::SetError(
        errorInfo, RFC_TABLE_MOVE_EOF, EXTERNAL_RUNTIME_FAILURE,
        table->table().rows.empty() ? "Table is empty" : "Already at the last row");
  }
  table->current = target;
  return RFC_OK;
}

}  // namespace

RFC_RC RfcMoveToFirstRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo) {
  return MoveTo(tableHandle, true, errorInfo);
}

RFC_RC RfcMoveToNextRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo) {
  return MoveTo(tableHandle, false, errorInfo);
}

RFC_STRUCTURE_HANDLE RfcAppendNewRow(RFC_TABLE_HANDLE tableHandle, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  TableContainer* table = AsTable(tableHandle);
  if (table == nullptr) {
    InvalidHandle(errorInfo, "table");
    return nullptr;
  }
  // The new row becomes current, and the handle returned is the table's one RowContainer, the same
  // object on every append, which always follows current.
  table->current = table->table().AppendEmptyRow();
  return table->row();
}

RFC_RC RfcGetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, SAP_UC* stringBuffer,
                    unsigned bufferLength, unsigned* stringLength, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  TableContainer* table = nullptr;
  std::size_t column = 0;
  RFC_RC rc = FindField(dataHandle, name, &table, &column, errorInfo);
  if (rc != RFC_OK) return rc;
  // A null buffer with length 0 is allowed; it skips the ASCII path and lets the conversion report
  // the size needed.
  if (stringBuffer == nullptr && bufferLength > 0) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No buffer given");
  }
  const std::string_view value = table->table().Cell(table->current, column);
  // ASCII, the usual case, widens unit by unit.
  bool ascii = value.size() < bufferLength;
  for (std::size_t i = 0; ascii && i < value.size(); ++i) {
    ascii = static_cast<unsigned char>(value[i]) < 0x80;
  }
  if (ascii) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      stringBuffer[i] = static_cast<unsigned char>(value[i]);
    }
    stringBuffer[value.size()] = 0;
    if (stringLength != nullptr) *stringLength = static_cast<unsigned>(value.size());
    return RFC_OK;
  }
  unsigned size = bufferLength;
  unsigned result_length = 0;
  rc = RfcUTF8ToSAPUC(reinterpret_cast<const RFC_BYTE*>(value.data()),
                      static_cast<unsigned>(value.size()), stringBuffer, &size, &result_length,
                      nullptr);
  if (rc == RFC_BUFFER_TOO_SMALL) {
    // The reported length is one less than the size the conversion returns, and the message states
    // that size as needed.
    if (stringLength != nullptr) *stringLength = size - 1;
    return nwrfc::SetError(errorInfo, RFC_BUFFER_TOO_SMALL, EXTERNAL_RUNTIME_FAILURE,
                           "Buffer of " + std::to_string(bufferLength) + " characters for field " +
                               table->table().columns[column].name + " too small, " +
                               std::to_string(size) + " needed");
  }
  if (rc != RFC_OK) {  // the stand-in checks what it stores and receives, so this is a defect
    return nwrfc::SetError(errorInfo, rc, EXTERNAL_RUNTIME_FAILURE,
                           "Field " + table->table().columns[column].name + " is not valid text");
  }
  if (stringLength != nullptr) *stringLength = result_length;
  return RFC_OK;
}

RFC_RC RfcSetString(DATA_CONTAINER_HANDLE dataHandle, const SAP_UC* name, const SAP_UC* value,
                    unsigned valueLength, RFC_ERROR_INFO* errorInfo) {
  nwrfc::ClearError(errorInfo);
  TableContainer* table = nullptr;
  std::size_t column = 0;
  RFC_RC rc = FindField(dataHandle, name, &table, &column, errorInfo);
  if (rc != RFC_OK) return rc;
  if (value == nullptr && valueLength > 0) {
    return nwrfc::SetError(errorInfo, RFC_INVALID_PARAMETER, EXTERNAL_RUNTIME_FAILURE,
                           "No value given");
  }
  const rfc_wire::Column& col = table->table().columns[column];
  // The width is compared in UTF-16 units as the caller passes them, before any conversion.
  if (valueLength > col.width) {
    return nwrfc::SetError(errorInfo, RFC_CONVERSION_FAILURE, EXTERNAL_RUNTIME_FAILURE,
                           "Value of " + std::to_string(valueLength) +
                               " characters does not fit field " + col.name + " of " +
                               std::to_string(col.width) + " characters");
  }
  // UTF-8 takes at most three bytes per UTF-16 unit, and a terminator is written after it.
  const std::size_t most_bytes = std::size_t{valueLength} * 3 + 1;
  // One buffer per thread, reused across calls and only ever grown, so repeated short values
  // allocate nothing.
  thread_local std::unique_ptr<char[]> buffer;
  thread_local std::size_t buffer_bytes = 0;
  if (buffer_bytes < most_bytes) {
    buffer = std::make_unique_for_overwrite<char[]>(most_bytes);
    buffer_bytes = most_bytes;
  }
  char* utf8 = buffer.get();
  // ASCII, the usual case, narrows unit by unit. (The count is a local of its own: one whose
  // address the conversion below takes would be kept in memory through the loop.)
  unsigned ascii = 0;
  // With valueLength 10, blocks at 0 and 4 are copied here and units 8 and 9 by the loop below.
  for (; ascii + 4 <= valueLength; ascii += 4) {  // four units at a time while all are ASCII
    std::uint64_t units;
    std::memcpy(&units, value + ascii, 8);
    // Each 16-bit unit is ASCII only when its bits above 0x7F are clear; the mask tests four units
    // at once, whatever the byte order.
    if ((units & 0xFF80FF80FF80FF80ULL) != 0) break;
    for (unsigned k = 0; k < 4; ++k) utf8[ascii + k] = static_cast<char>(value[ascii + k]);
  }
  while (ascii < valueLength && value[ascii] < 0x80) {
    utf8[ascii] = static_cast<char>(value[ascii]);
    ++ascii;
  }
  unsigned length = ascii;
  if (ascii < valueLength) {
    unsigned size = static_cast<unsigned>(most_bytes);
    // The conversion starts again from the first unit, overwriting the ASCII bytes already
    // written, and sets length to the full byte count.
    rc = RfcSAPUCToUTF8(value, valueLength, reinterpret_cast<RFC_BYTE*>(utf8), &size, &length,
                        nullptr);
    if (rc != RFC_OK) {
      return nwrfc::SetError(errorInfo, RFC_CONVERSION_FAILURE, EXTERNAL_RUNTIME_FAILURE,
                             "Value for field " + col.name + " is not valid UTF-16");
    }
  }
  // The cell takes a copy of the bytes, since the thread's buffer is overwritten by the next call.
  table->table().SetCell(table->current, column, std::string_view(utf8, length));
  return RFC_OK;
}
