// The class VantorFC_Port_Target: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_Target)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_Target)
TSLY_PENDING_METHOD(VantorFC_Port_Target, GetTargetUSCMCheck)
TSLY_PENDING_METHOD(VantorFC_Port_Target, GetTargetUSCMStats)
TSLY_PENDING_METHOD(VantorFC_Port_Target, GetLinkSpeed)
TSLY_PENDING_METHOD(VantorFC_Port_Target, UpdateLinkSpeed)
TSLY_PENDING_METHOD(VantorFC_Port_Target, GetTargetStats)
