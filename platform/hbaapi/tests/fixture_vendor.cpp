// A minimal vendor library with one adapter, registering through the version-1 table only.
#include <cstdio>
#include <cstring>
#include <ctime>

#include <hbaapi.h>
#include <vendorhbaapi.h>

namespace {

// Answers as a vendor library with a single one-port adapter, so that the wrapper can be tested
// with a second library beside the first. HBA_RegisterLibrary hands out the handlers; Load makes
// Count report the adapter, Open with the exact name sets gOpen, and PortAttributes then answers
// until Close. The two flags are the whole state.
constexpr const char* kName = "fixture-adapter-0";
constexpr HBA_UINT8 kWwpn[8] = {0x50, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
bool gLoaded = false;
bool gOpen = false;

HBA_UINT32 GetVersion() { return 1; }
HBA_STATUS Load() { gLoaded = true; return HBA_STATUS_OK; }
HBA_STATUS Free() { gLoaded = false; return HBA_STATUS_OK; }
HBA_UINT32 Count() { return gLoaded ? 1 : 0; }

HBA_STATUS Name(HBA_UINT32 index, char* name) {
    if (index != 0) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    // The caller must bring 256 bytes, since the call carries no buffer size.
    std::snprintf(name, 256, "%s", kName);
    return HBA_STATUS_OK;
}

// Handle 1, as the simulator's library hands out first: the wrapper must keep them apart.
HBA_HANDLE Open(char* name) {
    if (std::strcmp(name, kName) != 0) return HBA_HANDLE_INVALID;
    gOpen = true;
    return 1;
}

void Close(HBA_HANDLE) { gOpen = false; }

HBA_STATUS PortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* out) {
    // One flag serves the one handle, so handle 1 is refused after Close as any other number is.
    if (handle != 1 || !gOpen) return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (port != 0) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->PortWWN.wwn, kWwpn, 8);
    out->PortState = HBA_PORTSTATE_ONLINE;
    return HBA_STATUS_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* t) {
    *t = HBA_ENTRYPOINTS{};
    // Handlers not set here stay null, SendCTPassThru among them; the wrapper test expects
    // HBA_STATUS_ERROR_NOT_SUPPORTED for it.
    t->GetVersionHandler = GetVersion;
    t->LoadLibraryHandler = Load;
    t->FreeLibraryHandler = Free;
    t->GetNumberOfAdaptersHandler = Count;
    t->GetAdapterNameHandler = Name;
    t->OpenAdapterHandler = Open;
    t->CloseAdapterHandler = Close;
    t->GetAdapterPortAttributesHandler = PortAttributes;
    return HBA_STATUS_OK;
}
