// Data directory, preference file and the property-file readers.
#pragma once

#include <cstdint>

constexpr uint32_t kDataDirectorySize = 260;

const char* GetDataDirectory();
int32_t SetDataDirectory(const char* text, int32_t length);
void SetPreferenceFilePath();
const char* GetPreferenceFilePath();

// The value of a preference key as a decimal integer; 0 when the file or key is missing.
int32_t PrefGetIntValue(const char* key, int32_t mode);
