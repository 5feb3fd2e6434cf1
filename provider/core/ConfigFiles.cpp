/*
 * Converts a port's settings record to three kinds of XML file and back, and turns its HBA
 * parameters into display texts. Saving chains elements into a TSLY_XmlDocumentWriter and hands it
 * to TSLY_XmlSaveDocument with the text table of that kind. Loading builds a list of rows with
 * RowsOf, each tying an element name to a field of a working copy; the file layer runs the rows,
 * and the copy replaces the caller's record only on status 0. Element names and accepted values
 * are stated on both sides, so a change to one has to be matched on the other.
 */
#include "core/ConfigFiles.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <new>
#include <vector>

#include "core/DebugLog.h"
#include "core/TextHelpers.h"

namespace {

using R = VNTR_ZELTA_PORT_HBA_PARAM;

// The first entry is the root element. The save functions write it through Start and
// TSLY_ReadConfigDocument passes it to the reader, so both directions must keep taking it from the
// same table.
constexpr TSLY_XmlFileTexts kBootTexts = {
    "FCPortBootConfiguration", "Failed to create the FC Port Boot configuration XML file.",
    "Failed to open Boot configuration XML file !!!", " Failed to read the Boot configuration XML File !!!",
    " Failed to read the Boot configuration XML File !!!"};
constexpr TSLY_XmlFileTexts kUefiTexts = {
    "FCPortUEFIConfiguration", "Failed to create the FC Port Boot configuration XML file.",
    "Failed to open Boot configuration XML file !!!", "Failed to read the UEFI Boot configuration XML File !!!",
    " Failed to read the UEFI Boot configuration XML File !!!"};
constexpr TSLY_XmlFileTexts kHbaTexts = {
    "FCPortHBAConfiguration", "Failed to create the FC Port HBA configuration XML file.",
    "Failed to open HBA configuration XML file !!!", " Failed to read the HBA configuration XML File !!!",
    " Failed to read the HBA configuration XML File !!!", nullptr};

// Anything that is neither Boot nor UEFIBoot gets the HBA table, and RowsOf falls through in the
// same way. A new kind needs a branch in both, or it will be read as an HBA file.
const TSLY_XmlFileTexts& TextsOf(TSLY_ConfigKind kind) {
    return kind == TSLY_ConfigKind::Boot ? kBootTexts : kind == TSLY_ConfigKind::UEFIBoot ? kUefiTexts : kHbaTexts;
}

// --- writing -------------------------------------------------------------------------------------

std::string Unsigned(int32_t value) { return std::to_string(static_cast<uint32_t>(value)); }
// Used for fields that may hold the not-applicable mark. Passed straight to Unsigned, a -1 would
// come out as 4294967295, which the rows of the reader refuse; "0" can be read back.
std::string ZeroIfNA(int32_t value) { return value == kParamNotApplicable ? "0" : Unsigned(value); }
// The record holds the off sense and the file the on sense, so 0 becomes "1". Any other value, the
// not-applicable mark included, is written as "0". Inverted undoes this on reading.
std::string BiosEnabled(int32_t disableBios) { return disableBios == 0 ? "1" : "0"; }
// Congestion management in the support sense: 1 = on (the library's 0).
std::string SupportSense(int32_t disableScm) {
    // The sense is flipped for the two known values only: 0 gives "1", while 1 and not applicable
    // give "0". Anything else is written as the number it is, so an unexpected value stays visible
    // in the file.
    if (disableScm == 0) return "1";
    if (disableScm == 1 || disableScm == kParamNotApplicable) return "0";
    return Unsigned(disableScm);
}
// The handle is printed as a signed number, so one with its top bit set appears negative:
// 0xFFFFFFFFFFFFFFFF is written as -1.
std::string Handle(uint64_t handle) { return std::to_string(static_cast<int64_t>(handle)); }
std::string Wwpn(const uint8_t* name) {
    // Eight bytes make 16 hex digits, with 7 colons between them and one terminator: exactly 24
    // characters. TSLY_WwpnText demands a buffer of this size.
    char text[24];
    TSLY_WwpnText(name, text);
    return text;
}

// Indexed by drive number and shared by WriteDrives and AddDrives, so a name changed here changes
// for saving and loading together. The same holds for kDriveLun.
constexpr const char* kDriveWwpn[kBootDrives] = {"Drive0WWPN", "Drive1WWPN", "Drive2WWPN", "Drive3WWPN",
                                                 "Drive4WWPN", "Drive5WWPN", "Drive6WWPN", "Drive7WWPN"};
constexpr const char* kDriveLun[kBootDrives] = {"Drive0LUN", "Drive1LUN", "Drive2LUN", "Drive3LUN",
                                                "Drive4LUN", "Drive5LUN", "Drive6LUN", "Drive7LUN"};

void WriteDrives(TSLY_XmlDocumentWriter& w, const R* r, int drives) {
    // All the names come first and then all the LUNs. With 4 drives the order is Drive0WWPN to
    // Drive3WWPN, then Drive0LUN to Drive3LUN. The count must not exceed kBootDrives, the length
    // of both name tables.
    for (int drive = 0; drive < drives; ++drive) w.Element(kDriveWwpn[drive], Wwpn(TSLY_BootDriveName(r, drive)));
    for (int drive = 0; drive < drives; ++drive)
        w.Element(kDriveLun[drive], std::to_string(TSLY_BootDriveLun(r, drive)));
}

// --- reading -------------------------------------------------------------------------------------


TSLY_XmlSetting Number(const char* element, std::function<bool(int64_t)> accepts, std::function<void(int64_t)> store,
                       std::string refusal) {
    return TSLY_XmlNumber(element, std::move(accepts), std::move(store), std::move(refusal));
}

TSLY_XmlSetting Values(const char* element, int32_t* field, std::initializer_list<int64_t> accepted, std::string refusal) {
    // The accepted values are copied into a vector that the check then owns. The array behind an
    // initializer_list lives only as long as the caller's expression, while the check runs later,
    // when the file is read.
    std::vector<int64_t> values(accepted);
    return Number(
        element, [values](int64_t v) { return std::find(values.begin(), values.end(), v) != values.end(); },
        [field](int64_t v) { *field = static_cast<int32_t>(v); }, std::move(refusal));
}
// For fields that have the same sense in the file and in the record; a switch stored in the off
// sense needs Inverted instead.
TSLY_XmlSetting OnOff(const char* element, int32_t* field, std::string refusal) {
    return Values(element, field, {0, 1}, std::move(refusal));
}
// Both ends are accepted. The check sees the full 64-bit number before it is narrowed to the
// field, so with a range of 0 to 65535 the value 65536 is refused and cannot wrap to 0. Limits
// passed here must fit int32_t.
TSLY_XmlSetting Span(const char* element, int32_t* field, int64_t low, int64_t high, std::string refusal) {
    return Number(
        element, [low, high](int64_t v) { return v >= low && v <= high; },
        [field](int64_t v) { *field = static_cast<int32_t>(v); }, std::move(refusal));
}
// A switch the file states as "on" whose field holds "off" (1 in the file is 0 in the field).
TSLY_XmlSetting Inverted(const char* element, int32_t* field, std::string refusal) {
    // Only 0 and 1 pass the check, so the store has just two cases: 0 in the file sets the field
    // to 1, and 1 sets it to 0.
    return Number(
        element, [](int64_t v) { return v == 0 || v == 1; }, [field](int64_t v) { *field = v == 0 ? 1 : 0; },
        std::move(refusal));
}

// Adds two rows for each drive, so 4 drives give 8 rows. The rows keep pointers into r, which must
// stay in place until they have been run.
void AddDrives(std::vector<TSLY_XmlSetting>& rows, R* r, int drives) {
    for (int drive = 0; drive < drives; ++drive) {
        rows.push_back(TSLY_XmlWwpn(kDriveWwpn[drive], TSLY_BootDriveName(r, drive)));
        // The address is taken once and captured by value. Capturing drive and looking it up later
        // by reference would go wrong, because the loop variable is gone by the time the row
        // stores its number.
        uint16_t* lun = TSLY_BootDriveLun(r, drive);
        // The upper limit is the largest uint16_t, so the cast in the store loses nothing.
        rows.push_back(Number(
            kDriveLun[drive], [](int64_t v) { return v >= 0 && v <= 0xFFFF; },
            [lun](int64_t v) { *lun = static_cast<uint16_t>(v); },
            std::string("Invalid Input! '") + kDriveLun[drive] + "' must be from 0 to 65535."));
    }
}

// Mirrors TSLY_FC_PRVDR_SaveFCPortBootParams, including its limit of 4 drives. PhyPortHandle is
// written there but has no row here, so a file cannot change the handle held in the record.
std::vector<TSLY_XmlSetting> BootRows(R* r) {
    std::vector<TSLY_XmlSetting> rows;
    AddDrives(rows, r, 4);
    rows.push_back(OnOff("SelectableBoot", &r->EnableSelectableBoot,
                         "Invalid Input! SelectableBoot  must be 0(disabled) or 1(enabled)."));
    rows.push_back(Inverted("AdapterBIOS", &r->DisableBIOS,
                            "Invalid Input! 'AdapterBIOS'  must be 0(Disabled) or 1(Enabled)."));
    rows.push_back(OnOff("FabricAssignBootLun", &r->EnableFabricAssignBootLun,
                         "Invalid Input! FabricAssignBootLun  must be 0(disabled) or 1(enabled)."));
    return rows;
}

// Mirrors TSLY_FC_PRVDR_SaveFCPortUEFIBootParams and covers all kBootDrives drives, where the Boot
// file covers 4. As there, PhyPortHandle has no row.
std::vector<TSLY_XmlSetting> UefiRows(R* r) {
    std::vector<TSLY_XmlSetting> rows;
    AddDrives(rows, r, kBootDrives);
    rows.push_back(OnOff("SelectiveLogin", &r->EnableSelectiveLogin,
                         "Invalid Input! 'SelectiveLogin'  must be 0(disabled) or 1(enabled)."));
    rows.push_back(OnOff("SelectiveLUNLogin", &r->EnableSelectiveLUN,
                         "Invalid Input! 'SelectiveLUNLogin'  must be 0(disabled) or 1(enabled)."));
    rows.push_back(OnOff("WorldLogin", &r->ForceWorldLogin,
                         "Invalid Input! 'WorldLogin'  must be 0(disabled) or 1(enabled)."));
    // AdapterDriver here, AdapterBIOS in the Boot file and HostAdapterBIOS in the HBA file all
    // land in DisableBIOS, so loading any of the three kinds can change what the other two will
    // save.
    rows.push_back(Inverted("AdapterDriver", &r->DisableBIOS,
                            "Invalid Input! 'AdapterDriver'  must be 0(Disabled) or 1(Enabled)."));
    rows.push_back(OnOff("FabricAssignBootLun", &r->EnableFabricAssignBootLun,
                         "Invalid Input! EnableFabricAssignBootLun  must be 0(disabled) or 1(enabled)."));
    return rows;
}

// Each range or value list must agree with the one TSLY_FC_PRVDR_SaveFCPortHBAParams writes next
// to the same element, and with the text of its own refusal. Widening LinkDownTimeout beyond 240,
// for instance, means editing the limit, the message and the Range of the writer.
std::vector<TSLY_XmlSetting> HbaRows(R* r) {
    return {
        Span("DataRate", &r->DataRate, 0, 7, "Invalid Input! Data Rate must be 0, 1, 2, 3, 4, 5, 6 or 7."),
        Span("ConnectionOptions", &r->ConnectionOptions, 0, 2, "Invalid Input! Connection option must be 0, 1 or 2 !!!"),
        OnOff("EnableFibreChannelTapeSupport", &r->EnableFibreChannelTapeSupport,
              "Invalid Input! EnableFibreChannelTapeSupport  must be 0(disabled) or 1(enabled)."),
        Values("MaxLunsPerTarget", &r->MaxLunsPerTarget, {0, 8, 16, 32, 64, 128, 256},
               "Invalid Input! Maximum LUNs Per Target must be 0, 8, 16, 32, 64, 128 or 256."),
        OnOff("EnableHardLoopId", &r->EnableHardLoopId,
              "Invalid Input! EnableHardLoopId  must be 0(disabled) or 1(enabled)."),
        Span("HardLoopId", &r->HardLoopId, 0, 125, "Invalid Input! HardLoop ID must be from 0 to 125."),
        Span("LoopResetDelay", &r->LoopResetDelay, 0, 255, "Invalid Input! 'LoopResetDelay' must be from 0 to 255."),
        Values("FrameSize", &r->FrameSize, {512, 1024, 2048, 2112},
               "Invalid Input! 'FrameSize' must be 512, 1024, 2048 or 2112."),
        OnOff("LIPFullLogin", &r->EnableLipFullLogin,
              "Invalid Input! 'LIPFullLogin'  must be 0(disabled) or 1(enabled)."),
        OnOff("TargetReset", &r->EnableTargetReset, "Invalid Input! 'TargetReset'  must be 0(disabled) or 1(enabled)."),
        Span("LoginRetryCount", &r->LoginRetryCount, 0, 255, "Invalid Input! 'LoginRetryCount' must be from 0 to 255."),
        Span("PortDownRetryCount", &r->PortDownRetryCount, 0, 255,
             "Invalid Input! 'PortDownRetryCount' must be from 0 to 255."),
        Span("ExecutionThrottle", &r->ExecutionThrottle, 0, 65535,
             "Invalid Input! 'ExecutionThrottle' must be from 0 to 65535."),
        Values("OperationMode", &r->OperationMode, {0, 5, 6}, "Invalid Input! 'OperationMode' must be 0, 5 or 6."),
        Span("InterruptDelayTimer", &r->InterruptDelayTimer, 0, 255,
             "Invalid Input! InterruptDelayTimer must be from 0 to 255."),
        Span("LinkDownTimeout", &r->LinkDownTimeout, 0, 240, "LinkDownTimeout must be from 0 to 240."),
        Inverted("HostAdapterBIOS", &r->DisableBIOS,
                 "Invalid Input! 'HostAdapterBIOS'  must be 0 (Disabled) or 1(Enabled)."),
        OnOff("LRExtendedCredits", &r->EnableLRBit, "Invalid Input! EnableLRBit  must be 0(disabled) or 1(enabled)."),
        OnOff("FabricAssignWWN", &r->EnableFabricAssignWWN,
              "Invalid Input! 'FabricAssignWWN'  must be 0(disabled) or 1(enabled)."),
        OnOff("VirtualLane", &r->EnableVirtualLane, "Invalid Input! 'VirtualLane'  must be 0(disabled) or 1(enabled)."),
        OnOff("PreferFCPSupport", &r->PreferFCP, "Invalid Input! 'PreferFCPSupport'  must be 0 or 1."),
        // The file speaks of support (1 = on); the record holds the library's sense (1 = off).
        Inverted("USCMSupport", &r->DisableSCM, "Invalid Input! 'USCMSupport'  must be 0(disabled) or 1(enabled)."),
    };
}

// The rows hold addresses of fields in r, so r must outlive them and must not move. Both callers
// pass a local working copy declared before the rows.
std::vector<TSLY_XmlSetting> RowsOf(TSLY_ConfigKind kind, R* r) {
    return kind == TSLY_ConfigKind::Boot ? BootRows(r) : kind == TSLY_ConfigKind::UEFIBoot ? UefiRows(r) : HbaRows(r);
}

// A reader's result never reaches the record unless the whole file was taken.
uint32_t ReadFile(TSLY_ConfigKind kind, const char* path, R* record, char* message, std::size_t size) {
    // A null pointer or an empty message buffer is refused with no text written. Ruling out size 0
    // also keeps size - 1 below from wrapping round.
    if (path == nullptr || record == nullptr || message == nullptr || size == 0) return kXmlContentRefused;
    // Rows store their values one at a time, so a file refused halfway has already altered some
    // fields. Those changes stay in this copy and are dropped with it. Starting from the record's
    // values is also what preserves settings the file leaves out.
    R working = *record;
    // Set in advance because an allocation failure, in building the rows or in the load, jumps
    // past the assignment below and this value is then what gets returned.
    uint32_t status = kXmlNoMemory;
    try {
        const std::vector<TSLY_XmlSetting> rows = RowsOf(kind, &working);
        status = TSLY_XmlLoadSettings(path, TextsOf(kind), rows.data(), rows.size(), message, size);
    } catch (const std::bad_alloc&) {
        // A kind may have no text for this case; the status alone then tells the caller that
        // memory ran out.
        if (TextsOf(kind).allocFailed != nullptr)
            TSLY_FC_PRVDR_FormatString(message, size, size - 1, "%s", TextsOf(kind).allocFailed);
    }
    if (status == 0) *record = working;
    return status;
}

// --- display ---------------------------------------------------------------------------------------

template <std::size_t N>
void Put(char (&slot)[N], const char* text) {
    // The text goes through "%s" so that a percent sign in it is printed as it stands. N is
    // deduced from the slot, which ties the limit to the real size of the field.
    TSLY_FC_PRVDR_FormatString(slot, N, N - 1, "%s", text);
}
template <std::size_t N>
void PutNumber(char (&slot)[N], int32_t value, const char* unit = "") {
    // "%ld" needs a long argument, hence the cast. The not-applicable mark is not translated here
    // and shows as -1, followed by the unit if there is one.
    TSLY_FC_PRVDR_FormatString(slot, N, N - 1, "%ld%s", static_cast<long>(value), unit);
}
// 1 "Enabled", -1 "N/A", anything else "Disabled".
const char* EnabledOrNA(int32_t value) {
    // Differs from TSLY_SwitchText for values outside the known set: 2 gives "Disabled" here and
    // "N/A" there. Swapping one for the other changes the output for such values.
    return value == 1 ? "Enabled" : value == kParamNotApplicable ? "N/A" : "Disabled";
}

}  // namespace

