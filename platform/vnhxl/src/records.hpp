#pragma once

#include "sim.hpp"

namespace vnsim {

// A field of the port: the override first, then the machine file; null when neither has it.
json Field(const json& overrides, const PortSpec& port, const char* key);
uint8_t PortState(const json& value);
uint32_t SpeedCode(uint32_t gb);
void FillChip(const AdapterSpec& ad, const PortSpec& port, HXLChipProperty& out);
void FillDriver(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLDriverProperty& out);
void FillNode(const AdapterSpec& ad, const PortSpec& port, HXLNodeProperty& out);
void FillPort(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLPortProperty& out);
void FillStatistics(const PortSpec& port, bool online, double seconds, HXLStatistics& out);
void FillNVMeHost(const PortSpec& port, HXLNVMeHostInfo& out);
// A counter reset of HXGetPrivStatsEx ("link" or "fec") that the port's firmware has taken.
bool CountersCleared(Simulator& sim, const PortSpec& port, const char* kind);
void ClearLinkCounters(HXLStatistics& statistics);
// The port's record as it stands now (with the overrides of the control file).
HXLPortProperty CurrentPort(Simulator& sim, const PortSpec& port);

}  // namespace vnsim
