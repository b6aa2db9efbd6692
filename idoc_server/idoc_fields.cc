#include "idoc_server/idoc_fields.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "idoc_server/sap_strings.h"

namespace idocharbor {

namespace {

// Field names converted once per name, not once per field read.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Field lines wait here while a GatheredFieldLines lives; written out from this size on.
constexpr std::size_t kFlushBytes = 256 * 1024;
thread_local std::string* gathered = nullptr;

// "NAME:length=W, "VALUE", outLen=O, resultLen=R, strLen =L\n", as printf would format it.
void AppendFieldLine(std::string* out, const char* name, unsigned width, const char* target,
                     unsigned size, unsigned result_length, unsigned length) {
  char number[16];
  auto append_number = [&](unsigned n) {
    const auto end = std::to_chars(number, number + sizeof number, n).ptr;
    out->append(number, end);
  };
  out->append(name).append(":length=");
  append_number(width);
  out->append(", \"").append(target, width).append("\", outLen=");
  append_number(size);
  out->append(", resultLen=");
  append_number(result_length);
  out->append(", strLen =");
  append_number(length);
  out->push_back('\n');
}

const SAP_UC* FieldName(const char* name) {
  thread_local std::unordered_map<std::string, SapUcPtr, NameHash, std::equal_to<>> names;
  const std::string_view key(name);
  auto it = names.find(key);
  if (it == names.end()) it = names.emplace(std::string(key), SapUcPtr(Utf8ToSapUc(name))).first;
  return it->second.get();
}

}  // namespace

GatheredFieldLines::GatheredFieldLines() {
  FlushFieldLines();
  thread_local std::string buffer;
  buffer.clear();
  buffer.reserve(kFlushBytes + 4096);
  gathered = &buffer;
}

GatheredFieldLines::~GatheredFieldLines() {
  FlushFieldLines();
  gathered = nullptr;
}

void FlushFieldLines() {
  if (gathered == nullptr || gathered->empty()) return;
  // Console output is best effort: a closed standard output must not stop the packet.
  (void)std::fwrite(gathered->data(), 1, gathered->size(), stdout);
  gathered->clear();
}

namespace {

// Narrows an ASCII value into `target` with NUL, CR and LF as blanks, and terminates it; false,
// with `target` undefined, when a unit is not ASCII. For ASCII this is what the conversion does,
// with the same lengths: every unit is one byte.
bool NarrowAscii(const SAP_UC* value, unsigned units, char* target) {
  SAP_UC seen = 0;
  for (unsigned i = 0; i < units; ++i) {
    const SAP_UC unit = value[i];
    seen |= unit;
    const bool blank = unit == 0 || unit == u'\r' || unit == u'\n';
    target[i] = blank ? ' ' : static_cast<char>(unit);
  }
  target[units] = '\0';
  return seen < 0x80;
}

}  // namespace

void ConvertFieldToUtf8(const SAP_UC* value, char* target, unsigned width, const char* name,
                        unsigned length) {
  // The value is `length` characters as read; a NUL among them is a character of the value
  // (written as a blank), not its end.
  const unsigned units = std::min(length, width);
  unsigned size = units + 1;
  unsigned result_length = units;
  if (!NarrowAscii(value, units, target)) {
    const SAP_UC* source = value;
    if (std::find(value, value + units, SAP_UC{0}) != value + units) {
      thread_local std::u16string blanked;
      blanked.assign(value, units);
      std::replace(blanked.begin(), blanked.end(), SAP_UC{0}, SAP_UC{u' '});
      source = blanked.data();
    }
    target[0] = '\0';  // the conversion terminates what it writes
    size = width + 1;
    RFC_ERROR_INFO error{};
    // Too long for the field: the stand-in leaves the whole characters that fit, terminated.
    if (RfcSAPUCToUTF8(source, units, reinterpret_cast<RFC_BYTE*>(target), &size, &result_length,
                       &error) != RFC_OK) {
      FlushFieldLines();
      std::printf("Error converting SAP UC to UTF8 for field%s ", name);
      printfU16(u"Error message: %s\n", error.message);
    }
    const std::size_t converted = ::strnlen(target, width);
    for (std::size_t i = 0; i < converted; ++i) {
      if (target[i] == '\r' || target[i] == '\n') target[i] = ' ';
    }
    std::memset(target + converted, ' ', width - converted);
  } else {
    std::memset(target + units, ' ', width - units);
  }
  target[width] = '\0';
  if (gathered == nullptr) {
    std::printf("%s:length=%d, \"%s\", outLen=%u, resultLen=%u, strLen =%u\n", name,
                static_cast<int>(width), target, size, result_length, length);
    return;
  }
  AppendFieldLine(gathered, name, width, target, size, result_length, length);
  if (gathered->size() >= kFlushBytes) FlushFieldLines();
}

void GetFieldString(RFC_TABLE_HANDLE table, const char* name, unsigned width, char* target) {
  thread_local std::vector<SAP_UC> value;  // RfcGetString terminates what it leaves
  if (value.size() < width + 1) value.resize(width + 1);
  unsigned length = 0;
  RFC_ERROR_INFO error{};
  if (RfcGetString(table, FieldName(name), value.data(), width + 1, &length, &error) != RFC_OK) {
    FlushFieldLines();
    std::printf("Error getting string %s ", name);
    printfU16(u"Error message: %s\n", error.message);
    std::memset(target, ' ', width);
    target[width] = '\0';
    return;
  }
  ConvertFieldToUtf8(value.data(), target, width, name, length);
}

}  // namespace idocharbor
