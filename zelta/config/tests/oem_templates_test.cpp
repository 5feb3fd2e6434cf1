// A port's operating parameters from its OEM's template: which parameters each adapter generation
// takes, what a refused or broken template leaves behind, and a failure at each device call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "FCHelper/DeviceView.h"
#include "Messages.h"
#include "ServiceSeam.h"
#include "Preferences.h"
#include "config/ConfigServices.h"
#include "config/NvramAccess.h"
#include "config/NvramFiles.h"
#include "config/tests/config_machines.hpp"
#include "config/tests/shipped_templates.hpp"
#include "nvram_template.hpp"
#include "test_machine.hpp"
#include "vnhxl.h"
#include "vnsim.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

struct Adapter {
    const char* deviceId;
    uint16_t pciId, ssdid;
    uint32_t imageSize;
};
// One single-port adapter each, instances in this order.
constexpr Adapter kAdapters[] = {
    {"0xC053", 0xC053, 0x0201, 256},  // chip type 2
    {"0xC078", 0xC078, 0x0202, 256},  // chip type 4
    {"0xC098", 0xC098, 0x0203, 256},  // chip type 5
    {"0xC398", 0xC398, 0x0204, 512},  // chip type 10
    {"0xC368", 0xC368, 0x0205, 512},  // chip type 11
    {"0xB368", 0xB368, 0x0206, 512},  // chip type 13
    {"0xC366", 0xC366, 0x0207, 512},  // chip type 12
};
constexpr uint32_t kChip2 = 0, kChip4 = 1, kChip5 = 2, kChip10 = 3, kChip11 = 4, kChip13 = 5, kChip12 = 6;

const char* OemName(uint32_t oem)
{
    static const char* const kNames[] = {"XRT", "KX", "DXW", "VNTR", "ZYR", "KXR", "CORVELS"};
    return kNames[oem];
}

// The variables an OEM template sets: 512-byte images, then the 256-byte image's in the order of
// the generations' switches.
constexpr uint32_t kTaken512[] = {21, 13, 83, 82, 97};
constexpr uint32_t kLedMode = 188, kTermination = 189;

class OemTemplates : public ::testing::Test {
protected:
    OemTemplates() : machine_(cfgtest::SinglePortMachine(kAdapters, 0xEE, 60, 700))
    {
        cfgtest::InstallShippedTemplates(machine_);
        cfgtest::ListAdaptersSupported(machine_, kAdapters);
    }
    void SetUp() override { Start(); }
    void TearDown() override { ZELTA_Uninitialize(); }
    void Start()
    {
        ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
        vnsim::ClearJournal();
    }
    void Restart()
    {
        ZELTA_Uninitialize();
        Start();
    }
    fs::path DataDirectory() const { return machine_.dir() / "fs" / "Program Files" / "Vantor" / "bin"; }
    fs::path TemplatePath(uint32_t instance, uint32_t oem) const
    {
        char folder[16], name[32];
        std::snprintf(folder, sizeof folder, "RNX%x", kAdapters[instance].pciId);
        std::snprintf(name, sizeof name, "%s%x.dat", OemName(oem), kAdapters[instance].pciId);
        return DataDirectory() / "nvramdefs" / "templates" / folder / name;
    }
    ZELTAHXLDevice* View(uint32_t instance) { return cfgtest::PortView(instance); }
    HXLDevice* Live(uint32_t instance) { return GetHXLDevice(View(instance)); }
    Bytes Stored(uint32_t instance)
    {
        const uint32_t size = kAdapters[instance].imageSize;
        Bytes image(size);
        uint32_t handle = 0;
        EXPECT_EQ(HXOpenDevice(instance, &handle), 0u);
        EXPECT_EQ(HXGetNVRam(handle, 0, 1, image.data(), size), 0u);
        return image;
    }
    Bytes Record(uint32_t instance)
    {
        const uint8_t* current = Live(instance)->DeviceCurrentNVRAM;
        return Bytes(current, current + kAdapters[instance].imageSize);
    }
    int32_t Variable(uint32_t instance, const Bytes& image, uint32_t variable)
    {
        return HXGetVariableValue(Live(instance)->DeviceHandle, const_cast<uint8_t*>(image.data()), variable);
    }
    static uint32_t WordSum(const Bytes& image)
    {
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= image.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, image.data() + i, 4);
            sum += w;
        }
        return sum;
    }
    size_t Writes() const
    {
        size_t n = 0;
        for (const auto& e : vnsim::Journal())
            n += e.function == "HXUpdateNVRam";
        return n;
    }
    static void EnableOemZero() { ASSERT_EQ(KCLIPrefSetProperty(GetPreferenceFilePath(), "node.config.oem69.template.enable", "1", 1), 0); }

    vntest::TestMachine machine_;
};

