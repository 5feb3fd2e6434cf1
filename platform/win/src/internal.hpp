// Shared between the winplat sources only.
#pragma once

#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace winplat {

// Writes the registry values the machine file implies (identity, extra keys) when the registry
// does not exist yet.
void SeedRegistry(const fs::path& dir, const json& spec);
// Creates the files the machine file lists (for example the vendor library's copies).
void SeedFiles(const fs::path& dir, const json& spec);

// Sets the thread's last error and returns value.
template <typename T>
T Fail(uint32_t error, T value) {
    WinSetLastError(error);
    return value;
}

// Copies text into a caller buffer by the Win32 size protocol of the folder calls: the length
// written, or the needed size with the zero when it does not fit.
uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size);

// false for a registered optional symbol that is absent now.
bool OptionalSymbolPresent(const char* name);

}  // namespace winplat
