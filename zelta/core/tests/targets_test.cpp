// Target and LUN discovery against small SANs of the simulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CoreLog.h"
#include "FCHelper/DeviceView.h"
#include "core/Devices.h"
#include "core/ScsiCommands.h"
#include "core/Targets.h"
#include "port_fixture.hpp"
#include "test_machine.hpp"
#include "vnsim.hpp"
#include "vport/VPortServices.h"
#include "winplat/machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// Port names, not node names: targets are looked up by them, and the node name of the array
// differs in its last byte.
constexpr const char* kArray = "50:01:4f:00:00:00:00:11";
constexpr const char* kFlash = "50:01:4f:00:00:00:00:22";

json ArrayTarget(json luns)
{
    return {{"wwnn", "50:01:4f:00:00:00:00:10"}, {"wwpn", kArray}, {"portId", "0x02e001"}, {"vendor", "VNSIMSAN"},
            {"product", "Array 7100"}, {"revision", "0612"}, {"serial", "VA7100"}, {"luns", std::move(luns)}};
}

// A LUN without further keys is a ready disk of 2097152 blocks of 512 bytes, so its last block is
// 2097151.
json DiskLuns() { return json::array({{{"lun", 0}}, {{"lun", 1}}, {{"lun", 2}}}); }

// One port (instance 0) seeing the given targets.
json Machine(json targets, json adapterExtra = json::object())
{
    json adapter = {{"deviceId", "0xC7A6"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02D3"}, {"serialNumber", 77},
                    {"model", "VN2872-64G"}, {"driver", "9.4.6.20"},
                    {"ports", {{{"wwnn", "20:00:00:00:00:00:00:01"}, {"wwpn", "21:00:00:00:00:00:00:01"},
                                {"portId", "0x010100"}, {"state", "online"}, {"targets", std::move(targets)}}}}};
    // Replaces whole top-level keys, so a test can change "driver" or add "lunsPerTarget" but
    // cannot alter a single field inside "ports" this way.
    adapter.update(adapterExtra);
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = {adapter};
    return spec;
}

std::vector<uint8_t> Wwn(const char* text)
{
    // The %x conversion writes unsigned ints, so the parts are read into ints first and narrowed
    // to bytes when the vector is built from the range.
    unsigned b[8] = {};
    std::sscanf(text, "%x:%x:%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
    return {b, b + 8};
}

// The port's record as the device build makes it, with its SAN discovered.
class Port {
public:
    // Opens instance 0 of the current machine, so a test must create its machine first. Locals are
    // destroyed in reverse order, which lets the port close its handle while the machine still
    // exists.
    Port()
    {
        device_ = AllocHXLDevice();
        EXPECT_EQ(HXOpenDevice(0, &device_->DeviceHandle), 0u);
        HXGetHbaDeviceDriverProperty(device_->DeviceHandle, &device_->DeviceDriverProperty);
        HXGetHbaDeviceNodeProperty(device_->DeviceHandle, &device_->DeviceNodeProperty);
        HXGetHbaDevicePortProperty(device_->DeviceHandle, 0, &device_->DevicePortProperty);
        // Drops the calls made while opening, so that later counts cover just what the test itself
        // triggers.
        vnsim::ClearJournal();
    }
    // The targets hang on the record and the handle is stored in it, so both are released before
    // the record itself is freed.
    ~Port()
    {
        FreeDeviceTargetList(device_);
        HXCloseDevice(device_->DeviceHandle);
        CoreFree(device_);
    }
    // A copy would share the raw record, and the two destructors would free it twice.
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    // The order matters: targets must be on the list before their LUNs can be read, and the target
    // data comes last. The persistent targets are fetched only when the feature query succeeds and
    // reports 0.
    void Discover()
    {
        RetrieveTargetSummaryForDevice(device_);
        RetrievePortSummaryForDevice(device_);
        uint32_t feature = 0;
        if (GetFeatures(device_, &feature) == 0 && feature == 0)
            RetrieveTargetPersistForDevice(device_);
        RetrieveLunDataForTargets(device_);
        RetrieveTargetDataForTargets(device_);
    }
    HXLDevice* get() { return device_; }
    // The returned record belongs to the port's list and is gone once the port is destroyed. Null
    // means that the name was not discovered.
    TargetRecord* Target(const char* wwpn)
    {
        const std::vector<uint8_t> name = Wwn(wwpn);
        for (TargetRecord* t = device_->TargetHead; t != nullptr; t = t->Next)
            if (std::memcmp(t->DiscTargetProperty.PortName, name.data(), 8) == 0)
                return t;
        return nullptr;
    }
    // Keeps the order of the list, so comparing the result with a vector checks the order as well
    // as the content.
    static std::vector<uint16_t> Luns(const TargetRecord* t)
    {
        std::vector<uint16_t> out;
        for (const LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next)
            out.push_back(l->LunID);
        return out;
    }
    static const LunRecord* Lun(const TargetRecord* t, uint16_t id)
    {
        for (const LunRecord* l = t->LunList.Head; l != nullptr; l = l->Next)
            if (l->LunID == id)
                return l;
        return nullptr;
    }

private:
    HXLDevice* device_ = nullptr;
};

// Pass-through calls of a size: 0 TEST UNIT READY, 64 the inquiry pages, 32 READ CAPACITY(16).
size_t PassThroughCalls(uint32_t size)
{
    // Counts from the last clearing of the journal, over all targets and LUNs. Calls are told
    // apart by their data size alone.
    auto journal = vnsim::Journal();
    return static_cast<size_t>(std::count_if(journal.begin(), journal.end(), [&](const vnsim::JournalEntry& e) {
        return e.function == "HXSendScsiPassThruFC" && e.size == size;
    }));
}

TEST(Targets, ReportLunsBufferAndLimitFollowTheDriversLunsPerTarget)
{
    struct Case {
        int lunsPerTarget;
        // An 8 byte header plus 8 bytes per LUN: 8 + 256 * 8 = 2056 with the default limit, and 8
        // + 512 * 8 = 4104 with 512.
        uint32_t bufferSize;
        std::vector<uint16_t> luns;
    };
    // LUN 300 comes flat-addressed (0x41 0x2C); the default limit of 256 leaves it out.
    for (const Case& c : {Case{0, 2056, {0, 5}}, Case{512, 4104, {0, 5, 300}}}) {
        SCOPED_TRACE(c.lunsPerTarget);
        // LUN 300 is 0x12C. Flat addressing sets the top bits to 01, which makes 0x412C, so a
        // parser that does not mask those bits would get a wrong number.
        vntest::TestMachine m(Machine({ArrayTarget({{{"lun", 0}}, {{"lun", 5}}, {{"lun", 300}, {"blockSize", 4096}}})},
                                      {{"lunsPerTarget", c.lunsPerTarget}}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Port::Luns(t), c.luns);
        auto journal = vnsim::Journal();
        auto rl = std::find_if(journal.begin(), journal.end(),
                               [](const vnsim::JournalEntry& e) { return e.function == "HXSendScsiReportLunsCmdFC"; });
        // Ends the test when no REPORT LUNS was sent, because the next line dereferences the
        // iterator.
        ASSERT_NE(rl, journal.end());
        EXPECT_EQ(rl->size, c.bufferSize);
        EXPECT_EQ(t->TargetFlags & kTargetFlagQueried, kTargetFlagQueried);
        // The unary plus passes a value, so gtest binds its reference to a temporary and not to
        // the field in the record. It also makes byte fields print as numbers.
        EXPECT_EQ(+t->TargetAgentFlags, kAgentFlagKnown);
        EXPECT_EQ(t->TargetType, 0u);
        EXPECT_EQ(std::string(t->TargetVendorId, 8), "VNSIMSAN");
        // The text is taken by its stored length and does not rely on a terminating zero.
        EXPECT_EQ(std::string(t->TargetSerialNumber, t->TargetSerialLength), "VA7100-0000");
    }
}

TEST(Targets, CapacityComesFromReadCapacity16WhenThe10FormCannotTellAndIsUnknownOnAReservation)
{
    // LUN 1 has 6442450944 blocks, more than the 2^32 that the 32 bit field of READ CAPACITY(10)
    // can express. LUN 2 answers with an error status, and LUN 3 with two unit attentions before
    // it succeeds.
    json luns = {{{"lun", 0}, {"blocks", 2097152}},
                 {{"lun", 1}, {"blocks", 6442450944ull}},
                 {{"lun", 2}, {"script", {{"readCapacity", {{{"status", 0x20000045}}}}}}},
                 {{"lun", 3}, {"script", {{"readCapacity", {{{"status", "unitAttention"}, {"times", 2}}}}}}}};
    vntest::TestMachine m(Machine({ArrayTarget(luns)}));
    Port port;
    // Taken after the port is opened, so the difference measures discovery alone.
    const int64_t before = winplat::ClockNowMs();
    port.Discover();
    TargetRecord* t = port.Target(kArray);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Port::Luns(t), (std::vector<uint16_t>{0, 1, 2, 3}));
    struct Want {
        uint16_t lun;
        uint64_t lastLba;
        uint32_t blockSize;
    };
    // The last block address is the block count minus one. Where the capacity cannot be read, both
    // fields hold kUnknownCapacity, and a caller must test for it before computing a size.
    for (const Want& w : {Want{0, 2097151, 512}, Want{1, 6442450943ull, 512}, Want{2, kUnknownCapacity, kUnknownCapacity},
                          Want{3, 2097151, 512}}) {
        const LunRecord* l = Port::Lun(t, w.lun);
        EXPECT_EQ(+l->LunLastLba, w.lastLba) << w.lun;
        EXPECT_EQ(+l->LunBlockSize, w.blockSize) << w.lun;
        // Stays unknown for all four LUNs, including those whose capacity was read.
        EXPECT_EQ(+l->LunSizeWord1, kUnknownCapacity);
    }
    // Just LUN 1 needs the 16 byte form; neither the failed LUN 2 nor the retried LUN 3 falls back
    // to it.
    EXPECT_EQ(PassThroughCalls(kReadCapacity16Size), 1u);
    // The two unit attentions cost a virtual second each, and no wall time.
    EXPECT_EQ(winplat::ClockNowMs() - before, 2000);
}

TEST(Targets, LoggedLunSizeIsZeroWhenItDoesNotFit32Bits)
{
    struct Case {
        uint64_t blocks;
        uint32_t blockSize;
        const char* line;
    };
    // The last case multiplies past 64 bits; wrapped, it would read as 8 MBs.
    const Case cases[] = {{2097152, 512, "LUN size is (0x3ff, 1023) MBs"},
                          {1025, 2u << 20, "LUN size is (0x800, 2048) MBs"},
                          {(1ull << 61) + 2, 8u << 20, "LUN size is (0x0, 0) MBs"}};
    // The logged size is the last block address times the block size, not the block count: 2097151
    // * 512 bytes is just under 1024 MB and logs 1023, while 1024 * 2 MiB logs 2048. In the last
    // case (2^61 + 1) * 2^23 is 2^84 + 2^23, whose low 64 bits are the 8 MB that must not appear.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        vntest::TestMachine m(Machine({ArrayTarget({{{"lun", 0}, {"blocks", c.blocks}, {"blockSize", c.blockSize}}})}));
        Port port;
        const std::string log = vntest::CaptureConsole([&] { port.Discover(); });
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->LunList.Count, 1u);
        // The stored address stays exact even where the logged size is 0.
        EXPECT_EQ(+t->LunList.Head->LunLastLba, c.blocks - 1);
        EXPECT_NE(log.find(std::string("Debug: ") + c.line + "\n"), std::string::npos) << log;
    }
}

