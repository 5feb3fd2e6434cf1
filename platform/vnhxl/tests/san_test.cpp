/*
 * Checks what a simulated port reports of its storage: discovered targets, the port database, SCSI
 * and NVMe answers, failover lists and generated SANs. Most tests build on SanMachine, so the
 * expected numbers trace back to its array at index 0 and its flash at index 1. Commands are
 * addressed by port name and LUN, and return a status together with sense bytes in a Sense.
 * Scripts, faults and port states set through vnsim act on handles that are already open, so the
 * order of the calls in a test decides which answer comes next.
 */
#include <gtest/gtest.h>

#include "san_fixture.hpp"

using namespace vntest;

namespace {

TEST(San, DiscoveredTargetsAreTheTargetsInOrderWithTheirIndexAsTargetId) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    HXLPortProperty p;
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    // The unary plus turns the field into a plain integer, so gtest binds no reference to the
    // record's field and prints a byte as a number.
    ASSERT_EQ(+p.DiscoveredTargets, 2);  // the other initiator is not a discovered target
    // The record is read as raw bytes to pin each field's offset, which a check through the
    // struct's members would not do.
    uint8_t t[153];
    auto* rec = reinterpret_cast<HXLDiscTargetProperty*>(t);
    ASSERT_EQ(HXGetDiscTargetProperty(h, 0, 1, 0, rec), 0u);
    const uint8_t node[] = {0x50, 0x01, 0x4f, 0, 0, 0, 0, 0x20}, port[] = {0x50, 0x01, 0x4f, 0, 0, 0, 0, 0x22};
    EXPECT_EQ(std::memcmp(t, node, 8), 0);
    EXPECT_EQ(std::memcmp(t + 8, port, 8), 0);
    // The port ID is stored big-endian, while the two-byte target ID checked next is
    // little-endian.
    EXPECT_EQ(Be(t + 16, 3), 0x03e002u);
    EXPECT_EQ(t[21] | t[22] << 8, 1);  // target ID = discovery index
    EXPECT_EQ(t[23], 1);               // NVMe port
    EXPECT_EQ(t[24], 1);               // online
    EXPECT_EQ(t[26], 2);               // NVMe protocol
    EXPECT_NE(t[27] | t[28] << 8, 0);  // loop ID
    EXPECT_EQ(HXGetDiscTargetProperty(h, 0, 2, 0, rec), HX_STATUS_NOT_FOUND);
    // Taking the link down affects the open handle at once: the count drops to 0, index 0 is no
    // longer found, and a SCSI command reports the link instead of a missing device.
    vnsim::SetPort(0, {{"state", "linkDown"}});
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    EXPECT_EQ(+p.DiscoveredTargets, 0);
    EXPECT_EQ(HXGetDiscTargetProperty(h, 0, 0, 0, rec), HX_STATUS_NOT_FOUND);
    Sense s;
    EXPECT_EQ(Tur(h, ByName(kArray), s), HX_STATUS_LINK_NOT_READY);
}

