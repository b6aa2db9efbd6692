// In-process registration run in a process of our own: the helper program kitbinder_selfreg,
// installed beside kitbinder, loads one library, calls its DllRegisterServer, unloads it and
// hands the result back on descriptor 3 as one record. A library that crashes, exits, aborts
// or never returns then takes down only the helper, and the sequence goes on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kitbinder {

using HRESULT = std::int32_t;  // negative is failure; 0 (S_OK) and 1 (S_FALSE) both succeed
using DllRegisterServerFn = HRESULT (*)();

// How long one library may take, from starting the helper to its end: loading, the entry
// point, unloading. A self-registration writes a few registry entries and takes milliseconds;
// ten seconds leave room for a loaded machine, yet a hung library delays setup by seconds,
// not for ever, and a sequence of fifty hung libraries by some eight minutes at most.
constexpr int kSelfRegistrationTimeLimit_ms = 10000;

constexpr char kSelfRegHelperName[] = "kitbinder_selfreg";

// The helper's exit statuses. Only the result record tells success: a library that calls
// exit(0) from its entry point ends the helper with 0 and no record.
constexpr int kHelperWroteResult = 0;
constexpr int kHelperUsage = 1;
constexpr int kHelperNotLoaded = 2;
constexpr int kHelperNoEntryPoint = 3;
constexpr int kHelperResultNotWritten = 4;

// The result record: "hr=" and the entry point's 32-bit result as 8 lowercase hex digits,
// then a line feed.
constexpr std::size_t kResultRecordSize_bytes = 12;
std::string FormatResultRecord(HRESULT result);
// True when `record` is exactly one well-formed record; then *result holds its value.
bool ParseResultRecord(std::string_view record, HRESULT* result);

// Registers the library at `path` through the helper beside the running program. True when
// its entry point ran and returned a non-negative result within the time limit, and the
// library was unloaded; false for everything else (no helper, not a regular file, not a
// library, no entry point, a negative result, a crash, an exit without a result, the time
// limit).
bool RegisterInOwnProcess(const std::string& path);

}  // namespace kitbinder
