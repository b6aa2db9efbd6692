// msgcatalog: loads audit message definitions from an XML file into the audit tables of an ODBC
// data source. Usage: msgcatalog [-s] <definition file> <DSN> [-u <UserID> -p <Password>]
#include <cstddef>
#include <string>

#include "audit_loader/command_line.h"
#include "audit_loader/win_main.h"

int main(int argc, char** argv) {
  // The loader reads one command line; its words are the arguments joined by single blanks.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return msgcatalog::WinMain(line, [argc, argv](std::size_t offset) {
    msgcatalog::WipeArgumentsFrom(argc, argv, offset);
  });
}
