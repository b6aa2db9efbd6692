/*
 * Runs one library's self-registration through the helper program and judges it by the 12-byte
 * result record. FormatResultRecord is the helper's side of that format and ParseResultRecord
 * kitbinder's side. RegisterInOwnProcess starts the helper beside the running program under the
 * time limit. It accepts only an exit with status 0 and one whole, well-formed record whose value
 * is not negative.
 */
#include "setup_register/self_registration.h"

#include <unistd.h>

#include <cinttypes>
#include <climits>
#include <cstdio>

#include "platform/win/process_start.h"

namespace kitbinder {

namespace {

// The helper is installed beside the program, so it is found there and nowhere else: no
// PATH search, and a symlink to kitbinder still finds the real installation.
std::string HelperPath() {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string path(self, static_cast<std::size_t>(n));
  // Keeps the directory and its trailing slash: /opt/kb/kitbinder becomes /opt/kb/ before the
  // helper's name is appended.
  path.resize(path.rfind('/') + 1);
  return path + kSelfRegHelperName;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Uppercase is refused, matching the lowercase digits the formatter writes.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string FormatResultRecord(HRESULT result) {
  char record[kResultRecordSize_bytes + 1];
  // A result of 1 gives "hr=00000001\n", which is 3 + 8 + 1 = 12 bytes; -1 gives "hr=ffffffff\n".
  std::snprintf(record, sizeof record, "hr=%08" PRIx32 "\n", static_cast<std::uint32_t>(result));
  return std::string(record, kResultRecordSize_bytes);
}

bool ParseResultRecord(std::string_view record, HRESULT* result) {
  if (record.size() != kResultRecordSize_bytes || record.substr(0, 3) != "hr=" ||
      record.back() != '\n')
    return false;
  std::uint32_t value = 0;
  for (char c : record.substr(3, 8)) {
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    // Eight digits fill all 32 bits, so ffffffff casts back to -1, which is a failure.
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  *result = static_cast<HRESULT>(value);
  return true;
}

bool RegisterInOwnProcess(const std::string& path) {
  const win::ProcessRun run = win::RunProcessWithTimeLimit(
      HelperPath(), {path}, kSelfRegistrationTimeLimit_ms, kResultRecordSize_bytes);
  if (run.outcome != win::ProcessRun::Outcome::kExited || run.code != kHelperWroteResult ||
      run.result_size_bytes != run.result.size())
    return false;
  HRESULT result = 0;
  // Both 0 and 1 succeed; only a negative value fails.
  return ParseResultRecord(run.result, &result) && result >= 0;
}

}  // namespace kitbinder
