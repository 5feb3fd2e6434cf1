// The vendor library's entry points, handed to the SNIA wrapper by HBA_RegisterLibrary(V2).
// Handles are 16-bit (the wrapper may keep only the low half) and name one port.
#include <dlfcn.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "vendor.hpp"
#include "winplat/machine.hpp"

#include <vendorhbaapi.h>  // after hbaapi.h, which it builds on

namespace vncxhai {
namespace {

// The version the machine's file-version table gives this library.
constexpr const char* kLibraryVersion = "2.1.0.99";

// Shared by all entries. The mutex guards the other members and is not recursive, so a function
// holding it must not call Loaded, PortOf or OpenPort.
struct State {
    std::mutex mutex;
    bool loaded = false;
    std::map<HBA_HANDLE, uint32_t> open;  // handle -> port instance
    // The next number to try. It starts at 1 because 0 is HBA_HANDLE_INVALID.
    HBA_HANDLE next = 1;
};

State& S() {
    // Built on the first call, which the language makes safe to reach from several threads at
    // once.
    static State state;
    return state;
}

// The port of an open handle, read afresh so that link changes show.
std::optional<vnsim::PortRecords> PortOf(HBA_HANDLE handle) {
    uint32_t instance;
    {
        // The lock covers only the look-up; the instance is copied out so that reading the port's
        // records does not hold up other calls.
        std::lock_guard lock(S().mutex);
        auto it = S().open.find(handle);
        if (!S().loaded || it == S().open.end()) return std::nullopt;
        instance = it->second;
    }
    return PortByInstance(instance);
}

// Gives a port a new 16-bit handle. Opening the same port twice gives two handles, each closed on
// its own.
HBA_HANDLE OpenPort(uint32_t instance) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // Loaded is tested again here, because the library may have been freed since the caller asked.
    // The limit of 0xFFFF open handles is the count of nonzero 16-bit numbers, so below it the
    // search that follows always finds a free one.
    if (!s.loaded || s.open.size() >= 0xFFFF) return HBA_HANDLE_INVALID;
    while (s.next == HBA_HANDLE_INVALID || s.open.count(s.next)) s.next = (s.next + 1) & 0xFFFF;
    HBA_HANDLE h = s.next;
    // Moving on even when h is closed soon delays its reuse. After 0xFFFF the mask gives 0, which
    // the search skips, so counting goes on at 1.
    s.next = (s.next + 1) & 0xFFFF;
    s.open[h] = instance;
    return h;
}

bool Loaded() {
    std::lock_guard lock(S().mutex);
    return S().loaded;
}

HBA_UINT32 GetVersion() { return HBA_LIBVERSION; }

// A repeated load succeeds and leaves the open handles alone.
HBA_STATUS LoadLibrary() {
    std::lock_guard lock(S().mutex);
    S().loaded = true;
    return HBA_STATUS_OK;
}

HBA_STATUS FreeLibrary() {
    std::lock_guard lock(S().mutex);
    if (!S().loaded) return HBA_STATUS_ERROR;
    S().loaded = false;
    // All handles end here. The counter is not reset, so while the library stays in memory an old
    // number is not handed out again at once.
    S().open.clear();
    return HBA_STATUS_OK;
}

// No entry lets an exception out: a machine that cannot be read answers an error (or no adapters).
template <typename Fn>
HBA_STATUS Guard(Fn&& body) noexcept {
    return winplat::Guarded(HBA_STATUS_ERROR, body);
}

HBA_UINT32 GetNumberOfAdapters() {
    // An entry that returns a count has no way to report an error, so failing to read the machine
    // looks like no adapters, as does a library not yet loaded.
    return winplat::Guarded(HBA_UINT32(0), [] { return Loaded() ? static_cast<HBA_UINT32>(ListPorts().size()) : 0u; });
}

HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name) {
    return Guard([&]() -> HBA_STATUS {
        if (!name) return HBA_STATUS_ERROR_ARG;
        if (!Loaded()) return HBA_STATUS_ERROR;
        // The list is read anew on each call, so an index is good only as long as the set of
        // present ports stays the same.
        auto ports = ListPorts();
        if (index >= ports.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        std::snprintf(name, 256, "%s", AdapterName(ports[index]).c_str());
        return HBA_STATUS_OK;
    });
}

HBA_HANDLE OpenAdapter(char* name) {
    return winplat::Guarded(HBA_HANDLE(HBA_HANDLE_INVALID), [&]() -> HBA_HANDLE {
        if (!name || !Loaded()) return HBA_HANDLE_INVALID;
        // Compares against the names GetAdapterName would give. Absent ports are not in the list
        // and so cannot be opened.
        for (const auto& p : ListPorts())
            if (AdapterName(p) == name) return OpenPort(p.instance);
        return HBA_HANDLE_INVALID;
    });
}

HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) {
    return Guard([&]() -> HBA_STATUS {
        if (!handle) return HBA_STATUS_ERROR_ARG;
        if (!Loaded()) return HBA_STATUS_ERROR;
        for (const auto& p : ListPorts()) {
            // Either name will do. Ports that share a node name are told apart only by port name;
            // a shared node name opens the first in the list.
            if (std::memcmp(p.wwpn.data(), wwn.wwn, 8) != 0 && std::memcmp(p.wwnn.data(), wwn.wwn, 8) != 0) continue;
            *handle = OpenPort(p.instance);
            // OpenPort can still refuse, when the library was freed meanwhile or no handle is
            // left.
            return *handle == HBA_HANDLE_INVALID ? HBA_STATUS_ERROR : HBA_STATUS_OK;
        }
        // Without a match the caller's handle is left as it was.
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    });
}