// The OEM's value of a variable, as its template carries it.
uint64_t OemValue(uint16_t pciId, uint32_t oem, uint32_t variable)
{
    const auto layout = vnsim::NvramLayoutForDevice(pciId);
    const auto values = vnpack::OemTemplateValues(layout, oem);
    const auto at = values.find(variable);
    EXPECT_NE(at, values.end()) << variable;
    return at == values.end() ? 0 : at->second;
}

// Bits of the image a set of variables covers, plus the checksum word.
std::vector<bool> Covered(uint16_t pciId, const std::set<uint32_t>& variables)
{
    const auto layout = vnsim::NvramLayoutForDevice(pciId);
    std::vector<bool> bits(layout.size * 8u, false);
    for (const auto& v : layout.variables)
        if (variables.count(v.id) != 0)
            for (uint32_t b = 0; b < v.width; ++b)
                bits[v.byte * 8u + v.bit + b] = true;
    for (uint32_t b = (layout.size - 4u) * 8u; b < layout.size * 8u; ++b)
        bits[b] = true;
    return bits;
}

// Each generation takes exactly its parameters from the template: their values become the OEM's,
// every other bit of the NVRAM stays, the words sum to 0 and the record holds what the adapter holds.
TEST_F(OemTemplates, EachGenerationTakesExactlyItsParameters)
{
    const std::set<uint32_t> all256 = {3, 13, 21, 22, 32, 48, 49, kTermination, kLedMode, 68, 82, 83, 97};
    auto without = [&](std::set<uint32_t> s, std::initializer_list<uint32_t> drop) {
        for (uint32_t v : drop)
            s.erase(v);
        return s;
    };
    const struct {
        const char* name;
        uint32_t instance, oem;
        std::set<uint32_t> taken;
        bool preference = false;
    } cases[] = {
        // Bytes 14-15, bit 2 of 45, 336-337, 340-341 and 342-343 only.
        {"chip 10, OEM 1", kChip10, 1, {std::begin(kTaken512), std::end(kTaken512)}},
        {"chip 11, OEM 0 with the preference", kChip11, 0, {std::begin(kTaken512), std::end(kTaken512)}, true},
        // OEM type 6 on chip type 12 only.
        {"chip 12, OEM 6", kChip12, 6, {std::begin(kTaken512), std::end(kTaken512)}},
        // Byte 43: the 50-ohm termination (bit 6), not the LED mode (bit 5).
        {"chip 4, OEM 1", kChip4, 1, without(all256, {kLedMode})},
        {"chip 4, OEM 5", kChip4, 5, without(all256, {kLedMode})},
        // The reverse.
        {"chip 2, OEM 2", kChip2, 2, without(all256, {kTermination})},
        // Byte 39 (and 43, 71) untouched; the walk goes on to 82, 84 and 111.
        {"chip 5, OEM 3", kChip5, 3, without(all256, {48, 49, kTermination, kLedMode, 68})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Adapter& a = kAdapters[c.instance];
        if (c.preference)
            EnableOemZero();
        const Bytes before = Stored(c.instance);
        vnsim::ClearJournal();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
            ASSERT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(c.instance), static_cast<int32_t>(c.oem)), 0u);
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back(), "HBA Parameters update complete. Changes have been saved to HBA " +
                                    std::to_string(c.instance) + ".");
        EXPECT_EQ(Writes(), 1u);
        const Bytes after = Stored(c.instance);
        EXPECT_EQ(WordSum(after), 0u);
        EXPECT_EQ(Record(c.instance), after);
        for (uint32_t v : c.taken)
            EXPECT_EQ(static_cast<uint64_t>(Variable(c.instance, after, v)), OemValue(a.pciId, c.oem, v)) << v;
        const std::vector<bool> covered = Covered(a.pciId, c.taken);
        for (uint32_t bit = 0; bit < a.imageSize * 8; ++bit)
            if (!covered[bit]) {
                EXPECT_EQ((after[bit / 8] >> (bit % 8)) & 1, (before[bit / 8] >> (bit % 8)) & 1)
                    << "byte " << bit / 8 << " bit " << bit % 8;
            }
        uint8_t reboot = 0xFF;
        EXPECT_EQ(ZELTA_IsRebootRequired(&reboot), 0u);
        EXPECT_EQ(reboot, 0);
    }
}