TEST(Targets, TestUnitReadyAnswersDecideWhichLunsAreListed)
{
    struct Case {
        const char* name;
        json tur;
        bool listed;
        // 1 marks a LUN that is listed although it answered not ready, as on a passive path; it is
        // checked just for listed LUNs.
        uint32_t passive;
        // A retry costs one virtual second, so three busy answers cost 3000 ms. An attention that
        // never ends costs 10000 ms, after which the LUN is dropped.
        int64_t sleptMs;
        const char* line;  // the console line that tells, level included
    };
    // The level differs by outcome: a refusal for a check condition is logged as Info, the other
    // two lines as Debug.
    constexpr const char* kPassed = "Debug: CheckLunReady: LUN 1 passed CheckLunReady test...";
    constexpr const char* kCheck =
        "Info: CheckLunReady: will NOT add LUN 1 to target (CheckLunReady failed, SCSI check-condition)...";
    constexpr const char* kOther =
        "Debug: CheckLunReady: will NOT add LUN 1 to target (CheckLunReady failed, non-SCSI check-condition)...";
    // The sense code decides: 4 lists the LUN as passive and 0x3A lists it as ready, while 0x25
    // and an empty sense keep it out. A row without a retry must not sleep at all.
    const Case cases[] = {
        {"NotReadyIsAPassivePath", {{{"notReady", {4, 0}}}}, true, 1, 0, kPassed},
        {"UnitAttentionRetried", {{{"status", "unitAttention"}, {"times", 2}}}, true, 0, 2000, kPassed},
        {"BusyRetried", {{{"status", "busy"}, {"times", 3}}}, true, 0, 3000, kPassed},
        {"ReservationIsReady", {{{"status", 0x20000045}}}, true, 0, 0, kPassed},
        {"MediumNotPresentIsReady", {{{"notReady", {0x3A, 0}}}}, true, 0, 0, kPassed},
        {"LunNotSupported", {{{"illegalRequest", {0x25, 0}}}}, false, 0, 0, kCheck},
        {"EmptySense", {{{"sense", {0, 0, 0}}}}, false, 0, 0, kCheck},
        {"AttentionForever", {{{"status", "unitAttention"}}}, false, 0, 10000, kCheck},
        {"OtherStatusEnds", {{{"status", 0x20000047}}}, false, 0, 0, kOther},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script is on LUN 1 alone. LUN 0 answers normally, so the target itself counts as
        // ready and the row tests one LUN's listing, not the target's.
        vntest::TestMachine m(Machine({ArrayTarget({{{"lun", 0}}, {{"lun", 1}, {"script", {{"tur", c.tur}}}}})}));
        Port port;
        const int64_t before = winplat::ClockNowMs();
        const std::string log = vntest::CaptureConsole([&] { port.Discover(); });
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        const LunRecord* l = Port::Lun(t, 1);
        EXPECT_EQ(l != nullptr, c.listed);
        if (l != nullptr) {
            EXPECT_EQ(l->LunPassivePath, c.passive);
        }
        EXPECT_EQ(winplat::ClockNowMs() - before, c.sleptMs);
        EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
    }
}