void CloseAdapter(HBA_HANDLE handle) {
    std::lock_guard lock(S().mutex);
    // Erasing a handle that is not open does nothing, so closing twice does no harm unless the
    // number has been handed out again.
    S().open.erase(handle);
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* out) {
    return Guard([&]() -> HBA_STATUS {
        if (!out) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        // Also the answer when the handle is open but its port has since become absent, because
        // PortOf gives nothing in both cases.
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        FillAdapterAttributes(*port, *out);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* out) {
    return Guard([&]() -> HBA_STATUS {
        if (!out) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        // Checked after the handle, so a bad handle with a bad index is reported as a bad handle.
        if (portIndex != 0) return HBA_STATUS_ERROR_ILLEGAL_INDEX;  // one port per adapter
        FillPortAttributes(*port, *out);
        return HBA_STATUS_OK;
    });
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response,
                          HBA_UINT32 responseSize) {
    return Guard([&]() -> HBA_STATUS {
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        // The size came by value, so the count written back ends in this copy and the caller does
        // not learn how much of the response was filled.
        return FabricCtPassThru(*port, request, requestSize, response, &responseSize);
    });
}

HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN portWwn, void* request, HBA_UINT32 requestSize,
                            void* response, HBA_UINT32* responseSize) {
    return Guard([&]() -> HBA_STATUS {
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        // The name must be the port name of the handle's own port; its node name is refused.
        if (std::memcmp(port->port.WWPN, portWwn.wwn, 8) != 0) return HBA_STATUS_ERROR_ILLEGAL_WWN;
        return FabricCtPassThru(*port, request, requestSize, response, responseSize);
    });
}

// The remote ports the handle's port has discovered; ports counts what its attributes report.
HBA_STATUS GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_UINT32 discoveredIndex,
                                       HBA_PORTATTRIBUTES* out) {
    return Guard([&]() -> HBA_STATUS {
        if (!out) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        if (portIndex != 0) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        // The list is read again for each index, so a caller stepping through it may see it change
        // between calls; running past the end gives HBA_STATUS_ERROR_ILLEGAL_INDEX.
        auto remotes = vnsim::ReadDiscoveredPorts(port->instance, false);
        if (discoveredIndex >= remotes.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
        FillDiscoveredPortAttributes(*port, remotes[discoveredIndex], *out);
        return HBA_STATUS_OK;
    });
}

// The handle's own port, or a port it has discovered, by port name.
HBA_STATUS GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn, HBA_PORTATTRIBUTES* out) {
    return Guard([&]() -> HBA_STATUS {
        if (!out) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        // The handle's own port is tried first, as it answers from its full record with speeds,
        // which a discovered port's answer lacks.
        if (std::memcmp(port->port.WWPN, wwn.wwn, 8) == 0) {
            FillPortAttributes(*port, *out);
            return HBA_STATUS_OK;
        }
        for (const auto& r : vnsim::ReadDiscoveredPorts(port->instance, false)) {
            if (std::memcmp(r.wwpn.data(), wwn.wwn, 8) != 0) continue;
            FillDiscoveredPortAttributes(*port, r, *out);
            return HBA_STATUS_OK;
        }
        return HBA_STATUS_ERROR_ILLEGAL_WWN;
    });
}

// Every LUN of the discovered FCP targets, as many as the caller's NumberOfEntries has room for;
// NumberOfEntries comes back as the count of all, with MORE_DATA when they did not fit.
template <typename Mapping, typename Entry>
HBA_STATUS TargetMapping(const vnsim::PortRecords& port, Mapping* mapping, Entry&& fill) {
    // The room must be saved before NumberOfEntries is overwritten. With room for 2 and 5 LUNs,
    // two entries are filled, the count comes back as 5 and the status is MORE_DATA; room 0 thus
    // only asks for the count.
    HBA_UINT32 room = mapping->NumberOfEntries, total = 0;
    for (const auto& target : vnsim::ReadDiscoveredPorts(port.instance, true))
        for (const auto& lun : target.luns) {
            // The caller must have allocated as many entries as NumberOfEntries says; entries past
            // that are counted but not written.
            if (total < room) fill(mapping->entry[total], target, lun);
            ++total;
        }
    mapping->NumberOfEntries = total;
    return total > room ? HBA_STATUS_ERROR_MORE_DATA : HBA_STATUS_OK;
}