// A refused, missing or broken template: 13 at the export, nothing written, the record as it was,
// and the next parameter write carries none of the template's values.
TEST_F(OemTemplates, ARefusedOrBrokenTemplateLeavesNothingBehind)
{
    const auto templateText = [&](uint32_t instance, uint32_t oem) {
        std::ifstream in(TemplatePath(instance, oem));
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto replace = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string original = templateText(kChip10, 1);
    ASSERT_FALSE(original.empty());
    const std::string wrongOem = "Incorrect OEM type. Option is unsupported with HBA ";
    const std::string failed = "Failed to program HBA parameters of HBA 3!";
    const struct {
        const char* name;
        uint32_t instance, oem;
        std::string text;     // the chip-10 OEM-1 template's text for this case; empty: as shipped
        std::string message;  // how the user's message starts
    } cases[] = {
        {"OEM 0 on chip 11 without the preference", kChip11, 0, "", wrongOem + "4"},
        {"an OEM type above 6", kChip10, 7, "", wrongOem + "3"},
        {"OEM 1 on chip 2", kChip2, 1, "", wrongOem + "0"},
        {"OEM 6 on chip 10", kChip10, 6, "", wrongOem + "3"},
        {"chip 13: no templates", kChip13, 1, "", "This feature is not supported with HBA 5 ("},
        {"a missing template", kChip10, 1, "-", "Unable to open NVRAM template file (" + TemplatePath(kChip10, 1).string()},
        {"no checksum field", kChip10, 1, replace(original, "Image checksum", "Image word"), failed},
        {"a malformed line after the first parameters", kChip10, 1,
         replace(original, "MaxLunsPerTarget", "MaxLunsPerTarget [0-"), failed},
        {"fields one word short", kChip10, 1, replace(original, "Reserved pad word [0-65535] = 0\n", ""),
         "Selected file ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path shipped = TemplatePath(kChip10, 1);
        if (c.text == "-")
            fs::remove(shipped);
        else if (!c.text.empty())
            std::ofstream(shipped, std::ios::trunc) << c.text;
        const Bytes stored = Stored(c.instance), record = Record(c.instance);
        vnsim::ClearJournal();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
            EXPECT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(c.instance), static_cast<int32_t>(c.oem)), 13u);
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.back().substr(0, c.message.size()), c.message);
        EXPECT_EQ(Writes(), 0u);
        EXPECT_EQ(Record(c.instance), record);

        ZELTA_HBA_PARAMS p{};
        ASSERT_EQ(ZELTA_GetHBAParamsInfo(View(c.instance), &p, 0, 0), 0u);
        ASSERT_EQ(ZELTA_UpdateHBAParameters(View(c.instance), &p), 0u);
        const Bytes after = Stored(c.instance);
        for (uint32_t v : {21u, 13u, 83u, 82u, 97u})
            EXPECT_EQ(Variable(c.instance, after, v), Variable(c.instance, stored, v)) << v;
        std::ofstream(shipped, std::ios::trunc) << original;
    }
}

// The adapter refusing the write: 13, and the record holds what the adapter holds.
TEST_F(OemTemplates, AFailedWriteLeavesTheRecordAsTheAdapterHolds)
{
    for (uint32_t instance : {kChip10, kChip4}) {
        vnsim::AddFault({{"function", "HXUpdateNVRam"}, {"status", "0x20000073"}, {"times", 1}});
        EXPECT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(instance), 1), 13u) << instance;
        vnsim::ClearFaults();
        EXPECT_EQ(Record(instance), Stored(instance)) << instance;
        EXPECT_EQ(Variable(instance, Stored(instance), 21), instance == kChip10 ? 65535 : 16) << instance;
    }
}

// A re-read that fails after the write: 81's message names the port by its model text, which the
// node property holds in a fixed field that need not end in a NUL.
TEST_F(OemTemplates, TheRereadFailureMessageKeepsToTheModelField)
{
    HXLDevice* d = Live(kChip10);
    const std::string model(sizeof d->DeviceNodeProperty.Model, 'M');
    std::memcpy(d->DeviceNodeProperty.Model, model.data(), model.size());
    d->DeviceNodeProperty.SerialNumber[0] = 'Z';
    vnsim::AddFault({{"function", "HXGetNVRam"}, {"status", "0x20000073"}, {"times", 1}});
    std::vector<std::string> shown;
    {
        ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
        EXPECT_EQ(LoadHBAParametersFromTemplateFile(d, 1), 81u);
    }
    vnsim::ClearFaults();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "Unable to retrieve HBA parameters of HBA 3 (" + model + ")!");
}

