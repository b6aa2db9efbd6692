// The NetWeaver RFC stand-in as the programs see it: every operation they call, under the
// names they call it.
#pragma once

#include "platform/nwrfc/rfc_api.h"
#include "platform/nwrfc/rfc_types.h"
#include "platform/nwrfc/sap_uc.h"
