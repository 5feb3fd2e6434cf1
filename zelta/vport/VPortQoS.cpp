// Virtual-port names: the candidate values of byte 1 for a batch of new vPorts.
#include <unistd.h>

#include <cstring>
#include <random>

#include "CoreLog.h"
#include "core/Devices.h"
#include "vport/NpivClasses.h"
#include "vport/VPortQoSList.h"
#include "vport/VPortRequests.h"
#include "vport/VPortServices.h"
#include "winplat/winplat.h"

namespace {

constexpr uint32_t kFirstVPortByte = 4;
constexpr uint32_t kCandidateCount = 256 - kFirstVPortByte;

uint32_t VPortWWNArray[kVPortWWNArraySlots];

int32_t isUniqueValInArray(int32_t index, uint32_t value, int32_t count)
{
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kVPortWWNArraySlots); ++i)
        if (VPortWWNArray[i] == value)
            return (index >= 0 && i == index) ? 1 : 0;
    return 1;
}

int32_t updateVPortWWNArray(int32_t index, uint32_t value, int32_t count)
{
    if (index < 0 || index >= count || index >= static_cast<int32_t>(kVPortWWNArraySlots))
        return -1;
    VPortWWNArray[index] = value;
    return 0;
}

bool IsAcceptable(const uint8_t* wwpn, uint32_t value, int32_t slot, int32_t available)
{
    if (value < kFirstVPortByte || value > 255) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "populateVPortWWNArray: Found issues!");
        return false;
    }
    uint8_t wwn[8];
    std::memcpy(wwn, wwpn, 8);
    wwn[1] = static_cast<uint8_t>(value);
    if (!isUnusedVPortWWN(wwn) || isUniqueValInArray(slot, value, available) == 0) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "populateVPortWWNArray: Found issues!");
        return false;
    }
    return true;
}

}  // namespace

void initVPortWWNArray()
{
    for (uint32_t& slot : VPortWWNArray)
        slot = kVPortWWNFree;
}

uint32_t* GetVPortWWNArray() { return VPortWWNArray; }

int32_t populateVPortWWNArray(const uint8_t* wwpn, int32_t count, int32_t available, int32_t option)
{
    initVPortWWNArray();
    if (count <= 0 || wwpn == nullptr)
        return -1;
    int32_t result = -1;
    uint32_t counter = kFirstVPortByte - 1;
    std::minstd_rand draws(static_cast<uint32_t>(WinTime()) + static_cast<uint32_t>(getpid()));
    for (int32_t slot = 0; slot < count; ++slot) {
        bool found = false;
        if (option == 0) {
            for (uint32_t tried = 0; tried < kCandidateCount && !found;) {
                counter = (counter + 1) & 0xFFu;
                if (counter < kFirstVPortByte)
                    continue;
                ++tried;
                found = IsAcceptable(wwpn, counter, slot, available);
                if (found)
                    result = updateVPortWWNArray(slot, counter, available);
            }
        } else if (option == 1) {
            bool judged[256] = {};
            for (uint32_t judgedCount = 0; judgedCount < kCandidateCount && !found;) {
                auto value = static_cast<uint32_t>(draws() & 0xFFu);
                if (value >= kFirstVPortByte && !judged[value]) {
                    judged[value] = true;
                    ++judgedCount;
                }
                found = IsAcceptable(wwpn, value, slot, available);
                if (found)
                    result = updateVPortWWNArray(slot, value, available);
            }
        } else if (option == 2 && slot == 0) {
            const UserVPortOption* user = GetUserVPortOption();
            found = user != nullptr && IsAcceptable(wwpn, user->acHexDigit[0], slot, available);
            if (found)
                result = updateVPortWWNArray(slot, user->acHexDigit[0], available);
        }
        if (!found)
            return -1;
    }
    return result;
}

uint32_t DetectAndAdjustQoSInconsistenciesPerHBA(HXLDevice* device)
{
    return DetectQoSTypeInconsistenciesPerHBA(device) ? 1 : 0;
}
