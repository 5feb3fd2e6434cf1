// A port's operating parameters from its OEM's NVRAM template file: only the parameters of the
// tables below are taken from the template into the port's NVRAM, every other setting stays.
//
// The walk edits a copy of DeviceCurrentNVRAM, which updateNVRam writes and the record takes only
// once the adapter accepted it: a bad template or a failed write leaves the record as it was.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "Preferences.h"
#include "config/ConfigServices.h"
#include "config/MpiConfig.h"
#include "config/NvramAccess.h"
#include "config/NvramFiles.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/AdapterList.h"
#include "core/CoreChip.h"
#include "diag/PortMessage.h"

namespace {

// Loads an OEM's template into one port: the chip type and OEM type are checked first, then the
// template file is found and walked over a copy of the current image, and updateNVRam writes the
// result. The image size decides between two parameter tables, and for the 256-byte image the chip
// type also switches single parameters on or off. Each step hands back a status number, which
// ShowResult turns into the user's message at the end. DeviceCurrentNVRAM must have been read
// beforehand, since everything the template does not supply comes from it.
constexpr uint32_t kNoDevice = 8;
constexpr uint32_t kInboxDriver = 120;
constexpr uint32_t kUnsupportedAdapter = 7;
constexpr uint32_t kFeatureUnsupported = 61;
constexpr uint32_t kWrongOem = 86;
constexpr uint32_t kNoTemplate = 84;
constexpr uint32_t kImageCapacity = 512;
constexpr const char* kOemPreference = "node.config.oem69.template.enable";

// --- the parameters taken from a template --------------------------------------------------------

enum class Take : uint8_t { Copy, Bit };
// A row is matched by the byte at which a template field starts, never by name. Copy takes the
// whole bytes the field completes, so the length comes from the template; Bit changes one bit and
// leaves the other seven.
struct TemplateParameter {
    uint32_t Position;  // the image byte at which the template's field starts
    Take Action;
    uint8_t Bit;
    const char* Name;   // the log's name of a copy, the bit's name for a bit
};

constexpr TemplateParameter kParameters512[] = {
    {14, Take::Copy, 0, "Execution throttle"},
    {45, Take::Bit, 2, "descendingLoopIDSearchOffset"},
    {336, Take::Copy, 0, "Max LUNs per target"},
    {340, Take::Copy, 0, "Port down retry count"},
    {342, Take::Copy, 0, "Link down timeout"},
};

// Positions 39 and 43 appear twice, once per bit, so a search must not stop at the first match.
// The row order is tied to the columns of RawNvramParamEnableTable: a row inserted here needs a
// column at the same place there.
constexpr TemplateParameter kParameters256[] = {
    {8, Take::Bit, 0, "enableHardLoopIDOffset"},
    {9, Take::Bit, 2, "descendingLoopIDSearchOffset"},
    {14, Take::Copy, 0, "Execution throttle"},
    {16, Take::Copy, 0, "Retry count"},
    {26, Take::Copy, 0, "Adapter hard loop ID"},
    {39, Take::Bit, 4, "enableFCTapeOffset"},
    {39, Take::Bit, 5, "enableFCConfirmOffset"},
    {43, Take::Bit, 6, "enable50OhmTerminationOffset"},
    {43, Take::Bit, 5, "ledModeOffset"},
    {71, Take::Copy, 0, "Enable target reset"},
    {82, Take::Copy, 0, "Port down retry count"},
    {84, Take::Copy, 0, "Max LUNs per target"},
    {111, Take::Copy, 0, "Link down timeout"},
};
// Sizes the Enabled arrays. A new parameter without a value in those rows is zero-filled by the
// compiler and so stays off.
constexpr size_t kParameterCount256 = std::size(kParameters256);

// Which of the 256-byte image's parameters each adapter group takes, in the table's order.
struct ParamEnableRow {
    uint32_t FirstChip, LastChip;
    uint8_t Enabled[kParameterCount256];
};
// Chip type 5, for example, has zeros in columns 5 to 9 and so skips both bits of byte 39, both
// bits of byte 43 and byte 71. Types 2 and 3 skip just bit 6 of byte 43, type 4 just bit 5 of it.
constexpr ParamEnableRow RawNvramParamEnableTable[] = {
    {2, 3, {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1}},
    {4, 4, {1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
    {5, 5, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1}},
};

// Chip types outside the table use the row of chip type 4.
const ParamEnableRow& ParamEnableRowOf(uint32_t chip)
{
    for (const ParamEnableRow& r : RawNvramParamEnableTable)
        if (chip >= r.FirstChip && chip <= r.LastChip)
            return r;
    // Chosen by index, so the row of chip type 4 has to stay second.
    return RawNvramParamEnableTable[1];
}

// --- which OEM types an adapter generation takes -------------------------------------------------

enum class Accept : uint8_t { No, Yes, WithPreference };
constexpr uint32_t kOemColumns = 7;  // OEM types 0 to 6; any above 6 is refused
// One row per chip range, both ends included. A chip type without a row has no template support at
// all, which is reported differently from a refused OEM type.
struct OemAcceptRow {
    uint32_t FirstChip, LastChip;
    Accept Oem[kOemColumns];
    bool ChecksInboxDriver;
};
constexpr Accept N = Accept::No, Y = Accept::Yes, P = Accept::WithPreference;
// Chip type 5 accepts OEM type 3 outright and type 0 when the preference is set; its other types
// are refused.
constexpr OemAcceptRow kOemAcceptance[] = {
    {2, 3, {P, N, Y, Y, Y, N, N}, false},    {4, 4, {P, Y, Y, Y, Y, Y, N}, false},
    {5, 5, {P, N, N, Y, N, N, N}, false},    {10, 11, {P, Y, Y, Y, Y, N, N}, false},
    {12, 12, {P, Y, Y, Y, Y, N, Y}, true},   {15, 15, {P, Y, Y, Y, Y, N, N}, true},
};

const OemAcceptRow* OemAcceptRowOf(uint32_t chip)
{
    for (const OemAcceptRow& r : kOemAcceptance)
        if (chip >= r.FirstChip && chip <= r.LastChip)
            return &r;
    // Unlike ParamEnableRowOf there is no fallback row, so callers must test for null.
    return nullptr;
}

// Needs a valid device, as it reads the device number and driver version before looking at the
// status.
void ShowResult(const HXLDevice* device, uint32_t status, const char* path, const char* model)
{
    const unsigned long instance = device->DeviceNumber;
    // One byte longer than the driver's version field, leaving room for the terminator.
    char driver[sizeof device->DeviceDriverProperty.DriverVersion + 1] = {};
    StripNonPrintable(device->DeviceDriverProperty.DriverVersion, driver, sizeof driver);
    switch (status) {
    case 0:
        // The flag comes from the reload inside updateNVRam. It is 0 when the settings were stored
        // without a reset, and the message then asks for a reboot.
        if (GetNVRAMActivatedFlag() != 0)
            PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu.", instance);
        else
            PrintMessageF("HBA Parameters update complete. Changes have been saved to HBA %lu and a reboot is "
                          "required.",
                          instance);
        break;
    case 1: PrintMessageF("Unable to open NVRAM file (%s)!", path); break;
    case 2: PrintMessageF("Unable to open file '%s' for reading!", path); break;
    case 5:
        PrintMessageF("Update aborted (Invalid file). Please select a different file for HBA %lu (%s)!", instance,
                      model);
        break;
    case kUnsupportedAdapter: PrintMessageF("Unsupported HBA %lu (%s)!", instance, model); break;
    case kNoDevice: PrintMessageF("No compatible HBA(s) found in current system !"); break;
    case 13: PrintMessageF("Selected file (%s) appears to be corrupted!", path); break;
    case kFeatureUnsupported: PrintMessageF("This feature is not supported with HBA %lu (%s)!", instance, model); break;
    case 81:
        PrintMessageF("Unable to retrieve HBA parameters of HBA %lu (%s)!", instance, PortModelText(device).Text);
        break;
    case 82: PrintMessageF("Failed to update HBA parameters of HBA %lu!", instance); break;
    case kNoTemplate: PrintMessageF("Unable to open NVRAM template file (%s)!", path); break;
    case kWrongOem:
        PrintMessageF("Incorrect OEM type. Option is unsupported with HBA %lu (%s)!", instance, model);
        break;
    case 115: PrintMessageF("Unable to allocate memory!"); break;
    case kInboxDriver:
        PrintMessageF("Command aborted! Please update existing driver (%s) and try again.", driver);
        break;
    // Takes in the statuses without a text of their own, among them API statuses that updateNVRam
    // passes on.
    default: PrintMessageF("Failed to program HBA parameters of HBA %lu!", instance); break;
    }
}

// The template's walk over a copy of the image, with the 256-byte table and the chip type's
// switches (small) or the 512-byte table.
uint32_t WalkTemplate(const char* routine, bool small, HXLDevice* device, const char* path, uint8_t* image,
                      uint32_t size)
{
    if (device == nullptr)
        return kNoDevice;
    // The bound of 512 protects the local copy below.
    if (image == nullptr || path == nullptr || size == 0 || size > kImageCapacity)
        return 1;
    // Looked up for both sizes but used only with the 256-byte table; all rows of the 512-byte
    // table apply.
    const ParamEnableRow& enabled = ParamEnableRowOf(CoreGetRNXType(device));
    if (small)
        for (size_t i = 0; i < kParameterCount256; ++i)
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Enabled NVRAM Param=%d", routine, enabled.Enabled[i]);
    const uint16_t ssdid = AdapterSubsystemDevice(device), ssvid = AdapterSubsystemVendor(device);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: SSDID=0x%04X, SSVID=0x%04X", routine, ssdid, ssvid);

    uint8_t edited[kImageCapacity];
    // Edits go to this copy, so a template that fails halfway leaves the caller's image untouched.
    std::memcpy(edited, image, size);
    NvramTemplateWalk walk;
    const uint32_t status = WalkNvramTemplate(routine, path, size, &walk, [&](const tmpl::Field& f) -> uint32_t {
        // The bytes this field completes; a part byte is carried into the next field.
        const uint32_t k = (f.BitOffset + f.WidthBits) / 8;
        const uint32_t at = f.ByteOffset;
        // Example: a 3-bit field at bit offset 0 gives k = 0 and waits, while a 4-bit field at bit
        // offset 4 gives (4 + 4) / 8 = 1 and is handled now.
        if (k == 0)
            return 0;
        // Subsystem ID fields are logged beside the port's own IDs and never copied, so the port
        // keeps its identity.
        if ((f.Flags & kNvramSubsystemIdFlags) != 0) {
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: template ID 0x%04X, port 0x%04X/0x%04X", routine,
                            static_cast<unsigned>(f.Value & 0xFFFF), ssvid, ssdid);
            return 0;
        }
        // Taken from the walk's packed bytes and not from f.Value, so bits of earlier fields in
        // the same byte are included.
        const uint8_t* value = walk.Packed.data() + at;
        const auto apply = [&](const TemplateParameter& p) {
            if (p.Action == Take::Copy) {
                // Cuts the copy at the end of the image: two bytes starting at 511 of 512 would
                // copy one.
                const uint32_t n = std::min(k, size - at);
                std::memcpy(edited + at, value, n);
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: (%s)Idx=%d/%d *pNVRAMBuffer[0x%x]=%x (%d)", routine, p.Name,
                                static_cast<int>(at), static_cast<int>(size), at, value[0], value[0]);
                return;
            }
            // The first value byte decides the bit.
            const uint8_t mask = static_cast<uint8_t>(1u << p.Bit);
            // For bit 4 the mask is 0x10. A template byte of 0x30 sets that bit in the port's
            // byte, and 0x20 clears it.
            if ((value[0] & mask) != 0) {
                edited[at] = static_cast<uint8_t>(edited[at] | mask);
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Set %s bit ", routine, p.Name);
            } else {
                edited[at] = static_cast<uint8_t>(edited[at] & ~mask);
                DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Clear %s bit", routine, p.Name);
            }
        };
        bool taken = false;
        if (small) {
            // Goes through the whole table, because one template byte can feed two bit rows, each
            // with its own switch.
            for (size_t i = 0; i < kParameterCount256; ++i)
                if (kParameters256[i].Position == at && enabled.Enabled[i] != 0) {
                    apply(kParameters256[i]);
                    taken = true;
                }
        } else {
            for (const TemplateParameter& p : kParameters512)
                if (p.Position == at) {
                    apply(p);
                    taken = true;
                }
        }
        if (!taken && small)
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: *** bufsize=%d", routine, static_cast<int>(at));
        return 0;
    });
    if (status != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: returned %u", routine, status);
        return status;
    }
    // Finishing comes after the walk, on the edited copy, and its failure also leaves the caller's
    // image alone.
    if (const uint32_t finished = FinishNvramImage(routine, walk, edited, size, NvramFileKind::OemTemplate); finished != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: returned %u", routine, finished);
        return finished;
    }
    // The only place where the caller's image changes, reached once the walk and the finish have
    // both returned 0.
    std::memcpy(image, edited, size);
    return 0;
}

}  // namespace

