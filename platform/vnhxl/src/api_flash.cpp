// The flash calls of the API: layout, region reads and writes, flash-update sessions,
// activation, capabilities, the active image set and the port-disable query.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "flash.hpp"
#include "records.hpp"

using namespace vnsim;

namespace {

using winplat::JsonUnsigned;

bool Flag(const json& value) { return value.is_boolean() && value.get<bool>(); }

bool PortDisabled(Simulator& sim, const PortSpec& port) {
    json over = sim.portOverrides(port.instance).value("disabled", json());
    return over.is_null() ? Flag(port.spec.value("disabled", json(false))) : Flag(over);
}

// A flash call on an open device; a bad flash state file fails the call, naming the file.
template <typename Body>
uint32_t OnFlash(const char* function, uint32_t handle, CallInfo info, Body&& body) {
    return OnPort(function, handle, info, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        try {
            AdapterFlash flash = FlashOf(sim, port);
            return body(sim, port, flash);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vnhxl: %s: %s\n", function, e.what());
            return HX_STATUS_FAILED;
        }
    });
}

uint32_t WriteBody(const AdapterFlash& flash, uint32_t disableReset, const void* buffer, uint32_t size,
                   uint32_t region) {
    if (!buffer || size == 0) return HX_STATUS_INVALID_PARAMETER;
    const FlashRegionSpec* r = flash.layout().find(region);
    if (!r) return HX_STATUS_NOT_FOUND;
    if (size > r->size) return HX_STATUS_INVALID_PARAMETER;
    if (Flag(flash.adapter().spec.value("lockdown", json(false)))) return HX_STATUS_FIRMWARE_LOCKDOWN;
    std::span data(static_cast<const uint8_t*>(buffer), size);
    // A "corrupt" rule: the write succeeds and stores one byte changed.
    std::vector<uint8_t> damaged;
    if (CorruptThisCall()) {
        damaged.assign(data.begin(), data.end());
        damaged[size / 2] ^= 0xA5;
        data = damaged;
    }
    flash.write(*r, 0, data);
    // The two-set chips run the new code only once it is activated.
    if (flash.adapter().model->chipType >= 25) return HX_STATUS_SUCCESS;
    if (disableReset != 0) return HX_STATUS_WRITTEN_NO_RESET;
    if (auto fw = FlashFirmwareVersion(flash)) flash.setRunningFirmware(*fw);
    return HX_STATUS_SUCCESS;
}

CallInfo WriteInfo(uint32_t disableReset, const void* buffer, uint32_t size, uint32_t region) {
    CallInfo info{.size = size, .region = region, .disableReset = static_cast<int32_t>(disableReset)};
    if (buffer) info.dataHash = DataHash(buffer, size);
    return info;
}

uint32_t WriteRegion(const char* function, uint32_t handle, uint32_t disableReset, const void* buffer,
                     uint32_t size, uint32_t region) {
    return OnFlash(function, handle, WriteInfo(disableReset, buffer, size, region),
                   [&](Simulator& sim, const PortSpec& port, AdapterFlash& flash) {
                       const uint32_t status = WriteBody(flash, disableReset, buffer, size, region);
                       // A port whose adapter takes its writes only at the next reboot.
                       const json reboot = Field(sim.portOverrides(port.instance), port, "flashWriteNeedsReboot");
                       if (status == HX_STATUS_SUCCESS && reboot.is_boolean() && reboot.get<bool>())
                           return HX_STATUS_WRITTEN_NO_RESET;
                       return status;
                   });
}

uint32_t ReadInto(const AdapterFlash& flash, const FlashRegionSpec& r, uint32_t offset, void* buffer, uint32_t size) {
    const RegionView v = flash.view(r, offset, size);
    if (v.bytes.size() < size) return HX_STATUS_INVALID_PARAMETER;
    std::memcpy(buffer, v.bytes.data(), size);
    if (CorruptThisCall()) static_cast<uint8_t*>(buffer)[size / 2] ^= 0xA5;
    return HX_STATUS_SUCCESS;
}

// The active regions as the adapter reports them: a scripted answer (the control state's, else
// the machine file's), else what its image status records say.
HXLActiveRegionsRecord ActiveRegionsOf(Simulator& sim, const PortSpec& port, const AdapterFlash& flash) {
    HXLActiveRegionsRecord record{};
    json scripted = sim.portOverrides(port.instance).value("activeRegions", json());
    if (scripted.is_null()) {
        json f = flash.adapter().spec.value("flash", json::object());
        if (f.is_object()) scripted = f.value("activeRegions", json());
    }
    if (!scripted.is_array()) return DeriveActiveSet(flash).record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < scripted.size() && i < 6; ++i) bytes[i] = static_cast<uint8_t>(JsonUnsigned(scripted[i]));
    return record;
}

