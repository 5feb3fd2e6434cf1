// The SCSI model of the remote ports' LUNs, behind the pass-through calls.
#pragma once

#include <string>

#include "sim.hpp"

namespace vnsim {

struct ScsiRequest {
    const PortSpec* port = nullptr;
    const RemoteSpec* remote = nullptr;
    uint16_t lun = 0;
    const uint8_t* cdb = nullptr;
    uint32_t cdbLength = 0;
    const uint8_t* dataOut = nullptr;
    uint32_t dataOutSize = 0;
    uint8_t* dataIn = nullptr;
    uint32_t dataInSize = 0;
    uint8_t* sense = nullptr;
    uint32_t senseSize = 0;
};

// Runs one command: the LUN's script first, then the model. Returns the API status; a check
// condition fills the sense buffer.
uint32_t RunScsi(Simulator& sim, const ScsiRequest& request);

// "<instance>/<wwpn>/<lun>": where a LUN's script override and call counters are kept.
std::string LunKey(uint32_t instance, const Wwn& wwpn, uint16_t lun);

}  // namespace vnsim