// The walk with the 512-byte table. The unnamed arguments have no effect.
uint32_t updateRawNvramTemplateBufferFor4GbHBA(HXLDevice* device, const char* path, const char*, uint8_t* image,
                                               uint32_t size, int32_t, int32_t)
{
    return WalkTemplate("updateRawNvramTemplateBufferFor4GbHBA", false, device, path, image, size);
}

// The walk with the 256-byte table and the chip type's switches. The unnamed arguments have no
// effect here either.
uint32_t updateRawNvramTemplateBufferFor2GbHBA(HXLDevice* device, const char* path, const char*, uint8_t* image,
                                               uint32_t size, int32_t, int32_t)
{
    return WalkTemplate("updateRawNvramTemplateBufferFor2GbHBA", true, device, path, image, size);
}

// path is filled in here: the caller passes a buffer, receives the template's path in it and can
// name the file in its message. Nothing is written to the adapter until the template has been
// walked without an error.
uint32_t UpdateHBAParametersFromTemplateFile(HXLDevice* device, char* path, uint32_t oemType)
{
    constexpr const char* kName = "UpdateHBAParametersFromTemplateFile";
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: OEM=%d", kName, static_cast<int>(oemType));
    if (device == nullptr || path == nullptr) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: returned %d", kName, static_cast<int>(kNoDevice));
        return kNoDevice;
    }
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: SSDID=0x%04X, SSVID=0x%04X", kName, AdapterSubsystemDevice(device),
                    AdapterSubsystemVendor(device));
    // Required by the call; just the yes or no answer is used.
    uint16_t listedType = 0;
    if (isAdapterSupported(device, &listedType) == 0)
        return kUnsupportedAdapter;
    const uint32_t size = NvramImageSize(device);
    if (GetNVRamTemplatesDir(device, path, oemType) != 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Template file missing (%s)", kName, path);
        return kNoTemplate;
    }
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: NVRAM File=%s", kName, path);
    int64_t bytes = 0;
    // Separates a file that cannot be opened (1) from any other size problem (13), which
    // ShowResult reports with different texts.
    switch (getFileSize(path, &bytes)) {
    case 0: break;
    case 1: DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Cannot open template file!", kName); return 1;
    default: DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Template file %s is corrupted!", kName, path); return 13;
    }
    PrintMessageF("Updating HBA Parameters on HBA %lu - %8s. Please wait...", static_cast<unsigned long>(device->DeviceNumber),
                  model);
    uint8_t image[kImageCapacity];
    // The template is laid over the port's current settings, so parameters outside the tables go
    // back unchanged.
    std::memcpy(image, device->DeviceCurrentNVRAM, sizeof image);
    uint32_t status = 0;
    // Follows from NvramImageSize: chip types up to 7 take this branch, newer ones the other.
    if (size == 256) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Calling updateRawNvramTemplateBufferFor2GbHBA() with OEM type=%d", kName,
                        static_cast<int>(oemType));
        status = updateRawNvramTemplateBufferFor2GbHBA(device, path, nullptr, image, size, 0, 1);
    } else {
        status = updateRawNvramTemplateBufferFor4GbHBA(device, path, nullptr, image, size, 0, 1);
    }
    if (status != 0)
        return status;
    // The first 1 is the option: it skips the carrying over of boot settings, which this image
    // already has from the current NVRAM. The second asks for a reload, which also sets the flag
    // that ShowResult reads.
    status = updateNVRam(device, image, size, 1, 1);
    DebugLogMessage(LOG_LEVEL_DEBUG, "%s: returned %d", kName, static_cast<int>(status));
    return status;
}

