// Registration of the caller's alarm callbacks.
#include "core/Events.h"
#include "zelta/ExportShape.h"

extern "C" {

uint32_t ZELTA_RegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    return RunExport("ZELTA_RegisterAlarmNotificationCallback", "FC_RegisterAlarmNotificationCallback", kExportPlain,
                     nullptr,
                     [&] { return static_cast<uint32_t>(FC_RegisterAlarmNotificationCallback(callback)); });
}

uint32_t ZELTA_UnRegisterAlarmNotificationCallback(ZELTA_ALARM_CALLBACK callback)
{
    return RunExport("ZELTA_UnRegisterAlarmNotificationCallback", "FC_UnRegisterAlarmNotificationCallback",
                     kExportPlain, nullptr,
                     [&] { return static_cast<uint32_t>(FC_UnRegisterAlarmNotificationCallback(callback)); });
}

}  // extern "C"
