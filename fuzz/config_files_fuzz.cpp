// The port configuration files as a user may hand them in: any bytes, parsed and walked by each
// reader (boot, UEFI boot, HBA parameters, NVMe boot). A refused document leaves the record as it
// was; a taken one holds only what it may.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/ConfigFiles.h"
#include "core/NVMeBootConfig.h"
#include "core/XmlFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TSLY_XmlInput input;
    if (input.Parse(reinterpret_cast<const char*>(data), size) != 0) return 0;
    for (TSLY_ConfigKind kind : {TSLY_ConfigKind::Boot, TSLY_ConfigKind::UEFIBoot, TSLY_ConfigKind::HBA}) {
        VNTR_ZELTA_PORT_HBA_PARAM record{};
        record.DataRate = 6;
        record.DisableSCM = 1;
        const VNTR_ZELTA_PORT_HBA_PARAM before = record;
        char message[128];
        std::memset(message, 'x', sizeof message);
        const uint32_t status = TSLY_ReadConfigDocument(kind, input, &record, message, sizeof message);
        if (status != 0 && strnlen(message, sizeof message) == sizeof message) std::abort();
        if (status != 0 && std::memcmp(&record, &before, sizeof record) != 0) std::abort();
        if (status == 0 && kind == TSLY_ConfigKind::HBA &&
            (record.DataRate < 0 || record.DataRate > 7 || (record.DisableSCM != 0 && record.DisableSCM != 1)))
            std::abort();
    }
    VNTR_ZELTA_NVME_BOOT_PARAM nvme{};
    nvme.DisableBIOS = 1;
    const VNTR_ZELTA_NVME_BOOT_PARAM before = nvme;
    char message[128] = {};
    const uint32_t status = TSLY_ReadNVMeBootDocument(input, &nvme, message, sizeof message);
    if (status != 0 && std::memcmp(&nvme, &before, sizeof nvme) != 0) std::abort();
    if (status == 0 && (nvme.NVMeEnable > 1 || nvme.DisableBIOS > 1)) std::abort();
    for (const DriveEntry& e : nvme.bootParams.DriveEntry)
        if (e.Flags > 1 || e.NamespaceId == 0xFFFFFFFFu) std::abort();
    return 0;
}
