/*
 * Defines the server's settings with their start-up defaults: empty texts, the IDoc file
 * ALEOUTBOUND.DAT, an unlimited check interval, no verbosity and no trace.
 */
#include "idoc_server/settings.h"

namespace idocharbor {

char program_id[kTextSettingSize] = "";
char gwhost[kTextSettingSize] = "";
char gwserv[kTextSettingSize] = "";
char client[kTextSettingSize] = "";
char user[kTextSettingSize] = "";
char passwd[kTextSettingSize] = "";
char data_file[kDataFileSize] = "ALEOUTBOUND.DAT";
std::uint32_t check_interval = kCheckIntervalForever;
std::int32_t verbose_level = 0;
bool rfc_trace = false;

}  // namespace idocharbor
