// Flash layouts by family, the persistent region store of each adapter, and what the adapter
// derives from its flash.
#include "flash.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vnsim {
namespace {

using winplat::JsonUnsigned;

constexpr uint32_t KB = 1024, MB = 1024 * 1024;

struct LayoutRow {
    uint32_t code, size, parent, offset;
};

// Chip types 5 and 8 to 13: one 1 MB option ROM; boot code, firmware and EDC firmware are
// windows of it at the offsets the combined image puts them.
constexpr LayoutRow kCombinedRom[] = {
    {255, MB, kNoParent, 0}, {7, 256 * KB, 255, 0}, {5, 512 * KB, 255, 0}, {1, 256 * KB, 255, 512 * KB}};
// Chip type 12 also keeps the adapter's global NVRAM in a region of its own.
constexpr LayoutRow kCombinedRomEdc[] = {{255, MB, kNoParent, 0},
                                         {7, 256 * KB, 255, 0},
                                         {5, 512 * KB, 255, 0},
                                         {1, 256 * KB, 255, 512 * KB},
                                         {18, 128 * KB, 255, 768 * KB},
                                         {24, 4 * KB, kNoParent, 0},
                                         // The firmware preload table and the serdes table.
                                         {19, 64 * KB, kNoParent, 0},
                                         {43, 32 * KB, kNoParent, 0}};
// Chip types below 8 otherwise: a 256 KB option ROM whose first 128 KB hold the BIOS.
constexpr LayoutRow kLegacyRom[] = {{255, 256 * KB, kNoParent, 0}, {7, 128 * KB, 255, 0}};

constexpr uint32_t S = kNoParent;
constexpr LayoutRow kArvenor[] = {{46, 256 * KB, S, 0}, {65, 64 * KB, S, 0}, {69, 128 * KB, S, 0},
                                  {64, 512 * KB, S, 0}, {7, 256 * KB, S, 0},  {1, MB, S, 0},
                                  {20, 1 * KB, S, 0},   {22, 1 * KB, S, 0},   {44, 1 * KB, S, 0},
                                  {45, 1 * KB, S, 0},  {19, 256 * KB, S, 0}, {43, 32 * KB, S, 0}};
constexpr LayoutRow kT5R[] = {{7, 256 * KB, S, 0},  {1, MB, S, 0},       {46, 256 * KB, S, 0}, {79, 256 * KB, S, 0},
                              {112, 16 * KB, S, 0}, {114, 128 * KB, S, 0}, {115, 128 * KB, S, 0}, {116, MB, S, 0},
                              {151, MB, S, 0},      {129, 1 * KB, S, 0},     {118, 4 * KB, S, 0},  {133, 4 * KB, S, 0},
                              // The per-function boot codes of the NIC, NIC partition, iSCSI and FCoE functions.
                              {120, 64 * KB, S, 0}, {121, 64 * KB, S, 0},    {122, 64 * KB, S, 0}, {123, 64 * KB, S, 0},
                              {124, 64 * KB, S, 0}, {125, 64 * KB, S, 0},    {126, 64 * KB, S, 0}, {127, 64 * KB, S, 0}};
constexpr LayoutRow kTorva[] = {{7, 256 * KB, S, 0},   {1, MB, S, 0},          {162, 256 * KB, S, 0},
                                {164, 512 * KB, S, 0}, {46, 256 * KB, S, 0},   {79, 256 * KB, S, 0},
                                {112, 16 * KB, S, 0},  {114, 128 * KB, S, 0},  {115, 128 * KB, S, 0},
                                {151, MB, S, 0},       {163, 64 * KB, S, 0},   {129, 1 * KB, S, 0},
                                {20, 1 * KB, S, 0},    {22, 1 * KB, S, 0},     {137, 64 * KB, S, 0},
                                {33, 16 * KB, S, 0},   {118, 4 * KB, S, 0},    {133, 4 * KB, S, 0},
                                // The feature mask, feature configuration area and feature
                                // exclusivity mask, the firmware preload table and the FC board
                                // configuration of the FCoE and FC functions (chip types 21, 24).
                                {130, 4 * KB, S, 0},   {166, 4 * KB, S, 0},    {113, 20 * KB, S, 0},
                                {19, 192 * KB, S, 0},  {186, 12 * KB, S, 0}};
constexpr size_t kTorvaFeatureRegions = 5;
// The FC function (chip type 24) also keeps its MPI firmware.
constexpr auto kTorvaFc = [] {
    std::array<LayoutRow, std::size(kTorva) + 1> rows{};
    for (size_t i = 0; i < std::size(kTorva); ++i) rows[i] = kTorva[i];
    rows[std::size(kTorva)] = {211, 256 * KB, S, 0};
    return rows;
}();
constexpr LayoutRow kOmbra[] = {{46, 256 * KB, S, 0},  {162, 256 * KB, S, 0}, {79, 256 * KB, S, 0},
                                {112, 16 * KB, S, 0},  {114, 128 * KB, S, 0}, {115, 128 * KB, S, 0},
                                {177, 4 * KB, S, 0},   {163, 64 * KB, S, 0},  {151, MB, S, 0},
                                {129, 1 * KB, S, 0},   {7, 256 * KB, S, 0},   {1, MB, S, 0},
                                {223, 64 * KB, S, 0},  {33, 16 * KB, S, 0},  {118, 4 * KB, S, 0},
                                {133, 4 * KB, S, 0}};
// Tamso: the two sets of the signature, boot code, extended MPI and RISC firmware, the shared
// MPI, PEP and PEP SoftROM firmware, the trunking PEP pair, the image status records, the FC VPD,
// the memo block, the flash layout table, board data and the NVMe boot parameters.
constexpr LayoutRow kTamso[] = {
    {158, 4 * KB, S, 0},   {159, 4 * KB, S, 0},   {7, 256 * KB, S, 0},   {9, 256 * KB, S, 0},
    {211, 256 * KB, S, 0}, {225, 256 * KB, S, 0}, {229, 256 * KB, S, 0}, {209, 256 * KB, S, 0},
    {210, 128 * KB, S, 0}, {102, 256 * KB, S, 0}, {103, 256 * KB, S, 0}, {1, MB, S, 0},
    {2, MB, S, 0},         {149, 64 * KB, S, 0},  {150, 64 * KB, S, 0},  {20, 4 * KB, S, 0},
    {22, 4 * KB, S, 0},    {212, 4 * KB, S, 0},   {214, 4 * KB, S, 0},   {223, 64 * KB, S, 0},
    {28, 4 * KB, S, 0},    {19, 128 * KB, S, 0},  {186, 128 * KB, S, 0}, {207, 128 * KB, S, 0},
    {33, 16 * KB, S, 0}};
constexpr LayoutRow kTuro[] = {
    {158, 4 * KB, S, 0},   {159, 4 * KB, S, 0},   {7, 256 * KB, S, 0},   {9, 256 * KB, S, 0},
    {17, 256 * KB, S, 0},  {10, 256 * KB, S, 0},  {210, 128 * KB, S, 0}, {261, 128 * KB, S, 0},
    {209, 256 * KB, S, 0}, {241, 256 * KB, S, 0}, {207, 128 * KB, S, 0}, {262, 128 * KB, S, 0},
    {19, 128 * KB, S, 0},  {263, 128 * KB, S, 0}, {257, 128 * KB, S, 0}, {264, 128 * KB, S, 0},
    {211, 256 * KB, S, 0}, {240, 256 * KB, S, 0}, {258, 128 * KB, S, 0}, {265, 128 * KB, S, 0},
    {259, 128 * KB, S, 0}, {266, 128 * KB, S, 0}, {186, 128 * KB, S, 0}, {267, 128 * KB, S, 0},
    {1, MB, S, 0},         {2, MB, S, 0},         {20, 4 * KB, S, 0},    {22, 4 * KB, S, 0},
    {212, 4 * KB, S, 0},   {214, 4 * KB, S, 0},   {268, 4 * KB, S, 0},   {270, 4 * KB, S, 0},
    {272, 4 * KB, S, 0},   {274, 4 * KB, S, 0},   {334, 16 * KB, S, 0},  {377, 16 * KB, S, 0},
    {223, 64 * KB, S, 0},  {292, 64 * KB, S, 0},  {149, 64 * KB, S, 0},  {150, 64 * KB, S, 0},
    {293, 64 * KB, S, 0},  {294, 64 * KB, S, 0},
    // The default NVRAM of each port.
    {0x191, 4 * KB, S, 0}, {0x193, 4 * KB, S, 0}, {0x195, 4 * KB, S, 0}, {0x197, 4 * KB, S, 0}};

std::span<const LayoutRow> FamilyTable(uint32_t chipType) {
    if (chipType == 12) return kCombinedRomEdc;
    if (chipType == 5 || (chipType >= 8 && chipType <= 13)) return kCombinedRom;
    if (chipType < 8) return kLegacyRom;
    if (chipType <= 15) return kArvenor;
    if (chipType <= 19) return kT5R;
    if (chipType == 21) return kTorva;
    if (chipType == 24) return kTorvaFc;
    if (chipType <= 24) return std::span(kTorva).first(std::size(kTorva) - kTorvaFeatureRegions);
    if (chipType == 25) return kTamso;
    if (chipType == 26) return kOmbra;
    return kTuro;
}

// One stored region of a layout is never a window: the tables are checked when built.
constexpr bool TableSound(std::span<const LayoutRow> rows) {
    for (const auto& r : rows) {
        if (r.size == 0) return false;
        if (r.parent == kNoParent) continue;
        bool found = false;
        for (const auto& p : rows)
            if (p.code == r.parent && p.parent == kNoParent && r.offset + r.size <= p.size) found = true;
        if (!found) return false;
    }
    return true;
}
static_assert(TableSound(kCombinedRom) && TableSound(kCombinedRomEdc) && TableSound(kLegacyRom) &&
              TableSound(kArvenor) && TableSound(kT5R) && TableSound(kTorva) && TableSound(kTorvaFc) && TableSound(kOmbra) &&
              TableSound(kTamso) && TableSound(kTuro));

std::string Hex3(uint32_t code) {
    char b[16];
    std::snprintf(b, sizeof b, "%03x", code);
    return b;
}

std::string SafeName(const std::string& text) {
    std::string out;
    for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return out.empty() ? "adapter" : out;
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A record is valid when its signature is the expected one and its four words sum to zero.
struct StatusRecord {
    bool valid = false;
    bool active = false;
    uint16_t generation = 0;
    uint8_t components = 0;
};

StatusRecord ParseStatus(const std::vector<uint8_t>& bytes, uint32_t signature) {
    StatusRecord r;
    if (bytes.size() < kImageStatusSize) return r;
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) sum += Le32(bytes.data() + 4 * i);
    if (sum != 0 || Le32(bytes.data() + 12) != signature) return r;
    r.valid = true;
    r.active = bytes[0] & 1;
    r.generation = static_cast<uint16_t>(bytes[1] | bytes[2] << 8);
    r.components = bytes[5];
    return r;
}

}  // namespace

