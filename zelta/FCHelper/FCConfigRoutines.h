// The configuration-file routines the file operations hand their work to. The operations call
// them through this record so that tests can give any result a routine may report.
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"

struct FCConfigFileRoutines {
    uint32_t (*UpdateAdapterNVRAMFromFile)(HXLDevice*, const char*);
    uint32_t (*UpdateAdapterFirmwareTableFromFile)(HXLDevice*, const char*);
    uint32_t (*UpdateAdapterSerdesRegionFromFile)(HXLDevice*, const char*);
    uint32_t (*UpdateAdapterMpiCfgFromDatFile)(HXLDevice*, const char*);
    uint32_t (*UpdateAdapterPEPBoardConfigFromFile)(HXLDevice*, const char*, uint32_t, uint32_t);
    uint32_t (*SaveAdapterSerdesRegionToFile)(HXLDevice*, const char*);
    uint32_t (*SaveAdapterFirmwareTableToFile)(HXLDevice*, const char*);
    uint32_t (*SaveAdapterMpiCfgToDatFile)(HXLDevice*, const char*);
    uint32_t (*SaveSingleAdapterNVRAMToFile)(HXLDevice*, const char*);
    uint32_t (*RestoreDefaultNVRAM)(HXLDevice*);
    uint32_t (*LoadHBAParametersFromTemplateFile)(HXLDevice*, uint32_t);
    uint32_t (*DoGlobalNVRAMUpdateAll)(const char*);
};

// The routines in use; the configuration code's own unless replaced.
FCConfigFileRoutines& FCConfigRoutines();
// The configuration code's own routines.
FCConfigFileRoutines FCDefaultConfigRoutines();
