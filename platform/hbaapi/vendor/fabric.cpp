// The fabric behind each port. Its management server is not simulated yet; every CT request is
// refused here, the one place where it will be answered.
#include "vendor.hpp"

namespace vncxhai {

HBA_STATUS FabricCtPassThru(const vnsim::PortRecords&, const void* request, HBA_UINT32 requestSize,
                            void* response, HBA_UINT32* responseSize) {
    if (!request || requestSize == 0 || !response || !responseSize) return HBA_STATUS_ERROR_ARG;
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}

}  // namespace vncxhai