const FlashRegionSpec* FlashLayoutSpec::find(uint32_t code) const {
    for (const auto& r : regions)
        if (r.code == code) return &r;
    return nullptr;
}

FlashLayoutSpec LayoutOfAdapter(const AdapterSpec& adapter) {
    FlashLayoutSpec layout;
    for (const auto& row : FamilyTable(adapter.model->chipType))
        layout.regions.push_back({row.code, row.size, row.parent, row.offset});
    auto flash = adapter.spec.find("flash");
    if (flash == adapter.spec.end()) return layout;
    const std::string where = "adapter " + adapter.serialText + ": flash";
    if (!flash->is_object()) throw std::invalid_argument(where + " is not an object");
    auto over = flash->find("layout");
    if (over == flash->end()) return layout;
    if (!over->is_object()) throw std::invalid_argument(where + ".layout is not an object");
    for (auto& [key, value] : over->items()) {
        const std::string field = where + ".layout." + key;
        uint32_t code;
        try {
            size_t used = 0;
            unsigned long v = std::stoul(key, &used, 0);
            if (used != key.size() || v > 0xFFFF) throw std::invalid_argument(key);
            code = static_cast<uint32_t>(v);
        } catch (const std::exception&) {
            throw std::invalid_argument(field + ": not a region code");
        }
        auto& rs = layout.regions;
        auto it = std::find_if(rs.begin(), rs.end(), [&](const FlashRegionSpec& r) { return r.code == code; });
        if (value.is_null()) {
            if (it != rs.end()) rs.erase(it);
            continue;
        }
        if (!value.is_number_unsigned() && !value.is_string()) throw std::invalid_argument(field + ": not a size");
        uint64_t size = JsonUnsigned(value, 0);
        // Size 0: a region the adapter lists without room in it.
        if (size > 64 * MB) throw std::invalid_argument(field + ": size out of range");
        if (it == rs.end()) {
            rs.push_back({code, static_cast<uint32_t>(size)});
        } else {
            it->size = static_cast<uint32_t>(size);
        }
    }
    // A window must stay inside its region, and no region may be taken from under a window.
    for (const auto& r : layout.regions) {
        if (r.parent == kNoParent) continue;
        const FlashRegionSpec* p = layout.find(r.parent);
        if (!p || r.offset + r.size > p->size)
            throw std::invalid_argument(where + ".layout: region 0x" + Hex3(r.code) + " no longer fits region 0x" +
                                        Hex3(r.parent));
    }
    return layout;
}

