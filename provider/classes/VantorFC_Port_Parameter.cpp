// The class VantorFC_Port_Parameter: its own handlers come with its list builder and operations;
// until then enumeration, lookup and every method answer NOT_SUPPORTED.
#include "core/ClassHandlers.h"
#include "schema.h"

TSLY_SHARED_CLASS_HANDLERS(VantorFC_Port_Parameter)
TSLY_PENDING_INSTANCE_HANDLERS(VantorFC_Port_Parameter)
TSLY_PENDING_METHOD(VantorFC_Port_Parameter, GetPortParameters)
TSLY_PENDING_METHOD(VantorFC_Port_Parameter, LoadHBAParametersFromTemplateFile)
TSLY_PENDING_METHOD(VantorFC_Port_Parameter, SaveHBAParametersConfig)
TSLY_PENDING_METHOD(VantorFC_Port_Parameter, SetHBAParametersConfig)
