/*
 * Validates a caller's array of element rows into a StructureDef of named fields with their widths
 * and registers it under a numeric type handle in a mutex-guarded map. RfcInstallStructure builds
 * and checks the whole definition before taking the lock, so a refused structure leaves the map
 * untouched. LookUpStructure hands out a copy, so a caller works on it without holding the lock.
 */
#include "platform/classic_rfc/structures.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/classic_rfc/internal_table.h"
#include "platform/classic_rfc/last_error.h"

namespace classic_rfc {
namespace {

// Most fields one structure may have; far more than any record of the IDoc interface.
constexpr unsigned kMaxFields = 4096;

std::mutex g_structures_mutex;
std::map<RFC_TYPEHANDLE, StructureDef> g_structures;  // handles from 1 on, never reused

bool IsValidName(const char* name) {
  if (name == nullptr) return false;
  // strnlen reads at most one byte past the limit, so a name that is too long is refused without
  // scanning to its end.
  const std::size_t n = ::strnlen(name, kMaxNameLength + 1);
  return n > 0 && n <= kMaxNameLength;
}

// Checks one element row; empty when it is sound, else what is wrong with it.
std::string CheckElement(const StructureElement& e, std::size_t offset) {
  if (!IsValidName(e.name)) return "a field name is missing or longer than 30 characters";
  const std::string field = e.name;
  // Types 0 and 6 take any positive length, while types 1 and 3 are fixed at 8 and 6.
  switch (e.type) {
    case 0:
    case 6:
      if (e.length <= 0) return "field " + field + " has no length";
      break;
    case 1:
      if (e.length != 8) return "date field " + field + " must have length 8";
      break;
    case 3:
      if (e.length != 6) return "time field " + field + " must have length 6";
      break;
    default:
      return "field " + field + " has a type other than 0, 1, 3 or 6";
  }
  if (e.decimals != 0) return "field " + field + " has decimals";
  // Offset 0 is accepted at any position. Any other offset must equal the width of the fields
  // before it: after fields of 10 and 8, the third must say 0 or 18.
  if (e.offset != 0 && static_cast<std::size_t>(e.offset) != offset) {
    return "field " + field + " has an offset that does not follow the field before it";
  }
  return {};
}

}  // namespace

bool LookUpStructure(RFC_TYPEHANDLE handle, StructureDef* def) {
  std::lock_guard<std::mutex> lock(g_structures_mutex);
  const auto it = g_structures.find(handle);
  if (it == g_structures.end()) return false;
  *def = it->second;
  return true;
}

}  // namespace classic_rfc

int RfcInstallStructure(const char* name, const StructureElement* elements, unsigned count,
                        RFC_TYPEHANDLE* type_handle) {
  using namespace classic_rfc;
  if (!IsValidName(name) || elements == nullptr || type_handle == nullptr || count == 0 ||
      count > kMaxFields) {
    SetLastError(kRfcGroupProgram,
                 "RfcInstallStructure: name, element rows (1 to 4096) or handle missing");
    return kRfcFailure;
  }
  try {
    StructureDef def;
    def.name = name;
    for (unsigned i = 0; i < count; ++i) {
      const std::string fault = CheckElement(elements[i], def.width);
      if (!fault.empty()) {
        SetLastError(kRfcGroupProgram, "RfcInstallStructure " + def.name + ": " + fault);
        return kRfcFailure;
      }
      def.fields.push_back(
          {elements[i].name, elements[i].type, static_cast<std::size_t>(elements[i].length)});
      def.width += static_cast<std::size_t>(elements[i].length);
      // Checked after each field against the same bound ItCreate puts on a row.
      if (def.width > kMaxRowLength) {
        SetLastError(kRfcGroupProgram,
                     "RfcInstallStructure " + def.name + ": wider than 65535 characters");
        return kRfcFailure;
      }
    }
    std::lock_guard<std::mutex> lock(g_structures_mutex);
    // A new name gets the map's size plus one, e.g. 3 with two installed. A name already installed
    // keeps its handle, and its definition is replaced.
    RFC_TYPEHANDLE handle = static_cast<RFC_TYPEHANDLE>(g_structures.size() + 1);
    for (const auto& [existing, installed] : g_structures) {
      if (installed.name == def.name) handle = existing;
    }
    g_structures[handle] = std::move(def);
    *type_handle = handle;
    return kRfcOk;
  } catch (const std::bad_alloc&) {
    SetLastError(kRfcGroupResource, "RfcInstallStructure: out of memory");
    return kRfcFailure;
  }
}
