// The subsystems' hook records; filled by their registrars.
#include "core/SubsystemHooks.h"

VPortHooks g_VPortHooks{};
DiagHooks g_DiagHooks{};
FlashHooks g_FlashHooks{};
ConfigHooks g_ConfigHooks{};
