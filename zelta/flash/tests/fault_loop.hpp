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

#include "Messages.h"
#include "ServiceSeam.h"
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

namespace flashtest {

// --- malformed multi-boot images ---------------------------------------------------------------

// One way to damage an image, what the export answers for it, whether the firmware entry is then
// written, and the region type a success names as not applied (empty: none).
struct ImageDamage {
    std::string name;
    std::function<void(Bytes&)> damage;
    uint32_t expected;
    bool firmwareWritten;
    std::string notApplied = {};
};

// Where the firmware component of an image lies: its ILT entry (index 1 is the first region
// entry) and its bytes.
struct ComponentPlace {
    size_t entry, offset, length;
};
inline ComponentPlace PlaceOf(const Bytes& image, size_t index)
{
    const size_t entry = index * 32;
    auto word = [&](size_t at) { return size_t{image[at]} | size_t{image[at + 1]} << 8; };
    return {entry, word(entry + 6) | word(entry + 8) << 16, word(entry + 10)};
}
inline void PutLe16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The damages every two-set family's table holds: the table's length word (0, shorter than its
// entries, past the end), a flipped bit in the firmware's version and in its body (its word
// segments no longer check out), and a firmware entry of a region type the adapter lacks (not
// written; the rest of the image is).
inline std::vector<ImageDamage> CommonImageDamages(const ComponentPlace& fw)
{
    return {
        {"good", [](Bytes&) {}, 0, true},
        {"table length 0", [](Bytes& b) { PutLe16(b, 6, 0); }, 6, false},
        {"table length 64", [](Bytes& b) { PutLe16(b, 6, 64); }, 6, false},
        {"table length past the end", [](Bytes& b) { PutLe16(b, 6, 0xFFFF); }, 6, false},
        {"flipped bit in the firmware version", [fw](Bytes& b) { b[fw.offset + 19] ^= 0x01; }, 522, false},
        {"flipped bit in the firmware body", [fw](Bytes& b) { b[fw.offset + fw.length - 1] ^= 0x01; }, 522, false},
        // Type 1 becomes 3.
        {"firmware entry of a type the adapter lacks", [fw](Bytes& b) { b[fw.entry] ^= 0x02; }, 0, false, "0x3"},
    };
}

// Each damaged image through the export on a fresh machine whose set 1 runs: a success records
// set 2 as active with the firmware region of set 2 holding the file's component (or as before
// when it was not to be written), its completion text naming each entry it did not apply, each
// with a warning line; a failure writes nothing.
inline void CheckMalformedImages(uint32_t instance, const Bytes& good, const ComponentPlace& fw,
                                 const std::vector<ImageDamage>& cases)
{
    for (const ImageDamage& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMachine m;
        Bytes image = good;
        c.damage(image);
        const std::string path = m.WriteFile("image.bin", image);
        const Bytes firmwareBefore = vnsim::ReadFlashRegion(instance, 2);
        const Bytes one = RecordBytes(instance, 149), two = RecordBytes(instance, 150);
        const size_t logged = ReadLog(m).size();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(instance), path.c_str(), 0), c.expected);
        }
        const Bytes firmware = vnsim::ReadFlashRegion(instance, 2);
        if (c.expected != 0) {
            EXPECT_TRUE(FlashWrites().empty());
            EXPECT_EQ(RecordBytes(instance, 149), one);
            EXPECT_EQ(RecordBytes(instance, 150), two);
            continue;
        }
        ASSERT_FALSE(shown.empty());
        const std::string log = ReadLog(m).substr(logged);
        if (c.notApplied.empty()) {
            EXPECT_EQ(shown.back().find("not applied"), std::string::npos) << shown.back();
            EXPECT_EQ(log.find("not applied"), std::string::npos);
        } else {
            EXPECT_TRUE(shown.back().ends_with(" Image components not applied: region type " + c.notApplied + "."))
                << shown.back();
            const size_t at = log.find("image component of region type " + c.notApplied + " not applied");
            ASSERT_NE(at, std::string::npos) << log;
            const size_t line = log.rfind('\n', at);
            EXPECT_EQ(log.compare(line == std::string::npos ? 0 : line + 1, 9, "Warning: "), 0) << log.substr(line, 200);
        }
        HXLActiveRegionsRecord active{};
        vnsim::ClearFaults();
        EXPECT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(instance))->DeviceHandle, 0, &active), 0u);
        EXPECT_EQ(active.ActiveGlobalRegions, 2);
        if (c.firmwareWritten) {
            const auto from = image.begin() + static_cast<std::ptrdiff_t>(fw.offset);
            EXPECT_TRUE(std::equal(from, from + static_cast<std::ptrdiff_t>(fw.length), firmware.begin()));
        } else {
            EXPECT_EQ(firmware, firmwareBefore);
        }
    }
}

