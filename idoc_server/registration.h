// Registration of the receiving server at the gateway: one logon to fetch what the two function
// modules look like, the installation of their handlers and of the transaction handlers, and
// the registration under the program ID, which the check and dispatch threads repeat.
#pragma once

#include "platform/nwrfc/nwrfc.h"

namespace idocharbor {

inline constexpr unsigned kLogonParameterCount = 7;

// program_id, gwhost, gwserv, client, user, passwd and lang ("EN"), from the settings. Built by
// RegisterServerProgram before any other thread runs, read-only afterwards; every registration
// of the process passes this list.
extern RFC_CONNECTION_PARAMETER logon_parameters[kLogonParameterCount];

// What the logon reported about the system; all empty when it could not be read. Read-only once
// RegisterServerProgram has returned.
extern RFC_ATTRIBUTES connection_attributes;

// Logs on, prints the system's attributes, installs the handlers and registers. Returns the
// registered server connection, or null after it has printed why it failed.
RFC_CONNECTION_HANDLE RegisterServerProgram();

// Registers once more under the program ID with logon_parameters; null on failure, with the
// reason in *error.
RFC_CONNECTION_HANDLE RegisterAgain(RFC_ERROR_INFO* error);

}  // namespace idocharbor
