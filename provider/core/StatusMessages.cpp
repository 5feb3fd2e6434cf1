/*
 * Turns numeric status codes and flash tool IDs into display texts from two constant tables. Both
 * lookups walk their table from the top, stop at the first match and fall back to a fixed text, so
 * a caller gets readable words even for an unlisted value. The public functions then format the
 * result into a buffer the caller owns. Nothing is shared between calls but the tables, which are
 * compile-time constants, so a new code or tool needs only a new row.
 */
#include "core/StatusMessages.h"

#include <cstring>

#include "core/DebugLog.h"
#include "core/TextHelpers.h"

namespace {

// One code with its text. The text points at a string literal, so a row owns nothing and a pointer
// taken from it stays valid for the life of the process.
struct StatusText {
    uint32_t code;
    const char* text;
};

// Every code without a row reads "Operation failed".
constexpr StatusText kStatusTexts[] = {
    {0, "Operation Successful"},
    {1, "Sync error"},
    {2, "Invalid parameter"},
    {3, "Error in accessing file"},
    {4, "Buffer too small"},
    {5, "Nethxlapi failed"},
    {6, "Failed to update flash"},
    {7, "Failed to enumerate adapter"},
    {8, "Internal error"},
    {9, "Failed to read flash"},
    {10, "IHXLAPI Failed"},
    {11, "Failed to update NVRAM"},
    {12, "Parameter Error"},
    {13, "Failed to get parameter"},
    {14, "Failed to update firmware table"},
    {15, "Failed to update specific flash region"},
    {16, "Failed to save adapter SERDES region"},
    {17, "Failed to save adapter firmware table"},
    {18, "Failed to save adapter MPI config"},
    {20, "Failed to save single adapter NVRAM"},
    {21, "Different backup list"},
    {22, "Nethxlpai: Failed to open handler"},
    {23, "Data validation failed"},
    {24, "Data updated failed"},
    {25, "Failed to update config"},
    {26, "System error"},
    {27, "ethtool get error"},
    {28, "ethtool set error"},
    {29, "Not applicable to Virtual Port"},
    {30, "Bootcode code unsupported"},
    {31, "FW does not support bootcode"},
    {32, "HW does not use bootcode"},
    {33, "Bootcode not loaded"},
    {34, "Model does not enable boot code"},
    {35, "Bootcode DHCP not supported"},
    {36, "Function not applicable"},
    {37, "Flashlold error"},
    {38, "Not supported"},
    {39, "Unknown chip"},
    {40, "malloc error"},
    {41, "Image mismatch"},
    {42, "ILT signature mismatch"},
    {43, "Invalidate data signature"},
    {44, "Validate flash image"},
    {45, "Update pegtune region"},
    {46, "Updated not activated"},
    {47, "VPD Parse Error"},
    {48, "Blank VPD"},
    {49, "Retrieve VPD"},
    {50, "Bad checksum VPD"},
    {51, "Read FLT image"},
    {52, "Update boot code region"},
    {53, "Update CRBINIT region"},
    {54, "Update NIC boot code region"},
    {55, "Update iSCSI boot code region"},
    {56, "Update FCoE boot code region"},
    {57, "Update firmware region"},
    {58, "Corrupt ILT"},
    {59, "Incorrect chip version"},
    {60, "Update minidump template region"},
    {61, "Update reset sequence reqion"},
    {100, "Option disabled on Virtual HBA"},
    {101, "Failed to open file"},
    {102, "Failed to read file"},
    {103, "Incorrect file"},
    {104, "SSID Mismatched"},
    {105, "File corrupted"},
    {106, "Incorrect file size"},
    {107, "File checksum error"},
    {108, "Invalid data in File"},
    {109, "Flash option disabled on HBA"},
    {110, "Invalid Serial Number"},
    {111, "Invalid region signature"},
    {112, "Missing template file"},
    {113, "Option Unsupported on HBA"},
    {114, "No HBA found"},
    {115, "Invalid SSID"},
    {116, "Failed to restore NVRAM default"},
    {117, "Failed to get NVRAM data"},
    {118, "Option unsupported by driver"},
    {119, "Mismatched checksum"},
    {120, "Incorrect FW preload file"},
    {121, "Unsupported HBA"},
    {122, "HBA not ready"},
    {123, "FW Dump disabled"},
    {124, "No FW dump available"},
    {125, "Failed to create Virtual Port"},
    {126, "Virtual port not found"},
    {127, "Virtual port of provided WWPN not found associated with provided Physical Port"},
    {128, "Failed to delete virtual port"},
    {129, "DPort is not enabled"},
    {130, "Link is not up"},
    {131, "Feature unsupported with current speed"},
    {132, "Feature unsupported on BFS mode"},
    {133, "Firmware lockdown is enabled. Flash update is restricted to this HBA"},
    {134, "Unsupported Firmware"},
    {135, "ELS command rejected by target"},
    {136, "Device is offline"},
    {137, "LUN not found"},
    {138, "Diagnostic test failed"},
    {139, "Target not found"},
    {140, "Failed to get IIDMA setting"},
    {141, "Failed to set IIDMA setting"},
    {142, "Invalid IIDMA setting provided"},
    {143, "Failed to save IIDMA setting"},
    {144, "Failed to updated FW on SFP !!"},
    {145, "Failed ! SFP Vendor is not matched with Firmware file !!"},
    {146, "Failed ! SFP FW update not supported for this SFP vendor"},
    {147, "Port Alias update failed."},
    {148, "HBA Alias update failed."},
    {149, "Requested entity is not set or not exist."},
    {150, "Operation failed ! Command not supported when adapter port in maintenance mode !!"},
    {151, "Opeartion failed ! Unable to reset link status !!"},
    {161, "Corrupted VPD"},
    {196, "ECHO ELS test Failed !!"},
    {197, "Response Data return Size Mismatched !!"},
    {201, "Operation Successful ! Reboot the server !!"},
    {301, "Congestion Management not available on connected fabric"},
    {500, "Error !! Invalid file path format provided !! Check the Operating System file path format !!"},
    {501, "Error !! Provided directory is not present !"},
    {502, "Error !! File to be created is not provided with path !"},
    {503, "USCM Feature is disabled !!"},
    {522, "Validate flash image component"},
    {0xFFFFFFFDu, "Method ready for execution"},
    {0xFFFFFFFEu, "Executing method"},
    {0xFFFFFFFFu, "Bad Status"},
};

// One flash tool ID with its display name. The ID is matched exactly, case included: "FCTV" is
// found, "fctv" is not.
struct ToolName {
    const char* id;
    const char* name;
};

constexpr ToolName kFlashTools[] = {
    {"VCLI", "Orbiview CLI"},
    {"VGUI", "Orbiview GUI"},
    {"VMFG", "Manufacturing Tool"},
    {"VNFS", "DOS Flash Update Utility"},
    {"PLDM", "Platform Management Firmware"},
    {"BFUT", "UEFI Flash Tool"},
    {"UFMD", "UEFI Firmware Management Protocol Driver"},
    {"XPLG", "ESXi Plugin"},
    {"KXFL", "Flash Update Library"},
    {"VNFL", "Flash Update Tool"},
    {"XCMD", "ESX CLI"},
    {"FCTV", "FC Toolvane"},
    {"WBPR", "CIM Provider"},
    {"DXWD", "DXW AIX Driver"},
};

// Linear search, so rows need no order, but of two rows with the same code only the first would be
// seen. Codes in the gaps count as failures: 19, which lies between two listed codes, gives
// "Operation failed", while 201 has a row of its own and reads as a success.
const char* StatusTextOf(uint32_t status) {
    for (const auto& row : kStatusTexts)
        if (row.code == status) return row.text;
    return "Operation failed";
}

}  // namespace

