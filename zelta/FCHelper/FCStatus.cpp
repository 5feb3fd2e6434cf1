#include "FCHelper/FCStatus.h"

#include <algorithm>
#include <iterator>

namespace {

struct StatusText {
    uint32_t Status;
    const char* Text;
};

// Every value an export can return, ordered by value.
constexpr StatusText kStatusTexts[] = {
    {0, "Success"},
    {1, "Synchronisation error"},
    {2, "Invalid parameter, port or entry not found"},
    {3, "File does not exist"},
    {4, "Buffer too small"},
    {5, "Device-management API failed"},
    {6, "Flash update failed"},
    {7, "Adapter cannot be enumerated"},
    {8, "Internal error"},
    {9, "Flash read failed"},
    {10, "Management API failed"},
    {11, "NVRAM update failed"},
    {12, "Parameter error"},
    {13, "Parameter read failed"},
    {14, "Firmware table update failed"},
    {15, "Flash region update failed"},
    {16, "Serdes region save failed"},
    {17, "Firmware table save failed"},
    {18, "MPI configuration save failed"},
    {20, "NVRAM save failed"},
    {21, "Backup list differs"},
    {22, "Handler cannot be opened"},
    {23, "Data validation failed"},
    {24, "Data update failed"},
    {25, "Configuration update failed"},
    {26, "System error"},
    {27, "Network settings read error"},
    {28, "Network settings write error"},
    {29, "Not applicable to a virtual port"},
    {30, "Boot code unsupported"},
    {31, "Not supported by the firmware"},
    {32, "Not used by the hardware"},
    {33, "Not loaded"},
    {34, "Not enabled for the model"},
    {35, "DHCP not supported"},
    {36, "Function not applicable"},
    {37, "Flash hold error"},
    {38, "Not supported"},
    {39, "Unknown chip"},
    {40, "Out of memory"},
    {41, "Flash image mismatch"},
    {42, "Invalid image layout table signature"},
    {43, "Invalid data signature"},
    {44, "Image validation failed"},
    {45, "Tuning region update failed"},
    {46, "Updated but not activated"},
    {47, "VPD parse error"},
    {48, "Blank VPD"},
    {49, "VPD retrieval failed"},
    {50, "VPD checksum error"},
    {51, "Flash layout table read failed"},
    {52, "Boot code update failed"},
    {53, "CRBINIT update failed"},
    {54, "NIC boot code update failed"},
    {55, "iSCSI boot code update failed"},
    {56, "FCoE boot code update failed"},
    {57, "Firmware region update failed"},
    {58, "Corrupt image layout table"},
    {59, "Chip version mismatch"},
    {60, "Dump template update failed"},
    {61, "Reset sequence region update failed"},
    {100, "Option disabled on a virtual port"},
    {101, "File cannot be opened"},
    {102, "File cannot be read"},
    {103, "Incorrect file"},
    {104, "Subsystem ID mismatch"},
    {105, "File corrupted"},
    {106, "Incorrect file size"},
    {107, "File checksum error"},
    {108, "Invalid data in the file"},
    {109, "Flash option disabled on the adapter"},
    {110, "Invalid serial number"},
    {111, "Invalid region signature"},
    {112, "Template file missing"},
    {113, "Option unsupported on this adapter"},
    {114, "No adapter found"},
    {115, "Invalid subsystem ID"},
    {116, "NVRAM defaults could not be restored"},
    {117, "NVRAM data could not be read"},
    {118, "Option unsupported by the driver"},
    {119, "Checksum mismatch"},
    {120, "Incorrect firmware preload file"},
    {121, "Unsupported adapter"},
    {122, "Adapter not ready"},
    {123, "Firmware dump disabled"},
    {124, "No firmware dump available"},
    {125, "Virtual port could not be created"},
    {126, "Virtual port not found"},
    {127, "Virtual port of that WWPN not on this physical port"},
    {128, "Virtual port could not be deleted"},
    {129, "D-Port not enabled"},
    {130, "Link down"},
    {131, "Unsupported at the current speed"},
    {132, "Unsupported in boot-from-SAN mode"},
    {133, "Firmware lockdown in force"},
    {134, "Unsupported firmware"},
    {135, "ELS rejected"},
    {136, "Device offline"},
    {137, "LUN not found"},
    {138, "Diagnostic test failed"},
    {139, "Target not found"},
    {140, "Target link speed cannot be read"},
    {141, "Target link speed cannot be set"},
    {142, "Invalid target link speed"},
    {143, "Target link speed not accepted"},
    {144, "SFP firmware update failed"},
    {145, "SFP vendor does not match the firmware file"},
    {146, "SFP firmware update not supported for this SFP vendor"},
    {147, "Port alias update failed"},
    {148, "Adapter alias update failed"},
    {149, "Requested entry not set"},
    {150, "Port in maintenance mode"},
    {151, "Link status cannot be reset"},
    {161, "Corrupted VPD"},
    {196, "ECHO ELS test failed"},
    {197, "Response size mismatch"},
    {301, "Congestion management not available on the fabric"},
    {434, "EDC chip not present"},
    {435, "EDC status error count nonzero"},
    {439, "EDC version read failed"},
    {440, "EDC status read failed"},
    {500, "Invalid file path"},
    {501, "Directory missing"},
    {502, "File name without path"},
    {503, "Congestion management feature disabled"},
    {522, "Flash image component validation failed"},
    {0xFFFFFFFFu, "Unspecified failure"},
};

// The shared vocabulary of the file, NVRAM, boot, virtual-port and SFP operations.
constexpr FCStatusRow kInnerResults[] = {
    {1, 101},   {2, 102},   {5, 103},   {6, 106},   {7, 121},   {8, 114},   {10, 115},  {11, 104},
    {12, 104},  {13, 105},  {14, 107},  {15, 108},  {20, 109},  {24, 133},  {467, 133}, {35, 111},
    {63, 116},  {66, 150},  {80, 110},  {81, 117},  {115, 40},  {120, 118}, {121, 113}, {194, 112},
    {280, 125}, {281, 128}, {283, 127}, {284, 126}, {286, 100}, {354, 120},
};
constexpr uint32_t kInnerListedOnly = 12;

constexpr FCStatusRow kApiResults[] = {
    {0, kStatusSuccess},
    {kApiNotFound, kStatusInvalidParameter},
    {kApiOutOfMemory, kStatusOutOfMemory},
};

const FCStatusRow* FindRow(const FCStatusRow* first, const FCStatusRow* last, uint32_t from)
{
    const FCStatusRow* row = std::find_if(first, last, [from](const FCStatusRow& r) { return r.From == from; });
    return row == last ? nullptr : row;
}

}  // namespace