// Raw flash windows over a region's bytes, read by address: the serdes table in the second half of
// a 64 KiB window (chip types 12 and 15), the FC board configuration (21, 24 and 25). Bytes of a
// window outside its region read as erased flash.
struct FlashWindow {
    uint32_t chipType;
    uint32_t start, length;
    uint32_t region, at;
};
constexpr FlashWindow kFlashWindows[] = {{15, 0x360000, 0x10000, 43, 0x8000}, {12, 0x140000, 0x10000, 43, 0x8000},
                                         {21, 0x9E0000, 0x3000, 186, 0},      {24, 0x9E0000, 0x3000, 186, 0},
                                         {25, 0x9D0000, 0x20000, 186, 0}};

const FlashWindow* WindowOf(uint32_t chipType, uint32_t offset, uint32_t size) {
    for (const auto& w : kFlashWindows)
        if (w.chipType == chipType && offset >= w.start && uint64_t(offset) + size <= uint64_t(w.start) + w.length)
            return &w;
    return nullptr;
}

uint32_t ReadWindow(const AdapterFlash& flash, const FlashWindow& w, uint32_t offset, void* buffer, uint32_t size) {
    const FlashRegionSpec* r = flash.layout().find(w.region);
    std::vector<uint8_t> bytes(size, 0xFF);
    if (r != nullptr) {
        const std::vector<uint8_t> region = flash.read(*r);
        const uint64_t regionStart = uint64_t(w.start) + w.at;
        for (uint32_t i = 0; i < size; ++i) {
            const uint64_t address = uint64_t(offset) + i;
            if (address >= regionStart && address - regionStart < region.size()) bytes[i] = region[address - regionStart];
        }
    }
    if (CorruptThisCall()) bytes[size / 2] ^= 0xA5;
    std::memcpy(buffer, bytes.data(), size);
    return HX_STATUS_SUCCESS;
}

