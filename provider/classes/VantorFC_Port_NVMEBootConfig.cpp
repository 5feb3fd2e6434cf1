// The class VantorFC_Port_NVMEBootConfig: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_OWN_REFUSALS_CLASS_HANDLERS(VantorFC_Port_NVMEBootConfig)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_NVMEBootConfig)
TSLY_PENDING_METHOD(VantorFC_Port_NVMEBootConfig, GetNVMEBootConfig)
TSLY_PENDING_METHOD(VantorFC_Port_NVMEBootConfig, SaveNVMEBootConfig)
TSLY_PENDING_METHOD(VantorFC_Port_NVMEBootConfig, SetNVMEBootConfig)
