#pragma once

#include "sim.hpp"

namespace vnsim {

// A field of the port: the override first, then the machine file; null when neither has it.
json Field(const json& overrides, const PortSpec& port, const char* key);
uint8_t PortState(const json& value);
uint32_t SpeedCode(uint32_t gb);
void FillChip(const AdapterSpec& ad, const PortSpec& port, HXLChipProperty& out);
// The driver property of the adapter's ports as the machine file gives it.
HXLDriverProperty DriverBase(const AdapterSpec& ad);
void FillDriver(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLDriverProperty& out);
void FillNode(const AdapterSpec& ad, const PortSpec& port, HXLNodeProperty& out);
void FillPort(const AdapterSpec& ad, const PortSpec& port, const json& overrides, HXLPortProperty& out);
void FillStatistics(const PortSpec& port, bool online, double seconds, HXLStatistics& out);
// Adds the counter words 0 to 11 named in a machine-file object ("linkFailures", ...).
void AddCounterWords(const json& counters, HXLStatistics& out);
void FillNVMeHost(const PortSpec& port, HXLNVMeHostInfo& out);
// A counter reset of HXGetPrivStatsEx ("link" or "fec") that the port's firmware has taken.
bool CountersCleared(Simulator& sim, const PortSpec& port, const char* kind);
void ClearLinkCounters(HXLStatistics& statistics);
// The port's record as it stands now (with the overrides of the control file).
HXLPortProperty CurrentPort(Simulator& sim, const PortSpec& port);

// The remote port an address names (type 2 port name, 3 port ID), on a port whose link is up.
uint32_t ResolveRemote(Simulator& sim, const PortSpec& port, const HXLDeviceAddress* address,
                       const RemoteSpec*& remote);
// A call about one remote port or LUN: its size, the LUN, and the address for the journal.
CallInfo LunCall(uint32_t size, const HXLDeviceAddress* address);

}  // namespace vnsim