AdapterFlash::AdapterFlash(const fs::path& stateDir, const AdapterSpec& adapter, FactoryRegions* factory)
    : adapter_(adapter),
      factory_(factory),
      layout_(LayoutOfAdapter(adapter)),
      dir_(stateDir / "flash" / SafeName(adapter.serialText)) {}

fs::path AdapterFlash::file(uint32_t code) const { return dir_ / (Hex3(code) + ".bin"); }

bool AdapterFlash::written() const {
    std::error_code ec;
    return fs::exists(dir_, ec);
}

std::vector<uint8_t> AdapterFlash::factoryContent(const FlashRegionSpec& region) const {
    auto bytes = InitialRegionContent(adapter_, region.code, region.size);
    if (bytes.empty()) bytes.assign(region.size, 0xFF);
    // A window's initial bytes come from the region that holds it.
    for (const auto& w : layout_.regions)
        if (w.parent == region.code) {
            auto part = InitialRegionContent(adapter_, w.code, w.size);
            if (!part.empty()) std::memcpy(bytes.data() + w.offset, part.data(), std::min<size_t>(part.size(), w.size));
        }
    return bytes;
}

std::shared_ptr<const std::vector<uint8_t>> AdapterFlash::stored(const FlashRegionSpec& region) const {
    fs::path path = file(region.code);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        auto build = [&] { return factoryContent(region); };
        if (factory_) return factory_->get(&adapter_, region.code, region.size, build);
        return std::make_shared<const std::vector<uint8_t>>(build());
    }
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path.string() + ": not a regular file");
    auto bytes = winplat::ReadFileBytes(path);
    if (!bytes) throw std::runtime_error(path.string() + ": cannot be read");
    if (bytes->size() != region.size) {
        char msg[96];
        std::snprintf(msg, sizeof msg, ": holds %zu bytes, region 0x%x has %u", bytes->size(), region.code, region.size);
        throw std::runtime_error(path.string() + msg);
    }
    return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
}

