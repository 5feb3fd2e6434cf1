// The class VantorFC_DPort_DiagTest: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_DPort_DiagTest)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_DPort_DiagTest)
TSLY_PENDING_METHOD(VantorFC_DPort_DiagTest, EnableDPort)
TSLY_PENDING_METHOD(VantorFC_DPort_DiagTest, DisableDPort)
TSLY_PENDING_METHOD(VantorFC_DPort_DiagTest, getAdapterNVRAMVarEnableDPortValue)
TSLY_PENDING_METHOD(VantorFC_DPort_DiagTest, RunDiagTest)
