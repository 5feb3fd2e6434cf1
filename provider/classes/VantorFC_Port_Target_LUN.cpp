// The class VantorFC_Port_Target_LUN: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_Target_LUN)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_Target_LUN)
