// The class VantorFC_Port_USCM: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_USCM)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_USCM)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, GetPortUSCMStats)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, ResetUSCMCounters)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, GetPortUSCMCheck)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, GetPortUSCMProfile)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, SetPortUSCMProfileDriverSettings)
TSLY_PENDING_METHOD(VantorFC_Port_USCM, SetPortUSCMProfileActivation)