// Every device call of the update fails in turn: success only with the OEM's values on the
// adapter, the adapter's NVRAM valid, either the old or the new values and the port's own name,
// the record as the adapter holds it.
TEST_F(OemTemplates, AFailureAtEachDeviceCall)
{
    for (uint32_t instance : {kChip10, kChip4}) {
        const uint16_t pciId = kAdapters[instance].pciId;
        ASSERT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(instance), 2), 0u);
        vnsim::ClearJournal();
        ASSERT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(instance), 1), 0u);
        const size_t calls = vnsim::JournalFunctions("HX").size();
        ASSERT_GT(calls, 3u);
        const Bytes identity = Stored(instance);
        uint32_t oem = 1;
        for (size_t n = 1; n <= calls; ++n) {
            SCOPED_TRACE(testing::Message() << "instance " << instance << " call " << n);
            const int32_t before = Variable(instance, Stored(instance), 21);
            oem = oem == 1 ? 2 : 1;
            const int64_t wanted = static_cast<int64_t>(OemValue(pciId, oem, 21));
            vnsim::AddFault({{"function", "*"}, {"call", n}, {"status", "0x20000073"}});
            const uint32_t status = ZELTA_LoadHBAParametersFromTemplateFile(View(instance), static_cast<int32_t>(oem));
            vnsim::ClearFaults();
            const Bytes stored = Stored(instance);
            const int32_t after = Variable(instance, stored, 21);
            if (status == 0) {
                EXPECT_EQ(after, wanted);
            } else {
                EXPECT_TRUE(after == before || after == wanted);
            }
            EXPECT_EQ(WordSum(stored), 0u);
            EXPECT_EQ(Record(instance), stored);
            // The settings the write carries over are never lost to a failed read.
            for (uint32_t v = 24; v <= 31; ++v)
                EXPECT_EQ(Variable(instance, stored, v), Variable(instance, identity, v)) << "port name " << v;
            Restart();
        }
    }
}

// A template of hand-placed fields over a 512-byte image: each field at its bit, between them
// fields that carry the base image's own bits (so taking them changes nothing), then the 32-bit
// checksum field (or a plain word) at 508.
struct PlacedField {
    uint32_t Bit, Width;
    uint64_t Value;
    const char* Name = "Placed field";
};
struct Placed {
    std::vector<PlacedField> Fields;
    bool Checksum = true;
    uint64_t ChecksumValue = 0;
    uint32_t Size = 512;
    std::string Tail = "";
};
std::string PlacedTemplate(const Placed& t, const Bytes& base)
{
    std::string text = "; hand-placed fields\n";
    uint32_t at = 0, n = 0;
    const auto line = [&](const std::string& name, uint32_t width, uint64_t value) {
        text += name + " [0-" + std::to_string((uint64_t{1} << width) - 1) + "] = " + std::to_string(value) + "\n";
        at += width;
    };
    const auto fill = [&](uint32_t to) {
        while (at < to) {
            const uint32_t width = at % 8 != 0 ? std::min(8 - at % 8, to - at) : std::min(8u, to - at);
            const uint64_t bits = (base[at / 8] >> (at % 8)) & ((1u << width) - 1);
            line("Reserved " + std::to_string(++n), width, bits);
        }
    };
    for (const PlacedField& f : t.Fields) {
        fill(f.Bit);
        line(std::string(f.Name) + " " + std::to_string(f.Bit), f.Width, f.Value);
    }
    fill((t.Size - 4) * 8);
    line(t.Checksum ? "Image checksum" : "Image word", 32, t.ChecksumValue);
    return text + t.Tail;
}

