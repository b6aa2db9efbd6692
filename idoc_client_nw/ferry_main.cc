// idocferry: posts every IDoc of one IDoc file into an SAP system as one transactional call.
#include <cstdio>

#include "idoc_client_nw/ferry_command_line.h"
#include "idoc_client_nw/send_idoc_file.h"

int main(int argc, char** argv) {
  using idocferry::client_settings;
  const int parsed = idocferry::ParseCommandLine(argc, argv);
  if (parsed != 0) return parsed;  // -1, seen by the shell as 255
  if (client_settings.verbose_level > 0) std::printf("--- Starting Quaylink\n");
  const int status = idocferry::SendIDocFile();
  if (client_settings.verbose_level > 0) std::printf("--- Quaylink Finished\n");
  return status;
}