uint32_t LoadHBAParametersFromTemplateFile(HXLDevice* device, uint32_t oemType)
{
    if (device == nullptr) {
        // Printed here because ShowResult cannot be called without a device.
        PrintMessageF("No compatible HBA(s) found in current system !");
        return kNoDevice;
    }
    if (const uint32_t refused =
            RefuseMaintenanceOrVirtualPort(device, "Ignored virtual HBA (%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x)!");
        refused != 0)
        return refused;
    const uint32_t chip = CoreGetRNXType(device);
    // Chips of this group are checked before the OEM type is looked at; other chips are checked
    // below if their row asks for it.
    if (IsFirstFwAreaChip(chip) && RefuseInboxDriver(device, ""))
        return kInboxDriver;
    char model[32] = {};
    MpiModelName(device, model, sizeof model);
    // Defaults to 0, so OEM type 0 is refused unless the preference is set.
    const int32_t preference = PrefGetIntValue(kOemPreference, 0);

    // Starts empty, as ShowResult receives it even when no template was looked for.
    char path[kTemplatePathSize] = {};
    uint32_t status = 0;
    const OemAcceptRow* row = OemAcceptRowOf(chip);
    // The range test comes before the indexing: OEM type 7 or above counts as No and never reaches
    // the row's seven entries.
    const Accept accept = row == nullptr || oemType >= kOemColumns ? Accept::No : row->Oem[oemType];
    // The order decides the status. Chip type 20 has no row and gives 61. Chip type 12 with OEM
    // type 5 gives 86, as does OEM type 0 without the preference. Chip type 12 with OEM type 2
    // passes on to the driver check and then to the update. A refusal by the driver check returns
    // directly, without ShowResult.
    if (row == nullptr)
        status = kFeatureUnsupported;
    else if (accept == Accept::No || (accept == Accept::WithPreference && preference == 0))
        status = kWrongOem;
    else if (row->ChecksInboxDriver && RefuseInboxDriver(device, ""))
        return kInboxDriver;
    else
        status = UpdateHBAParametersFromTemplateFile(device, path, oemType);
    // Must follow the update, since the success text depends on the activated flag that the update
    // has just set.
    ShowResult(device, status, path, model);
    return status;
}
