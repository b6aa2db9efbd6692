/*
 * Keeps internal tables as heap objects whose addresses are the handles, registered in a
 * mutex-guarded set from ItCreate until ItDelete, so that each operation can refuse a pointer that
 * is not a live table. Rows are appended into fixed-size pages, so a row pointer ItAppLine
 * returned stays valid while the table lives.
 */
#include "platform/classic_rfc/internal_table.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <set>

#include "platform/classic_rfc/last_error.h"

namespace classic_rfc {
namespace {

// A page holds about this many bytes of rows (at least one row).
constexpr std::size_t kPageBytes = 64 * 1024;

// Tables ItCreate made and ItDelete has not freed, so that a stale or foreign handle is refused
// instead of followed.
std::mutex g_tables_mutex;
std::set<const ItTable*> g_tables;

}  // namespace

bool IsLiveTable(ITAB_H table) {
  std::lock_guard<std::mutex> lock(g_tables_mutex);
  return table != nullptr && g_tables.count(table) != 0;
}

}  // namespace classic_rfc

using classic_rfc::SetLastError;

ITAB_H ItCreate(const char* name, unsigned row_length, unsigned reserved1, unsigned reserved2) {
  if (name == nullptr || reserved1 != 0 || reserved2 != 0) {
    SetLastError(kRfcGroupProgram, "ItCreate: table name missing or reserved arguments not 0");
    return nullptr;
  }
  if (row_length == 0 || row_length > classic_rfc::kMaxRowLength) {
    SetLastError(kRfcGroupProgram, "ItCreate: row length must be 1 to 65535");
    return nullptr;
  }
  try {
    auto table = std::make_unique<ItTable>();
    table->name = name;
    table->row_length = row_length;
    // Example: rows of 1000 bytes give 65 rows per page, and rows of 65535 bytes give one row per
    // page, hence the floor of 1.
    table->rows_per_page = std::max<std::size_t>(1, classic_rfc::kPageBytes / row_length);
    std::lock_guard<std::mutex> lock(classic_rfc::g_tables_mutex);
    // Registered before release, so if the insert throws, the unique_ptr still frees the table and
    // no handle escapes.
    classic_rfc::g_tables.insert(table.get());
    return table.release();
  } catch (const std::bad_alloc&) {
    SetLastError(kRfcGroupResource, "ItCreate: out of memory");
    return nullptr;
  }
}

void* ItAppLine(ITAB_H table) {
  if (!classic_rfc::IsLiveTable(table)) {
    SetLastError(kRfcGroupProgram, "ItAppLine: not a table handle");
    return nullptr;
  }
  // Capped at INT_MAX because ItFill reports the count as an int.
  if (table->row_count >= static_cast<std::size_t>(INT_MAX)) {
    SetLastError(kRfcGroupResource, "ItAppLine: the table is full");
    return nullptr;
  }
  // Slot 0 means the last page is full or there is none yet. The count rises only after the page
  // exists, so a failed allocation leaves the table unchanged. make_unique<char[]> zeroes the new
  // page.
  const std::size_t slot = table->row_count % table->rows_per_page;
  if (slot == 0) {
    try {
      table->pages.push_back(std::make_unique<char[]>(table->rows_per_page * table->row_length));
    } catch (const std::bad_alloc&) {
      SetLastError(kRfcGroupResource, "ItAppLine: out of memory");
      return nullptr;
    }
  }
  ++table->row_count;
  return table->pages.back().get() + slot * table->row_length;
}

int ItFill(ITAB_H table) {
  if (!classic_rfc::IsLiveTable(table)) {
    SetLastError(kRfcGroupProgram, "ItFill: not a table handle");
    classic_rfc::CallErrorHandler("ItFill");
    // 0 is also an empty table's count, so the handler is the only sign of the bad handle.
    return 0;
  }
  return static_cast<int>(table->row_count);
}

int ItDelete(ITAB_H table) {
  {
    std::lock_guard<std::mutex> lock(classic_rfc::g_tables_mutex);
    // The table leaves the set under the lock before its memory is freed, so a later call with
    // this handle is refused.
    if (table == nullptr || classic_rfc::g_tables.erase(table) == 0) {
      SetLastError(kRfcGroupProgram, "ItDelete: not a table handle");
      return kRfcFailure;
    }
  }
  delete table;
  return kRfcOk;
}