// A remote port's congestion section is its state in the discovered-target record (bytes 31-54);
// a target without one reports zeros there.
TEST(San, DiscoveredTargetsCarryTheirCongestionState) {
    json spec = SanMachine();
    // The values differ from field to field where possible, and 70000 needs more than 16 bits, so
    // a threshold cut to two bytes would fail.
    spec["adapters"][0]["ports"][0]["targets"][0]["scm"] = {
        {"eventFlags", 0x000E},          {"linkIntegrityEventType", 5},   {"linkIntegrityEventThreshold", 70000},
        {"deliveryReasonCode", 2},       {"peerCongestionEventType", 3},  {"peerCongestionEventPeriod", 250},
        {"currentState", 1},             {"linkIntegrityEvents", 1},      {"virtualLaneState", 3},
        {"ioThrottling", 2},             {"secondsSinceLastEvent", 4242}};
    TestMachine m(spec);
    uint32_t h = Open(0);
    HXLDiscTargetProperty t{};
    ASSERT_EQ(HXGetDiscTargetProperty(h, 0, 0, 0, &t), 0u);
    // The braces copy the field into a uint32_t and would not compile if that narrowed it.
    EXPECT_EQ(uint32_t{t.ScmEventFlags}, 0x000Eu);
    EXPECT_EQ(uint32_t{t.ScmLinkIntegrityEventType}, 5u);
    EXPECT_EQ(uint32_t{t.ScmLinkIntegrityEventThreshold}, 70000u);
    EXPECT_EQ(uint32_t{t.ScmDeliveryReasonCode}, 2u);
    EXPECT_EQ(uint32_t{t.ScmPeerCongestionEventType}, 3u);
    EXPECT_EQ(uint32_t{t.ScmPeerCongestionEventPeriod}, 250u);
    EXPECT_EQ(uint32_t{t.ScmCurrentState}, 1u);
    EXPECT_EQ(uint32_t{t.ScmLinkIntegrityEvents}, 1u);
    EXPECT_EQ(uint32_t{t.ScmVirtualLaneState}, 3u);
    EXPECT_EQ(uint32_t{t.ScmIOThrottling}, 2u);
    EXPECT_EQ(uint32_t{t.ScmSecondsSinceLastEvent}, 4242u);
    HXLDiscTargetProperty none{};
    ASSERT_EQ(HXGetDiscTargetProperty(h, 0, 1, 0, &none), 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&none);
    // Bytes 31 to 54 inclusive, the 24 bytes of the congestion state.
    for (size_t i = 31; i < 55; ++i) EXPECT_EQ(bytes[i], 0u) << i;
    // A value beyond its field is refused with the machine file.
    spec["adapters"][0]["ports"][0]["targets"][0]["scm"]["currentState"] = 256;
    EXPECT_ANY_THROW(TestMachine bad(spec));
}

TEST(San, PortDatabaseTellsTheCountFirstThenTheEntries) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    // 298 is the 8-byte header plus one 290-byte entry, too little for the three entries this port
    // has. The call still writes the count before it reports the short buffer.
    std::vector<uint8_t> buf(298);
    ASSERT_EQ(HXGetPortDatabase(h, HX_PORTDB_FABRIC, buf.data(), 298), HX_STATUS_BUFFER_TOO_SMALL);
    uint32_t count;
    std::memcpy(&count, buf.data(), 4);
    ASSERT_EQ(count, 3u);  // two targets and the other initiator
    // A buffer of the header alone is enough to learn the count; one byte less is refused.
    std::vector<uint8_t> header(8, 0xEE);
    ASSERT_EQ(HXGetPortDatabase(h, HX_PORTDB_FABRIC, header.data(), 8), HX_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(header, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(HXGetPortDatabase(h, HX_PORTDB_FABRIC, header.data(), 7), HX_STATUS_INVALID_PARAMETER);
    // For three entries this gives 3 * 290 + 298 = 1168 bytes, while 8 + 3 * 290 = 878 are needed,
    // so one entry's space is left over.
    buf.assign(count * 290 + 298, 0);
    ASSERT_EQ(HXGetPortDatabase(h, HX_PORTDB_FABRIC, buf.data(), static_cast<uint32_t>(buf.size())), 0u);
    uint32_t returned;
    std::memcpy(&returned, buf.data() + 4, 4);
    EXPECT_EQ(returned, 3u);
    // Entries follow the 8-byte header at a stride of 290, so entry(1) starts at byte 298.
    auto entry = [&](int i) { return buf.data() + 8 + i * 290; };
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); };
    // An entry starts with the node name and then the port name, eight bytes each; byte 15 is the
    // last of the port name.
    EXPECT_EQ(entry(1)[15], 0x22);
    EXPECT_EQ(Be(entry(1) + 16, 3), 0x03e002u);
    EXPECT_EQ(entry(1)[22], 1);                            // target ID
    // The little-endian flags word at 154 is what separates the NVMe target from the disk array.
    EXPECT_NE(u32(entry(1) + 154) & HX_PORTDB_DEVICE_NVME, 0u);
    EXPECT_EQ(u32(entry(0) + 154) & HX_PORTDB_DEVICE_NVME, 0u);
    EXPECT_EQ(entry(2)[4], 0xc9);                          // the other host's adapter
    // Known targets only; a fabric port has no loop.
    ASSERT_EQ(HXGetPortDatabase(h, HX_PORTDB_KNOWN, buf.data(), static_cast<uint32_t>(buf.size())), 0u);
    std::memcpy(&count, buf.data(), 4);
    // The known list leaves out the other initiator, which the fabric list counts.
    EXPECT_EQ(count, 2u);
    // Room for one entry is enough here, because the list is empty.
    ASSERT_EQ(HXGetPortDatabase(h, HX_PORTDB_LOOP, buf.data(), 298), 0u);
    std::memcpy(&count, buf.data(), 4);
    EXPECT_EQ(count, 0u);
}

