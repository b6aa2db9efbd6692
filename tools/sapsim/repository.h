// The simulator's function repository: each module's table parameters and their columns.
#pragma once

#include <string>
#include <vector>

#include "platform/rfc_wire/message.h"

namespace sapsim {

inline constexpr char kIdocInboundAsynchronous[] = "IDOC_INBOUND_ASYNCHRONOUS";
inline constexpr char kInboundIdocProcess[] = "INBOUND_IDOC_PROCESS";

struct FunctionDescription {
  std::string name;
  std::vector<rfc_wire::Table> tables;  // columns only, no rows
};

// IDOC_INBOUND_ASYNCHRONOUS: IDOC_CONTROL_REC_40 and IDOC_DATA_REC_40, release-4 columns.
FunctionDescription IdocInboundAsynchronous();
// INBOUND_IDOC_PROCESS: IDOC_CONTROL and IDOC_DATA, release-3 columns.
FunctionDescription InboundIdocProcess();

// The names of a module's control and data tables, for the two IDoc modules; false otherwise.
bool IdocTableNames(const std::string& function, std::string* control, std::string* data);

}  // namespace sapsim
