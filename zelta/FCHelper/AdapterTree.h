// The exported adapter tree: adapters by serial number, their physical ports, and one protocol
// entry per port and virtual port holding a copy of the port's device record (the device view).
#pragma once

#include <cstdint>

#include "core/HXLDevice.h"
#include "zelta.h"

constexpr uint32_t kConvergedProtocolType = 1;
constexpr uint32_t kFibreChannelProtocolType = 0;

// Headers and records, allocated zeroed with the plain allocator.
AdapterEntryList* core_CreateAdapterEntryList();
PhyPortList* core_CreatePhyPortList();
ProtocolList* core_CreateProtocolList();
AdapterEntry* core_CreateAdapterEntry();
PhyPortEntry* core_CreatePhyPortEntry();
ProtocolEntry* core_CreateProtocol();
void core_ZeroAdapterEntryMem(AdapterEntry* entry);
void core_ZeroPhyPortMem(PhyPortEntry* entry);
void core_ZeroProtocolMem(ProtocolEntry* entry);
void core_ZeroAdapterEntryListMem(AdapterEntryList* list);
void core_ZeroPhyPortListMem(PhyPortList* list);
void core_ZeroProtocolListMem(ProtocolList* list);

// True for the view of a protocol entry made by core_CreateProtocol and not yet freed: its
// target copies belong to the tree.
bool IsTreeView(const ZELTAHXLDevice* view);

// Frees a whole level and everything below it; NULL is allowed everywhere. Always 0.
uint32_t core_FreeAdapterList(AdapterEntryList* list);
uint32_t core_FreePhyPortList(PhyPortList* list);
uint32_t core_FreeProtocolList(ProtocolList* list);

// Fills an empty list from MyDeviceList. Always 0.
uint32_t BuildAdapterInfoForFC(AdapterEntryList* list);

AdapterEntry* FindAdapterEntryUsingSerialNo(const AdapterEntryList* list, const char* serial);
// The exported tree, which the interface layer owns: it registers how to reach it.
void SetExportedTreeSource(AdapterEntryList* (*source)());
AdapterEntryList* GetExportedTree();
AdapterEntry* CreateAdapterEntry(HXLDevice* device);
void PopulateAdapterEntryInfo(AdapterEntry* entry, HXLDevice* device);
PhyPortEntry* FindPhyPortEntry(const PhyPortList* list, HXLDevice* device);
PhyPortEntry* CreatePhyPortEntry(HXLDevice* device);
ProtocolEntry* FindProtocolEntry(const ProtocolList* list, const HXLDevice* device);
ProtocolEntry* CreateProtocolEntry(const HXLDevice* device);
void PopulateProtocolEntryInfo(ProtocolEntry* entry, HXLDevice* device);
uint32_t GetDevicePortIndex(const HXLDevice* device);

// The version texts of an adapter entry (firmware, BIOS, FCode, EFI, flash firmware, multi-boot).
void GetHBAOptionROMVersions(AdapterEntry* entry, HXLDevice* device);
// Reads the VPD and writes the multi-boot version text it carries (the last "RM", "V9" or "VV"
// keyword) into text, within size. 1 for no record, chip types up to 7 or no memory; else the
// VPD read status.
uint32_t GetHBAVPDData2(HXLDevice* device, char* text, uint32_t size);
// Reads the multi-boot version text out of a VPD image, bounded by size; false when none.
bool FindVpdMultiBootVersion(const uint8_t* vpd, uint32_t size, char* text, uint32_t textSize);
