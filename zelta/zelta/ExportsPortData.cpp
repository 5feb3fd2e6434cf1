// Exports of firmware dumps, trace buffers, statistics, SFP data, VPD, link status and the
// diagnostic tests.
#include "FCHelper/DeviceView.h"
#include "FCHelper/FCDumpOperations.h"
#include "FCHelper/FCPendingOperations.h"
#include "FCHelper/FCSfpOperations.h"
#include "FCHelper/FCStatistics.h"
#include "FCHelper/FCVpd.h"
#include "FCHelper/FCDiagnostics.h"
#include "diag/DiagServices.h"
#include "zelta/ExportShape.h"

extern "C" {

uint32_t ZELTA_HXGetFwDump2(uint32_t deviceHandle, uint16_t reserved, uint8_t** buffer, uint32_t* size)
{
    return RunExport("ZELTA_HXGetFwDump2", "FC_SDGetFwDump2", kExportPlain, nullptr, [&] { return FC_SDGetFwDump2(deviceHandle, reserved, buffer, size); });
}

uint32_t ZELTA_HXGetTraceBuffer(uint32_t deviceHandle, char** buffer, uint32_t* size)
{
    return RunExport("ZELTA_HXGetTraceBuffer", "FC_SDGetTraceBuffer", kExportPlain, nullptr, [&] { return FC_SDGetTraceBuffer(deviceHandle, buffer, size); });
}

uint32_t ZELTA_RefreshDeviceStats(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_RefreshDeviceStats", "FC_RefreshDeviceStats", kExportPlain, nullptr, [&] { return FC_RefreshDeviceStats(view); });
}

uint32_t ZELTA_ResetDeviceStats(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_ResetDeviceStats", "FC_ResetDeviceStats", kExportPlain, nullptr, [&] { return FC_ResetDeviceStats(view); });
}

uint32_t ZELTA_GetAdapterFlashMemoBlock(ZELTAHXLDevice* view, SFlashMemoBlock* memo)
{
    return RunExport("ZELTA_GetAdapterFlashMemoBlock", "FC_GetAdapterFlashMemoBlock", kExportPlain, nullptr, [&] { return FC_GetAdapterFlashMemoBlock(view, memo); });
}

uint32_t ZELTA_GetSFPData(ZELTAHXLDevice* view, ZELTA_SFP_DATA* data)
{
    return RunExport("ZELTA_GetSFPData", "FC_GetSFPData", kExportPlain, nullptr, [&] { return FC_GetSFPData(view, data); });
}

uint32_t ZELTA_GetVpd(uint32_t deviceHandle, uint16_t index, void* buffer, uint32_t* size)
{
    return RunExport("ZELTA_GetVpd", "FC_GetVpd", kExportPlain, nullptr, [&] { return FC_GetVpd(deviceHandle, index, buffer, size); });
}

uint32_t ZELTA_GetPortStatisticsFC(uint32_t deviceHandle, uint16_t index, void* address, void* statistics)
{
    return RunExport("ZELTA_GetPortStatisticsFC", "FC_GetPortStatisticsFC", kExportPlain, nullptr, [&] { return FC_GetPortStatisticsFC(deviceHandle, index, address, statistics); });
}

uint32_t ZELTA_GetHbaDevicePortProperty(uint32_t deviceHandle, uint16_t portIndex, HXLPortProperty* property)
{
    return RunExport("ZELTA_GetHbaDevicePortProperty", "HXGetHbaDevicePortProperty", kExportPlain, nullptr, [&] { return HXGetHbaDevicePortProperty(deviceHandle, portIndex, property); });
}

ZELTA_LINK_STATUS_RESULT* ZELTA_GetLinkStatus(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_GetLinkStatus", "FC_GetLinkStatus", kExportNoResultLine, nullptr, [&] { return FC_GetLinkStatus(view); });
}

void ZELTA_FreeLinkStatusResultList(ZELTA_LINK_STATUS_RESULT* list)
{
    RunExport("ZELTA_FreeLinkStatusResultList", "FreeLinkStatusResultList", kExportNoResultLine, nullptr, [&] { return FreeLinkStatusResultList(list); });
}

uint32_t ZELTA_GetFWPrivateStats(ZELTAHXLDevice* view, ZELTA_FW_PRIVATE_STATS** stats, uint32_t* count)
{
    return RunExport("ZELTA_GetFWPrivateStats", "FC_GetFWPrivateStats", kExportPlain, nullptr, [&] { return FC_GetFWPrivateStats(view, stats, count); });
}

uint32_t ZELTA_ResetFECCounters(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_ResetFECCounters", "FC_ResetFECCounters", kExportPlain, nullptr, [&] { return FC_ResetFECCounters(view); });
}

uint32_t ZELTA_SaveSFPDataToFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveSFPDataToFile", "FC_SaveSFPDataToFile", kExportPlain, nullptr, [&] { return FC_SaveSFPDataToFile(view, file); });
}

uint32_t ZELTA_SaveSFPDataToTextFile(ZELTAHXLDevice* view, const char* file)
{
    return RunExport("ZELTA_SaveSFPDataToTextFile", "FC_SaveSFPDataToTextFile", kExportPlain, nullptr, [&] { return FC_SaveSFPDataToTextFile(view, file); });
}

uint32_t ZELTA_SfpModuleFirmwareUpdate(ZELTAHXLDevice* view, const char* firmwareFile, int32_t mode)
{
    return RunExport("ZELTA_SfpModuleFirmwareUpdate", "FC_SfpModuleFirmwareUpdate", kExportPlain, nullptr, [&] { return FC_SfpModuleFirmwareUpdate(view, firmwareFile, mode); });
}