bool FCIsApiResult(uint32_t status) { return (status & 0xFFFF0000u) == 0x20000000u; }

const char* FCStatusText(uint32_t status)
{
    if (FCIsApiResult(status))
        return "Device-management API result";
    const auto* it = std::lower_bound(std::begin(kStatusTexts), std::end(kStatusTexts), status,
                                      [](const StatusText& t, uint32_t v) { return t.Status < v; });
    return it != std::end(kStatusTexts) && it->Status == status ? it->Text : "Unknown status";
}

uint32_t FCTranslateInnerResult(uint32_t inner, std::initializer_list<uint32_t> rows, uint32_t fallback)
{
    if (inner == 0)
        return kStatusSuccess;
    if (std::find(rows.begin(), rows.end(), inner) == rows.end())
        return fallback;
    const FCStatusRow* row = FindRow(std::begin(kInnerResults), std::end(kInnerResults), inner);
    return row != nullptr ? row->To : fallback;
}

uint32_t FCTranslateInnerResultAll(uint32_t inner, uint32_t fallback)
{
    if (inner == 0)
        return kStatusSuccess;
    const FCStatusRow* row = FindRow(std::begin(kInnerResults), std::end(kInnerResults), inner);
    return row != nullptr && inner != kInnerListedOnly ? row->To : fallback;
}

uint32_t FCTranslateRows(uint32_t result, std::initializer_list<FCStatusRow> rows, uint32_t fallback)
{
    const FCStatusRow* row = FindRow(rows.begin(), rows.end(), result);
    return row != nullptr ? row->To : fallback;
}

uint32_t FCTranslateApiResult(uint32_t api, std::initializer_list<FCStatusRow> extra)
{
    if (const FCStatusRow* row = FindRow(std::begin(kApiResults), std::end(kApiResults), api))
        return row->To;
    if (const FCStatusRow* row = FindRow(extra.begin(), extra.end(), api))
        return row->To;
    return kStatusUnspecified;
}
