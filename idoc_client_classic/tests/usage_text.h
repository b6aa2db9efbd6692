// The usage text idocbarge prints for an empty command line, as its tests expect it byte for byte.
#pragma once

namespace idocbarge {

inline constexpr char kExpectedUsage[] =
    "Syntax:   idocbarge  [options]\n"
    "          options:  -u User  SAP user ID\n"
    "                    -p Password\n"
    "                    -c Client\n"
    "                    -l Language  Single character ie. - e = English\n"
    "                    -balanced  (Specifies load balancing mode)\n"
    "                    -h Application Server (Message Server if load balancing)\n"
    "                    -s System ID Number (System Name if load balancing)\n"
    "                    -g Gateway Server (Group Name if load balancing)\n"
    "                    -t Trace on  Optional - Default is Trace off\n"
    "                    -DeleteFile\n"
    "                    file=<UNC filename to send to SAP>\n"
    "                    version=n  where n is 3 or 4\n\n"
    "                    -F Function Module\n\n";

}  // namespace idocbarge
