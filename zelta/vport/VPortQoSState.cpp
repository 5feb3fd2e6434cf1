// The QoS enable and lock states of ports and vPorts in the alias files, and the adjustment that
// brings a port's bandwidth shares back within 100 percent at every device build.
#include <cstdio>
#include <cstring>

#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Preferences.h"
#include "core/AdapterIdentity.h"
#include "core/Alias.h"
#include "core/AliasFileMemo.h"
#include "core/CoreChip.h"
#include "vport/VPortQoSList.h"
#include "vport/VPortServices.h"

namespace {

constexpr uint32_t kEnableStatus = 370;
constexpr uint32_t kLockStatus = 371;
constexpr uint32_t kPhysicalStatusOffset = 2;
constexpr int32_t kReadWriteMode = 1;
constexpr size_t kKeySize = 256;
constexpr size_t kValueSize = 32;
constexpr int16_t kAdjustCeiling = 100;

bool QoSListUpkeep = true;

// One of the two states: its key suffixes, its log names and the entry field it defaults to.
struct QoSStateKind {
    const char* vportSuffix;   // after ".vp<id>"
    const char* physicalSuffix;
    const char* getter;
    const char* setter;
    const char* word;          // "enable" or "lock" in the writer's lines
    const char* openFailure;   // the reader's line when the file cannot be opened
    uint32_t baseStatus;
    uint16_t KCLIAdapterEntry::*field;
};

const QoSStateKind kEnable{".qos.enable",        ".vpp.qos.enable",   "GetQoSEnableState", "SetQoSEnableState",
                           "enable",             "Unable to open preference file (%s).\n", kEnableStatus,
                           &KCLIAdapterEntry::QoSSettingEnable};
const QoSStateKind kLock{".lock.enable",       ".vpp.qos.lock",   "GetQoSLockState", "SetQoSLockState",
                         "lock",               "Unable to open preference file (%s)!", kLockStatus,
                         &KCLIAdapterEntry::QoSSettingLock};

// The key of an entry's state; false when a vPort's physical port is not listed.
bool BuildKey(const QoSStateKind& kind, const KCLIAdapterEntry* entry, int32_t vport, char (&key)[kKeySize])
{
    const KCLIAdapterEntry* owner = entry;
    if (vport == 1) {
        owner = FindPhysicalPortAdapterEntry(entry);
        if (owner == nullptr)
            return false;
    }
    const uint8_t* n = owner->WWNN;
    const uint8_t* p = owner->WWPN;
    char suffix[48];
    if (vport == 1)
        std::snprintf(suffix, sizeof suffix, ".vp%d%s", static_cast<int>(entry->vPortId), kind.vportSuffix);
    else
        std::snprintf(suffix, sizeof suffix, "%s", kind.physicalSuffix);
    std::snprintf(key, sizeof key,
                  "adapter.wwnn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X.wwpn.%02X-%02X-%02X-%02X-%02X-%02X-%02X-%02X%s",
                  n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], suffix);
    return true;
}

void EnsureAliasPaths()
{
    if (GetLocalAliasFile()[0] == '\0')
        KCLISetAliasFilePaths();
}

// The alias file states are read from and written to first: the global one when its path is set.
const char* PrimaryAliasFile()
{
    const char* global = GetGlobalAliasFile();
    return global[0] != '\0' ? global : GetLocalAliasFile();
}

enum class ReadOutcome { Found, Missing, NotOpened };

ReadOutcome ReadKey(const char* path, const char* key, char (&value)[kValueSize])
{
    FILE* file = KCLIOpenPreferenceFile(path, kReadWriteMode);
    if (file == nullptr)
        return ReadOutcome::NotOpened;
    char buffer[kPropertyValueSize] = {};
    const bool found = KCLIPrefGetProperty(file, key, buffer) == 0;
    PrefCloseFile(file);
    if (!found)
        return ReadOutcome::Missing;
    // Values are kept to the 32 bytes a state reader hands in.
    const size_t length = strnlen(buffer, sizeof value - 1);
    std::memcpy(value, buffer, length);
    value[length] = '\0';
    return ReadOutcome::Found;
}