HBA_STATUS GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
    return Guard([&]() -> HBA_STATUS {
        if (!mapping) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        return TargetMapping(*port, mapping, [&](HBA_FCPSCSIENTRY& e, const auto& target, const auto& lun) {
            FillFcpEntry(*port, target, lun, e);
        });
    });
}

HBA_STATUS GetFcpTargetMappingV2(HBA_HANDLE handle, HBA_WWN portWwn, HBA_FCPTARGETMAPPINGV2* mapping) {
    return Guard([&]() -> HBA_STATUS {
        if (!mapping) return HBA_STATUS_ERROR_ARG;
        auto port = PortOf(handle);
        if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
        if (std::memcmp(port->port.WWPN, portWwn.wwn, 8) != 0) return HBA_STATUS_ERROR_ILLEGAL_WWN;
        // Goes through a version-1 entry so that both versions report the same addresses, then
        // adds the LUN's identifier.
        return TargetMapping(*port, mapping, [&](HBA_FCPSCSIENTRYV2& e, const auto& target, const auto& lun) {
            HBA_FCPSCSIENTRY v1;
            FillFcpEntry(*port, target, lun, v1);
            // Clearing first leaves zeros behind a designator shorter than the buffer; a longer
            // one is cut to the buffer's size.
            std::memset(&e, 0, sizeof e);
            e.ScsiId = v1.ScsiId;
            e.FcpId = v1.FcpId;
            std::memcpy(e.LUID.buffer, lun.designator.data(), std::min(lun.designator.size(), sizeof e.LUID.buffer));
        });
    });
}

// Nothing has to be refreshed, since the other entries read the ports anew on each call.
void RefreshInformation(HBA_HANDLE) {}
void RefreshAdapterConfiguration() {}

HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    out->final = 1;
    Dl_info info{};
    // Finds the file this very function was loaded from; if that fails, LibPath stays empty from
    // the memset.
    if (::dladdr(reinterpret_cast<const void*>(&GetVendorLibraryAttributes), &info) && info.dli_fname)
        std::snprintf(out->LibPath, sizeof out->LibPath, "%s", info.dli_fname);
    std::snprintf(out->VName, sizeof out->VName, "Vantor Corporation");
    std::snprintf(out->VVersion, sizeof out->VVersion, "%s", kLibraryVersion);
    return HBA_LIBVERSION;
}

// A template because the two table versions are separate types that share these member names. An
// entry added here must exist in both.
template <typename Table>
void FillCommon(Table& t) {
    t.GetVersionHandler = GetVersion;
    t.LoadLibraryHandler = LoadLibrary;
    t.FreeLibraryHandler = FreeLibrary;
    t.GetNumberOfAdaptersHandler = GetNumberOfAdapters;
    t.GetAdapterNameHandler = GetAdapterName;
    t.OpenAdapterHandler = OpenAdapter;
    t.CloseAdapterHandler = CloseAdapter;
    t.GetAdapterAttributesHandler = GetAdapterAttributes;
    t.GetAdapterPortAttributesHandler = GetAdapterPortAttributes;
    t.SendCTPassThruHandler = SendCTPassThru;
    t.GetDiscoveredPortAttributesHandler = GetDiscoveredPortAttributes;
    t.GetPortAttributesByWWNHandler = GetPortAttributesByWWN;
    t.GetFcpTargetMappingHandler = GetFcpTargetMapping;
    t.RefreshInformationHandler = RefreshInformation;
}

}  // namespace
}  // namespace vncxhai

extern "C" {

HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* table) {
    if (!table) return HBA_STATUS_ERROR_ARG;
    *table = HBA_ENTRYPOINTS{};
    // The entries not set stay null from the assignment above.
    vncxhai::FillCommon(*table);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* table) {
    if (!table) return HBA_STATUS_ERROR_ARG;
    *table = HBA_ENTRYPOINTSV2{};
    vncxhai::FillCommon(*table);
    // These five exist only in the version-2 table, so a caller that registers through version 1
    // cannot reach them.
    table->OpenAdapterByWWNHandler = vncxhai::OpenAdapterByWWN;
    table->SendCTPassThruV2Handler = vncxhai::SendCTPassThruV2;
    table->RefreshAdapterConfigurationHandler = vncxhai::RefreshAdapterConfiguration;
    table->GetVendorLibraryAttributesHandler = vncxhai::GetVendorLibraryAttributes;
    table->GetFcpTargetMappingV2Handler = vncxhai::GetFcpTargetMappingV2;
    return HBA_STATUS_OK;
}

}  // extern "C"
