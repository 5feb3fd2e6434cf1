// Test machines of single-port adapters for the configuration tests: the machine file, the adapter
// list that names them supported, and the port views by instance number.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "test_machine.hpp"
#include "zelta.h"

namespace cfgtest {

// Adapters: a range of records with the PCI device ID text `deviceId` ("0xC398") and the subsystem device ID
// `ssdid`. One online port each, subsystem vendor 0xF72A, port n's WWPN 21:00:00:aa:bb:<tag>:<n>:00.
template <typename Adapters>
nlohmann::json SinglePortMachine(const Adapters& adapters, uint8_t tag, int busBase, int serialBase)
{
    nlohmann::json spec = vntest::TestMachine::Minimal();
    int n = 0;
    for (const auto& a : adapters) {
        char wwpn[32], ssdid[8];
        std::snprintf(wwpn, sizeof wwpn, "21:00:00:aa:bb:%02x:%02x:00", tag, ++n);
        std::snprintf(ssdid, sizeof ssdid, "0x%04X", a.ssdid);
        spec["adapters"].push_back({{"deviceId", a.deviceId}, {"ssvid", "0xF72A"}, {"ssdid", ssdid},
                                    {"pciBus", busBase + n}, {"serialNumber", serialBase + n},
                                    {"ports", {{{"wwpn", wwpn}, {"state", "online"}}}}});
    }
    return spec;
}

// The adapter list beside the library and in its data directory, naming each adapter supported.
template <typename Adapters>
void ListAdaptersSupported(const vntest::TestMachine& machine, const Adapters& adapters)
{
    for (const auto& folder : {machine.moduleDir(), machine.dir() / "fs" / "Program Files" / "Vantor" / "bin"}) {
        std::ofstream list(folder / "adapters_cna_provider.properties");
        for (const auto& a : adapters) {
            char row[96];
            std::snprintf(row, sizeof row, "0x%04X,0xF72A,%s,Vantor HBA,TRUE,FALSE,FALSE\n", a.ssdid, a.deviceId + 2);
            list << row;
        }
    }
}

// The tree's view of the physical port with this instance number.
inline ZELTAHXLDevice* PortView(uint32_t instance)
{
    for (AdapterEntry* a = ZELTA_GetAdapterList()->First; a != nullptr; a = a->Next)
        for (PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
            for (ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next)
                if (e->Device.DeviceNumber == instance && e->Device.DeviceNodeProperty.InterfaceType != 3)
                    return &e->Device;
    ADD_FAILURE() << instance;
    return nullptr;
}

}  // namespace cfgtest
