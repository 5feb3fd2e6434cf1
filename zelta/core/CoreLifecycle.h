// The library core's life cycle: what every start-up and shut-down of the device records runs.
#pragma once

#include <cstdint>

constexpr uint32_t kConfigurationFileNameSize = 260;

// Set by the event poll when the adapters' configuration changed; the caller resets it.
extern uint32_t ConfigChangedFlag;
extern char g_configurationFileName[kConfigurationFileNameSize];

uint32_t CorePreInitialize();
uint32_t CoreInitialize();
uint32_t CoreUninitialize();
// The virtual-function client pool made by CoreInitialize.
uint32_t GetVFCClientCount();
