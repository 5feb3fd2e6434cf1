// The optional list of adapter editions by PCI subsystem IDs, read from the data directory.
#pragma once

#include <cstdint>

struct SubSystemEntry {
    char SSDID[20];
    char SSVID[20];
    char Chip[10];
    char Description[128];
    char Supported[10];
    char Field6[10];
    char Field7[10];
    SubSystemEntry* Next;
};

// The list's first entry is always an empty one.
SubSystemEntry* BuildSubSystemListFromFile(const char* path);
SubSystemEntry* FindSubSystemInSubSystemList(SubSystemEntry* list, uint32_t subsystemDeviceId,
                                             uint32_t subsystemVendorId);
void DumpSubSystemList(const SubSystemEntry* list);
// Releases every entry; the head is left empty.
void FreeSubSystemList(SubSystemEntry** head);
SubSystemEntry* AllocSubSystemEntry();
