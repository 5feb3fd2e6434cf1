// The fabric behind each port, reached through the adapter driver: the simulator's fabric
// services answer the CT requests (CT ping, trace route and the name and management services).
#include "vendor.hpp"

namespace vncxhai {

HBA_STATUS FabricCtPassThru(const vnsim::PortRecords& port, const void* request, HBA_UINT32 requestSize,
                            void* response, HBA_UINT32* responseSize) {
    if (!request || requestSize == 0 || !response || !responseSize) return HBA_STATUS_ERROR_ARG;
    uint32_t bytes = 0;
    uint32_t status = vnsim::FabricRequest(port.instance, request, requestSize, response, *responseSize, &bytes);
    if (status == HX_STATUS_INVALID_PARAMETER) return HBA_STATUS_ERROR_ARG;
    if (status != HX_STATUS_SUCCESS) return HBA_STATUS_ERROR;  // the exchange did not complete
    *responseSize = bytes;
    return HBA_STATUS_OK;
}

}  // namespace vncxhai
