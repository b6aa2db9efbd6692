/*
 * Converts a UTF-8 C string into a newly allocated, zero-terminated SAP_UC string for the RFC
 * library.
 */
#include "idoc_server/sap_strings.h"

#include <cstring>

#include "platform/nwrfc/sap_uc.h"

SAP_UC* Utf8ToSapUc(const char* utf8) {
  const std::size_t bytes = std::strlen(utf8);
  // The UTF-8 byte count bounds the number of UTF-16 units; for example, "é" is 2 bytes, gets 3
  // units and uses one, and the zero fill supplies the terminator.
  auto* out = static_cast<SAP_UC*>(std::calloc(bytes + 1, sizeof(SAP_UC)));
  if (out == nullptr) std::abort();  // as new would: no caller can go on without it
  // The capacity is given in SAP_UC units, terminator included.
  unsigned size = static_cast<unsigned>(bytes + 1);
  unsigned result_length = 0;
  (void)RfcUTF8ToSAPUC(reinterpret_cast<const RFC_BYTE*>(utf8), static_cast<unsigned>(bytes), out,
                       &size, &result_length, nullptr);
  return out;
}
