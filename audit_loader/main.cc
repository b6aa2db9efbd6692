// msgcatalog: loads audit message definitions from an XML file into the audit tables of an ODBC
// data source. Usage: msgcatalog [-s] <definition file> <DSN> [-u <UserID> -p <Password>]
#include <cstddef>
#include <cstring>
#include <string>

#include "audit_loader/win_main.h"

namespace {

// Overwrites every byte of the arguments that stands at or behind `offset` of the joined line,
// so that the password no longer shows in /proc/PID/cmdline. volatile: the stores must happen
// although nothing reads the bytes again.
void WipeArgumentsFrom(int argc, char** argv, std::size_t offset) {
  std::size_t start = 0;  // where argv[i] begins in the line
  for (int i = 1; i < argc; ++i) {
    const std::size_t length = std::strlen(argv[i]);
    for (std::size_t k = offset > start ? offset - start : 0; k < length; ++k) {
      static_cast<volatile char*>(argv[i])[k] = '\0';
    }
    start += length + 1;  // and the blank that joins it to the next
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The loader reads one command line; its words are the arguments joined by single blanks.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return msgcatalog::WinMain(
      line, [argc, argv](std::size_t offset) { WipeArgumentsFrom(argc, argv, offset); });
}
