#include "idoc_server/idoc_fields.h"

#include <cstdio>
#include <cstring>

#include <vector>

#include "idoc_server/sap_strings.h"

void ConvertFieldToUtf8(const SAP_UC* value, char* target, unsigned width, const char* name,
                        unsigned length) {
  unsigned units = 0;
  while (units < width && value[units] != 0) ++units;
  std::memset(target, 0, width + 1);
  unsigned size = width + 1;
  unsigned result_length = 0;
  RFC_ERROR_INFO error{};
  // Too long for the field: the stand-in leaves the whole characters that fit, terminated.
  if (RfcSAPUCToUTF8(value, units, reinterpret_cast<RFC_BYTE*>(target), &size, &result_length,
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
  std::vector<SAP_UC> value(width + 1, 0);
  unsigned length = 0;
  RFC_ERROR_INFO error{};
  const SapUcPtr field(Utf8ToSapUc(name));
  if (RfcGetString(table, field.get(), value.data(), width + 1, &length, &error) != RFC_OK) {
    std::printf("Error getting string %s ", name);
    printfU16(u"Error message: %s\n", error.message);
    std::memset(target, ' ', width);
    target[width] = '\0';
    return;
  }
  ConvertFieldToUtf8(value.data(), target, width, name, length);
}
