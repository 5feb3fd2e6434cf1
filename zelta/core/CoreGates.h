// Version and capability gates: driver and firmware version texts, the Windows release, and
// the fabric-scanning preference.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

// The value of "node.agent.fabric.scanning.enable" as last read.
extern uint32_t g_coreFabricScanningEnable;

int32_t isDriverWithMaxVportsSupport(const char* driverVersion);
int32_t isWindowsDriverWithSupportedSpeed(const char* driverVersion);
int32_t IsDriverWithSupportedSpeed(const HXLDevice* device);
int32_t isEsxDriverWithSupportedSpeed(const char* driverVersion);

int32_t isFCoELinkStatsSupport(const char* firmwareVersion);
int32_t isFirmwareWithTemperatureReadSupport(const char* firmwareVersion);
int32_t isFirmwareWithFECSupport(const char* firmwareVersion);
int32_t isFirmwareWithDPortSupport(const char* firmwareVersion);
int32_t isWindowsServerFECImplDriverVersion(const char* driverVersion, int32_t length);

int32_t isWindows2012OS();
int32_t isWindows2016OS();
int32_t isWindows2019OS();
int32_t isWindowsAzureHCI();
int32_t isWindows2022OS();

uint32_t KCLIGetFabricScanningOption();
