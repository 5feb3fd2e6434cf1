// The hypervisor's virtual Fibre Channel ports behind a port (root\virtualization\V2), the report
// built from them and the virtual-port type of an adapter entry.
#pragma once

#include <cstdint>

#include "core/AdapterList.h"
#include "core/HXLDevice.h"
#include "wbemplat/wbem.h"

constexpr uint32_t kHyperVTextSize = 256;

// One virtual Fibre Channel port of a virtual machine, as the queries found it.
struct HyperVFcPortFields {
    char VmElementName[kHyperVTextSize];  // the virtual machine's display name
    char VmName[kHyperVTextSize];
    char PoolId[kHyperVTextSize];
    char HostName[kHyperVTextSize];  // the computer system's __server
    uint8_t VirtualPortWWNN[8];
    uint8_t VirtualPortWWPN[8];
    uint8_t SecondaryWWNN[8];
    uint8_t SecondaryWWPN[8];
    char PortElementName[kHyperVTextSize];
    char PortInstanceId[kHyperVTextSize];
};

// The queries' list.
struct HyperVFcPortRecord {
    HyperVFcPortFields Port;
    HyperVFcPortRecord* Next;
};

// A report entry: a port of the list, and in the first entry the queried port's names.
struct HyperVFCPortEntry {
    HyperVFcPortFields Port;
    uint8_t PortWWPN[8];
    uint8_t PortWWNN[8];
    HyperVFCPortEntry* Next;
};

struct HyperVFCReportResponseResult {
    uint32_t PortCount;
    uint32_t Status;
    char StatusText[128];
    HyperVFCPortEntry* First;
};

// Report statuses.
constexpr uint32_t kHyperVReportGood = 0;
constexpr uint32_t kHyperVReportOutOfMemory = 115;
constexpr uint32_t kHyperVReportNotFound = 2000;
constexpr uint32_t kHyperVReportRunning = 0xFFFFFFFFu;
// Query results besides the WBEM statuses.
constexpr uint32_t kHyperVQueryFound = 0;
constexpr uint32_t kHyperVQueryFailed = 1;
constexpr uint32_t kHyperVQueryNoPorts = 99;

// The virtual FC ports behind the port whose WWPN is given, with this call's own COM set-up.
uint32_t HXHyperVPortGetInfo(HyperVFcPortRecord** list, const uint8_t* wwpn);
// The five queries on an open services object; the list is the caller's (FreeHyperVFcPortList).
uint32_t VNWmiHyperVPortGetInfo(IWbemServices* services, HyperVFcPortRecord** list, const uint8_t* wwpn);
void FreeHyperVFcPortList(HyperVFcPortRecord* list);
// count bytes from a text of hexadecimal digit pairs; out is zero-filled first, and a text with
// any other character (or an odd one out) leaves it so and gives false.
bool HexTextToBytes(uint8_t* out, const char* text, uint32_t count);
// The process's report for a port (null without device or memory), until FreeHyperVFCReport.
HyperVFCReportResponseResult* GetHyperVFCReportHBA(HXLDevice* device);
void FreeHyperVFCReport();
