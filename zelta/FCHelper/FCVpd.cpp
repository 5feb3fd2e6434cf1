/*
 * Passes a VPD read to HXGetVpd inside an operation scope, logs a failure and returns the inner
 * status untranslated.
 */
#include "FCHelper/FCVpd.h"

#include "FCHelper/FCOperation.h"
#include "CoreLog.h"
#include "vnhxl.h"

uint32_t FC_GetVpd(uint32_t deviceHandle, uint16_t index, void* buffer, uint32_t* size)
{
    FCOperationScope scope("FC_GetVpd");
    const uint32_t status = HXGetVpd(deviceHandle, index, buffer, size);
    if (status != HX_STATUS_SUCCESS)
        FCLogInnerFailure("FC_GetVpd", "HXGetVpd", status);
    return status;
}