TEST(San, ReportLunsUsesFlatAddressingAndLeavesOutWhatTheBufferCannotHold) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    HXLDeviceAddress a = ByName(kArray);
    // An 8-byte header and three 8-byte entries, exactly enough for LUNs 0, 5 and 300.
    uint8_t buf[8 + 8 * 3];
    Sense s;
    ASSERT_EQ(HXSendScsiReportLunsCmdFC(h, &a, buf, sizeof buf, s.bytes, HX_SENSE_SIZE), 0u);
    // The list length counts the entries without the header: 3 * 8 = 24.
    EXPECT_EQ(Be(buf, 4), 24u);
    // Flat addressing sets 0x40 in the first byte and puts the LUN's upper bits below it. LUN 300
    // is 0x012C, so its bytes are 0x41 and 0x2C.
    const uint8_t want[3][2] = {{0x40, 0x00}, {0x40, 0x05}, {0x41, 0x2C}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(buf[8 + i * 8], want[i][0]) << i;
        EXPECT_EQ(buf[9 + i * 8], want[i][1]) << i;
    }
    // A buffer of two entries gets two; the list length still counts three.
    uint8_t small[8 + 8 * 2 + 4] = {};
    EXPECT_EQ(HXSendScsiReportLunsCmdFC(h, &a, small, sizeof small, s.bytes, HX_SENSE_SIZE), HX_STATUS_LUNS_REPORTED);
    EXPECT_EQ(Be(small, 4), 24u);
    // Byte 17 is the second byte of the second entry, which is LUN 5.
    EXPECT_EQ(small[17], 0x05);
    // Byte 24 starts the third entry and would be 0x41 if it had been copied in part.
    EXPECT_EQ(small[24], 0);  // nothing past the entries that fit
}

TEST(San, ReadCapacity10AnswersAllOnesAboveTheLimitAndReadCapacity16GivesTheSize) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    Sense s;
    // The commands return the last block's number, one less than the block count. LUN 5 ends at
    // 6442450943, which does not fit in 32 bits, so the short form answers 0xFFFFFFFF and only the
    // long form gives the real value.
    struct Case {
        uint16_t lun;
        uint32_t rc10Last, blockSize;
        uint64_t rc16Last;
    } cases[] = {{0, 2097151, 512, 2097151}, {5, 0xFFFFFFFF, 512, 6442450943ull}, {300, 999, 4096, 999}};
    for (const auto& c : cases) {
        HXLDeviceAddress a = ByName(kArray, c.lun);
        uint8_t rc10[8];
        ASSERT_EQ(HXSendScsiReadCapacityCmdFC(h, &a, rc10, 8, s.bytes, HX_SENSE_SIZE), 0u) << c.lun;
        EXPECT_EQ(Be(rc10, 4), c.rc10Last) << c.lun;
        EXPECT_EQ(Be(rc10 + 4, 4), c.blockSize) << c.lun;
        uint8_t rc16[32];
        // READ CAPACITY(16): opcode 0x9E with service action 0x10, and the allocation length of 32
        // in byte 13. The answer holds an 8-byte last block and then the 4-byte block size.
        ASSERT_EQ(Cdb(h, a, {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, rc16, 32, s), 0u) << c.lun;
        EXPECT_EQ(Be(rc16, 8), c.rc16Last) << c.lun;
        EXPECT_EQ(Be(rc16 + 8, 4), c.blockSize) << c.lun;
    }
    // The array has no LUN 7. Key 5 with code 0x25 is an illegal request for a logical unit that
    // is not supported.
    HXLDeviceAddress none = ByName(kArray, 7);
    uint8_t rc10[8];
    ASSERT_EQ(HXSendScsiReadCapacityCmdFC(h, &none, rc10, 8, s.bytes, HX_SENSE_SIZE), HX_STATUS_CHECK_CONDITION);
    EXPECT_EQ(s.key(), 5);
    EXPECT_EQ(s.asc(), 0x25);
}

