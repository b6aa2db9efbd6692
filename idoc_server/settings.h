// Settings of the receiving server. Written once by the command-line parser before any thread
// starts and only read afterwards, so no lock guards them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace idocharbor {

// Text settings hold at most 255 characters and their terminator; the IDoc file name 256.
inline constexpr std::size_t kTextSettingSize = 256;
inline constexpr std::size_t kDataFileSize = 257;
inline constexpr std::size_t kDataFileMaxLength = kDataFileSize - 1;

// check_interval when the connection is never checked again after start-up.
inline constexpr std::uint32_t kCheckIntervalForever = 0xFFFFFFFFu;

extern char program_id[kTextSettingSize];  // -a
extern char gwhost[kTextSettingSize];      // -g
extern char gwserv[kTextSettingSize];      // -x
extern char client[kTextSettingSize];      // -c
extern char user[kTextSettingSize];        // -u
extern char passwd[kTextSettingSize];      // -p; never printed
extern char data_file[kDataFileSize];      // -f; the IDoc file, "ALEOUTBOUND.DAT" by default
extern std::uint32_t check_interval;       // -i, in milliseconds
extern std::int32_t verbose_level;         // -v; above 1 the writer also prints record counts
extern bool rfc_trace;                     // -t

}  // namespace idocharbor