void TSLY_WwpnText(const uint8_t name[8], char text[24]) { TSLY_HexPairs(name, 8, ':', text); }

const char* TSLY_SwitchText(int32_t value) { return value == 1 ? "Enabled" : value == 0 ? "Disabled" : "N/A"; }
// For fields that store the off sense, such as DisableBIOS and DisableSCM: 0 reads "Enabled" and 1
// reads "Disabled".
const char* TSLY_DisableSwitchText(int32_t value) { return value == 0 ? "Enabled" : value == 1 ? "Disabled" : "N/A"; }

// The record is read without a null check, so r must be valid. DisableBIOS is turned round for
// AdapterBIOS, and only the first 4 boot drives are written, the same number that BootRows reads
// back.
uint32_t TSLY_FC_PRVDR_SaveFCPortBootParams(const char* path, const R* r, void*, char* message, std::size_t size) {
    TSLY_XmlDocumentWriter w;
    w.Start(kBootTexts.root)
        .Element("PhyPortHandle", Handle(r->PhyPortHandle))
        .Element("SelectableBoot", Unsigned(r->EnableSelectableBoot))
        .OnOffValues()
        .Element("AdapterBIOS", BiosEnabled(r->DisableBIOS))
        .OnOffValues()
        .Element("FabricAssignBootLun", ZeroIfNA(r->EnableFabricAssignBootLun))
        .OnOffValues();
    WriteDrives(w, r, 4);
    w.End();
    return TSLY_XmlSaveDocument(w, path, kBootTexts, message, size);
}