// A script for one LUN and the answers that successive TEST UNIT READY calls must give while it
// runs.
struct TurCase {
    const char* name;
    json script;
    std::vector<std::array<uint32_t, 4>> answers;  // status, key, asc, ascq
};

TEST(San, TestUnitReadyFollowsTheLunsScript) {
    const uint32_t cc = HX_STATUS_CHECK_CONDITION;
    // A step with times gives way to the next after that many calls, and after the last one the
    // LUN answers ready. A step without times holds for good. The last case scripts inquiry alone,
    // so TEST UNIT READY stays unaffected.
    const TurCase cases[] = {
        {"unit attention twice", {{"tur", {{{"status", "unitAttention"}, {"times", 2}}}}},
         {{cc, 6, 0x29, 0}, {cc, 6, 0x29, 0}, {0, 0, 0, 0}}},
        {"not ready for good", {{"tur", {{{"notReady", {4, 3}}}}}}, {{cc, 2, 4, 3}, {cc, 2, 4, 3}}},
        {"busy, then attention, then ready",
         {{"tur", {{{"status", "busy"}, {"times", 1}}, {{"sense", {6, 0x2A, 1}}, {"times", 1}}}}},
         {{HX_STATUS_MPI_RESET_IN_PROGRESS, 0, 0, 0}, {cc, 6, 0x2A, 1}, {0, 0, 0, 0}}},
        {"reservation conflict", {{"tur", {{{"status", "reservationConflict"}}}}},
         {{HX_STATUS_RESERVATION_CONFLICT, 0, 0, 0}}},
        {"driver state", {{"tur", {{{"status", "0x2000007B"}, {"times", 1}}}}}, {{HX_STATUS_NOT_READY, 0, 0, 0}, {0, 0, 0, 0}}},
        {"other commands unaffected", {{"inquiry", {{{"status", "busy"}}}}}, {{0, 0, 0, 0}}},
    };
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    for (const auto& c : cases) {
        // Replacing the script starts from its first step, so no count carries over from the case
        // before.
        vnsim::SetLunScript(0, kArray, 5, c.script);
        // One Sense is reused within a case. After a unit attention the expected zeros hold only
        // if a good answer clears the old sense.
        Sense s;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            const auto& want = c.answers[i];
            EXPECT_EQ(Tur(h, ByName(kArray, 5), s), want[0]) << c.name << " #" << i;
            EXPECT_EQ(s.key(), int(want[1])) << c.name << " #" << i;
            EXPECT_EQ(s.asc(), int(want[2])) << c.name << " #" << i;
            EXPECT_EQ(s.ascq(), int(want[3])) << c.name << " #" << i;
        }
    }
    // Scripts and their counts are the machine's: another process sees the same steps.
    vnsim::SetLunScript(0, kArray, 0, {{"tur", {{{"status", "unitAttention"}, {"times", 2}}}}});
    Sense s;
    EXPECT_EQ(Tur(h, ByName(kArray, 0), s), cc);
    EXPECT_EQ(RunInChild([] {
                  uint32_t c = Open(0);
                  Sense cs;
                  return Tur(c, ByName(kArray, 0), cs) == HX_STATUS_CHECK_CONDITION && cs.key() == 6 ? 0 : 1;
              }),
              0);
    EXPECT_EQ(Tur(h, ByName(kArray, 0), s), 0u);
    // A null removes the script, so the LUN answers normally again.
    vnsim::SetLunScript(0, kArray, 0, nullptr);
    // A LUN the target does not have: ILLEGAL REQUEST, LUN not supported.
    EXPECT_EQ(Tur(h, ByName(kArray, 9), s), cc);
    EXPECT_EQ(s.key(), 5);
    EXPECT_EQ(s.asc(), 0x25);
    // notReady needs both the code and its qualifier, and a lone number is refused when the script
    // is set.
    EXPECT_THROW(vnsim::SetLunScript(0, kArray, 0, {{"tur", {{{"notReady", 4}}}}}), std::invalid_argument);
}