bool ProcessAlive(int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

namespace vnsim {

uint64_t DataHash(const void* data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

}  // namespace vnsim

extern "C" {

uint32_t HXGetOptionRomLayout(uint32_t handle, uint16_t, HXLFlashLayout* table) {
    const uint32_t room = table ? table->Count : 0;
    return OnFlash("HXGetOptionRomLayout", handle, {.size = 8 + 8 * room},
                   [&](Simulator&, const PortSpec&, AdapterFlash& flash) -> uint32_t {
                       if (!table) return HX_STATUS_INVALID_PARAMETER;
                       const auto& regions = flash.layout().regions;
                       const uint32_t n = static_cast<uint32_t>(regions.size());
                       for (uint32_t i = 0; i < n && i < room; ++i)
                           table->Entries[i] = {regions[i].code, regions[i].size};
                       table->Count = n;
                       return room < n ? HX_STATUS_BUFFER_TOO_SMALL : HX_STATUS_SUCCESS;
                   });
}

uint32_t HXGetOptionRomEx(uint32_t handle, uint16_t, void* buffer, uint32_t size, uint32_t region) {
    return OnFlash("HXGetOptionRomEx", handle, {.size = size, .region = region},
                   [&](Simulator&, const PortSpec&, AdapterFlash& flash) -> uint32_t {
                       if (!buffer || size == 0) return HX_STATUS_INVALID_PARAMETER;
                       const FlashRegionSpec* r = flash.layout().find(region);
                       if (!r) return HX_STATUS_NOT_FOUND;
                       if (size > r->size) return HX_STATUS_INVALID_PARAMETER;
                       return ReadInto(flash, *r, 0, buffer, size);
                   });
}

uint32_t HXGetOptionRomOffset(uint32_t handle, uint16_t, void* buffer, uint32_t size, uint32_t offset) {
    return OnFlash("HXGetOptionRomOffset", handle, {.size = size, .region = offset},
                   [&](Simulator&, const PortSpec&, AdapterFlash& flash) -> uint32_t {
                       if (!buffer || size == 0) return HX_STATUS_INVALID_PARAMETER;
                       const uint32_t chip = flash.adapter().model->chipType;
                       if (const FlashWindow* w = WindowOf(chip, offset, size)) return ReadWindow(flash, *w, offset, buffer, size);
                       const FlashRegionSpec* r = flash.layout().find(chip >= 10 && chip <= 12 ? 1 : 255);
                       if (!r) return HX_STATUS_NOT_SUPPORTED;
                       if (uint64_t(offset) + size > r->size) return HX_STATUS_INVALID_PARAMETER;
                       return ReadInto(flash, *r, offset, buffer, size);
                   });
}

uint32_t HXUpdateOptionRomEx(uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                             uint32_t region) {
    return WriteRegion("HXUpdateOptionRomEx", handle, disableReset, buffer, size, region);
}

uint32_t HXUpdateOptionRomEx2(uint32_t handle, uint32_t disableReset, const void* buffer, uint32_t size,
                              uint32_t region) {
    return WriteRegion("HXUpdateOptionRomEx2", handle, disableReset, buffer, size, region);
}

uint32_t HXAppUpdateOptionRomEx(uint32_t handle, uint32_t, const void* buffer, uint32_t size, uint32_t region) {
    return WriteRegion("HXAppUpdateOptionRomEx", handle, 0, buffer, size, region);
}

uint32_t HXUpdateOptionRom(uint32_t handle, uint32_t, const void* buffer, uint32_t size) {
    constexpr uint32_t kMaxOptionRom = 128 * 1024;
    // The whole-ROM write is a write of region 255 from its start.
    return OnFlash("HXUpdateOptionRom", handle, WriteInfo(0, buffer, size, 255),
                   [&](Simulator&, const PortSpec&, AdapterFlash& flash) -> uint32_t {
                       if (flash.adapter().model->chipType >= 8) return HX_STATUS_NOT_SUPPORTED;
                       if (size > kMaxOptionRom) return HX_STATUS_INVALID_PARAMETER;
                       return WriteBody(flash, 0, buffer, size, 255);
                   });
}

uint32_t HXStartFlashUpdate(uint32_t handle, uint32_t, uint32_t* session) {
    return OnFlash("HXStartFlashUpdate", handle, {}, [&](Simulator& sim, const PortSpec&, AdapterFlash& flash) -> uint32_t {
        if (!session) return HX_STATUS_INVALID_PARAMETER;
        uint32_t status = HX_STATUS_SUCCESS;
        const std::string key = flash.adapter().serialText;
        sim.control().update([&](json& c) {
            json& sessions = c["flashSessions"];
            if (!sessions.is_object()) sessions = json::object();
            if (auto it = sessions.find(key); it != sessions.end() && ProcessAlive(it->value("pid", int64_t(0)))) {
                status = HX_STATUS_FLASH_SESSION_OPEN;
                return false;
            }
            const uint32_t id = static_cast<uint32_t>(c.value("flashSessionCount", 0u) + 1);
            c["flashSessionCount"] = id;
            sessions[key] = {{"id", id}, {"pid", ::getpid()}};
            *session = id;
            return true;
        });
        return status;
    });
}

uint32_t HXEndFlashUpdate(uint32_t handle, uint32_t, uint32_t session) {
    return OnFlash("HXEndFlashUpdate", handle, {}, [&](Simulator& sim, const PortSpec&, AdapterFlash& flash) -> uint32_t {
        uint32_t status = HX_STATUS_INVALID_PARAMETER;
        const std::string key = flash.adapter().serialText;
        sim.control().update([&](json& c) {
            auto sessions = c.find("flashSessions");
            if (sessions == c.end() || !sessions->contains(key) || (*sessions)[key].value("id", 0u) != session)
                return false;
            sessions->erase(key);
            status = HX_STATUS_SUCCESS;
            return true;
        });
        return status;
    });
}

uint32_t HXOnlineActivateFlashUpdate(uint32_t handle, uint32_t) {
    return OnFlash("HXOnlineActivateFlashUpdate", handle, {},
                   [&](Simulator&, const PortSpec&, AdapterFlash& flash) -> uint32_t {
                       if (flash.adapter().model->chipType < 25) return HX_STATUS_NOT_SUPPORTED;
                       if (auto fw = FlashFirmwareVersion(flash)) flash.setRunningFirmware(*fw);
                       return HX_STATUS_SUCCESS;
                   });
}

uint32_t HXGetFlashUpdateCapabilities(uint32_t handle, uint32_t, HXLFlashUpdateCapabilities* caps) {
    return OnPort("HXGetFlashUpdateCapabilities", handle, {.size = sizeof *caps},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!caps) return HX_STATUS_INVALID_PARAMETER;
                      const AdapterSpec& ad = sim.adapterOf(port);
                      if (ad.model->chipType != 25 && ad.model->chipType != 27) return HX_STATUS_NOT_SUPPORTED;
                      std::memset(caps, 0, sizeof *caps);
                      json flash = ad.spec.value("flash", json::object());
                      caps->Words[0] = flash.is_object() ? JsonUnsigned(flash.value("capabilities", json(4)), 4) : 4;
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetActiveRegions(uint32_t handle, uint32_t, HXLActiveRegionsRecord* record) {
    return OnFlash("HXGetActiveRegions", handle, {.size = sizeof *record},
                   [&](Simulator& sim, const PortSpec& port, AdapterFlash& flash) -> uint32_t {
                       if (!record) return HX_STATUS_INVALID_PARAMETER;
                       if (flash.adapter().model->chipType < 25) return HX_STATUS_NOT_SUPPORTED;
                       if (PortDisabled(sim, port)) return HX_STATUS_PORT_DISABLED;
                       *record = ActiveRegionsOf(sim, port, flash);
                       return HX_STATUS_SUCCESS;
                   });
}

uint32_t HXGetBBCRData(uint32_t handle, uint32_t, uint8_t* data, uint32_t size) {
    // The port's configuration byte in the FC board configuration: bit 3 BBCR on, bits 4-7 BB_SC_N.
    constexpr uint32_t kFirstPortByte = 818, kPortStride = 960;
    constexpr uint32_t kBoardSet1 = 0xBA, kBoardSet2 = 0x10B;
    return OnFlash("HXGetBBCRData", handle, {.size = size},
                   [&](Simulator& sim, const PortSpec& port, AdapterFlash& flash) -> uint32_t {
                       const uint32_t chip = flash.adapter().model->chipType;
                       if (chip != 25 && chip != 27) return HX_STATUS_NOT_SUPPORTED;
                       if (!data) return HX_STATUS_INVALID_PARAMETER;
                       if (size < HX_BBCR_DATA_SIZE) return HX_STATUS_BUFFER_TOO_SMALL;
                       const bool second = chip == 27 && ActiveRegionsOf(sim, port, flash).ActiveBoardConfig == 2;
                       const FlashRegionSpec* r = flash.layout().find(second ? kBoardSet2 : kBoardSet1);
                       const uint32_t at = kFirstPortByte + kPortStride * static_cast<uint32_t>(port.index);
                       if (!r || r->size <= at) return HX_STATUS_NOT_FOUND;
                       const uint8_t config = flash.read(*r, at, 1).at(0);
                       const json overrides = sim.portOverrides(port.instance);
                       const bool up = PortState(Field(overrides, port, "state")) == 1;
                       const json bbcr = Field(overrides, port, "bbcr");
                       auto number = [&](const char* key) {
                           return static_cast<uint8_t>(bbcr.is_object() ? JsonUnsigned(bbcr.value(key, json(0))) : 0);
                       };
                       std::memset(data, 0, size);
                       data[0] = (config & 0x08) != 0 ? 1 : 0;
                       data[1] = up ? 1 : 0;
                       data[2] = static_cast<uint8_t>(config >> 4);
                       data[3] = number("negotiated");
                       data[4] = up ? 0 : number("offlineReason");
                       return HX_STATUS_SUCCESS;
                   });
}

uint32_t HXGetHbaPortDisableInfo(uint32_t handle, uint32_t) {
    return OnPort("HXGetHbaPortDisableInfo", handle, {}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        return PortDisabled(sim, port) ? HX_STATUS_PORT_DISABLED : HX_STATUS_SUCCESS;
    });
}

uint32_t HXSendFlashUpdateFWAttributes(uint32_t handle, uint32_t, uint64_t attribute, uint32_t) {
    return OnPort("HXSendFlashUpdateFWAttributes", handle, {}, [&](Simulator&, const PortSpec&) -> uint32_t {
        return attribute == 0 ? HX_STATUS_INVALID_PARAMETER : HX_STATUS_SUCCESS;
    });
}

}  // extern "C"

namespace {

// The driver offers the application write entry only when the machine file says so.
const bool kAppUpdateRegistered = [] {
    winplat::RegisterOptionalSymbol("HXAppUpdateOptionRomEx", [] {
        return Flag(winplat::CurrentMachine().section("api").value("appUpdateOptionRomEx", json(false)));
    });
    return true;
}();

}  // namespace
