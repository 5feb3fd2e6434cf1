// Shared between the winplat sources only.
#pragma once

#include "winplat/machine.hpp"
#include "winplat/winplat.h"

// What a WinHandle points to; WinCloseHandle deletes it.
struct WinObject {
    virtual ~WinObject() = default;
};

namespace winplat {

// Change notifications: WinWaitForSingleObject hands such a handle to the wait of
// WinWaitForMultipleObjects.
bool IsChangeNotification(WinHandle handle);
uint32_t WaitForChangeNotifications(uint32_t count, const WinHandle* handles, uint32_t timeoutMs);

// Writes the registry values the machine file implies (identity, extra keys) when the registry
// does not exist yet.
void SeedRegistry(const fs::path& dir, const json& spec);
// Creates the files the machine file lists (for example the vendor library's copies).
void SeedFiles(const fs::path& dir, const json& spec);

// Read their state documents (throw MachineFileError when one cannot be used).
void CheckRegistryState();
void CheckClockState();

// Sets the thread's last error and returns value.
template <typename T>
T Fail(uint32_t error, T value) {
    WinSetLastError(error);
    return value;
}

// The body of a C entry point: a machine or state file that cannot be used (or any other
// failure) becomes the entry's failure value with the last error WIN_ERROR_INVALID_DATA.
template <typename R, typename Fn>
R Entry(R failure, Fn&& body) noexcept {
    bool failed = true;
    R result = Guarded(failure, [&] {
        R r = body();
        failed = false;
        return r;
    });
    if (failed) WinSetLastError(WIN_ERROR_INVALID_DATA);
    return result;
}
template <typename Fn>
void Entry(Fn&& body) noexcept {
    Entry(0, [&] {
        body();
        return 0;
    });
}

// Copies text into a caller buffer by the Win32 size protocol of the folder calls: the length
// written, or the needed size with the zero when it does not fit.
uint32_t CopyOut(const std::string& text, char* buffer, uint32_t size);

// false for a registered optional symbol that is absent now.
bool OptionalSymbolPresent(const char* name);

}  // namespace winplat