// Looks the status up and writes its text into the caller's buffer. A null text or a length above
// 128 leaves the buffer untouched, so a caller that passes either must not read the buffer as a
// result.
void TSLY_FC_PRVDR_GetErrorString(uint32_t status, char* text, uint16_t length) {
    if (text == nullptr || length > 128) return;
    // Lengths 0 and 1 are handled here because the subtraction below would leave no usable size:
    // for 0, length - 1u wraps to 0xFFFFFFFF.
    if (length < 2) {  // no room for any character; keep the buffer a valid text
        if (length == 1) text[0] = '\0';
        return;
    }
    // The formatter is offered one byte less than the buffer holds: 128 gives 127, ample for the
    // longest table text, the 92 characters of code 500. The text is an argument of "%s", so a
    // percent sign in a new row would print as it stands.
    TSLY_FC_PRVDR_FormatString(text, length - 1u, length - 1u, "%s", StatusTextOf(status));
}

void TSLY_FC_PRVDR_Mapp_FlashToolId(const char* toolId, const void* /*unused*/, char name[64]) {
    // Clears the full 64 bytes first. The compiler does not enforce the bound in the parameter, so
    // name must be non-null and point at 64 writable bytes.
    std::memset(name, 0, 64);
    const char* found = "Unknown";
    if (toolId != nullptr) {
        for (const auto& tool : kFlashTools)
            if (std::strcmp(tool.id, toolId) == 0) {
                found = tool.name;
                break;
            }
    }
    TSLY_FC_PRVDR_FormatString(name, 63, 63, "%s", found);
    // Logs the resulting name, not the ID, so an unlisted ID shows up only as "Unknown".
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: Flash tool \"%s\"", __func__, __LINE__, name);
}