uint32_t TSLY_FC_PRVDR_SaveFCPortUEFIBootParams(const char* path, const R* r, void*, char* message, std::size_t size) {
    TSLY_XmlDocumentWriter w;
    w.Start(kUefiTexts.root)
        .Element("PhyPortHandle", Handle(r->PhyPortHandle))
        .Element("AdapterDriver", BiosEnabled(r->DisableBIOS))
        .OnOffValues()
        .Element("SelectiveLogin", Unsigned(r->EnableSelectiveLogin))
        .OnOffValues()
        .Element("SelectiveLUNLogin", Unsigned(r->EnableSelectiveLUN))
        .OnOffValues()
        .Element("WorldLogin", Unsigned(r->ForceWorldLogin))
        .OnOffValues()
        .Element("FabricAssignBootLun", ZeroIfNA(r->EnableFabricAssignBootLun))
        .OnOffValues();
    // Every drive slot is written here, matching the count UefiRows gives to AddDrives.
    WriteDrives(w, r, kBootDrives);
    w.End();
    return TSLY_XmlSaveDocument(w, path, kUefiTexts, message, size);
}

uint32_t TSLY_FC_PRVDR_SaveFCPortHBAParams(const char* path, const R* r, void*, char* message, std::size_t size) {
    TSLY_LOG_ENTER();
    TSLY_XmlDocumentWriter w;
    // The elements using ZeroIfNA are those where a not-applicable field is saved as "0". The
    // value sets, bare values and ranges describe to the reader of the file what HbaRows will
    // accept for that element.
    w.Start(kHbaTexts.root)
        .Element("DataRate", ZeroIfNA(r->DataRate))
        .ValueSet({{"0", "1 Gbps"}, {"1", "2 Gbps"}, {"2", "Auto"}, {"3", "4 Gbps"}, {"4", "8 Gbps"},
                   {"5", "16 Gbps"}, {"6", "32 Gbps"}, {"7", "64 Gbps"}})
        .Element("ConnectionOptions", Unsigned(r->ConnectionOptions))
        .ValueSet({{"0", "Loop Only"}, {"1", "Point-to-Point Only"}, {"2", "Loop Preferred, Otherwise Point-to-Point"}})
        .Element("EnableFibreChannelTapeSupport", Unsigned(r->EnableFibreChannelTapeSupport))
        .OnOffValues()
        .Element("MaxLunsPerTarget", Unsigned(r->MaxLunsPerTarget))
        .BareValues({"0", "8", "16", "32", "64", "128", "256"})
        .Element("EnableHardLoopId", ZeroIfNA(r->EnableHardLoopId))
        .OnOffValues()
        .Element("HardLoopId", ZeroIfNA(r->HardLoopId))
        .Range("0-125")
        .Element("FrameSize", Unsigned(r->FrameSize))
        .BareValues({"512", "1024", "2048", "2112"})
        .Element("LIPFullLogin", ZeroIfNA(r->EnableLipFullLogin))
        .OnOffValues()
        .Element("TargetReset", Unsigned(r->EnableTargetReset))
        .OnOffValues()
        .Element("LoopResetDelay", Unsigned(r->LoopResetDelay))
        .Range("0-255")
        .Element("LoginRetryCount", Unsigned(r->LoginRetryCount))
        .Range("0-255")
        .Element("PortDownRetryCount", Unsigned(r->PortDownRetryCount))
        .Range("0-255")
        .Element("ExecutionThrottle", ZeroIfNA(r->ExecutionThrottle))
        .Range("0-65535")
        .Element("OperationMode", ZeroIfNA(r->OperationMode))
        .ValueSet({{"0", "Interrupt for every I/O completion"},
                   {"5", "Interrupt when Interrupt Delay Timer expires"},
                   {"6", "Interrupt when Interrupt Delay Timer expires or no active I/O"}})
        .Element("InterruptDelayTimer", ZeroIfNA(r->InterruptDelayTimer))
        .Range("0-255")
        .Element("LinkDownTimeout", Unsigned(r->LinkDownTimeout))
        .Range("0-240")
        .Element("HostAdapterBIOS", BiosEnabled(r->DisableBIOS))
        .OnOffValues()
        .Element("LRExtendedCredits", ZeroIfNA(r->EnableLRBit))
        .OnOffValues()
        .Element("FabricAssignWWN", ZeroIfNA(r->EnableFabricAssignWWN))
        .OnOffValues()
        .Element("PreferFCPSupport", ZeroIfNA(r->PreferFCP))
        .ValueSet({{"0", "Login to NVMe LUNs,ignore FCP LUNs behind the same storage"},
                   {"1", "Login to FCP LUNs,ignore NVMe LUNs behind the same storage"}})
        .Element("USCMSupport", SupportSense(r->DisableSCM))
        .OnOffValues()
        .Element("VirtualLane", ZeroIfNA(r->EnableVirtualLane))
        .OnOffValues()
        .End();
    const uint32_t status = TSLY_XmlSaveDocument(w, path, kHbaTexts, message, size);
    TSLY_LOG_EXIT();
    return status;
}