uint32_t ZELTA_IsPortInMaintenanceMode(ZELTAHXLDevice* view, uint8_t* inMaintenance)
{
    return RunExport("ZELTA_IsPortInMaintenanceMode", "FC_IsPortInMaintenanceMode", kExportReadOnly, nullptr, [&] { return FC_IsPortInMaintenanceMode(view, inMaintenance); });
}

LoopbackTestResult ZELTA_DiagnosticsLoopBackTest(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* parameters)
{
    return RunExport("ZELTA_DiagnosticsLoopBackTest", "FC_DiagnosticsLoopBackTest", kExportNoResultLine, nullptr, [&] { return FC_DiagnosticsLoopBackTest(view, parameters); });
}

uint32_t ZELTA_CheckAdapterDPortOption(ZELTAHXLDevice* view)
{
    return RunExport("ZELTA_CheckAdapterDPortOption", "FC_CheckAdapterDPortOption", kExportPlain, nullptr, [&] { return FC_CheckAdapterDPortOption(view); });
}

uint32_t ZELTA_DiagnosticsEchoElsTest(ZELTAHXLDevice* view, const char* name, int32_t count, int32_t stopOnError, int32_t addressType, ZELTA_ECHO_RESULT* result)
{
    return RunExport("ZELTA_DiagnosticsEchoElsTest", "FC_DiagnosticsEchoElsTest", kExportPlain, nullptr, [&] { return FC_DiagnosticsEchoElsTest(view, name, count, stopOnError, addressType, result); });
}

uint32_t ZELTA_DiagnosticsRDPTest(ZELTAHXLDevice* view, uint8_t* buffer, uint32_t* size)
{
    return RunExport("ZELTA_DiagnosticsRDPTest", "FC_DiagnosticsRDPTest", kExportPlain, nullptr, [&] { return FC_DiagnosticsRDPTest(view, buffer, size); });
}

uint32_t ZELTA_ConfigureAdapterDPortSettings(ZELTAHXLDevice* view, int32_t enable, int32_t option)
{
    return RunExport("ZELTA_ConfigureAdapterDPortSettings", "FC_ConfigureAdapterDPortSettings", kExportPlain, nullptr, [&] { return FC_ConfigureAdapterDPortSettings(view, enable, option); });
}

ZELTA_DPORT_RESULT ZELTA_DiagnosticDPortTest(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT* result)
{
    return RunExport("ZELTA_DiagnosticDPortTest", "FC_DiagnosticsDPortTest", kExportNoResultLine, nullptr, [&] { return FC_DiagnosticsDPortTest(view, result); });
}

uint32_t ZELTA_DiagnosticDPortTestEX(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_EX* result)
{
    return RunExport("ZELTA_DiagnosticDPortTestEX", "FC_DiagnosticsDPortTestEX", kExportPlain, nullptr, [&] { return FC_DiagnosticsDPortTestEX(view, result); });
}

uint32_t ZELTA_DiagnosticDPortTestV2(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_V2* result)
{
    return RunExport("ZELTA_DiagnosticDPortTestV2", "FC_DiagnosticsDPortTestV2", kExportPlain, nullptr, [&] { return FC_DiagnosticsDPortTestV2(view, result); });
}

uint32_t ZELTA_DiagnosticsFCPingTest(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError, uint32_t* elapsedMs, char* text, int32_t textSize)
{
    return RunExport("ZELTA_DiagnosticsFCPingTest", "FC_DiagnosticsFCPingTest", kExportPlain, nullptr, [&] { return FC_DiagnosticsFCPingTest(view, targetWwpn, count, stopOnError, elapsedMs, text, textSize); });
}

uint32_t ZELTA_DiagnosticsCTCommand(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError, uint32_t* elapsedMs, char* text, int32_t textSize, int32_t type)
{
    return RunExport("ZELTA_DiagnosticsCTCommand", "FC_DiagnosticsCTCommand", kExportPlain, nullptr, [&] { return FC_DiagnosticsCTCommand(view, targetWwpn, count, stopOnError, elapsedMs, text, textSize, type); });
}

ZELTA_RWBUFFER_RESULT* ZELTA_DiagnosticsReadWriteBufferTest(ZELTAHXLDevice* view, ZELTA_RWBUFFER_PARAMS* parameters)
{
    return RunExport("ZELTA_DiagnosticsReadWriteBufferTest", "FC_DiagnosticsReadWriteBufferTest", kExportNoResultLine, nullptr, [&] { return FC_DiagnosticsReadWriteBufferTest(view, parameters); });
}

ZELTA_DIAG_DEFAULTS ZELTA_ResetToDefaultSettings(ZELTAHXLDevice* view, int32_t option)
{
    return RunExport("ZELTA_ResetToDefaultSettings", "FC_ResetToDefaultSettings", kExportNoResultLine, nullptr, [&] { return FC_ResetToDefaultSettings(view, option); });
}

uint32_t ZELTA_AbortDiagTest(ZELTAHXLDevice* view, uint32_t option)
{
    return RunExport("ZELTA_AbortDiagTest", "FC_AbortDiagTest", kExportPlain, nullptr, [&] { return FC_AbortDiagTest(view, option); });
}

void ZELTA_FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list)
{
    RunExport("ZELTA_FreeRWBufferTestResultList", "FC_FreeRWBufferTestResultList", kExportNoResultLine, nullptr, [&] { return FC_FreeRWBufferTestResultList(list); });
}

}  // extern "C"
