// The maker's SNIA vendor library: one SNIA adapter per simulated port.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <hbaapi.h>

#include "vnsim.hpp"

namespace vncxhai {

// The ports the library reports as adapters (present ports, in instance order), named only:
// listing them reads no port's records.
std::vector<vnsim::PortIdentity> ListPorts();
// A present port's records, read for that port alone.
std::optional<vnsim::PortRecords> PortByInstance(uint32_t instance);

// "vantor-<model>-<instance>": the model as the adapter reports it, the port's instance number.
std::string AdapterName(const vnsim::PortIdentity& port);

void FillAdapterAttributes(const vnsim::PortRecords& port, HBA_ADAPTERATTRIBUTES& out);
void FillPortAttributes(const vnsim::PortRecords& port, HBA_PORTATTRIBUTES& out);
// A remote port the local port has discovered, as a client of the interface sees it.
void FillDiscoveredPortAttributes(const vnsim::PortRecords& local, const vnsim::DiscoveredPort& remote,
                                  HBA_PORTATTRIBUTES& out);
// One mapping entry of an FCP target's LUN seen through the local port.
void FillFcpEntry(const vnsim::PortRecords& local, const vnsim::DiscoveredPort& target, const vnsim::DiscoveredLun& lun,
                  HBA_FCPSCSIENTRY& out);

// CT pass-through to the fabric's management server behind the port. responseSize: room in,
// bytes of the response out.
HBA_STATUS FabricCtPassThru(const vnsim::PortRecords& port, const void* request, HBA_UINT32 requestSize,
                            void* response, HBA_UINT32* responseSize);

}  // namespace vncxhai
