// The class VantorFC_Port_FCEcho_DiagTest: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_FCEcho_DiagTest)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_FCEcho_DiagTest)
TSLY_PENDING_METHOD(VantorFC_Port_FCEcho_DiagTest, ResetToDefaultSettings)
TSLY_PENDING_METHOD(VantorFC_Port_FCEcho_DiagTest, RunDiagTest)
TSLY_PENDING_METHOD(VantorFC_Port_FCEcho_DiagTest, AbortTest)
