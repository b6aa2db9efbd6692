// Start-up of idocbarge: registry settings, trace file, the two passes over the arguments, the
// connect string and the usage text.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "idoc_client_classic/settings.h"

namespace idocbarge {

// Registry keys below HKEY_LOCAL_MACHINE that hold the suite server's settings.
inline constexpr char kDirectoriesKey[] =
    "SOFTWARE\\Pelborne Commerce\\TORVALE\\Server\\5.3.1\\Directories";
inline constexpr char kSapKey[] = "SOFTWARE\\Pelborne Commerce\\TORVALE\\Server\\5.3.1\\SAP";
inline constexpr char kTraceFileName[] = "idocbarge_trace.txt";

// The registry value Home when it can be read into 260 bytes and is not empty, else the home
// directory chosen at configure time. `*problem` (if given) gets why a registry file that
// exists could not be used (win::RegistryStoreProblem), and is left alone otherwise.
std::string ReadHomeDirectory(std::string* problem = nullptr);
// True when the registry value DebugLog fits 4 bytes and reads "Y" or "y"; `*problem` as above.
bool ReadTraceSwitch(std::string* problem = nullptr);

// Pass 1: switches load balancing on for an argument beginning "-b" and, while the trace is
// open, writes the arguments to the command-line line: each -p value, and a password glued to
// its option ("-pSECRET"), as asterisks, and every "PASSWD=" value masked.
void ScanArguments(int argc, char** argv, Settings* settings, TraceFile* trace);
// Pass 2: builds connect_string and takes file=, version=, -F and -DeleteFile, tracing the
// first three. Each -p value in argv, and the part glued to an "-p" option, is overwritten
// with asterisks once it is copied. A value the connect string cannot carry (a blank or a
// control character, which could slip further keys in) refuses the command line: false, with
// *error naming the first such option, never the value; the rest of the pass then only wipes
// passwords.
bool BuildConnectString(int argc, char** argv, Settings* settings, TraceFile* trace,
                        const std::string& stamp, std::string* error);
// The usage text of an empty command line.
void PrintUsage(std::FILE* out);

// Steps of start-up up to the connection: reads the registry, opens the trace, runs both
// passes and traces the connect string (PASSWD values masked), all stamped with `now`. A
// registry file that exists but cannot be used gives one warning line on standard error; the
// defaults apply. With no arguments, or a value the connect string cannot carry (its error
// line on standard error first), it prints the usage to `console`, closes the trace and
// returns false (exit status 1).
bool StartUp(int argc, char** argv, std::time_t now, std::FILE* console, Program* program);

// True when the release-3 sender runs: cSAP_Version is exactly "3".
bool UsesRelease3Sender(const Settings& settings);

}  // namespace idocbarge