TEST(Targets, TargetReadinessMovesToTheNextLunOnAccessDeniedAndFailsAtOnceOnADriverState)
{
    {
        // LUN 0 denies access, so the readiness check goes on to LUN 1, and its answer is enough
        // to mark the target as queried.
        vntest::TestMachine m(Machine({ArrayTarget({{{"lun", 0}, {"script", {{"tur", {{{"notReady", {0x20, 0}}}}}}}},
                                                    {{"lun", 1}}})}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TargetFlags & kTargetFlagQueried, kTargetFlagQueried);
        EXPECT_EQ(Port::Luns(t), std::vector<uint16_t>{1});  // LUN 0 itself stays not ready
    }
    {
        // This status ends the check at the first LUN, although LUN 1 would answer. The single
        // TEST UNIT READY counted below shows that there was neither a retry nor a move to the
        // next LUN.
        vntest::TestMachine m(Machine({ArrayTarget(
            {{{"lun", 0}, {"script", {{"tur", {{{"status", 0x2000007B}}}}}}}, {{"lun", 1}}})}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);  // still listed, without LUNs
        EXPECT_EQ(t->TargetFlags & kTargetFlagQueried, 0u);
        EXPECT_EQ(t->LunList.Count, 0u);
        // A target that was never queried has this placeholder as its vendor, so the text must not
        // be taken for a real ID.
        EXPECT_EQ(std::string(t->TargetVendorId), "N/A");
        EXPECT_EQ(PassThroughCalls(0), 1u);
    }
    // An illegal request tells that the target exists only with a qualifier of 0.
    struct Case {
        // Sense code and qualifier. With 0x25 or 0x20 a qualifier of 0 proves that the target
        // exists, whereas 0x25 with 1 and 0x20 with 2 do not.
        json sense;
        bool queried;
    };
    for (const Case& c : {Case{{0x25, 0}, true}, Case{{0x25, 1}, false}, Case{{0x20, 0}, true}, Case{{0x20, 2}, false}}) {
        SCOPED_TRACE(c.sense.dump());
        vntest::TestMachine m(Machine({ArrayTarget(
            {{{"lun", 0}, {"script", {{"tur", {{{"illegalRequest", c.sense}}}}}}}, {{"lun", 1}}})}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ((t->TargetFlags & kTargetFlagQueried) != 0, c.queried);
    }
    {
        // Every LUN denies access: the rounds move on LUN by LUN and give up at LUN 2048.
        json array = ArrayTarget(DiskLuns());
        // The script is on the target and not on one LUN, so LUN numbers that the array does not
        // have answer with it too.
        array["script"] = {{"tur", {{{"notReady", {0x20, 0}}}}}};
        vntest::TestMachine m(Machine({array}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->TargetFlags & kTargetFlagQueried, 0u);
        // Ten tries at each of LUNs 0 to 2047, 20480 calls in total. A change to the retry count
        // or to the upper LUN limit shows here.
        EXPECT_EQ(PassThroughCalls(0), 2048u * 10u);
    }
}

TEST(Targets, AnNpivQueryLeavesTheLastReadyLunCurrentAndTheExportedCopyCarriesIt)
{
    vntest::TestMachine m(Machine({ArrayTarget(DiskLuns())}, {{"lunsPerTarget", 256}}));
    Port port;
    port.Discover();
    TargetRecord* t = port.Target(kArray);
    ASSERT_NE(t, nullptr);
    // Discovery tests LUNs 0, 1 and 2 in order, and the last one that answers ready stays current.
    EXPECT_EQ(+t->CurrentLun, 2);
    // Changes the answer of LUN 2 after discovery, so only a query that tests the LUNs again can
    // notice it.
    vnsim::SetLunScript(0, kArray, 2, {{"tur", {{{"illegalRequest", {0x25, 0}}}}}});
    EXPECT_EQ(QueryNPIVTargetInformation(port.get(), t), 0);
    EXPECT_EQ(+t->CurrentLun, 1) << "LUN 2 no longer answers ready";
    EXPECT_NE(t->TargetAgentFlags & 0x2, 0);
    auto view = std::make_unique<ZELTAHXLDevice>();
    // Copies after the query, because the copy is meant to carry the updated current LUN.
    CopyToZELTAHXLDevice(port.get(), view.get());
    const ZELTATargetRecord* copy = view->TargetList.First;
    // The view has its own target records, so the match goes by port name and not by address.
    while (copy != nullptr && std::memcmp(copy->DiscTargetProperty.PortName, t->DiscTargetProperty.PortName, 8) != 0)
        copy = copy->Next;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(+copy->CurrentLun, 1);
    // The target records of the view are separate allocations, which the unique_ptr does not
    // release.
    FreeZELTATargetList(view.get());
}

TEST(Targets, WwulnInquiriesStopForTheTargetOnIllegalRequestAndAreNeverSentToTheExcludedArray)
{
    // 80 hex digits, which are 40 bytes. The record keeps 32 of them: byte 31 is the 0x7b that
    // ends the second group of 16, and the last eight bytes are dropped.
    json wwuln40 = "600a0b80002a1b2c000003e85e1f4a7b600a0b80002a1b2c000003e85e1f4a7b0102030405060708";
    {
        // LUN 1 refuses page 0x83. That clears the ability for the whole target, so LUNs 2 and 3
        // are not asked and keep a length of 0.
        json luns = {{{"lun", 0}, {"wwuln", wwuln40}}, {{"lun", 1}, {"script", {{"vpd83", {{{"illegalRequest", {0x24, 0}}}}}}}},
                     {{"lun", 2}}, {{"lun", 3}}};
        vntest::TestMachine m(Machine({ArrayTarget(luns)}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        // An identifier that is refused does not remove the LUN from the list.
        ASSERT_EQ(t->LunList.Count, 4u);
        const LunRecord* first = Port::Lun(t, 0);
        EXPECT_EQ(+first->LunWwulnLength, 32);
        EXPECT_EQ(first->LunWwuln[0], 0x60);
        EXPECT_EQ(first->LunWwuln[31], 0x7b);
        EXPECT_EQ(t->TargetAbilityFlags & kAbilityWwuln, 0u);
        EXPECT_EQ(+Port::Lun(t, 2)->LunWwulnLength, 0);
        // Pages 0x83 for LUNs 0 and 1, page 0x80 once for the first LUN.
        EXPECT_EQ(PassThroughCalls(kVpdReplySize), 3u);
    }
    {
        json array = ArrayTarget(DiskLuns());
        // This vendor and product pair is the excluded array: its LUNs are listed as usual, but
        // none of them is asked for page 0x83.
        array["vendor"] = "BRIX";
        array["product"] = "TM817";
        vntest::TestMachine m(Machine({array}));
        Port port;
        port.Discover();
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->LunList.Count, 3u);
        EXPECT_EQ(PassThroughCalls(kVpdReplySize), 1u);  // the serial number page only
    }
}

TEST(Targets, NvmeTargetCarriesItsControllerDataAndNamespaces)
{
    // Namespace IDs start at 1 and LUN numbers at 0, so namespace 1 becomes LUN 0.
    json flash = {{"type", "nvme"}, {"wwnn", "50:01:4f:00:00:00:00:20"}, {"wwpn", kFlash}, {"portId", "0x03e002"},
                  {"model", "VNSIM NVMe Flash"}, {"serial", "NVF1"}, {"firmware", "2.1.0"},
                  {"namespaces", {{{"nsid", 1}, {"blocks", 268435456}, {"blockSize", 4096}}, {{"nsid", 2}, {"blocks", 4096}}}}};
    vntest::TestMachine m(Machine({flash}));
    Port port;
    port.Discover();
    TargetRecord* t = port.Target(kFlash);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->TargetFlags & kTargetFlagNvme, kTargetFlagNvme);
    EXPECT_EQ(+t->DiscTargetProperty.TargetProtocolType, 2);
    // The full width of an NVMe serial number field, not the length of "NVF1"; the next check
    // therefore compares just the first four characters.
    EXPECT_EQ(t->TargetSerialLength, 20u);
    EXPECT_EQ(std::string(t->TargetSerialNumber, 4), "NVF1");
    // Stops the test when a LUN is missing, as the loop dereferences the result of the lookup
    // without a null check.
    ASSERT_EQ(Port::Luns(t), (std::vector<uint16_t>{0, 1}));
    for (uint16_t id : {0, 1}) {
        const LunRecord* l = Port::Lun(t, id);
        EXPECT_EQ(l->LunFlags & kLunFlagNvme, kLunFlagNvme);
        EXPECT_EQ(l->NvmeNamespaceId, id + 1u);
        EXPECT_EQ(std::string(l->NvmeLunRevision, 5), "2.1.0");
    }
    EXPECT_EQ(+Port::Lun(t, 0)->LunLastLba, 268435455u);
    EXPECT_EQ(+Port::Lun(t, 0)->LunBlockSize, 4096u);
}

TEST(Targets, OtherHostsAdaptersAreTargetsOnlyBehindADriverOfVersionNine)
{
    // A port of another host: it takes part in the fabric but offers no LUNs.
    json initiator = {{"type", "initiator"}, {"wwnn", "20:00:00:00:c9:00:00:01"}, {"wwpn", "10:00:00:00:c9:00:00:01"},
                      {"portId", "0x02e040"}};
    for (const char* driver : {"9.4.6.20", "8.2.1.0"}) {
        SCOPED_TRACE(driver);
        vntest::TestMachine m(Machine({ArrayTarget(DiskLuns()), initiator}, {{"driver", driver}}));
        Port port;
        port.Discover();
        TargetRecord* other = port.Target("10:00:00:00:c9:00:00:01");
        EXPECT_EQ(other != nullptr, driver[0] == '9');
        if (other != nullptr) {
            // Such an entry is told from a storage target by this flag. It has no LUNs, and its
            // loop ID is 0xFFFF.
            EXPECT_EQ(+other->TargetAgentFlags, kAgentFlagFabricEntry);
            EXPECT_EQ(+other->TargetLoopID, 0xFFFF);
            EXPECT_EQ(other->LunList.Count, 0u);
        }
        EXPECT_NE(port.Target(kArray), nullptr);
        // The array is counted in both rounds, and the other host adds one in the first.
        EXPECT_EQ(port.get()->TargetCount, driver[0] == '9' ? 2u : 1u);
    }
}

TEST(Targets, LunsTakeTheDiskNameOfTheirScsiAddressAndAnEmptyNameWithoutOne)
{
    json spec = Machine({ArrayTarget(DiskLuns())});
    // The disks have the addresses of LUNs 1 and 2, and LUN 0 has none. Drive numbers follow the
    // order of these entries, so LUN 1 is PHYSICALDRIVE0.
    spec["disks"] = {{{"SCSIPort", 2}, {"SCSIBus", 0}, {"SCSITargetId", 0}, {"SCSILogicalUnit", 1}},
                     {{"SCSIPort", 2}, {"SCSIBus", 0}, {"SCSITargetId", 0}, {"SCSILogicalUnit", 2}}};
    vntest::TestMachine m(spec);
    // The disk list must exist before names are assigned, since the LUN addresses are matched
    // against it.
    ASSERT_EQ(OSSBuildDiskDriveList(), 0u);
    {
        Port port;
        port.Discover();
        // The update below takes no argument and works on the device list, so the port's record
        // has to be on it.
        ASSERT_EQ(AddDeviceToDeviceList(port.get()), 0u);
        TargetRecord* t = port.Target(kArray);
        ASSERT_NE(t, nullptr);
        // The head is LUN 0, the one without a disk. The old text proves that the update clears a
        // name and does not merely skip the LUN.
        std::strcpy(t->LunList.Head->LunOSDeviceName, "stale");
        EXPECT_EQ(CoreUpdateLunOSDeviceName(), 0u);
        EXPECT_STREQ(Port::Lun(t, 0)->LunOSDeviceName, "");
        EXPECT_STREQ(Port::Lun(t, 1)->LunOSDeviceName, "\\\\.\\PHYSICALDRIVE0");
        EXPECT_STREQ(Port::Lun(t, 2)->LunOSDeviceName, "\\\\.\\PHYSICALDRIVE1");
        char name[256] = {};
        EXPECT_EQ(GetSingleTargetsOSMapping(port.get(), t, 2, name), 0);
        EXPECT_STREQ(name, "\\\\.\\PHYSICALDRIVE1");
        // A LUN without a disk gives -1, unlike the 0 for a name that was found.
        EXPECT_EQ(GetSingleTargetsOSMapping(port.get(), t, 0, name), -1);
        // The port frees its record at the end of this block, so the list is reset first and does
        // not keep a pointer to freed memory.
        InitDeviceList();
    }
    OSSDeleteDiskDriveList();
}

TEST(Targets, ReadCapacity16CommandCarriesTheAllocationLengthBigEndian)
{
    vntest::TestMachine m(Machine({ArrayTarget({{{"lun", 0}, {"blocks", 6442450944ull}, {"blockSize", 4096}}})}));
    Port port;
    HXLDeviceAddress address{};
    address.AddressType = 2;
    // The address takes the eight bytes of the port name in their written order, and the rest
    // stays zero from the initialization.
    std::memcpy(address.Address, Wwn(kArray).data(), 8);
    uint8_t reply[32] = {};
    uint8_t sense[kSenseSize] = {};
    // Sent without discovery, straight through the library, so the reply bytes are seen before the
    // core interprets them.
    ASSERT_EQ(HXSendScsiReadCapacityLargeCmdFC(port.get()->DeviceHandle, &address, reply, sizeof reply, sense,
                                               sizeof sense),
              0u);
    uint64_t last = 0;
    // The first eight bytes are the last block address, most significant byte first, so each step
    // shifts the sum by 8 bits and adds a byte.
    for (int i = 0; i < 8; ++i)
        last = last << 8 | reply[i];
    EXPECT_EQ(last, 6442450943ull);
    // Bytes 8 to 11 hold the block size, and 4096 is 0x00001000, so the 0x10 is in byte 10. With
    // the bytes swapped it would be in byte 9.
    EXPECT_EQ(reply[10], 0x10);  // 4096
}

TEST(Targets, ListsRefuseDuplicatesAndTheLookupsFindByPortName)
{
    vntest::TestMachine m(Machine({ArrayTarget(DiskLuns())}));
    Port port;
    port.Discover();
    HXLDevice* d = port.get();
    ASSERT_EQ(d->TargetCount, 1u);
    TargetRecord* copy = AllocTargetRecord();
    // A fresh record has the unknown type, while a discovered array has type 0, so the two states
    // can be told apart.
    EXPECT_EQ(copy->TargetType, kUnknownTargetType);
    copy->DiscTargetProperty = d->TargetHead->DiscTargetProperty;
    // The copy has the same names as the listed target and is refused. A refused record stays with
    // the caller, which is why the test frees it below.
    EXPECT_EQ(AddTargetToDevice(d, copy), -1);
    LunRecord* lun = AllocLunRecord();
    lun->LunID = 2;
    // Once accepted, the LUN belongs to the target record and is not freed on its own. The refused
    // second one is freed by hand.
    EXPECT_EQ(AddLunToTarget(copy, lun), 0);
    LunRecord* again = AllocLunRecord();
    again->LunID = 2;
    EXPECT_EQ(AddLunToTarget(copy, again), -1);
    CoreFree(again);
    EXPECT_EQ(FreeTargetRecord(copy), 0);
    EXPECT_EQ(FreeTargetRecord(nullptr), -1);

    // The lookup returns the listed record itself and not a copy, and gives null for a name that
    // is not on the list.
    EXPECT_EQ(FindDiscTargetByWWPN(d, Wwn(kArray).data()), d->TargetHead);
    EXPECT_EQ(FindDiscTargetByWWPN(d, Wwn(kFlash).data()), nullptr);
}

}  // namespace

namespace {

TEST(Targets, WithTargetMatchingByPortIdAPortDatabaseEntryOfPortIdZeroIsIgnored)
{
    // Not discovered in the fabric and known only from the port database, with a port ID of 0.
    json hidden = {{"wwnn", "50:01:4f:00:00:00:00:30"}, {"wwpn", "50:01:4f:00:00:00:00:31"}, {"portId", "0x000000"},
                   {"discovered", false}, {"portDatabase", {"known"}}};
    // Has other names than the array but the same port ID, 0x02e001, so whether it is a new target
    // depends on what is compared.
    json alias = {{"wwnn", "50:01:4f:00:00:00:00:40"}, {"wwpn", "50:01:4f:00:00:00:00:41"}, {"portId", "0x02e001"},
                  {"discovered", false}, {"portDatabase", {"known"}}};
    struct Case {
        int featureValue;
        // With the names compared, the array and both database entries make 3. With port IDs
        // compared, just the array remains.
        uint32_t targets;
    };
    // By names the other two entries are new targets; by port ID one is ignored, one is the array.
    for (const Case& c : {Case{1, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.featureValue);
        vntest::TestMachine m(Machine({ArrayTarget(DiskLuns()), hidden, alias},
                                      {{"features", {{{"code", 4}, {"name", "TargetMatch"}, {"value", c.featureValue}}}}}));
        Port port;
        port.Discover();
        EXPECT_EQ(port.get()->TargetCount, c.targets);
        EXPECT_NE(port.Target(kArray), nullptr);
    }
}

}  // namespace

namespace {

// Reads a value at a byte offset. The offsets in use, such as 3, 11 and 219, are not aligned for
// pointers, so the bytes are copied with memcpy instead of being read through a cast pointer.
template <typename T>
T At(const void* base, size_t offset)
{
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof value);
    return value;
}

TEST(Targets, ExportedTreeOfTheDefaultMachineCarriesEveryTargetAndLun)
{
    vntest::TestMachine m(vntest::TestMachine::Default());
    // Initialization has to succeed before the tree is requested, and the tree is not touched
    // after ZELTA_Uninitialize at the end.
    ASSERT_EQ(ZELTA_Initialize(0, nullptr), 0u);
    const std::vector<uint8_t> array = Wwn("50:01:4f:e0:00:00:10:01"), tape = Wwn("50:01:4f:e0:00:00:20:01"),
                               flash = Wwn("50:01:4f:e0:00:00:30:01");
    int entries = 0, nvmeTargets = 0;
    // The walk goes from adapters to ports to entries, then to targets and LUNs, following the
    // link fields by fixed byte offsets. The offsets are repeated here as plain numbers on purpose
    // of the check: a field added or resized in an exported record moves the links, and the test
    // fails even though the code still compiles.
    const AdapterEntryList* tree = ZELTA_GetAdapterList();
    ASSERT_NE(tree, nullptr);
    // Raw offsets, as a caller of the exported tree reads it.
    for (auto* a = At<const uint8_t*>(tree, 4); a != nullptr; a = At<const uint8_t*>(a, 392))
        for (auto* p = At<const uint8_t*>(At<const uint8_t*>(a, 384), 4); p != nullptr; p = At<const uint8_t*>(p, 11))
            for (auto* e = At<const uint8_t*>(At<const uint8_t*>(p, 3), 4); e != nullptr; e = At<const uint8_t*>(e, 70247)) {
                ++entries;
                // Reset for each entry, because the checks after the target loop want the array
                // and the tape behind every one of them.
                int arrayLuns = 0, tapeLuns = 0;
                for (auto* t = At<const uint8_t*>(e, 16 + 1964); t != nullptr; t = At<const uint8_t*>(t, 1475)) {
                    std::vector<const uint8_t*> luns;
                    for (auto* l = At<const uint8_t*>(t, 219); l != nullptr; l = At<const uint8_t*>(l, 369))
                        luns.push_back(l);
                    // The stored count at 215 must agree with the number of records reached
                    // through the links from 219.
                    EXPECT_EQ(luns.size(), At<uint32_t>(t, 215));
                    if (std::memcmp(t + 8, array.data(), 8) == 0) {
                        arrayLuns = static_cast<int>(luns.size());
                        ASSERT_EQ(luns.size(), 4u);
                        // 6442450943 does not fit in 32 bits, so this also checks that the
                        // exported field is 64 bits wide.
                        EXPECT_EQ(At<uint64_t>(luns[2], 76), 6442450943ull);  // LUN 2, above 2 TiB
                        EXPECT_EQ(At<uint32_t>(luns[2], 84), 512u);
                        // The fourth record has LUN number 5: the position in the list is not the
                        // LUN number.
                        EXPECT_EQ(At<uint16_t>(luns[3], 0), 5);
                        EXPECT_EQ(At<uint64_t>(luns[3], 76), 26214399u);
                        EXPECT_EQ(At<uint32_t>(luns[3], 84), 4096u);
                    } else if (std::memcmp(t + 8, tape.data(), 8) == 0) {
                        tapeLuns = static_cast<int>(luns.size());
                        for (const uint8_t* l : luns)
                            EXPECT_EQ(At<uint32_t>(l, 84), kUnknownCapacity);  // no disk, no capacity
                    } else if (std::memcmp(t + 8, flash.data(), 8) == 0) {
                        ++nvmeTargets;
                        EXPECT_EQ(At<uint32_t>(t, 193) & kTargetFlagNvme, kTargetFlagNvme);
                        ASSERT_EQ(luns.size(), 2u);
                        for (const uint8_t* l : luns)
                            EXPECT_EQ(l[360] & kLunFlagNvme, kLunFlagNvme);
                        EXPECT_EQ(At<uint64_t>(luns[0], 76), 268435455u);
                        EXPECT_EQ(At<uint32_t>(luns[0], 84), 4096u);
                    }
                }
                // Found behind each entry, while the flash target is counted over the whole walk
                // and must turn up behind a single one.
                EXPECT_EQ(arrayLuns, 4);
                EXPECT_EQ(tapeLuns, 2);
            }
    // Guards against a walk that ends early: with an empty list, none of the checks inside the
    // loops would run.
    EXPECT_EQ(entries, 7);
    EXPECT_EQ(nvmeTargets, 1);
    ZELTA_Uninitialize();
}

}  // namespace
