// The fixed registration sequence: fifty component files in the order they are registered,
// each with the switches it depends on, its base directory, its registrar and the progress
// position the bar shows after it.
#pragma once

#include <span>

namespace kitbinder {

enum class StepCondition {
  kAlways,
  kClientOrServer,
  kClient,
  kServer,
  kServerPair,
  kEdition1AndClient,
  kEdition1AndServer,
  kEdition2AndClientOrServer,
  kEdition2AndClient,
  kEdition2AndServer,
};

enum class StepBase { kInstall, kSystem };

enum class StepRegistrar {
  kInProcess,     // RegisterServerDll
  kOutOfProcess,  // RegisterServerExe
  kTypeLibrary,   // RegisterTypeLibrary
};

struct RegistrationStep {
  int number;  // 1-based place in the sequence
  StepCondition condition;
  StepBase base;
  StepRegistrar registrar;
  const char* file;  // file name inside the base directory
  int position;      // what the bar shows after the step, 0 to 100
};

// All fifty steps, in order.
std::span<const RegistrationStep> RegistrationSteps();

// Whether `step` runs for these switch values.
bool StepRuns(const RegistrationStep& step, bool client, bool server, bool server_pair,
              int edition);

}  // namespace kitbinder