RegionView AdapterFlash::view(const FlashRegionSpec& region, uint32_t offset, uint32_t size) const {
    const FlashRegionSpec* base = &region;
    uint32_t at = offset;
    if (region.parent != kNoParent) {
        base = layout_.find(region.parent);
        at += region.offset;
    }
    if (size == 0) size = region.size > offset ? region.size - offset : 0;
    RegionView out{stored(*base), {}};
    const std::vector<uint8_t>& bytes = *out.holder;
    if (at >= bytes.size()) return out;
    size = std::min<uint32_t>(size, static_cast<uint32_t>(bytes.size()) - at);
    out.bytes = std::span<const uint8_t>(bytes).subspan(at, size);
    return out;
}

std::vector<uint8_t> AdapterFlash::read(const FlashRegionSpec& region, uint32_t offset, uint32_t size) const {
    const RegionView v = view(region, offset, size);
    return std::vector<uint8_t>(v.bytes.begin(), v.bytes.end());
}

void AdapterFlash::write(const FlashRegionSpec& region, uint32_t offset, std::span<const uint8_t> data) const {
    const FlashRegionSpec* base = &region;
    uint32_t at = offset;
    if (region.parent != kNoParent) {
        base = layout_.find(region.parent);
        at += region.offset;
    }
    fs::create_directories(dir_);
    winplat::FileLock lock(dir_ / "flash.lock");
    std::vector<uint8_t> bytes = *stored(*base);
    if (at + data.size() > bytes.size()) throw std::runtime_error("write beyond region");
    std::memcpy(bytes.data() + at, data.data(), data.size());
    winplat::WriteFileAtomic(file(base->code), std::span<const uint8_t>(bytes));
}

