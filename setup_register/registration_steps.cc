/*
 * Holds the fixed table of registration steps and decides from the switches which of them run. The
 * dialog walks RegistrationSteps in table order, asks StepRuns about each step, builds the full
 * path from the step's base directory and file name, calls the step's registrar, and then sets the
 * bar to the step's position. Positions are not strictly rising. Several steps share a value, and
 * the edition 2 server steps come after higher client positions. With -Vantrope -C -U the bar
 * reads 98 after GRID32.OCX, then 93 and 94, and then 100 at the end.
 */
#include "setup_register/registration_steps.h"

namespace kitbinder {

namespace {

using C = StepCondition;
using R = StepRegistrar;
// Short names keep each row on one line. kInstall picks the -Path directory and kSystem the
// -WinSysPath one.
constexpr StepBase kInstall = StepBase::kInstall;
constexpr StepBase kSystem = StepBase::kSystem;

// Only ATL.DLL, MFC42.DLL, MFC42U.DLL and GRID32.OCX are outside parties' files, taken from the
// system directory; the rest are the suite's, named by its installation layout. "PS" marks a
// proxy/stub library, "CL" the client-side counterpart of a server library.
constexpr RegistrationStep kSteps[] = {
    {1, C::kAlways, kSystem, R::kInProcess, "ATL.DLL", 3},
    {2, C::kAlways, kSystem, R::kInProcess, "MFC42.DLL", 6},
    {3, C::kAlways, kInstall, R::kInProcess, "ECCORE.DLL", 12},
    {4, C::kAlways, kInstall, R::kInProcess, "ECTRACE.DLL", 15},
    {5, C::kAlways, kInstall, R::kInProcess, "ECCONFIG.DLL", 18},
    {6, C::kAlways, kInstall, R::kInProcess, "ECSEGMNT.DLL", 21},
    {7, C::kAlways, kInstall, R::kInProcess, "ECCODEC.DLL", 24},
    {8, C::kAlways, kInstall, R::kInProcess, "ECSTORE.DLL", 27},
    {9, C::kAlways, kInstall, R::kOutOfProcess, "ECQUEUE.EXE", 27},
    {10, C::kAlways, kInstall, R::kInProcess, "ECQUEUPS.DLL", 27},
    {11, C::kAlways, kInstall, R::kInProcess, "ECPARTNR.DLL", 27},
    {12, C::kAlways, kInstall, R::kInProcess, "ECPARTPS.DLL", 27},
    {13, C::kAlways, kInstall, R::kInProcess, "ECRULES.DLL", 27},
    {14, C::kAlways, kInstall, R::kInProcess, "ECRULEPS.DLL", 27},
    {15, C::kAlways, kInstall, R::kInProcess, "ECUTIL.DLL", 27},
    {16, C::kClientOrServer, kInstall, R::kInProcess, "ECTRANPS.DLL", 30},
    {17, C::kClientOrServer, kInstall, R::kInProcess, "ECSCHDPS.DLL", 33},
    {18, C::kClientOrServer, kInstall, R::kInProcess, "ECMONIPS.DLL", 36},
    {19, C::kClientOrServer, kInstall, R::kInProcess, "ECARCHPS.DLL", 39},
    {20, C::kClientOrServer, kInstall, R::kInProcess, "ECMAILPS.DLL", 42},
    {21, C::kClientOrServer, kInstall, R::kInProcess, "ECSECUPS.DLL", 45},
    {22, C::kClientOrServer, kInstall, R::kInProcess, "ECLINKPS.DLL", 48},
    {23, C::kClientOrServer, kInstall, R::kInProcess, "ECSHARED.DLL", 51},
    {24, C::kClient, kInstall, R::kInProcess, "ECTRANCL.DLL", 54},
    {25, C::kClient, kInstall, R::kInProcess, "ECDIRCL.DLL", 57},
    {26, C::kClient, kInstall, R::kInProcess, "ECFMTCL.DLL", 60},
    {27, C::kClient, kInstall, R::kInProcess, "ECMAILCL.DLL", 63},
    {28, C::kClient, kInstall, R::kInProcess, "ECREPCL.DLL", 66},
    {29, C::kClient, kInstall, R::kOutOfProcess, "ECADMIN.EXE", 67},
    {30, C::kClient, kInstall, R::kTypeLibrary, "ECSCRIPT.TLB", 68},
    {31, C::kServer, kSystem, R::kInProcess, "MFC42U.DLL", 69},
    {32, C::kServer, kInstall, R::kInProcess, "ECTRAN.DLL", 69},
    {33, C::kServer, kInstall, R::kInProcess, "ECDIR.DLL", 72},
    {34, C::kServer, kInstall, R::kInProcess, "ECFMT.DLL", 75},
    {35, C::kServer, kInstall, R::kInProcess, "ECMAIL.DLL", 78},
    {36, C::kServer, kInstall, R::kInProcess, "ECREP.DLL", 81},
    {37, C::kServer, kInstall, R::kInProcess, "ECSCRIPT.DLL", 84},
    {38, C::kServer, kInstall, R::kInProcess, "ECLINK.DLL", 87},
    {39, C::kServerPair, kInstall, R::kOutOfProcess, "ECPAIR.EXE", 87},
    {40, C::kServerPair, kInstall, R::kInProcess, "ECPAIRPS.DLL", 87},
    {41, C::kEdition1AndClient, kInstall, R::kInProcess, "ECSTDCL.DLL", 93},
    {42, C::kEdition1AndServer, kInstall, R::kInProcess, "ECSTDSV.DLL", 96},
    {43, C::kEdition2AndClientOrServer, kInstall, R::kInProcess, "ECXCHGPS.DLL", 91},
    {44, C::kEdition2AndClientOrServer, kInstall, R::kInProcess, "ECXSHARE.DLL", 92},
    {45, C::kEdition2AndClient, kInstall, R::kInProcess, "ECXCHGCL.DLL", 95},
    {46, C::kEdition2AndClient, kInstall, R::kInProcess, "ECROUTCL.DLL", 96},
    {47, C::kEdition2AndClient, kInstall, R::kInProcess, "ECVIEW.OCX", 97},
    {48, C::kEdition2AndClient, kSystem, R::kInProcess, "GRID32.OCX", 98},
    {49, C::kEdition2AndServer, kInstall, R::kInProcess, "ECXCHG.DLL", 93},
    {50, C::kEdition2AndServer, kInstall, R::kInProcess, "ECROUTE.DLL", 94},
};

}  // namespace

// A view of the static table, valid for the whole run: the same fifty rows, in the same order, on
// every call.
std::span<const RegistrationStep> RegistrationSteps() {
  return kSteps;
}

// The -Z switch plays no part here, so a register-only run registers the same steps. For example,
// edition 2 with only -C runs the kAlways, kClientOrServer, kClient and kEdition2AndClient rows,
// which are steps 1 to 30 and 43 to 48.
bool StepRuns(const RegistrationStep& step, bool client, bool server, bool server_pair,
              int edition) {
  switch (step.condition) {
    case C::kAlways:
      return true;
    case C::kClientOrServer:
      // A server pair alone (-P without -C or -U) does not run these steps.
      return client || server;
    case C::kClient:
      return client;
    case C::kServer:
      return server;
    // Independent of -U: -P runs steps 39 and 40 even when no server is set.
    case C::kServerPair:
      return server_pair;
    case C::kEdition1AndClient:
      // Editions are compared exactly, so an edition of 0, as a default RegistrationSwitches
      // holds, runs none of the edition-bound steps.
      return edition == 1 && client;
    case C::kEdition1AndServer:
      return edition == 1 && server;
    case C::kEdition2AndClientOrServer:
      return edition == 2 && (client || server);
    case C::kEdition2AndClient:
      return edition == 2 && client;
    case C::kEdition2AndServer:
      return edition == 2 && server;
  }
  // Reached only by a condition value outside the named ones, for example one cast from an
  // integer; such a step never runs.
  return false;
}

}  // namespace kitbinder