uint32_t GetQoSState(const QoSStateKind& kind, KCLIAdapterEntry* entry, char* out, int32_t vport)
{
    if (entry == nullptr)
        return 0;
    const uint32_t fallback = entry->*kind.field;
    char key[kKeySize];
    if (!BuildKey(kind, entry, vport, key)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Failed to get the physical port!", kind.getter);
        return fallback;
    }
    EnsureAliasPaths();
    const char* primary = PrimaryAliasFile();
    char value[kValueSize] = {};
    ReadOutcome outcome = ReadKey(primary, key, value);
    if (outcome == ReadOutcome::NotOpened)
        DebugLogMessage(LOG_LEVEL_DEBUG, kind.openFailure, GetLocalAliasFile());
    // The local file is the backup of the global one, whether the global one lacks the key or
    // cannot be opened at all.
    if (outcome != ReadOutcome::Found && primary != GetLocalAliasFile()) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Attempting to read from Alias backup file.");
        outcome = ReadKey(GetLocalAliasFile(), key, value);
    }
    if (outcome != ReadOutcome::Found)
        return fallback;
    if (out != nullptr)
        std::snprintf(out, kValueSize, "%s", value);
    return StrICompare(value, "true") == 0 ? 1 : 0;
}

// An alias file that is not there yet starts empty: the first state written makes it. The open
// (append, create when missing) goes through the preference opener like every other open of the
// file, so a FIFO, a folder or a link at the path is refused at once and nothing is made for it.
void MakeIfMissing(const char* path)
{
    constexpr int32_t kOpenAlwaysMode = 4;
    PrefCloseFile(KCLIOpenPreferenceFile(path, kOpenAlwaysMode));
}

// Sets the key in one file.
bool WriteKey(const char* path, const char* key, const char* value, int32_t replace)
{
    MakeIfMissing(path);
    const bool written = KCLIPrefSetProperty(path, key, value, replace) == 0;
    ForgetAliasFileMemos();
    return written;
}

// The working copy follows a written state; it is released right after.
void FollowInWorkingCopy(const QoSStateKind& kind, const KCLIAdapterEntry* entry, const char* value)
{
    if (!IsQoSListBuilt())
        InitializeQoSList();
    if (GetQoSMasterList().portCount != 0) {
        VPortQoSList* list = GetVirtualPortList(entry->WWPN);
        VPortQoSNode* node = GetVirtualPort(entry->WWPN);
        if (list != nullptr && node != nullptr) {
            const bool on = StrICompare(value, "true") == 0;
            if (&kind == &kEnable)
                on ? EnableVirtualPort(node, list) : DisableVirtualPort(node, list);
            else
                on ? LockVirtualPort(node, list) : UnlockVirtualPort(node, list);
        }
    }
    if (IsQoSListBuilt())
        FreeQoSList();
}

uint32_t SetQoSState(const QoSStateKind& kind, KCLIAdapterEntry* entry, const char* value, int32_t vport)
{
    if (entry == nullptr || value == nullptr)
        return kind.baseStatus;
    char key[kKeySize];
    if (!BuildKey(kind, entry, vport, key)) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Failed to get the physical port!", kind.setter);
        return kind.baseStatus + kPhysicalStatusOffset;
    }
    EnsureAliasPaths();
    const char* primary = PrimaryAliasFile();
    const char* local = GetLocalAliasFile();
    const uint32_t failure = vport == 1 ? kind.baseStatus : kind.baseStatus + kPhysicalStatusOffset;
    char current[kValueSize] = {};
    MakeIfMissing(primary);
    const ReadOutcome outcome = ReadKey(primary, key, current);
    if (outcome == ReadOutcome::NotOpened) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "Unable to open preference file (%s).\n", local);
        return kind.baseStatus;
    }
    if (outcome == ReadOutcome::Found && StrICompare(current, value) == 0) {
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: The values are the same (%s). No need to update.", kind.setter, current);
        if (QoSListUpkeep)
            FollowInWorkingCopy(kind, entry, value);
        return 0;
    }
    if (outcome == ReadOutcome::Missing)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: pQoS%s == NULL", kind.setter, &kind == &kEnable ? "ES" : "LS");
    // The key goes into each file by itself: the local file may hold keys the global one lacks.
    bool written = WriteKey(primary, key, value, outcome == ReadOutcome::Missing ? 0 : 1);
    if (written && std::strcmp(primary, local) != 0)
        written = WriteKey(local, key, value, 1);
    if (!written) {
        if (vport == 1)
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Failed to update QoS %s state of virtual port %d  %s!", kind.setter,
                            kind.word, static_cast<int>(entry->vPortId), entry->Model);
        else
            DebugLogMessage(LOG_LEVEL_DEBUG, "%s: Failed to update QoS %s state of physical port%d %s!", kind.setter,
                            kind.word, static_cast<int>(entry->Instance), entry->Model);
        return failure;
    }
    if (vport == 1)
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: QoS %s state of virtual port %d %s updated ", kind.setter, kind.word,
                        static_cast<int>(entry->vPortId), entry->Model);
    else
        DebugLogMessage(LOG_LEVEL_DEBUG, "%s: QoS %s state of physical port %d %s updated", kind.setter, kind.word,
                        static_cast<int>(entry->Instance), entry->Model);
    if (QoSListUpkeep)
        FollowInWorkingCopy(kind, entry, value);
    return 0;
}

}  // namespace

