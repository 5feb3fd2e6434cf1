// The vendor library's entry points, handed to the SNIA wrapper by HBA_RegisterLibrary(V2).
// Handles are 16-bit (the wrapper may keep only the low half) and name one port.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "vendor.hpp"

#include <vendorhbaapi.h>  // after hbaapi.h, which it builds on

namespace vncxhai {
namespace {

// The version the machine's file-version table gives this library.
constexpr const char* kLibraryVersion = "2.1.0.99";

struct State {
    std::mutex mutex;
    bool loaded = false;
    std::map<HBA_HANDLE, uint32_t> open;  // handle -> port instance
    HBA_HANDLE next = 1;
};

State& S() {
    static State state;
    return state;
}

// The port of an open handle, read afresh so that link changes show.
std::optional<vnsim::PortRecords> PortOf(HBA_HANDLE handle) {
    uint32_t instance;
    {
        std::lock_guard lock(S().mutex);
        auto it = S().open.find(handle);
        if (!S().loaded || it == S().open.end()) return std::nullopt;
        instance = it->second;
    }
    return PortByInstance(instance);
}

HBA_HANDLE OpenPort(uint32_t instance) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.loaded || s.open.size() >= 0xFFFF) return HBA_HANDLE_INVALID;
    while (s.next == HBA_HANDLE_INVALID || s.open.count(s.next)) s.next = (s.next + 1) & 0xFFFF;
    HBA_HANDLE h = s.next;
    s.next = (s.next + 1) & 0xFFFF;
    s.open[h] = instance;
    return h;
}

bool Loaded() {
    std::lock_guard lock(S().mutex);
    return S().loaded;
}

HBA_UINT32 GetVersion() { return HBA_LIBVERSION; }

HBA_STATUS LoadLibrary() {
    std::lock_guard lock(S().mutex);
    S().loaded = true;
    return HBA_STATUS_OK;
}

HBA_STATUS FreeLibrary() {
    std::lock_guard lock(S().mutex);
    if (!S().loaded) return HBA_STATUS_ERROR;
    S().loaded = false;
    S().open.clear();
    return HBA_STATUS_OK;
}

HBA_UINT32 GetNumberOfAdapters() { return Loaded() ? static_cast<HBA_UINT32>(ListPorts().size()) : 0; }

HBA_STATUS GetAdapterName(HBA_UINT32 index, char* name) {
    if (!name) return HBA_STATUS_ERROR_ARG;
    if (!Loaded()) return HBA_STATUS_ERROR;
    auto ports = ListPorts();
    if (index >= ports.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::snprintf(name, 256, "%s", AdapterName(ports[index]).c_str());
    return HBA_STATUS_OK;
}

HBA_HANDLE OpenAdapter(char* name) {
    if (!name || !Loaded()) return HBA_HANDLE_INVALID;
    for (const auto& p : ListPorts())
        if (AdapterName(p) == name) return OpenPort(p.instance);
    return HBA_HANDLE_INVALID;
}

HBA_STATUS OpenAdapterByWWN(HBA_HANDLE* handle, HBA_WWN wwn) {
    if (!handle) return HBA_STATUS_ERROR_ARG;
    if (!Loaded()) return HBA_STATUS_ERROR;
    for (const auto& p : ListPorts()) {
        if (std::memcmp(p.port.WWPN, wwn.wwn, 8) != 0 && std::memcmp(p.node.WWNN, wwn.wwn, 8) != 0) continue;
        *handle = OpenPort(p.instance);
        return *handle == HBA_HANDLE_INVALID ? HBA_STATUS_ERROR : HBA_STATUS_OK;
    }
    return HBA_STATUS_ERROR_ILLEGAL_WWN;
}

void CloseAdapter(HBA_HANDLE handle) {
    std::lock_guard lock(S().mutex);
    S().open.erase(handle);
}

HBA_STATUS GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* out) {
    if (!out) return HBA_STATUS_ERROR_ARG;
    auto port = PortOf(handle);
    if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
    FillAdapterAttributes(*port, *out);
    return HBA_STATUS_OK;
}

HBA_STATUS GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* out) {
    if (!out) return HBA_STATUS_ERROR_ARG;
    auto port = PortOf(handle);
    if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (portIndex != 0) return HBA_STATUS_ERROR_ILLEGAL_INDEX;  // one port per adapter
    FillPortAttributes(*port, *out);
    return HBA_STATUS_OK;
}

HBA_STATUS SendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize, void* response,
                          HBA_UINT32 responseSize) {
    auto port = PortOf(handle);
    if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
    return FabricCtPassThru(*port, request, requestSize, response, &responseSize);
}

HBA_STATUS SendCTPassThruV2(HBA_HANDLE handle, HBA_WWN portWwn, void* request, HBA_UINT32 requestSize,
                            void* response, HBA_UINT32* responseSize) {
    auto port = PortOf(handle);
    if (!port) return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (std::memcmp(port->port.WWPN, portWwn.wwn, 8) != 0) return HBA_STATUS_ERROR_ILLEGAL_WWN;
    return FabricCtPassThru(*port, request, requestSize, response, responseSize);
}

void RefreshInformation(HBA_HANDLE) {}
void RefreshAdapterConfiguration() {}

HBA_UINT32 GetVendorLibraryAttributes(HBA_LIBRARYATTRIBUTES* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    out->final = 1;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&GetVendorLibraryAttributes), &info) && info.dli_fname)
        std::snprintf(out->LibPath, sizeof out->LibPath, "%s", info.dli_fname);
    std::snprintf(out->VName, sizeof out->VName, "Vantor Corporation");
    std::snprintf(out->VVersion, sizeof out->VVersion, "%s", kLibraryVersion);
    return HBA_LIBVERSION;
}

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
    t.RefreshInformationHandler = RefreshInformation;
}

}  // namespace
}  // namespace vncxhai

extern "C" {

HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* table) {
    if (!table) return HBA_STATUS_ERROR_ARG;
    *table = HBA_ENTRYPOINTS{};
    vncxhai::FillCommon(*table);
    return HBA_STATUS_OK;
}

HBA_STATUS HBA_RegisterLibraryV2(HBA_ENTRYPOINTSV2* table) {
    if (!table) return HBA_STATUS_ERROR_ARG;
    *table = HBA_ENTRYPOINTSV2{};
    vncxhai::FillCommon(*table);
    table->OpenAdapterByWWNHandler = vncxhai::OpenAdapterByWWN;
    table->SendCTPassThruV2Handler = vncxhai::SendCTPassThruV2;
    table->RefreshAdapterConfigurationHandler = vncxhai::RefreshAdapterConfiguration;
    table->GetVendorLibraryAttributesHandler = vncxhai::GetVendorLibraryAttributes;
    return HBA_STATUS_OK;
}

}  // extern "C"
