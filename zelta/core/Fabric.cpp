// Fabric queries have not landed yet: targets carry no secure or remote-port information.
#include "core/Fabric.h"

int32_t RetrieveSecureInfoForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }
int32_t RetrieveRemotePortInfoForTargets(HXLDevice* device) { return device == nullptr ? -1 : 0; }
void FreeBeaconTargetList() {}
void FreePersistentIdList() {}
