// Ports of the exported tree by their names, for the diagnostic tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "zelta.h"

namespace diagtest {

inline std::array<uint8_t, 8> Wwn(const char* text)
{
    std::array<uint8_t, 8> out{};
    unsigned v[8] = {};
    std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(v[i]);
    return out;
}

// The tree's view of the port with this WWPN.
inline ZELTAHXLDevice* TreeView(const char* wwpn)
{
    const auto name = Wwn(wwpn);
    for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
        for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
            for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                if (std::memcmp(e->Device.DevicePortProperty.WWPN, name.data(), 8) == 0)
                    return &e->Device;
    ADD_FAILURE() << wwpn;
    return nullptr;
}

}  // namespace diagtest
