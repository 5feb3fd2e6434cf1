// Registry helpers: read, write and delete values and keys under a root key.
#pragma once

#include <cstdint>

#include "winplat/winplat.h"

const char* OSSGetRegistryString(const char* subKey, WinHKey rootKey, const char* valueName);
int32_t OSSWriteRegistryString(const char* subKey, WinHKey rootKey, const char* valueName, const char* text,
                               uint32_t byteCount);
uint32_t WriteRegistryBinaryValue(const char* subKey, WinHKey rootKey, const char* valueName, const void* data,
                                  uint32_t byteCount);
int32_t DeleteRegistryValue(const char* subKey, WinHKey rootKey, const char* valueName);
int32_t OSSDeleteRegistryValue(WinHKey rootKey, const char* subKey, const char* valueName);
uint32_t OSSRegQueryKey(WinHKey key, const char* text, int32_t* found);
int32_t OSSRegDelnode(WinHKey rootKey, const char* subKey);