TEST(San, InquiryGivesStandardDataSerialAndDesignatorOrIllegalRequest) {
    json spec = SanMachine();
    // luns[2] is LUN 300. The script makes only its page 0x83 fail; the same page on LUN 5 is
    // answered below.
    spec["adapters"][0]["ports"][0]["targets"][0]["luns"][2]["script"] = {{"vpd83", {{{"illegalRequest", {0x24, 0}}}}}};
    TestMachine m(spec);
    uint32_t h = Open(0);
    Sense s;
    uint8_t std36[36];
    HXLDeviceAddress lun0 = ByName(kArray);
    ASSERT_EQ(HXSendScsiInquiryCmdFC(h, &lun0, std36, 36, s.bytes, HX_SENSE_SIZE), 0u);
    EXPECT_EQ(std36[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(std36 + 8), 8), "VNSIMSAN");
    // The product name is padded with spaces to 16 characters.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(std36 + 16), 16), "Array 7100      ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(std36 + 32), 4), "0612");
    HXLDeviceAddress absent = ByName(kArray, 77);
    // INQUIRY to a missing LUN succeeds and reports the absence in its first byte, unlike TEST
    // UNIT READY and READ CAPACITY, which fail with sense data.
    ASSERT_EQ(HXSendScsiInquiryCmdFC(h, &absent, std36, 36, s.bytes, HX_SENSE_SIZE), 0u);
    EXPECT_EQ(std36[0], 0x7F);  // qualifier 3: no such LUN

    uint8_t page[64];
    // The 1 in the second byte asks for a vital product data page, the third byte names the page,
    // and 64 is the allocation length.
    ASSERT_EQ(Cdb(h, ByName(kArray, 5), {0x12, 1, 0x83, 0, 64, 0}, page, 64, s), 0u);
    EXPECT_EQ(page[1], 0x83);
    ASSERT_EQ(page[7], 16);  // designator length, the name from byte 8
    EXPECT_EQ(page[8], 0x60);
    // The 16 bytes of the LUN's configured name fill 8 to 23, so this is the last one.
    EXPECT_EQ(page[23], 0x7b);
    ASSERT_EQ(Cdb(h, ByName(kArray, 5), {0x12, 1, 0x80, 0, 64, 0}, page, 64, s), 0u);
    EXPECT_EQ(page[1], 0x80);
    // Byte 3 is the page length. The serial is the target's own followed by the LUN as four
    // digits.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page + 4), page[3]), "VA7100-0005");
    EXPECT_EQ(Cdb(h, ByName(kArray, 300), {0x12, 1, 0x83, 0, 64, 0}, page, 64, s), HX_STATUS_CHECK_CONDITION);
    EXPECT_EQ(s.key(), 5);
    EXPECT_EQ(s.asc(), 0x24);
    EXPECT_EQ(s.ascq(), 0);
    // A CDB shorter than its command group is refused before it reaches the LUN.
    EXPECT_EQ(Cdb(h, ByName(kArray), {0x9E, 0x10}, page, 32, s), HX_STATUS_INVALID_PARAMETER);
}

TEST(San, FailoverTargetAndLunDataListTheDiscoveredTargets) {
    json spec = SanMachine();
    auto& targets = spec["adapters"][0]["ports"][0]["targets"];
    // These edits go through references into spec, so they must come before the machine is made
    // from it.
    targets[0]["foData"] = 7;
    targets[0]["luns"][1]["foData"] = 3;
    // Not discovered but persistent, this target appears only in the list asked for with a last
    // argument of 1.
    targets.push_back({{"wwpn", "50:01:4f:00:00:00:00:33"}, {"discovered", false}, {"persistent", true}});
    TestMachine m(spec);
    uint32_t h = Open(0);
    HXLFoHbaData hba{};
    auto target = std::make_unique<HXLFoTargetData>();
    ASSERT_EQ(IHXFoGetTargetData(h, 0, &hba, target.get(), 0), 0u);
    ASSERT_EQ(+target->Header.EntryCount, 2);
    // The array's foData value appears as its TargetByte.
    EXPECT_EQ(+target->Entries[0].TargetByte, 7);
    EXPECT_EQ(+target->Entries[1].TargetIndex, 1);
    EXPECT_EQ(+target->Entries[1].PortId[0], 0x03);
    ASSERT_EQ(IHXFoGetTargetData(h, 0, &hba, target.get(), 1), 0u);
    ASSERT_EQ(+target->Header.EntryCount, 3);  // the persistent list also keeps the absent target
    EXPECT_EQ(+target->Entries[2].PortName[7], 0x33);
    auto luns = std::make_unique<HXLFoLunData>();
    ASSERT_EQ(IHXFoGetLunData(h, 0, &hba, luns.get(), 0), 0u);
    ASSERT_EQ(+luns->Header.EntryCount, 2);
    EXPECT_EQ(+luns->Entries[0].LunData[0], 1);
    // LunData is indexed by LUN number: 0 means no such LUN, a LUN without foData reads 1, and LUN
    // 5 shows its configured 3.
    EXPECT_EQ(+luns->Entries[0].LunData[5], 3);
    EXPECT_EQ(+luns->Entries[0].LunData[300], 1);
    EXPECT_EQ(+luns->Entries[0].LunData[1], 0);
    // The port index must be 0 here, because each port is opened as an instance of its own.
    EXPECT_EQ(IHXFoGetTargetData(h, 1, &hba, target.get(), 0), HX_STATUS_INVALID_PARAMETER);
}

