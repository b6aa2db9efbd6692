#include "idoc_server/idoc_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "idoc_server/sap_strings.h"

namespace {

// Field names converted once per name, not once per field read.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

const SAP_UC* FieldName(const char* name) {
  thread_local std::unordered_map<std::string, SapUcPtr, NameHash, std::equal_to<>> names;
  const std::string_view key(name);
  auto it = names.find(key);
  if (it == names.end()) it = names.emplace(std::string(key), SapUcPtr(Utf8ToSapUc(name))).first;
  return it->second.get();
}

}  // namespace

void ConvertFieldToUtf8(const SAP_UC* value, char* target, unsigned width, const char* name,
                        unsigned length) {
  // The value is `length` characters as read; a NUL among them is a character of the value
  // (written as a blank), not its end.
  const unsigned units = std::min(length, width);
  const SAP_UC* source = value;
  if (std::find(value, value + units, SAP_UC{0}) != value + units) {
    thread_local std::u16string blanked;
    blanked.assign(value, units);
    std::replace(blanked.begin(), blanked.end(), SAP_UC{0}, SAP_UC{u' '});
    source = blanked.data();
  }
  std::memset(target, 0, width + 1);
  unsigned size = width + 1;
  unsigned result_length = 0;
  RFC_ERROR_INFO error{};
  // Too long for the field: the stand-in leaves the whole characters that fit, terminated.
  if (RfcSAPUCToUTF8(source, units, reinterpret_cast<RFC_BYTE*>(target), &size, &result_length,
                     &error) != RFC_OK) {
    std::printf("Error converting SAP UC to UTF8 for field%s ", name);
    printfU16(u"Error message: %s\n", error.message);
  }
  const std::size_t text = ::strnlen(target, width);
  for (std::size_t i = 0; i < text; ++i) {
    if (target[i] == '\r' || target[i] == '\n') target[i] = ' ';
  }
  std::memset(target + text, ' ', width - text);
  target[width] = '\0';
  std::printf("%s:length=%d, \"%s\", outLen=%u, resultLen=%u, strLen =%u\n", name,
              static_cast<int>(width), target, size, result_length, length);
}

void GetFieldString(RFC_TABLE_HANDLE table, const char* name, unsigned width, char* target) {
  thread_local std::vector<SAP_UC> value;
  value.assign(width + 1, 0);
  unsigned length = 0;
  RFC_ERROR_INFO error{};
  if (RfcGetString(table, FieldName(name), value.data(), width + 1, &length, &error) != RFC_OK) {
    std::printf("Error getting string %s ", name);
    printfU16(u"Error message: %s\n", error.message);
    std::memset(target, ' ', width);
    target[width] = '\0';
    return;
  }
  ConvertFieldToUtf8(value.data(), target, width, name, length);
}
