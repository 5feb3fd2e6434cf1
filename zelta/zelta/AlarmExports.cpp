// Registration of the caller's alarm callbacks.
#include "core/CoreLog.h"
#include "core/Events.h"

extern "C" {

uint32_t ZELTA_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    ProfilerEnter("ZELTA_RegisterAlarmNotificationCallback");
    uint32_t status = static_cast<uint32_t>(FC_RegisterAlarmNotificationCallback(callback));
    ProfilerExit("ZELTA_RegisterAlarmNotificationCallback");
    return status;
}

uint32_t ZELTA_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    ProfilerEnter("ZELTA_UnRegisterAlarmNotificationCallback");
    uint32_t status = static_cast<uint32_t>(FC_UnRegisterAlarmNotificationCallback(callback));
    ProfilerExit("ZELTA_UnRegisterAlarmNotificationCallback");
    return status;
}

}  // extern "C"