TEST(San, NvmeTargetAnswersIdentifyAndItsNamespacesAreLuns) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    HXLDeviceAddress a = ByName(kFlash);
    HXLNVMeTargetInfo info;
    ASSERT_EQ(HXGetNVMeTargetInfo(h, &a, &info), 0u);
    EXPECT_EQ(std::string(info.SerialNumber, 4), "NVF1");
    EXPECT_EQ(std::string(info.Model, 16), "VNSIM NVMe Flash");
    EXPECT_EQ(std::string(info.FirmwareRevision, 5), "2.1.0");
    // rfind with position 0 matches only at the start, so this tests for the nqn. prefix.
    EXPECT_EQ(std::string(info.Nqn).rfind("nqn.", 0), 0u);
    auto ns = std::make_unique<HXLNVMeNamespaceInfo>();
    // Namespaces appear as LUNs counted from 0, so LUN 1 is namespace 2.
    HXLDeviceAddress second = ByName(kFlash, 1);
    ASSERT_EQ(HXGetNVMeNSInfo(h, &second, ns.get()), 0u);
    EXPECT_EQ(+ns->NamespaceId, 2u);
    // The size is the namespace's block count, configured as 4096.
    EXPECT_EQ(+ns->Size, 4096u);
    HXLDeviceAddress array = ByName(kArray);
    // The disk array is a SCSI target and has no NVMe identify data.
    EXPECT_EQ(HXGetNVMeTargetInfo(h, &array, &info), HX_STATUS_NOT_SUPPORTED);
    Sense s;
    uint8_t buf[8 + 16];
    ASSERT_EQ(HXSendScsiReportLunsCmdFC(h, &a, buf, sizeof buf, s.bytes, HX_SENSE_SIZE), 0u);
    EXPECT_EQ(Be(buf, 4), 16u);
    uint8_t rc10[8];
    ASSERT_EQ(HXSendScsiReadCapacityCmdFC(h, &a, rc10, 8, s.bytes, HX_SENSE_SIZE), 0u);
    // LUN 0 is namespace 1, whose 4096 here is the block size and not a count.
    EXPECT_EQ(Be(rc10 + 4, 4), 4096u);
}

TEST(San, GeneratedSansAreFoundByNameWithoutListingEveryLun) {
    json ad = Adapter("0xC7A6", 2);
    // The loop takes each port by reference, so the setting lands in ad and both ports get their
    // own 256 targets.
    for (auto& p : ad["ports"])
        p["generate"] = {{"targets", 256}, {"lunsPerTarget", 64}, {"blocks", 2097152}, {"blocksStep", 1024}};
    TestMachine m(MachineWith({ad}));
    uint32_t h = Open(1);
    HXLPortProperty p;
    ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
    ASSERT_EQ(+p.DiscoveredTargets, 256);
    HXLDiscTargetProperty last;
    ASSERT_EQ(HXGetDiscTargetProperty(h, 0, 255, 0, &last), 0u);
    EXPECT_EQ(+last.LunCount, 64);
    HXLDeviceAddress a{};
    a.AddressType = 2;
    std::memcpy(a.Address, last.PortName, 8);
    // 63 is the highest of the 64 LUNs. Blocks grow by 1024 per LUN, so it has 2097152 + 63 * 1024
    // = 2161664 blocks and ends at 2161663.
    a.Lun = 63;
    Sense s;
    uint8_t rc10[8];
    ASSERT_EQ(HXSendScsiReadCapacityCmdFC(h, &a, rc10, 8, s.bytes, HX_SENSE_SIZE), 0u);
    EXPECT_EQ(Be(rc10, 4), 2097152u + 63 * 1024 - 1);
    a.Lun = 64;
    EXPECT_EQ(Tur(h, a, s), HX_STATUS_CHECK_CONDITION);
    // Type 3 addresses by port ID, so only the first three address bytes are replaced; the rest
    // still hold the old port name, and the command succeeds all the same.
    a.AddressType = 3;
    std::memcpy(a.Address, last.PortId, 3);
    a.Lun = 0;
    EXPECT_EQ(Tur(h, a, s), 0u);
    // The inventory counts 256 * 64 = 16384 LUNs for the second port.
    EXPECT_EQ(vnsim::Inventory()[0]["ports"][1]["luns"].get<uint64_t>(), 256u * 64);
}

