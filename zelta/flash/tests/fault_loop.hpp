// The fault loops of the flash update tests. A reference run of a good update on a fresh machine
// gives the device calls it makes; each case then fails one of those calls, or lets one read
// return a damaged byte, on a machine of its own, and the family's test judges what the flash
// holds afterwards. The reference run is made once per test process (the suite's set-up), and the
// cases are dealt to a fixed number of shards, each a test of its own, so that ctest spreads them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "flash/tests/flash_update_fixture.hpp"

namespace flashtest {

constexpr int kFaultShards = 8;

struct FaultCase {
    std::string function;
    int nth = 0;
    bool damagedRead = false;

    std::string Name() const { return function + " #" + std::to_string(nth) + (damagedRead ? " (damaged read)" : ""); }
    json Rule() const
    {
        return {{"function", function}, {"call", nth}, {"status", damagedRead ? "corrupt" : "failed"}};
    }
};

inline bool IsFlashRead(const std::string& function)
{
    return function == "HXGetOptionRomEx" || function == "HXGetOptionRomOffset";
}

// A failure at every call of the reference run, and a damaged read at every read of it.
inline std::vector<FaultCase> FaultCases(const std::vector<vnsim::JournalEntry>& calls)
{
    std::vector<FaultCase> cases;
    std::map<std::string, int> seen;
    for (const auto& call : calls) {
        const int nth = ++seen[call.function];
        cases.push_back({call.function, nth, false});
        if (IsFlashRead(call.function))
            cases.push_back({call.function, nth, true});
    }
    return cases;
}

// The cases of one shard, each run by run(case); at least one case of the whole loop must have
// failed, which the shard that holds the first failing call checks through failures.
inline void RunShard(const std::vector<FaultCase>& cases, int shard, const std::function<void(const FaultCase&)>& run)
{
    for (size_t i = static_cast<size_t>(shard); i < cases.size(); i += kFaultShards) {
        SCOPED_TRACE(cases[i].Name());
        run(cases[i]);
    }
}

// The first 16 bytes of a region: an image-status record.
inline Bytes RecordBytes(uint32_t instance, uint32_t region)
{
    const Bytes b = vnsim::ReadFlashRegion(instance, region);
    return Bytes(b.begin(), b.begin() + std::min<size_t>(16, b.size()));
}

// Whether a region's record is valid (signature and checksum) and active.
struct StatusOnFlash {
    bool valid;
    bool active;
    uint16_t generation;
};
inline StatusOnFlash ReadStatus(uint32_t instance, uint32_t region, uint32_t signature)
{
    const Bytes b = RecordBytes(instance, region);
    if (b.size() < 16)
        return {false, false, 0};
    uint32_t sum = 0;
    for (size_t i = 0; i < 16; i += 4)
        sum += b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24;
    const uint32_t stored = b[12] | b[13] << 8 | b[14] << 16 | uint32_t(b[15]) << 24;
    const bool valid = sum == 0 && stored == signature;
    return {valid, valid && (b[0] & 1) != 0, static_cast<uint16_t>(b[1] | b[2] << 8)};
}

}  // namespace flashtest
