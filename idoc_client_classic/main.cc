// idocbarge: posts all IDocs of one IDoc file into an SAP system in one transactional call over
// the classic RFC library.
#include <cstdio>
#include <ctime>

#include "idoc_client_classic/sender.h"
#include "idoc_client_classic/start_up.h"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  idocbarge::Program& p = idocbarge::program();
  if (!idocbarge::StartUp(argc, argv, std::time(nullptr), stdout, &p)) return 1;
  idocbarge::rfc_open();
  return idocbarge::UsesRelease3Sender(p.settings) ? idocbarge::srfctran3()
                                                   : idocbarge::srfctran4();
}
