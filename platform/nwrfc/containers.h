// Inside the stand-in: function descriptions, functions, tables and rows. Not for the programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nwrfc/rfc_types.h"
#include "platform/rfc_wire/message.h"

namespace nwrfc {

// Tags that tell the kinds of data container apart, so that a handle of the wrong kind is an
// error and not a misread object.
enum class ContainerKind : std::uint32_t {
  kFunction = 0x46554e43,
  kTable = 0x5441424c,
  kRow = 0x524f5753,
};

}  // namespace nwrfc

struct RFC_DATA_CONTAINER {
  explicit RFC_DATA_CONTAINER(nwrfc::ContainerKind k) : kind(k) {}
  nwrfc::ContainerKind kind;
};

// A function module's interface: its table parameters, each with columns and no rows.
struct RFC_FUNCTION_DESC {
  std::string sysid;  // the system it was read from
  std::string name;
  std::vector<rfc_wire::Table> tables;
};

namespace nwrfc {

// The data of one function call; shared with the transactions it was invoked in, so that it
// outlives an early RfcDestroyFunction.
struct FunctionData {
  std::string name;
  std::vector<rfc_wire::Table> tables;
};

class TableContainer;

// The current row of a table, as RfcAppendNewRow hands it out.
class RowContainer : public RFC_DATA_CONTAINER {
 public:
  explicit RowContainer(TableContainer* owner)
      : RFC_DATA_CONTAINER(ContainerKind::kRow), owner_(owner) {}
  TableContainer* owner() const { return owner_; }

 private:
  TableContainer* owner_;
};

class TableContainer : public RFC_DATA_CONTAINER {
 public:
  static constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);
  explicit TableContainer(rfc_wire::Table* table)
      : RFC_DATA_CONTAINER(ContainerKind::kTable), table_(table), row_(this) {}
  rfc_wire::Table& table() { return *table_; }
  std::size_t current = kNoRow;
  std::size_t next_column = 0;  // where the next field lookup starts searching
  RowContainer* row() { return &row_; }

 private:
  rfc_wire::Table* table_;
  RowContainer row_;
};

class FunctionContainer : public RFC_DATA_CONTAINER {
 public:
  explicit FunctionContainer(std::shared_ptr<FunctionData> data);
  const std::shared_ptr<FunctionData>& data() const { return data_; }
  // The table parameter of that name, or null.
  TableContainer* FindTable(const SAP_UC* name);

 private:
  std::shared_ptr<FunctionData> data_;
  std::vector<std::unique_ptr<TableContainer>> tables_;  // parallel to data_->tables
};

// The function behind a handle, or null when the handle is not a function.
FunctionContainer* AsFunction(RFC_FUNCTION_HANDLE handle);

// Empty function data laid out as the description says.
std::shared_ptr<FunctionData> NewFunctionData(const RFC_FUNCTION_DESC& desc);

// The cached description of `name` read from system `sysid`, or null.
RFC_FUNCTION_DESC* FindCachedDescription(std::string_view sysid, std::string_view name);
// Adds a description to the cache, unless one of that system and name is there already, and
// returns the cached one. Cached descriptions live as long as the process.
RFC_FUNCTION_DESC* CacheDescription(std::unique_ptr<RFC_FUNCTION_DESC> desc);

// Texts: names and messages the stand-in handles as UTF-8.
std::string ToUtf8(const SAP_UC* text);  // lenient; null gives ""
// True when `name` (UTF-16, NUL-terminated) equals `ascii_or_utf8`.
bool NameEquals(std::string_view ascii_or_utf8, const SAP_UC* name);

}  // namespace nwrfc
