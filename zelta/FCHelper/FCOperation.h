// The common shape of the Fibre Channel operations: find the port's live record from the
// caller's device view, refuse what does not apply in a fixed order, log in one habit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FCHelper/FCStatus.h"
#include "KCLIUtils.h"
#include "core/HXLDevice.h"
#include "zelta.h"

// Profiler bracket of one operation, closed on every return path.
class FCOperationScope {
public:
    explicit FCOperationScope(const char* name);
    ~FCOperationScope();
    FCOperationScope(const FCOperationScope&) = delete;
    FCOperationScope& operator=(const FCOperationScope&) = delete;

private:
    const char* name_;
};

// Lookup: GetHXLDevice. Walk: the operation walks MyDeviceList itself and logs the view's names
// after the match. Both find the same record.
enum class FCFindForm { Lookup, Walk };

// What a view that matches no live port gets: "port not found" for operations that change
// something or return data; read-only "is" queries answer 0 and do nothing; a few hand NULL to
// their routine, which reports its own failure (as do a NULL view and a missing device list).
enum class FCNoMatch { PortNotFound, NothingToDo, PassNull };

// The refusals in their fixed order, with the values of one operation.
struct FCRefusals {
    FCFindForm Form = FCFindForm::Lookup;
    uint32_t NullView = kStatusNoAdapter;      // also a NULL required pointer argument
    uint32_t NoDeviceList = kStatusNoAdapter;
    FCNoMatch NoMatch = FCNoMatch::PortNotFound;
    uint32_t NotFound = kStatusInvalidParameter;
    uint32_t VirtualPort = kStatusNotForVirtualPort;  // 0: virtual ports are served
    bool (*Supported)(const HXLDevice*) = nullptr;    // NULL: every family
    uint32_t Unsupported = kStatusNotApplicable;
    bool CheckMaintenance = false;                    // the SFP, VPD, EDC and link-data reads
};

// Device set: go on with it. Device NULL: return Status (with PassNull, Status 0: go on with NULL).
struct FCPort {
    uint32_t Status;
    HXLDevice* Device;
};

// Every port, virtual ones too; a NULL view, no device list and no match all answer 2.
FCRefusals FCAnyLivePort(FCFindForm form = FCFindForm::Lookup);

FCPort FCFindPort(const char* operation, const ZELTAHXLDevice* view, const FCRefusals& refusals = {});

// The operation layer's own chip type: the classifier's, except three devices it counts as 12.
uint32_t GetRNXType(const HXLDevice* device);
// Chip types 15, 17, 21 and 26: the converged adapters.
bool IsConvergedChipType(uint32_t chipType);

// A record's text field (not always terminated there), stripped of non-printing characters.
template <size_t N>
void FCStrippedText(const char (&field)[N], char (&out)[N + 1])
{
    char raw[N + 1] = {};
    std::memcpy(raw, field, N);
    StripNonPrintable(raw, out, sizeof(out));
}

// "%02X-%02X-..." of eight bytes.
void FCFormatWWN(const uint8_t* wwn, char (&text)[24]);
void FCLogViewNames(const char* operation, const ZELTAHXLDevice* view);
void FCLogAboutToCall(const char* operation, const char* routine);
void FCLogInnerFailure(const char* operation, const char* routine, uint32_t result);
