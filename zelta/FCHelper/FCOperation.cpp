/*
 * Supplies what the operations share: the profiler bracket, the layer's chip type, name formatting
 * and uniform log lines. None of the log helpers changes an operation's status.
 */
#include "FCHelper/FCOperation.h"

#include <cstdio>

#include "core/CoreAdapterType.h"
#include "core/CoreChip.h"
#include "CoreLog.h"

// Keeps the pointer, not a copy, so the text must outlive the scope.
FCOperationScope::FCOperationScope(const char* name) : name_(name) { ProfilerEnter(name_); }
FCOperationScope::~FCOperationScope() { ProfilerExit(name_); }

uint32_t GetRNXType(const HXLDevice* device)
{
    const uint32_t type = CoreGetRNXType(device);
    // Only the Turo type is looked at again by device id; every other type passes through
    // unchanged.
    if (type == kChipTypeTuro && CoreIsOperationLayerType12Device(device->DeviceChipProperty.DeviceId))
        return kChipTypeUnknown;
    return type;
}

bool IsConvergedChipType(uint32_t chipType)
{
    return chipType == 15 || chipType == 17 || chipType == 21 || chipType == 26;
}

void FCFormatWWN(const uint8_t* wwn, char (&text)[24])
{
    // Eight pairs of digits and seven dashes make 23 characters, which with the terminator fill
    // the 24 bytes exactly.
    std::snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
}

void FCLogViewNames(const char* operation, const ZELTAHXLDevice* view)
{
    // Every port-level operation logs the names: not formatted when no log takes them.
    if (!LogFileTakesLines())
        return;
    char text[24];
    FCFormatWWN(view->DeviceNodeProperty.WWNN, text);
    ZLOG_DEBUG("%s() WWNN = %s", operation, text);
    FCFormatWWN(view->DevicePortProperty.WWPN, text);
    ZLOG_DEBUG("%s() WWPN = %s", operation, text);
}

void FCLogAboutToCall(const char* operation, const char* routine)
{
    ZLOG_DEBUG("%s(): about to call %s()", operation, routine);
}

void FCLogInnerFailure(const char* operation, const char* routine, uint32_t result)
{
    // Printed as signed, so 0xFFFFFFFF appears as -1.
    ZLOG_ERROR("%s(): %s call failed, return code = %d", operation, routine, static_cast<int32_t>(result));
}