uint32_t TSLY_FC_PRVDR_SetFCPortBootParams(const char* path, R* record, void*, char* message, std::size_t size) {
    return ReadFile(TSLY_ConfigKind::Boot, path, record, message, size);
}
uint32_t TSLY_FC_PRVDR_SetFCPortUEFIBootParams(const char* path, R* record, void*, char* message, std::size_t size) {
    return ReadFile(TSLY_ConfigKind::UEFIBoot, path, record, message, size);
}
uint32_t TSLY_FC_PRVDR_SetFCPortHBAParams(const char* path, R* record, void*, char* message, std::size_t size) {
    TSLY_LOG_ENTER();
    const uint32_t status = ReadFile(TSLY_ConfigKind::HBA, path, record, message, size);
    TSLY_LOG_EXIT();
    return status;
}

// Does the same copy and commit as ReadFile, but on an input that is already open. It makes no
// checks of its own: record must be valid because it is copied at once, and a failed allocation
// while building the rows leaves as an exception.
uint32_t TSLY_ReadConfigDocument(TSLY_ConfigKind kind, const TSLY_XmlInput& input, R* record, char* message,
                                 std::size_t size) {
    R working = *record;
    const std::vector<TSLY_XmlSetting> rows = RowsOf(kind, &working);
    const uint32_t status = TSLY_XmlReadSettings(input, TextsOf(kind).root, rows.data(), rows.size(), message, size);
    if (status == 0) *record = working;
    return status;
}