std::optional<std::string> AdapterFlash::runningFirmware() const {
    fs::path path = dir_ / "running.json";
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (!S_ISREG(st.st_mode)) throw std::runtime_error(path.string() + ": not a regular file");
    auto bytes = winplat::ReadFileBytes(path);
    json j = bytes ? json::parse(bytes->begin(), bytes->end(), nullptr, false) : json();
    if (!j.is_object() || !j.contains("firmware") || !j["firmware"].is_string())
        throw std::runtime_error(path.string() + ": field firmware missing or not a text");
    return j["firmware"].get<std::string>();
}

void AdapterFlash::setRunningFirmware(const std::string& version) const {
    fs::create_directories(dir_);
    winplat::FileLock lock(dir_ / "flash.lock");
    winplat::WriteFileAtomic(dir_ / "running.json", json{{"firmware", version}}.dump() + "\n");
}

FactoryRegions::Bytes FactoryRegions::get(const AdapterSpec* adapter, uint32_t code, uint32_t size,
                                          const std::function<std::vector<uint8_t>()>& build) {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
        if (e.bytes && e.adapter == adapter && e.code == code && e.size == size) return e.bytes;
    Bytes bytes = std::make_shared<const std::vector<uint8_t>>(build());
    entries_[next_] = {adapter, code, size, bytes};
    next_ = (next_ + 1) % entries_.size();
    return bytes;
}

AdapterFlash FlashOf(Simulator& sim, const PortSpec& port) {
    return AdapterFlash(sim.machine().stateDir(), sim.adapterOf(port), &sim.factoryRegions());
}

// --- what the adapter derives ----------------------------------------------------------------------

ActiveSet DeriveActiveSet(const AdapterFlash& flash) {
    ActiveSet out;
    const uint32_t chip = flash.adapter().model->chipType;
    if (chip != 25 && chip != 27) return out;
    const uint32_t signature = chip == 25 ? kImageStatusTamso : kImageStatusTuro;
    auto record = [&](uint32_t code, uint32_t sig) {
        const FlashRegionSpec* r = flash.layout().find(code);
        return r ? ParseStatus(flash.read(*r, 0, kImageStatusSize), sig) : StatusRecord{};
    };
    StatusRecord one = record(149, signature), two = record(150, signature);
    if (!one.valid && !two.valid) return out;
    uint8_t set;
    if (one.active != two.active) set = one.active ? 1 : 2;
    else set = two.generation > one.generation ? 2 : 1;
    HXLActiveRegionsRecord& r = out.record;
    r.ActiveGlobalRegions = set;
    r.GenerationNumber = set == 1 ? one.generation : two.generation;
    std::memset(&r.ActiveBoardConfig, set, 5);
    if (chip == 27) {
        StatusRecord a1 = record(293, kAuxImageStatus), a2 = record(294, kAuxImageStatus);
        // As the library reads them: the one active auxiliary record decides; otherwise every
        // component follows set 2 only when the image records leave the choice to the generations.
        int bits;
        if (a1.active != a2.active) bits = a1.active ? a1.components : a2.components;
        else bits = one.active == two.active && two.generation > one.generation ? 0x1F : 0;
        {
            auto pick = [&](int bit) { return static_cast<uint8_t>(bits & (1 << bit) ? 2 : 1); };
            r.ActiveBoardConfig = pick(0);
            r.ActiveVpdNvram = pick(1);
            r.ActiveNpivConfig01 = pick(2);
            r.ActiveNpivConfig23 = pick(3);
            r.ActiveNVMeParameters = pick(4);
        }
    }
    out.known = true;
    return out;
}

uint32_t ActiveCopy(const AdapterFlash& flash, uint32_t setOneCode) {
    ActiveSet set = DeriveActiveSet(flash);
    if (!set.known || set.record.ActiveGlobalRegions != 2) return setOneCode;
    switch (setOneCode) {
    case 1: return 2;
    case 7: return 9;
    default: return setOneCode;
    }
}

std::optional<std::vector<uint8_t>> FlashVpd(Simulator& sim, const PortSpec& port, uint32_t size) {
    static constexpr uint32_t kFunctionVpd[] = {20, 22, 212, 214};
    AdapterFlash flash = FlashOf(sim, port);
    const uint32_t chip = flash.adapter().model->chipType;
    // Arvenor keeps the FC VPD of its two FCoE functions in regions 20 and 22.
    const bool arvenor = chip == 14 || chip == 15;
    if (chip != 25 && !arvenor) return std::nullopt;
    const FlashRegionSpec* r = flash.layout().find(kFunctionVpd[port.pciFunction % (arvenor ? 2 : 4)]);
    if (!r || r->size < size) return std::nullopt;
    return flash.read(*r, 0, size);
}

