// The device view is read by callers at fixed byte offsets; the copy must put every part there
// and carry fresh, consistent copies of the targets and their LUNs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "core/Targets.h"

namespace {

// Many packed offsets are odd, such as 1475 for a target's next pointer, so values are copied out
// instead of read through a cast pointer.
template <typename T>
T At(const void* base, size_t offset)
{
    T value{};
    std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
    return value;
}

bool BytesEqual(const void* base, size_t offset, const void* expected, size_t size)
{
    return std::memcmp(static_cast<const uint8_t*>(base) + offset, expected, size) == 0;
}

// The step of 7 is odd, so the pattern repeats after 256 bytes and no sooner, and a part copied to
// a neighbouring offset no longer matches. Seed 10 gives 10, 17, 24 and so on.
void Fill(void* field, size_t size, uint8_t seed)
{
    auto* bytes = static_cast<uint8_t*>(field);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

// Does not touch the new record's Next, so the record must come in with Next null or the list
// would not end at it.
template <typename List, typename Record>
void Link(List& list, Record* record)
{
    record->Prev = list.Tail;
    (list.Tail != nullptr ? list.Tail->Next : list.Head) = record;
    list.Tail = record;
    ++list.Count;
}

// A live record with every exported part set to its own pattern, and the parts that stay
// inside the library set too.
struct LiveRecord {
    // The smart pointers own the blocks and the list fields only link them, so records keep their
    // addresses when the vectors grow.
    std::unique_ptr<HXLDevice> device = std::make_unique<HXLDevice>();
    std::vector<std::unique_ptr<TargetRecord>> targets;
    std::vector<std::unique_ptr<LunRecord>> luns;
    uint8_t vportWwpn[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    LiveRecord()
    {
        HXLDevice& d = *device;
        d.DeviceStatus = 0x11;
        d.DeviceHandle = 0x22;
        d.DeviceNumber = 3;
        Fill(&d.DeviceChipProperty, sizeof(d.DeviceChipProperty), 10);
        Fill(&d.DeviceDriverProperty, sizeof(d.DeviceDriverProperty), 20);
        Fill(&d.DeviceNodeProperty, sizeof(d.DeviceNodeProperty), 30);
        Fill(&d.DevicePortProperty, sizeof(d.DevicePortProperty), 40);
        Fill(&d.DeviceStatistics, sizeof(d.DeviceStatistics), 50);
        d.DeviceFlashSequenceNumber = 0x01020304;
        d.DeviceFlashSequenceNumber2 = 0x05060708;
        Fill(d.DeviceInitialNVRAM, sizeof(d.DeviceInitialNVRAM), 60);
        Fill(d.DeviceCurrentNVRAM, sizeof(d.DeviceCurrentNVRAM), 70);
        d.DeviceFlags = 0x80000001u;
        d.BeaconState = 1;
        // The inner fields get values other than zero, so that one copied into the view by mistake
        // breaks the zero ranges checked later.
        d.VPortSlots[0] = vportWwpn;
        std::memset(d.VsanBitmap, 0xFF, sizeof(d.VsanBitmap));
        d.VPortDataRead = 1;
        d.VpIndexSupported = 9;
        d.MaxVports = 64;
        d.QoSValue = 55;
        d.QoSType = 1;
        d.Marker = kHXLDeviceMarker;
        d.Reserved8 = 0x77;
        d.Reserved64 = 0x1122334455667788ull;
        d.Reserved32 = 0x99AABBCC;
        Fill(&d.NVMeHostInfo, sizeof(d.NVMeHostInfo), 80);
    }

    TargetRecord* AddTarget(uint8_t seed, int lunCount)
    {
        targets.push_back(std::make_unique<TargetRecord>());
        TargetRecord* t = targets.back().get();
        // Overwrites the record's bytes from its start up to LunList, so a field in that range has
        // to be set after it.
        Fill(t, offsetof(TargetRecord, LunList), seed);
        t->TargetType = 0;
        t->TargetBeacon = 2;
        t->SerialOffset = 4;
        Fill(t->TargetSerialNumber, sizeof(t->TargetSerialNumber), seed);
        t->TargetSerialLength = 64;
        Fill(t->SecurePortInfo, sizeof(t->SecurePortInfo), seed);
        Fill(t->RemotePortInfo, sizeof(t->RemotePortInfo), seed);
        Fill(t->NvmeTargetInfo, sizeof(t->NvmeTargetInfo), seed);
        for (int i = 0; i < lunCount; ++i) {
            luns.push_back(std::make_unique<LunRecord>());
            LunRecord* lun = luns.back().get();
            // The seed moves on by one for each LUN, so two copies put in the wrong order do not
            // match their sources.
            Fill(lun, offsetof(LunRecord, NvmeNamespaceId), static_cast<uint8_t>(seed + i));
            lun->NvmeNamespaceId = 5;
            lun->Next = lun->Prev = nullptr;
            Link(t->LunList, lun);
        }
        t->Next = t->Prev = nullptr;
        HXLDevice& d = *device;
        // Linked by hand because the device keeps TargetHead, TargetTail and TargetCount as fields
        // of its own, not as a list that Link could take.
        t->Prev = d.TargetTail;
        (d.TargetTail != nullptr ? d.TargetTail->Next : d.TargetHead) = t;
        d.TargetTail = t;
        ++d.TargetCount;
        return t;
    }
};

// Frees the copies with the view going out of scope, so the sanitizer sees every block.
struct View {
    std::unique_ptr<ZELTAHXLDevice> view = std::make_unique<ZELTAHXLDevice>();
    ~View() { FreeZELTATargetList(view.get()); }
    const void* bytes() const { return view.get(); }
};

// from is the offset in the aligned live record and to the one in the packed copy. They drift
// apart by the padding left out, so 192 lands at 191 and 464 at 451.
struct Span {
    size_t from, to, size;
};

TEST(DeviceView, EveryPartLandsAtItsOffsetAndTheInnerStateStaysInside)
{
    LiveRecord live;
    View v;
    // The stale bytes also cover the target pointers, so this passes only while the copy
    // overwrites the old list without following or freeing it. The view's destructor then frees
    // what the copy wrote.
    std::memset(v.view.get(), 0xEE, sizeof(ZELTAHXLDevice));  // stale content must go
    CopyToZELTAHXLDevice(live.device.get(), v.view.get());
    const HXLDevice& d = *live.device;

    // This table and zeros below cover the view without a gap: the first parts run to byte 904,
    // zeros fill 904 to 916, and so on up to 69712 + 512 = 70224. A part added here has to be cut
    // out of the zero ranges.
    struct Part {
        const char* name;
        size_t offset;
        const void* source;
        size_t size;
    } parts[] = {
        {"DeviceStatus", 0, &d.DeviceStatus, 4},
        {"DeviceHandle", 4, &d.DeviceHandle, 4},
        {"DeviceNumber", 8, &d.DeviceNumber, 4},
        {"DeviceChipProperty", 12, &d.DeviceChipProperty, 80},
        {"DeviceDriverProperty", 92, &d.DeviceDriverProperty, 102},
        {"DeviceNodeProperty", 194, &d.DeviceNodeProperty, 388},
        {"DevicePortProperty", 582, &d.DevicePortProperty, 146},
        {"DeviceStatistics", 728, &d.DeviceStatistics, 176},
        {"DeviceFlashSequenceNumber", 916, &d.DeviceFlashSequenceNumber, 4},
        {"second flash word", 920, &d.DeviceFlashSequenceNumber2, 4},
        {"DeviceInitialNVRAM", 932, d.DeviceInitialNVRAM, 512},
        {"DeviceCurrentNVRAM", 1444, d.DeviceCurrentNVRAM, 512},
        {"device flags", 1956, &d.DeviceFlags, 4},
        {"beacon state", 1980, &d.BeaconState, 4},
        {"QoS value", 69577, &d.QoSValue, 4},
        {"QoS type", 69581, &d.QoSType, 4},
        {"marker", 69585, &d.Marker, 1},
        {"u8", 69586, &d.Reserved8, 1},
        {"u64", 69587, &d.Reserved64, 8},
        {"u32", 69595, &d.Reserved32, 4},
        {"NVMe host information", 69712, &d.NVMeHostInfo, 512},
    };
    for (const Part& part : parts)
        EXPECT_TRUE(BytesEqual(v.bytes(), part.offset, part.source, part.size)) << part.name;

    // The 20 bytes at 1960 are the target list, a count and two pointers (4 + 8 + 8), zero because
    // this device has no targets.
    struct Zero {
        size_t offset, size;
    } zeros[] = {{904, 12}, {924, 8}, {1960, 20}, {1984, 67593}, {69599, 1 + 112}};
    for (const Zero& zero : zeros) {
        const std::vector<uint8_t> none(zero.size, 0);
        EXPECT_TRUE(BytesEqual(v.bytes(), zero.offset, none.data(), zero.size)) << "offset " << zero.offset;
    }
}

TEST(DeviceView, TargetsAndLunsAreFreshLinkedCopies)
{
    LiveRecord live;
    // One target with three LUNs and one with none cover both the linked and the empty LUN list.
    TargetRecord* first = live.AddTarget(100, 3);
    TargetRecord* second = live.AddTarget(150, 0);
    const uint32_t status = 0xFFFFFFFF;
    // Written after AddTarget has filled the record, which would otherwise overwrite it. With all
    // 32 bits set, the 0x3F expected below shows that the upper 26 are cleared.
    std::memcpy(first->RemotePortInfo + 4, &status, sizeof(status));
    View v;
    CopyToZELTAHXLDevice(live.device.get(), v.view.get());

    // Read as a caller in another language would: count at 1960, first at 1964, last at 1972.
    ASSERT_EQ(At<uint32_t>(v.bytes(), 1960), 2u);
    const auto* t1 = At<const ZELTATargetRecord*>(v.bytes(), 1964);
    ASSERT_NE(t1, nullptr);
    const auto* t2 = At<const ZELTATargetRecord*>(t1, 1475);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(At<const ZELTATargetRecord*>(v.bytes(), 1972), t2);
    EXPECT_EQ(At<const ZELTATargetRecord*>(t2, 1483), t1);
    EXPECT_EQ(At<const ZELTATargetRecord*>(t1, 1483), nullptr);
    EXPECT_EQ(At<const ZELTATargetRecord*>(t2, 1475), nullptr);

    // Field by field from the live layout to the packed one.
    const Span spans[] = {
        {0, 0, 153},    {153, 153, 32}, {185, 185, 4}, {189, 189, 2},  {192, 191, 2},  {196, 193, 8},
        {204, 201, 4},  {208, 205, 8},  {216, 213, 2}, {248, 235, 12}, {260, 247, 64}, {324, 311, 4},
        {328, 315, 72}, {400, 387, 4},  {408, 395, 16}, {432, 419, 12}, {464, 451, 1024},
    };
    for (const Span& span : spans)
        EXPECT_TRUE(BytesEqual(t1, span.to, reinterpret_cast<const uint8_t*>(first) + span.from, span.size))
            << "target bytes at " << span.from;
    EXPECT_EQ(At<uint32_t>(t1, 391), 0x3Fu) << "only bits 0 to 5 of the remote-port status word";
    const std::vector<uint8_t> none(20, 0);
    EXPECT_TRUE(BytesEqual(t1, 411, none.data(), 8));
    EXPECT_TRUE(BytesEqual(t1, 431, none.data(), 20));

    ASSERT_EQ(At<uint32_t>(t1, 215), 3u);
    const Span lunSpans[] = {{0, 0, 2},     {2, 2, 4},      {6, 6, 36},    {42, 42, 1},  {43, 43, 32},
                             {75, 75, 1},   {80, 76, 8},    {88, 84, 8},   {96, 92, 256}, {352, 348, 12},
                             {364, 360, 1}, {365, 361, 8}};
    uint32_t linked = 0;
    const ZELTALunRecord* previous = nullptr;
    const LunRecord* source = first->LunList.Head;
    // Copies and sources are walked side by side, so the order is checked along with the bytes.
    // The null check on source stops the walk if there are more copies than sources, and the final
    // count catches the opposite case.
    for (auto* lun = At<const ZELTALunRecord*>(t1, 219); lun != nullptr;
         lun = At<const ZELTALunRecord*>(lun, 369), source = source->Next, ++linked) {
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(At<const ZELTALunRecord*>(lun, 377), previous);
        for (const Span& span : lunSpans)
            EXPECT_TRUE(BytesEqual(lun, span.to, reinterpret_cast<const uint8_t*>(source) + span.from, span.size))
                << "LUN " << linked << " bytes at " << span.from;
        previous = lun;
    }
    EXPECT_EQ(linked, 3u);
    // previous now holds the final copy, which the list's last pointer must name.
    EXPECT_EQ(At<const ZELTALunRecord*>(t1, 227), previous);

    EXPECT_EQ(At<uint32_t>(t2, 215), 0u);
    EXPECT_EQ(At<const ZELTALunRecord*>(t2, 219), nullptr);
    EXPECT_TRUE(BytesEqual(t2, 0, &second->DiscTargetProperty, 153));
}

TEST(DeviceView, CopyingIntoACallersCopyLeavesTheSharedTargetsToTheirOwner)
{
    LiveRecord live;
    live.AddTarget(1, 2);
    View owner;
    CopyToZELTAHXLDevice(live.device.get(), owner.view.get());
    View mine;
    // Both views now name the same target blocks. mine has to get its own before it goes out of
    // scope, or the two destructors would free the same memory.
    std::memcpy(mine.view.get(), owner.view.get(), sizeof(ZELTAHXLDevice));
    CopyToZELTAHXLDevice(live.device.get(), mine.view.get());
    const ZELTATargetRecord* ownerFirst = owner.view->TargetList.First;
    const ZELTATargetRecord* myFirst = mine.view->TargetList.First;
    ASSERT_NE(ownerFirst, nullptr);
    EXPECT_NE(ownerFirst, myFirst);
    const uint32_t ownerLuns = ownerFirst->LunList.Count;
    EXPECT_EQ(ownerLuns, 2u);  // still readable: not freed by the second copy
}

}  // namespace
