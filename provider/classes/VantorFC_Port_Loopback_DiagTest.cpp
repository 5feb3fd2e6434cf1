// The class VantorFC_Port_Loopback_DiagTest: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

// ModifyInstance is the shared refusal; CreateInstance and DeleteInstance are the class's own.
TSLY_CLASS_HANDLERS_AS(VantorFC_Port_Loopback_DiagTest, VantorFC_RefuseOwn, VantorFC_RefuseShared, VantorFC_RefuseOwn)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_Loopback_DiagTest)
TSLY_PENDING_METHOD(VantorFC_Port_Loopback_DiagTest, ResetToDefaultSettings)
TSLY_PENDING_METHOD(VantorFC_Port_Loopback_DiagTest, RunDiagTest)