std::optional<std::string> FlashFirmwareVersion(const AdapterFlash& flash) {
    const FlashRegionSpec* r = flash.layout().find(ActiveCopy(flash, 1));
    if (!r) return std::nullopt;
    auto h = flash.read(*r, 0, 120);
    if (h.size() < 120 || std::memcmp(h.data() + 85, "Firmware", 8) != 0) return std::nullopt;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%02u.%02u", Be32(h.data() + 16) & 0xFF, Be32(h.data() + 20) & 0xFF,
                  Be32(h.data() + 24) & 0xFF);
    return std::string(text);
}

namespace {

uint32_t VersionWordOf(unsigned major, unsigned minor) { return (major & 0xFF) << 16 | (minor & 0xFF) << 8; }

void SetText(char* dst, size_t size, const std::string& text) {
    std::memset(dst, 0, size);
    std::memcpy(dst, text.data(), std::min(size - 1, text.size()));
}

// The boot-code images of the active boot region: versions and the valid-image bits.
void ApplyBootChain(const AdapterFlash& flash, HXLNodeProperty& node) {
    const FlashRegionSpec* r = flash.layout().find(ActiveCopy(flash, 7));
    if (!r) return;
    auto chain = flash.read(*r);
    node.ValidImages &= ~(0x2u | 0x4u | 0x8u);
    node.BiosVersion = node.EfiVersion = node.FcodeVersion = 0;
    std::memset(node.OptionRomVersion, 0, sizeof node.OptionRomVersion);
    size_t at = 0;
    for (int images = 0; images < 16 && at + 0x1A <= chain.size(); ++images) {
        const uint8_t* img = chain.data() + at;
        if (img[0] != 0x55 || img[1] != 0xAA) break;
        size_t pcir = at + (img[0x18] | img[0x19] << 8);
        if (pcir + 0x18 > chain.size() || std::memcmp(chain.data() + pcir, "PCIR", 4) != 0) break;
        const uint8_t* d = chain.data() + pcir;
        const unsigned minor = d[0x12], major = d[0x13];
        char text[16];
        std::snprintf(text, sizeof text, "%u.%02u", major, minor);
        switch (d[0x14]) {
        case 0:
            node.ValidImages |= 0x8;
            node.BiosVersion = VersionWordOf(major, minor);
            SetText(node.OptionRomVersion, sizeof node.OptionRomVersion, text);
            break;
        case 1:
            node.ValidImages |= 0x4;
            node.FcodeVersion = VersionWordOf(major, minor);
            break;
        case 3:
            node.ValidImages |= 0x2;
            node.EfiVersion = VersionWordOf(major, minor);
            break;
        default:
            break;
        }
        const size_t length = size_t(d[0x10] | d[0x11] << 8) * 512;
        if ((d[0x15] & 0x80) || length == 0) break;
        at += length;
    }
}

}  // namespace

void ApplyFlashVersions(Simulator& sim, const AdapterSpec& adapter, HXLNodeProperty& node) {
    try {
        AdapterFlash flash(sim.machine().stateDir(), adapter, &sim.factoryRegions());
        if (!flash.written()) return;  // the factory's contents carry the machine file's versions
        if (auto running = flash.runningFirmware()) {
            std::string text = *running;
            if (auto space = adapter.firmware.find(' '); space != std::string::npos) text += adapter.firmware.substr(space);
            SetText(node.FirmwareVersion, sizeof node.FirmwareVersion, text);
        }
        if (flash.layout().find(1)) {
            auto fw = FlashFirmwareVersion(flash);
            node.ValidImages = fw ? node.ValidImages | 1u : node.ValidImages & ~1u;
            unsigned a = 0, b = 0, c = 0;
            if (fw) std::sscanf(fw->c_str(), "%u.%u.%u", &a, &b, &c);
            node.FlashFirmwareVersion = fw ? (a & 0xFF) << 16 | (b & 0xFF) << 8 | (c & 0xFF) : 0;
        }
        ApplyBootChain(flash, node);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vnhxl: %s\n", e.what());
    }
}

}  // namespace vnsim