// --- the answer of the online activation ------------------------------------------------------

// How the adapter answers the activation of the written set 2 (set 1 ran), and what the export
// then answers. A failed activation leaves set 2 recorded as the only active one, which the adapter
// boots next: the update is done and waits for the reboot. Only when the records no longer name
// set 2 (the adapter put them back) is it a failure.
struct ActivationCase {
    std::string name;
    json rule;
    uint32_t expected;
    size_t tries;
    std::string text;  // in the completion text
    bool recordsPutBack = false;
};
inline std::vector<ActivationCase> ActivationCases()
{
    auto answer = [](const char* status) {
        return json{{"function", "HXOnlineActivateFlashUpdate"}, {"status", status}};
    };
    const std::string reboot = "Flash update complete. You must reboot in order for the changes to become effective.";
    const std::string failed = "Flash update complete. Online activation failed (Error 0x";
    const std::string atReboot = "the new image takes effect at the next reboot.";
    return {
        {"needs a reboot", answer("0x20000063"), 201, 1, reboot},
        {"written without reset", answer("0x20000100"), 201, 1, reboot},
        {"resetting for ten minutes", answer("0x20000067"), 201, 30, failed + "20000067"},
        {"refused", answer("failed"), 201, 1, atReboot},
        {"refused, the records put back", answer("failed"), 6, 1, "Flash update failed with HBA", true},
    };
}

inline void CheckActivationAnswers(uint32_t instance, const Bytes& image, uint32_t signature)
{
    for (const ActivationCase& c : ActivationCases()) {
        SCOPED_TRACE(c.name);
        UpdateMachine m;
        const std::string path = m.WriteFile("image.bin", image);
        const Bytes one = vnsim::ReadFlashRegion(instance, 149), two = vnsim::ReadFlashRegion(instance, 150);
        vnsim::AddFault(c.rule);
        if (c.recordsPutBack)
            vnsim::SetCallHook([&](const vnsim::JournalEntry& e) {
                if (e.function != "HXOnlineActivateFlashUpdate")
                    return;
                vnsim::WriteFlashRegion(instance, 149, one);
                vnsim::WriteFlashRegion(instance, 150, two);
            });
        vnsim::ClearJournal();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> sink{[&](const char* text) { shown.emplace_back(text); }};
            EXPECT_EQ(ZELTA_doOptionROMUpdate(ViewOf(instance), path.c_str(), 0), c.expected);
        }
        vnsim::SetCallHook({});
        vnsim::ClearFaults();
        const auto calls = vnsim::JournalFunctions("HXOnlineActivateFlashUpdate");
        EXPECT_EQ(calls.size(), c.tries);
        ASSERT_FALSE(shown.empty());
        EXPECT_NE(shown.back().find(c.text), std::string::npos) << shown.back();
        const StatusOnFlash first = ReadStatus(instance, 149, signature), second = ReadStatus(instance, 150, signature);
        HXLActiveRegionsRecord active{};
        EXPECT_EQ(HXGetActiveRegions(GetHXLDevice(ViewOf(instance))->DeviceHandle, 0, &active), 0u);
        const bool newSet = c.expected == 201;
        EXPECT_EQ(second.active && !first.active, newSet);
        EXPECT_EQ(first.active && !second.active, !newSet);
        EXPECT_EQ(active.ActiveGlobalRegions, newSet ? 2 : 1);
    }
}

}  // namespace flashtest
