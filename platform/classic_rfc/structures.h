// Structures installed with RfcInstallStructure. Inside the library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classic_rfc/classic_rfc.h"

namespace classic_rfc {

struct StructureField {
  std::string name;
  std::int32_t type = 0;  // 0 character, 1 date, 3 time, 6 numeric text
  std::size_t length = 0;
};

struct StructureDef {
  std::string name;
  std::vector<StructureField> fields;
  std::size_t width = 0;  // the sum of the field lengths, in characters
};

// Longest structure or field name the library takes.
inline constexpr std::size_t kMaxNameLength = 30;

// Copies the structure installed under `handle`; false when there is none.
bool LookUpStructure(RFC_TYPEHANDLE handle, StructureDef* def);

}  // namespace classic_rfc
