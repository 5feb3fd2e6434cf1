// The flash of a simulated adapter, shared by its ports and functions: the layout of its
// regions, their persistent contents, and what the adapter derives from them (the active image
// set, the versions of the node property).
#pragma once

#include "sim.hpp"

namespace vnsim {

constexpr uint32_t kNoParent = 0xFFFFFFFFu;

// A region is stored on its own, or is a window of another region (the combined option ROM of
// the older chips holds boot code, firmware and EDC firmware at fixed offsets).
struct FlashRegionSpec {
    uint32_t code;
    uint32_t size;
    uint32_t parent = kNoParent;
    uint32_t offset = 0;
};

struct FlashLayoutSpec {
    std::vector<FlashRegionSpec> regions;  // in the order the adapter lists them
    const FlashRegionSpec* find(uint32_t code) const;
};

// The family's table with the machine file's "flash": {"layout": {"0x96": size | null}} over it.
// Throws std::invalid_argument naming the field of a bad override.
FlashLayoutSpec LayoutOfAdapter(const AdapterSpec& adapter);

// Image status signatures.
constexpr uint32_t kImageStatusTamso = 0xFACEFADE;
constexpr uint32_t kImageStatusTuro = 0xFACEFADF;
constexpr uint32_t kAuxImageStatus = 0xFACEFAED;
constexpr uint32_t kImageStatusSize = 16;

// Bytes of a region, kept alive by their holder.
struct RegionView {
    std::shared_ptr<const std::vector<uint8_t>> holder;
    std::span<const uint8_t> bytes;
};

class AdapterFlash {
public:
    // factory: where the content of regions never written is kept between calls (none: built at
    // every read).
    AdapterFlash(const fs::path& stateDir, const AdapterSpec& adapter, FactoryRegions* factory = nullptr);

    const AdapterSpec& adapter() const { return adapter_; }
    const FlashLayoutSpec& layout() const { return layout_; }
    // Whether anything of this adapter's flash was ever written.
    bool written() const;

    // Bytes [offset, offset + size) of a listed region (size 0: to its end). Throws
    // std::runtime_error naming the state file when it is not a regular file of the region's size.
    std::vector<uint8_t> read(const FlashRegionSpec& region, uint32_t offset = 0, uint32_t size = 0) const;
    // The same bytes, without a copy.
    RegionView view(const FlashRegionSpec& region, uint32_t offset = 0, uint32_t size = 0) const;
    // Replaces bytes [offset, offset + data.size()) of a listed region, atomically, under the
    // adapter's lock.
    void write(const FlashRegionSpec& region, uint32_t offset, std::span<const uint8_t> data) const;

    // The running firmware version text, when an activation or reset changed it.
    std::optional<std::string> runningFirmware() const;
    void setRunningFirmware(const std::string& version) const;

private:
    fs::path file(uint32_t code) const;
    std::shared_ptr<const std::vector<uint8_t>> stored(const FlashRegionSpec& region) const;
    std::vector<uint8_t> factoryContent(const FlashRegionSpec& region) const;

    const AdapterSpec& adapter_;
    FactoryRegions* factory_;
    FlashLayoutSpec layout_;
    fs::path dir_;
};

AdapterFlash FlashOf(Simulator& sim, const PortSpec& port);

// What a region holds when the adapter leaves the factory (flash_images.cpp). Empty: erased.
std::vector<uint8_t> InitialRegionContent(const AdapterSpec& adapter, uint32_t code, uint32_t size);

// The active set as the adapter's records say; chip types 25 and 27 only.
struct ActiveSet {
    HXLActiveRegionsRecord record{};
    bool known = false;
};
ActiveSet DeriveActiveSet(const AdapterFlash& flash);
// The active set's copy of a region that has a set-2 twin (1 -> 2, 7 -> 9 when set 2 is active).
uint32_t ActiveCopy(const AdapterFlash& flash, uint32_t setOneCode);

// The port's VPD as its function's FC VPD flash region holds it (20, 22, 212, 214), where the
// family keeps the VPD in flash; none otherwise.
std::optional<std::vector<uint8_t>> FlashVpd(Simulator& sim, const PortSpec& port, uint32_t size);

// The version fields of the node property from the flash: the active boot code and firmware, the
// running firmware after an activation. Leaves the machine file's values where the flash has none.
void ApplyFlashVersions(Simulator& sim, const AdapterSpec& adapter, HXLNodeProperty& node);
// The version text of the firmware in the active firmware region ("9.12.01"), if any.
std::optional<std::string> FlashFirmwareVersion(const AdapterFlash& flash);

}  // namespace vnsim
