#include "core/ToolIdentity.h"

#include <cstdio>
#include <cstring>

namespace {

uint8_t g_AuxToolId = 0;
char ToolVersion[32] = "";

}  // namespace

void CoreSetToolID(uint8_t toolId) { g_AuxToolId = toolId; }

uint8_t CoreGetToolID() { return g_AuxToolId; }

void CoreSetToolVersion(uint8_t major, uint8_t minor, uint8_t patch, uint8_t build)
{
    std::memset(ToolVersion, 0, sizeof ToolVersion);
    std::snprintf(ToolVersion, sizeof ToolVersion, "%02hhu:%02hhu:%02hhu:%02hhu", major, minor, patch, build);
}

const char* CoreGetToolVersion() { return ToolVersion; }