TEST(San, EveryScsiCallPassesTheDispatchPoint) {
    TestMachine m(SanMachine());
    uint32_t h = Open(0);
    // The fault hits the second call of the function, so the first must still succeed.
    vnsim::AddFault({{"function", "HXSendScsiPassThruFC"}, {"call", 2}, {"status", "0x20000079"}});
    // Clearing comes after the open, so the journal holds just the two commands below.
    vnsim::ClearJournal();
    Sense s;
    HXLDeviceAddress a = ByName(kArray, 5);
    EXPECT_EQ(Tur(h, a, s), 0u);
    EXPECT_EQ(Tur(h, a, s), HX_STATUS_DRIVER_STATE_79);
    auto j = vnsim::Journal();
    // The failed call is recorded as well, with the injected status and not the one the LUN would
    // have given.
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[1].function, "HXSendScsiPassThruFC");
    EXPECT_EQ(j[1].region, 5);  // the LUN
    EXPECT_EQ(j[1].status, HX_STATUS_DRIVER_STATE_79);
}

TEST(San, TheDefaultMachineShowsStorageOnEveryPort) {
    TestMachine m(TestMachine::Default());
    // Both flags gather over all ports and LUNs; one large LUN and one NVMe target anywhere are
    // enough.
    bool large = false, nvme = false;
    for (uint32_t i = 0; i < vnsim::InstanceCount(); ++i) {
        uint32_t h = Open(i);
        HXLPortProperty p;
        ASSERT_EQ(HXGetHbaDevicePortProperty(h, 0, &p), 0u);
        EXPECT_GE(+p.DiscoveredTargets, 3) << i;
        for (uint32_t t = 0; t < p.DiscoveredTargets; ++t) {
            HXLDiscTargetProperty d;
            ASSERT_EQ(HXGetDiscTargetProperty(h, 0, t, 0, &d), 0u);
            nvme |= d.ProtocolType == 2;
            HXLDeviceAddress a{};
            a.AddressType = 2;
            std::memcpy(a.Address, d.PortName, 8);
            // Room for 16 LUNs. The call returns 0 only if the whole list fits, so the assertion
            // below also keeps the inner loop inside this buffer.
            uint8_t list[8 + 8 * 16];
            Sense s;
            ASSERT_EQ(HXSendScsiReportLunsCmdFC(h, &a, list, sizeof list, s.bytes, HX_SENSE_SIZE), 0u);
            EXPECT_GE(Be(list, 4) / 8, 2u) << i << "/" << t;
            for (uint64_t k = 0; k < Be(list, 4) / 8; ++k) {
                // The mask removes the two addressing bits: 0x412C & 0x3FFF is 0x012C, LUN 300.
                a.Lun = static_cast<uint16_t>(Be(list + 8 + k * 8, 2) & 0x3FFF);
                uint8_t rc10[8];
                // A LUN that refuses the command is passed over without failing the test; it just
                // cannot count as a large one.
                if (HXSendScsiReadCapacityCmdFC(h, &a, rc10, 8, s.bytes, HX_SENSE_SIZE) == 0)
                    large |= Be(rc10, 4) == 0xFFFFFFFF;
            }
        }
    }
    EXPECT_TRUE(large);
    EXPECT_TRUE(nvme);
}

}  // namespace