// With either pointer null nothing is done, and the caller gets no sign of it. Fields go through
// different helpers, which differ in how they show the not-applicable mark and unexpected values.
void TSLY_FC_PRVDR_TranslatePortParamsToStrings(const R* r, TSLY_PortParamTexts* t) {
    if (r == nullptr || t == nullptr) return;
    std::memset(t, 0, sizeof *t);
    static const char* const kRates[] = {"1 Gbps", "2 Gbps", "Auto", "4 Gbps", "8 Gbps", "16 Gbps", "32 Gbps", "64 Gbps"};
    // The range is tested before the value is used as an index. The rates are codes and not speeds
    // in order: 2 is "Auto" and 3 is "4 Gbps". A value of -1 gives "N/A" and 9 gives "UNKNOWN".
    Put(t->DataRate, r->DataRate >= 0 && r->DataRate <= 7 ? kRates[r->DataRate]
                     : r->DataRate == kParamNotApplicable ? "N/A"
                                                          : "UNKNOWN");
    static const char* const kConnections[] = {"0-Loop Only", "1-Point-to-Point Only",
                                               "2-Loop Preferred, Otherwise Point-to-Point"};
    // There is no not-applicable case here, so -1 shows as "UNKNOWN", unlike the data rate above.
    Put(t->ConnectionOptions,
        r->ConnectionOptions >= 0 && r->ConnectionOptions <= 2 ? kConnections[r->ConnectionOptions] : "UNKNOWN");
    Put(t->EnableFibreChannelTapeSupport, r->EnableFibreChannelTapeSupport == 1 ? "Enabled" : "Disabled");
    PutNumber(t->MaxLunsPerTarget, r->MaxLunsPerTarget);
    Put(t->EnableHardLoopId, EnabledOrNA(r->EnableHardLoopId));
    PutNumber(t->HardLoopId, r->HardLoopId);
    PutNumber(t->FrameSize, r->FrameSize);
    Put(t->LIPFullLogin, EnabledOrNA(r->EnableLipFullLogin));
    Put(t->TargetReset, r->EnableTargetReset == 1 ? "Enabled" : "Disabled");
    Put(t->EnableExtendedLogging, EnabledOrNA(r->EnableExtendedLogging));
    // The unit is joined to the number as given, so 5 becomes "5 seconds"; the interrupt delay
    // below turns 5 into "5 (100us)".
    PutNumber(t->LoopResetDelay, r->LoopResetDelay, " seconds");
    PutNumber(t->LoginRetryCount, r->LoginRetryCount);
    PutNumber(t->PortDownRetryCount, r->PortDownRetryCount);
    PutNumber(t->ExecutionThrottle, r->ExecutionThrottle);
    // Stays in place for codes other than 0, 5, 6 and the not-applicable mark, since the default
    // branch leaves it alone.
    const char* mode = "UNKNOWN";
    switch (r->OperationMode) {
    case kParamNotApplicable: mode = "N/A"; break;
    case 0: mode = "0 - Interrupt for every I / O completion"; break;
    case 5: mode = "5-Interrupt when Interrupt Delay Timer expires"; break;
    case 6: mode = "6-Interrupt when Interrupt Delay Timer expires or no active I/O"; break;
    default: break;
    }
    Put(t->OperationMode, mode);
    PutNumber(t->InterruptDelayTimer, r->InterruptDelayTimer, " (100us)");
    PutNumber(t->LinkDownTimeout, r->LinkDownTimeout, " seconds");
    Put(t->OutOfOrderFrameAssembly, EnabledOrNA(r->RecvOutOfOrderDataBit));
    Put(t->FabricAssignWWN, TSLY_SwitchText(r->EnableFabricAssignWWN));
    Put(t->LRExtendedCredits, TSLY_SwitchText(r->EnableLRBit));
    Put(t->PreferFCPSupport, r->PreferFCP == 0   ? "0-Login to NVMe LUNs,ignore FCP LUNs behind the same storage"
                             : r->PreferFCP == 1 ? "1-Login to FCP LUNs,ignore NVMe LUNs behind the same storage"
                                                 : "N/A");
    // Both this field and DisableBIOS hold the off sense, so they need the inverse helper;
    // TSLY_SwitchText would show them the wrong way round.
    Put(t->USCMSupport, TSLY_DisableSwitchText(r->DisableSCM));
    Put(t->HostAdapterBIOS, TSLY_DisableSwitchText(r->DisableBIOS));
    Put(t->VirtualLane, TSLY_SwitchText(r->EnableVirtualLane));
}
