// The device, property, NVRAM, event, VPD and version calls of the API.
#include <cstdio>
#include <cstring>

#include "flash.hpp"
#include "records.hpp"
#include "sim.hpp"

using namespace vnsim;

extern "C" {

uint32_t HXOpenDevice(uint32_t instance, uint32_t* handle) {
    CallInfo info;
    info.instance = static_cast<int32_t>(instance);
    return Dispatch("HXOpenDevice", info, [&](Simulator& sim) -> uint32_t {
        if (!handle) return HX_STATUS_INVALID_PARAMETER;
        const PortSpec* port = sim.port(instance);
        if (!port || port->absent) return HX_STATUS_NO_SUCH_INSTANCE;
        *handle = sim.open(instance);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXCloseDevice(uint32_t handle) {
    CallInfo info;
    info.handle = handle;
    return Dispatch("HXCloseDevice", info, [&](Simulator& sim) -> uint32_t {
        return sim.close(handle) ? HX_STATUS_SUCCESS : HX_STATUS_INVALID_HANDLE;
    });
}

uint32_t HXGetHbaDeviceChipProperty(uint32_t handle, HXLChipProperty* property) {
    return OnPort("HXGetHbaDeviceChipProperty", handle, {.size = sizeof *property},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!property) return HX_STATUS_INVALID_PARAMETER;
                      FillChip(sim.adapterOf(port), port, *property);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetHbaDeviceDriverProperty(uint32_t handle, HXLDriverProperty* property) {
    return OnPort("HXGetHbaDeviceDriverProperty", handle, {.size = sizeof *property},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!property) return HX_STATUS_INVALID_PARAMETER;
                      FillDriver(sim.adapterOf(port), port, sim.portOverrides(port.instance), *property);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetHbaDeviceNodeProperty(uint32_t handle, HXLNodeProperty* property) {
    return OnPort("HXGetHbaDeviceNodeProperty", handle, {.size = sizeof *property},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!property) return HX_STATUS_INVALID_PARAMETER;
                      FillNode(sim.adapterOf(port), port, *property);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetHbaDevicePortProperty(uint32_t handle, uint16_t portIndex, HXLPortProperty* property) {
    return OnPort("HXGetHbaDevicePortProperty", handle, {.size = sizeof *property},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!property || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      FillPort(sim.adapterOf(port), port, sim.portOverrides(port.instance), *property);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetStatistics(uint32_t handle, uint16_t portIndex, HXLStatistics* statistics) {
    return OnPort("HXGetStatistics", handle, {.size = sizeof *statistics},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!statistics || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      bool online = CurrentPort(sim, port).PortState == 1;
                      FillStatistics(port, online, sim.elapsedSeconds(), *statistics);
                      if (CountersCleared(sim, port, "link")) ClearLinkCounters(*statistics);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetNVMeHostInfo(uint32_t handle, uint16_t portIndex, HXLNVMeHostInfo* info) {
    return OnPort("HXGetNVMeHostInfo", handle, {.size = sizeof *info},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!info || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      if (!sim.adapterOf(port).model->nvme) return HX_STATUS_NOT_SUPPORTED;
                      FillNVMeHost(port, *info);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetBeaconControl(uint32_t handle, uint32_t words[8]) {
    return OnPort("HXGetBeaconControl", handle, {.size = 32},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!words) return HX_STATUS_INVALID_PARAMETER;
                      if (!sim.adapterOf(port).model->beacon) return HX_STATUS_NOT_SUPPORTED;
                      std::memset(words, 0, 32);
                      json on = Field(sim.portOverrides(port.instance), port, "beacon");
                      words[0] = on.is_boolean() && on.get<bool>() ? HX_BEACON_ON : HX_BEACON_OFF;
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetVpd(uint32_t handle, uint16_t index, void* buffer, uint32_t* size) {
    return OnPort("HXGetVpd", handle, {.size = size ? *size : 0},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!buffer || !size || index != 0) return HX_STATUS_INVALID_PARAMETER;
                      const AdapterSpec& ad = sim.adapterOf(port);
                      if (ad.spec.value("vpd", json::object()).is_boolean()) return HX_STATUS_NOT_SUPPORTED;
                      uint32_t need = ad.model->fcoeDriver ? 1024u : 512u;
                      if (*size < need) {
                          *size = need;
                          return HX_STATUS_BUFFER_TOO_SMALL;
                      }
                      std::vector<uint8_t> vpd;
                      try {
                          if (auto flashVpd = FlashVpd(sim, port, need)) vpd = std::move(*flashVpd);
                      } catch (const std::exception& e) {
                          std::fprintf(stderr, "vnhxl: HXGetVpd: %s\n", e.what());
                          return HX_STATUS_FAILED;
                      }
                      if (vpd.size() < need) vpd = BuildVpd(ad, need);
                      std::memcpy(buffer, vpd.data(), need);
                      *size = need;
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXGetNVRam(uint32_t handle, uint16_t portIndex, uint16_t option, void* image, uint32_t size) {
    return OnPort("HXGetNVRam", handle, {.size = size, .region = option},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!image || portIndex != 0) return HX_STATUS_INVALID_PARAMETER;
                      if (option != HX_NVRAM_CURRENT && option != HX_NVRAM_INITIAL) return HX_STATUS_INVALID_PARAMETER;
                      const NvramLayout& layout = sim.layoutOf(port);
                      if (size < layout.size) return HX_STATUS_BUFFER_TOO_SMALL;
                      auto img = sim.nvram(port, option);
                      std::memcpy(image, img.data(), layout.size);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXUpdateNVRam(uint32_t handle, uint16_t, uint16_t option, const void* image, uint32_t size) {
    return OnPort("HXUpdateNVRam", handle, {.size = size, .region = option},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!image) return HX_STATUS_INVALID_PARAMETER;
                      const NvramLayout& layout = sim.layoutOf(port);
                      if (size < layout.size) return HX_STATUS_INVALID_PARAMETER;
                      json lockdown = sim.adapterOf(port).spec.value("lockdown", json(false));
                      if (lockdown.is_boolean() && lockdown.get<bool>()) return HX_STATUS_FIRMWARE_LOCKDOWN;
                      std::vector<uint8_t> img(static_cast<const uint8_t*>(image),
                                               static_cast<const uint8_t*>(image) + layout.size);
                      uint32_t signature;
                      std::memcpy(&signature, img.data(), 4);
                      if (signature != kNvramSignature) return HX_STATUS_INVALID_PARAMETER;
                      // 512-byte images are stored as given. The 256-byte ones are sealed here: the
                      // library's builders leave a byte sum in them that the word check never takes.
                      if (layout.size == kSmallNvramSize) SealNvram(img.data(), img.size());
                      sim.storeNvram(port, HX_NVRAM_CURRENT, img);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXReloadNvramAndInitFw(uint32_t handle, uint16_t) {
    return OnPort("HXReloadNvramAndInitFw", handle, {}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        json reboot = Field(sim.portOverrides(port.instance), port, "reloadNeedsReboot");
        if (reboot.is_boolean() && reboot.get<bool>()) return HX_STATUS_WRITTEN_NO_RESET;
        auto current = sim.nvram(port, HX_NVRAM_CURRENT);
        sim.storeNvram(port, HX_NVRAM_INITIAL, current);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetBFSInfo(uint32_t handle, uint32_t) {
    return OnPort("HXGetBFSInfo", handle, {}, [&](Simulator&, const PortSpec& port) -> uint32_t {
        return port.bootFromSan;
    });
}

int32_t HXGetVariableValue(uint32_t handle, const void* image, uint32_t variable) {
    int32_t value = 0;
    OnPort("HXGetVariableValue", handle, {.region = variable}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!image) return HX_STATUS_INVALID_PARAMETER;
        const NvramVariable* v = FindVariable(sim.layoutOf(port), variable);
        if (!v) return HX_STATUS_NOT_FOUND;
        value = ReadVariable(*v, static_cast<const uint8_t*>(image));
        return HX_STATUS_SUCCESS;
    });
    return value;
}

uint32_t HXSetVariableValue(uint32_t handle, void* image, uint32_t variable, int32_t value) {
    return OnPort("HXSetVariableValue", handle, {.region = variable},
                  [&](Simulator& sim, const PortSpec& port) -> uint32_t {
                      if (!image) return HX_STATUS_INVALID_PARAMETER;
                      const NvramLayout& layout = sim.layoutOf(port);
                      const NvramVariable* v = FindVariable(layout, variable);
                      if (!v) return HX_STATUS_NOT_FOUND;
                      auto* img = static_cast<uint8_t*>(image);
                      // The buffer only: sealing the image is the writer's business.
                      WriteVariable(*v, img, value);
                      return HX_STATUS_SUCCESS;
                  });
}

uint32_t HXEnableAen(uint32_t handle) {
    return OnPort("HXEnableAen", handle, {}, [&](Simulator& sim, const PortSpec&) -> uint32_t {
        sim.setAen(handle, true);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXDisableAen(uint32_t handle) {
    return OnPort("HXDisableAen", handle, {}, [&](Simulator& sim, const PortSpec&) -> uint32_t {
        sim.setAen(handle, false);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetAen(uint32_t handle, void* buffer, uint32_t size, uint32_t* count) {
    return OnPort("HXGetAen", handle, {.size = size}, [&](Simulator& sim, const PortSpec& port) -> uint32_t {
        if (!buffer || !count) return HX_STATUS_INVALID_PARAMETER;
        if (!sim.aenEnabled(handle)) return HX_STATUS_NOT_SUPPORTED;
        size_t queued = 0;
        auto events = sim.takeEvents(port.instance, size / sizeof(HXLAenRecord), queued);
        if (!events.empty()) std::memcpy(buffer, events.data(), events.size() * sizeof(HXLAenRecord));
        *count = static_cast<uint32_t>(queued);
        return HX_STATUS_SUCCESS;
    });
}

uint32_t HXGetVersion(char* text, uint32_t size) {
    return Dispatch("HXGetVersion", {.size = size}, [&](Simulator&) -> uint32_t {
        if (!text) return HX_STATUS_INVALID_PARAMETER;
        std::string v = winplat::CurrentMachine().section("api").value("version", "1.30.0.134");
        if (size <= v.size()) return HX_STATUS_BUFFER_TOO_SMALL;
        std::memcpy(text, v.c_str(), v.size() + 1);
        return HX_STATUS_SUCCESS;
    });
}

}  // extern "C"