uint32_t GetQoSEnableState(KCLIAdapterEntry* entry, char* value, int32_t flag)
{
    return GetQoSState(kEnable, entry, value, flag);
}

uint32_t GetQoSLockState(KCLIAdapterEntry* entry, char* value, int32_t flag)
{
    return GetQoSState(kLock, entry, value, flag);
}

uint32_t SetQoSEnableState(KCLIAdapterEntry* entry, const char* value, int32_t flag)
{
    return SetQoSState(kEnable, entry, value, flag);
}

uint32_t SetQoSLockState(KCLIAdapterEntry* entry, const char* value, int32_t flag)
{
    return SetQoSState(kLock, entry, value, flag);
}

bool GetQoSListUpkeep() { return QoSListUpkeep; }
void SetQoSListUpkeep(bool on) { QoSListUpkeep = on; }

uint32_t AddjustVirtualPortsQoS(HXLDevice* device)
{
    if (device == nullptr)
        return 8;
    const uint32_t inRange = GetDeviceMaxQoSVports(device);
    const int16_t type = CheckVirtualPortsQoSType(device);
    const uint32_t chip = CoreGetRNXType(device);
    KCLIAdapterEntry* physical = FindAdapterInAdapterListByHXLDevice(device);
    if (chip < 12 || chip == 13 || physical == nullptr)
        return 0;
    int16_t sum = 0;
    uint32_t result = 0;
    for (uint32_t slot = 0; slot < kMaxVirtualPortSlots; ++slot) {
        const uint8_t* wwpn = physical->VPortWWPN[slot];
        KCLIAdapterEntry* vport = wwpn != nullptr && IsValidWWN(wwpn) != 0 ? FindAdapterInAdapterListByWWN(wwpn) : nullptr;
        if (vport == nullptr)
            continue;
        vport->PhysicalPortNumber = physical->PhysicalPortNumber;
        if (vport->vPortId >= inRange || vport->QoSSettingEnable != 1 || type != 1)
            continue;
        const auto value = static_cast<int16_t>(vport->QoSVal);
        sum = static_cast<int16_t>(sum + value);
        DebugLogMessage(LOG_LEVEL_DEBUG, "AddjustVirtualPortsQoS: vPort %s iQoS= %d iTotalQoS=%d", FormatWWNText(wwpn),
                        static_cast<int>(value), static_cast<int>(sum));
        if (sum <= kAdjustCeiling)
            continue;
        DebugLogMessage(LOG_LEVEL_DEBUG, "AddjustVirtualPortsQoS: Max bandwith exceeded!");
        if (value > 1) {
            KCLIAdapterEntry copy = *vport;
            copy.QoSVal = 0;
            copy.QoSType = 1;
            DebugLogMessage(LOG_LEVEL_DEBUG, "AddjustVirtualPortsQoS: Setting vPort %s to default value iNewQoS=%d",
                            FormatWWNText(wwpn), 0);
            UpdateAdapterEntryInAdapterList(&copy);
        }
        uint8_t name[8];
        std::memcpy(name, wwpn, 8);
        result = ValidateQoSTypeAndValue(name, 1, value);
    }
    return result;
}