// The 512-byte walk over hand-placed fields: what each parameter takes, a bit decided by its
// field's first byte, and the checksum sealed by the zero-sum rule with its own word zeroed; a
// failing template leaves the image as it was.
TEST_F(OemTemplates, TheWalkTakesTheFieldThatStartsAtAParameter)
{
    constexpr uint8_t kBit2 = 0x04;
    const struct {
        const char* name;
        Placed placed;
        uint8_t byte45Before;  // the image's byte 45 before the walk
        uint32_t status;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;  // the image bytes the walk sets
        const char* text = nullptr;                       // in place of the placed fields
    } cases[] = {
        {"a 16-bit field at 14 copies both bytes", {{{14 * 8, 16, 0x1234}}}, 0, 0, {{14, 0x34}, {15, 0x12}}},
        {"a field carried into its byte copies the carry", {{{14 * 8, 4, 0x5}, {14 * 8 + 4, 12, 0xABC}}}, 0, 0,
         {{14, 0xC5}, {15, 0xAB}}},
        {"a 16-bit field at 45 sets bit 2 by its first byte", {{{45 * 8, 16, 0x0004}}}, 0xA0, 0, {{45, 0xA0 | kBit2}}},
        {"... and clears it by its first byte", {{{45 * 8, 16, 0x0400}}}, 0xA0 | kBit2, 0, {{45, 0xA0}}},
        {"a field from byte 44 over 45 takes nothing", {{{44 * 8, 16, 0xFFFF}}}, 0, 0, {}},
        {"the checksum field's own value does not count", {{{336 * 8, 16, 0x0102}}, true, 0x12345678}, 0, 0,
         {{336, 0x02}, {337, 0x01}}},
        {"no checksum field", {{{14 * 8, 16, 0x1234}}, false}, 0, 15, {}},
        {"a serial number of a part byte is no refusal here", {{{100 * 8, 12, 0, "Placed serial number"}}}, 0, 0, {}},
        {"a malformed line", {{{14 * 8, 16, 0x1234}}, true, 0, 512, "Broken [0-\n"}, 0, 15, {}},
        {"fields of 511 bytes", {{{14 * 8, 16, 0x1234}}, true, 0, 511}, 0, 13, {}},
        {"fewer bytes than the image", {}, 0, 6, {}, "Short field [0-255] = 1\n"},
    };
    HXLDevice* device = Live(kChip10);
    const fs::path path = machine_.dir() / "placed.dat";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes image = Record(kChip10);
        image[45] = c.byte45Before;
        const Bytes before = image;
        std::ofstream(path, std::ios::trunc) << (c.text != nullptr ? std::string(c.text) : PlacedTemplate(c.placed, before));
        EXPECT_EQ(updateRawNvramTemplateBufferFor4GbHBA(device, path.c_str(), nullptr, image.data(), 512, 0, 1),
                  c.status);
        Bytes expected = before;
        if (c.status == 0) {
            for (const auto& [at, value] : c.bytes)
                expected[at] = value;
            EXPECT_EQ(WordSum(image), 0u);
            std::copy(image.begin() + 508, image.end(), expected.begin() + 508);
        }
        EXPECT_EQ(image, expected);
    }
}

// A chip-type-12 port with the Windows Server 2008 inbox driver: refused before its OEM type is
// looked at, nothing written.
TEST(OemTemplatesWithTheInboxDriver, AChip12PortIsRefusedBeforeItsOemType)
{
    const Adapter chip12[] = {kAdapters[kChip12]};
    json spec = cfgtest::SinglePortMachine(chip12, 0xED, 90, 900);
    spec["adapters"][0]["driver"] = "9.1.4.56";
    vntest::TestMachine machine(spec);
    cfgtest::InstallShippedTemplates(machine);
    cfgtest::ListAdaptersSupported(machine, chip12);
    ASSERT_EQ(ZELTA_Initialize(31, nullptr), 0u);
    for (int32_t oem : {6, 5, 9}) {
        vnsim::ClearJournal();
        std::vector<std::string> shown;
        {
            ScopedServiceAnswer<&PrintMessage> listen([&](const char* text) { shown.emplace_back(text); });
            EXPECT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(cfgtest::PortView(0), oem), 13u) << oem;
        }
        ASSERT_EQ(shown.size(), 1u) << oem;
        EXPECT_EQ(shown.back(), "Command aborted! Please update existing driver (9.1.4.56) and try again.");
        EXPECT_EQ(vnsim::JournalFunctions("HXUpdateNVRam").size(), 0u);
    }
    ZELTA_Uninitialize();
}

// A port in maintenance mode: 150, nothing written.
TEST_F(OemTemplates, APortInMaintenanceModeGives150)
{
    vnsim::SetMaintenance(kChip10, true);
    vnsim::ClearJournal();
    EXPECT_EQ(ZELTA_LoadHBAParametersFromTemplateFile(View(kChip10), 1), 150u);
    EXPECT_EQ(Writes(), 0u);
    vnsim::SetMaintenance(kChip10, false);
}

}  // namespace
