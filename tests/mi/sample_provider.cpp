// A small provider that exercises the host: a host class and a port class with one method.
// Environment switches let tests make it misbehave:
//   VNSAMPLE_FAIL_LOADS=n   the first n class Loads of the process fail
//   VNSAMPLE_FAULT=double-result | no-result | leak-instance   (port enumeration)
//   VNSAMPLE_CHARSIZE=n     the module claims n-byte characters
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mi/wmitomi.h"
#include "schema.h"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

// Serves a fixed table of three ports and one host through MI provider callbacks, so a host
// process can be tested against known data and chosen faults. COM entry points at the end resolve
// functions in the adapter library; class activation hands it MI_Main, which returns the module
// record with schemaDecl. The instance handlers share one pattern: construct a record, set its
// elements, post it, destruct it, and then report a result on the same context. Class loads share
// one failure counter, and the adapter handle is kept between calls.
struct SamplePort {
    MI_Uint64 handle;
    const char* wwpn;
    MI_Uint8 state;
    MI_Uint16 speed;
};

// The handles probe 64-bit transport: 0x100000001 has 1 in its low half, so cutting it to 32 bits
// would give 1, and 0xFFFFFFFFFFFFFFF1 would turn negative if read as signed. PostHost has arrays
// and a loop of exactly three entries, so a change to the number of rows must be made there too.
const SamplePort kPorts[] = {
    {0x100000001ull, "21:00:00:24:ff:7e:11:01", 1, 0x16},
    {0xFFFFFFFFFFFFFFF1ull, "21:00:00:24:ff:7e:11:02", 0, 0x8},
    {0x2ull, "21:00:00:24:ff:7e:11:03", 2, 0x32},
};
constexpr MI_Uint32 kHostHandle = 1;

// Counts the loads refused so far, for the host class and the port class together. It is never
// reset, so the limit covers the life of the process, not one class or one module load.
std::atomic<int> gFailedLoads{0};

std::string Env(const char* name) {
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, so unset is mapped to the empty string. Callers therefore can't tell an unset
    // switch from an empty one.
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::u16string U(const std::string& s) { return winplat::Utf8ToUtf16(s); }

void ClassLoad(MI_Context* context) {
    std::string limit = Env("VNSAMPLE_FAIL_LOADS");
    // With a limit of 2, the first two loads see counts 0 and 1 and fail; the third sees 2, which
    // is not below 2, and succeeds. Text that atoi can't read as a number counts as 0, so no load
    // fails.
    if (!limit.empty() && gFailedLoads < std::atoi(limit.c_str())) {
        ++gFailedLoads;
        MI_PostResult(context, MI_RESULT_FAILED);
        return;
    }
    MI_PostResult(context, MI_RESULT_OK);
}

// Sets the elements of a constructed record and returns the first failure among the string and
// array setters. Results of the scalar setters are not looked at. The caller keeps ownership of
// inst and destructs it whatever is returned.
MI_Result FillPort(VnSample_Port& inst, const SamplePort& port) {
    VnSample_Port_Set_HostHandle(&inst, kHostHandle);
    VnSample_Port_Set_PortHandle(&inst, port.handle);
    inst.State.value = port.state;  // scalars are written directly
    // Writing the value directly bypasses the setter, so the exists flag must be raised by hand;
    // without it the element would still be marked as absent.
    inst.State.exists = 1;
    VnSample_Port_Set_Speed(&inst, port.speed);
    VnSample_Port_Set_Offset(&inst, -3);
    // -70000 lies below the 16-bit signed minimum of -32768, so a reader that narrows the value
    // shows up.
    VnSample_Port_Set_Balance(&inst, -70000);
    // The arrays end in the largest 32-bit values, unsigned here and signed below, and levels also
    // holds a negative one. Mixing up the two signs would change what a client reads.
    const MI_Uint32 counters[] = {1, 2, 4294967295u};
    const MI_Sint32 levels[] = {-1, 0, 2147483647};
    // The converted text is held in a local because c_str() points into it; a temporary in an
    // earlier statement would already be gone when the setter runs.
    std::u16string wwpn = U(port.wwpn);
    MI_Result r = VnSample_Port_Set_WWPN(&inst, wwpn.c_str());
    if (r == MI_RESULT_OK) r = VnSample_Port_Set_Counters(&inst, counters, 3);
    if (r == MI_RESULT_OK) r = VnSample_Port_Set_Levels(&inst, levels, 3);
    return r;
}

// Builds and posts one port, returning the first failing step's result. It never posts the final
// result, so the enumeration can call it once per row and GetInstance can pass its return value
// on. With destruct false the constructed record is deliberately left behind, which is what the
// leak-instance fault needs.
MI_Result PostPort(MI_Context* context, const SamplePort& port, bool destruct) {
    VnSample_Port inst;
    MI_Result r = VnSample_Port_Construct(&inst, context);
    // Nothing was constructed, so this exit skips the destruct.
    if (r != MI_RESULT_OK) return r;
    r = FillPort(inst, port);
    if (r == MI_RESULT_OK) r = VnSample_Port_Post(&inst, context);
    if (destruct) VnSample_Port_Destruct(&inst);
    return r;
}

const SamplePort* FindPort(const VnSample_Port* name) {
    // Tests the exists flag before the value, since an absent key's value carries no meaning.
    // HostHandle is not compared here; a caller that cares about it must check it first.
    if (!name || !name->PortHandle.exists) return nullptr;
    // Iterates by reference, so the returned address is that of a row in the static table and
    // stays valid after the return.
    for (const auto& p : kPorts)
        if (p.handle == name->PortHandle.value) return &p;
    return nullptr;
}

}  // namespace

extern "C" {

// --- the host class -----------------------------------------------------------------------------

void MI_CALL VnSample_Host_Load(VnSample_Host_Self** self, MI_Module_Self*, MI_Context* context) {
    *self = nullptr;
    ClassLoad(context);
}
void MI_CALL VnSample_Host_Unload(VnSample_Host_Self*, MI_Context* context) { MI_PostResult(context, MI_RESULT_OK); }

// Posts the one host together with references to all ports. As in PostPort, the final result is
// left to the caller, and every exit after a successful construct goes through the destruct.
static MI_Result PostHost(MI_Context* context) {
    VnSample_Host inst;
    MI_Result r = VnSample_Host_Construct(&inst, context);
    if (r != MI_RESULT_OK) return r;
    VnSample_Host_Set_HostHandle(&inst, kHostHandle);
    VnSample_Host_Set_IsAdmin(&inst, MI_TRUE);
    r = VnSample_Host_Set_Name(&inst, u"sample-host");
    // refs owns the text and ptrs only points into it. The array has a fixed size, so its strings
    // are not moved while ptrs is in use, and it lives until after the post.
    std::u16string refs[3];
    const MI_Char* ptrs[3];
    for (int i = 0; i < 3; ++i) {
        char buf[96];
        // For the first port this gives [VnSample_Port.HostHandle=1,PortHandle=4294967297]. With a
        // 20-digit handle the text takes 60 characters, well within the 96-byte buffer. The cast
        // makes the argument match %llu whatever type MI_Uint64 is.
        std::snprintf(buf, sizeof buf, "[VnSample_Port.HostHandle=%u,PortHandle=%llu]", kHostHandle,
                      static_cast<unsigned long long>(kPorts[i].handle));
        refs[i] = U(buf);
        ptrs[i] = refs[i].c_str();
    }
    // Each step runs only while r is still OK, so a failed Set_Name skips both the list and the
    // post, and its code is the one returned.
    if (r == MI_RESULT_OK) r = VnSample_Host_Set_PortList(&inst, ptrs, 3);
    if (r == MI_RESULT_OK) r = VnSample_Host_Post(&inst, context);
    VnSample_Host_Destruct(&inst);
    return r;
}

void MI_CALL VnSample_Host_EnumerateInstances(VnSample_Host_Self*, MI_Context* context, const MI_Char*,
                                              const MI_Char*, const MI_PropertySet*, MI_Boolean, const MI_Filter*) {
    MI_WriteMessage(context, MI_WRITEMESSAGE_CHANNEL_WARNING, u"listing the sample host");
    PostHost(context);
    MI_PostResult(context, MI_RESULT_OK);
}

void MI_CALL VnSample_Host_GetInstance(VnSample_Host_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                       const VnSample_Host* instanceName, const MI_PropertySet*) {
    // A missing key is a malformed request and is refused, unlike a well-formed key that names
    // another host, which ends below with OK and no instance.
    if (!instanceName || !instanceName->HostHandle.exists) {
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    MI_Result r = instanceName->HostHandle.value == kHostHandle ? PostHost(context) : MI_RESULT_OK;
    MI_PostResult(context, r);
}

void MI_CALL VnSample_Host_CreateInstance(VnSample_Host_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Host*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}
void MI_CALL VnSample_Host_ModifyInstance(VnSample_Host_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Host*, const MI_PropertySet*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}
void MI_CALL VnSample_Host_DeleteInstance(VnSample_Host_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Host*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}

// --- the port class -----------------------------------------------------------------------------

void MI_CALL VnSample_Port_Load(VnSample_Port_Self** self, MI_Module_Self*, MI_Context* context) {
    *self = nullptr;
    ClassLoad(context);
}
void MI_CALL VnSample_Port_Unload(VnSample_Port_Self*, MI_Context* context) { MI_PostResult(context, MI_RESULT_OK); }

void MI_CALL VnSample_Port_EnumerateInstances(VnSample_Port_Self*, MI_Context* context, const MI_Char*,
                                              const MI_Char*, const MI_PropertySet*, MI_Boolean, const MI_Filter*) {
    // Read on each enumeration, so a test can change the fault between calls without reloading the
    // module.
    std::string fault = Env("VNSAMPLE_FAULT");
    MI_RefuseUnload(context);  // only logged by a list class
    for (size_t i = 0; i < std::size(kPorts); ++i) {
        // False only for the leak-instance fault at the last row, i = 2 of 0 to 2. One enumeration
        // thus leaks exactly one record, after all the others were cleaned up.
        bool destruct = !(fault == "leak-instance" && i + 1 == std::size(kPorts));
        if (PostPort(context, kPorts[i], destruct) != MI_RESULT_OK) break;  // ends the walk
    }
    // Leaves after the instances were posted but with no final result, so the operation stays open
    // from the host's point of view.
    if (fault == "no-result") return;
    MI_PostResult(context, MI_RESULT_OK);
    // Posts a second final result on a context that was already completed.
    if (fault == "double-result") MI_PostResult(context, MI_RESULT_OK);
}

void MI_CALL VnSample_Port_GetInstance(VnSample_Port_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                       const VnSample_Port* instanceName, const MI_PropertySet*) {
    if (!instanceName || !instanceName->HostHandle.exists || !instanceName->PortHandle.exists) {
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    // The host key is compared here because FindPort looks only at the port key. Handle 2 under
    // host 1 finds the third row; under host 5 it gives null, and the request ends with OK and no
    // instance.
    const SamplePort* port = instanceName->HostHandle.value == kHostHandle ? FindPort(instanceName) : nullptr;
    MI_PostResult(context, port ? PostPort(context, *port, true) : MI_RESULT_OK);
}

void MI_CALL VnSample_Port_CreateInstance(VnSample_Port_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Port*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}
void MI_CALL VnSample_Port_ModifyInstance(VnSample_Port_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Port*, const MI_PropertySet*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}
void MI_CALL VnSample_Port_DeleteInstance(VnSample_Port_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                          const VnSample_Port*) {
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
}

// Reports what it received instead of changing a speed: kPorts is const, so repeated calls give
// the same PreviousSpeed. Trouble with the arguments goes into MIReturn of a posted record, while
// the MI result stays OK; the MI result fails only when building or posting the record does.
void MI_CALL VnSample_Port_Invoke_SetSpeed(VnSample_Port_Self*, MI_Context* context, const MI_Char*, const MI_Char*,
                                           const MI_Char*, const VnSample_Port* instanceName,
                                           const VnSample_Port_SetSpeed* in) {
    MI_Result r = MI_RefuseUnload(context);
    if (r != MI_RESULT_OK) {  // a method that must not be unloaded midway stops here
        MI_PostResult(context, r);
        return;
    }
    VnSample_Port_SetSpeed out;
    r = VnSample_Port_SetSpeed_Construct(&out, context);
    if (r != MI_RESULT_OK) {
        MI_PostError(context, r, u"MI", u"");
        MI_PostResult(context, r);
        return;
    }
    MI_Uint32 status = 0;
    std::string message = "Operation Successful!!";
    // Room for the four note calls below, in both arrays. Another noted parameter needs both
    // enlarged, as note does no bounds check.
    std::u16string seen[4];
    const MI_Char* seenPtrs[4];
    MI_Uint32 seenCount = 0;
    const SamplePort* port = FindPort(instanceName);
    if (!in) {
        status = 2;
        message = "No input record";
    } else {
        // Appends one entry, such as "Speed=22" or "Token absent". The pointer is taken after the
        // string is stored in its final slot, so it stays good until InputsSeen is set.
        auto note = [&](const char* name, bool exists, const std::string& value) {
            seen[seenCount] = U(std::string(name) + (exists ? "=" + value : " absent"));
            seenPtrs[seenCount] = seen[seenCount].c_str();
            ++seenCount;
        };
        note("Speed", in->Speed.exists, std::to_string(in->Speed.value));
        // Reason is a pointer and may be null, so it is tested before conversion; a Reason that
        // exists with a null value reads as "Reason=".
        note("Reason", in->Reason.exists, in->Reason.value ? winplat::Utf16ToUtf8(in->Reason.value) : "");
        note("Force", in->Force.exists, in->Force.value ? "true" : "false");
        note("Token", in->Token.exists, std::to_string(in->Token.value));
        if (in->Token.exists) VnSample_Port_SetSpeed_Set_Echo(&out, in->Token.value);
        // A missing speed wins over an unknown port: with both wrong, the status is 2 and not 6.
        if (!in->Speed.exists) status = 2, message = "Speed missing";
        else if (!port) status = 6, message = "No such port";
    }
    // For an unknown port PreviousSpeed stays unset, so a client can tell that from a speed of 0.
    if (port) VnSample_Port_SetSpeed_Set_PreviousSpeed(&out, port->speed);
    VnSample_Port_SetSpeed_Set_MIReturn(&out, status);
    std::u16string text = U(message);
    r = VnSample_Port_SetSpeed_Set_ResultMessage(&out, text.c_str());
    // With no input record seenCount is 0 and seenPtrs is uninitialised, so InputsSeen is left
    // unset.
    if (r == MI_RESULT_OK && seenCount) r = VnSample_Port_SetSpeed_Set_InputsSeen(&out, seenPtrs, seenCount);
    if (r == MI_RESULT_OK) r = VnSample_Port_SetSpeed_Post(&out, context);
    VnSample_Port_SetSpeed_Destruct(&out);
    MI_PostResult(context, r);
}

// --- module and COM entry points ----------------------------------------------------------------

static void MI_CALL SampleModuleLoad(MI_Module_Self** self, MI_Context* context) {
    *self = nullptr;
    MI_PostResult(context, MI_RESULT_OK);
}
static void MI_CALL SampleModuleUnload(MI_Module_Self*, MI_Context* context) { MI_PostResult(context, MI_RESULT_OK); }

MI_EXPORT MI_Module* MI_MAIN_CALL MI_Main(MI_Server*) {
    // Static because the caller receives its address and uses it after the return. Each call fills
    // it afresh, so a changed character size switch takes effect at the next call and an earlier
    // override does not linger.
    static MI_Module module;
    module = MI_Module{MI_VERSION, MI_VERSION, MI_MODULE_FLAG_DESCRIPTIONS | MI_MODULE_FLAG_VALUES | MI_MODULE_FLAG_BOOLEANS,
                       sizeof(MI_Char), &schemaDecl, SampleModuleLoad, SampleModuleUnload, nullptr};
    if (std::string cs = Env("VNSAMPLE_CHARSIZE"); !cs.empty()) module.charSize = static_cast<MI_Uint32>(std::atoi(cs.c_str()));
    return &module;
}

static const CLSID kSampleClassId = {0x5A3C0D11, 0x2B7E, 0x4F10, {0x9C, 0x21, 0x6E, 0x0B, 0x44, 0x8A, 0x17, 0xD3}};

// Forwards to the adapter library of the system folder, as a provider's COM exports do.
static void* AdapterEntry(const char* name, HRESULT* hr) {
    // Kept after the first successful load, so later exports reuse it. A failed load leaves it
    // null, and the next call tries again.
    static void* adapter = nullptr;
    if (!adapter) {
        char dir[512];
        uint32_t n = WinGetSystemDirectory(dir, sizeof dir);
        // Rejects both a failed call and a length that doesn't fit the buffer, where dir would not
        // hold a usable path.
        if (n == 0 || n >= sizeof dir) {
            *hr = E_FAIL;
            return nullptr;
        }
        std::string path = std::string(dir) + "/wmitomi.dll";
        adapter = WinLoadLibrary(path.c_str());
        if (!adapter) {
            *hr = HRESULT_FROM_WIN32(WinGetLastError());
            return nullptr;
        }
    }
    void* fn = WinGetProcAddress(adapter, name);
    *hr = fn ? S_OK : HRESULT_FROM_WIN32(WinGetLastError());
    return fn;
}

MI_EXPORT HRESULT DllGetClassObject(const CLSID* requested, const IID* interfaceId, void** object) {
    HRESULT hr = S_OK;
    // decltype takes only the function's type from its declaration and doesn't evaluate the name,
    // so no link-time reference to the adapter arises here.
    auto fn = reinterpret_cast<decltype(&Adapter_DllGetClassObject)>(AdapterEntry("Adapter_DllGetClassObject", &hr));
    if (!fn) {
        // COM callers expect a null out pointer on failure, so it is cleared before the error is
        // returned.
        if (object) *object = nullptr;
        return hr;
    }
    return fn(&kSampleClassId, MI_Main, requested, interfaceId, object);
}

MI_EXPORT HRESULT DllRegisterServer(void) {
    HRESULT hr = S_OK;
    auto fn = reinterpret_cast<decltype(&Adapter_RegisterDLL)>(AdapterEntry("Adapter_RegisterDLL", &hr));
    // The address of MI_Main lies inside this module, so looking it up yields the library to
    // register, not the process that loaded it. The class id must be the one DllGetClassObject
    // passes on, or the registered class could not be created.
    return fn ? fn(WinModuleFromAddress(reinterpret_cast<const void*>(&MI_Main)), &kSampleClassId) : hr;
}

MI_EXPORT HRESULT DllUnregisterServer(void) {
    HRESULT hr = S_OK;
    auto fn = reinterpret_cast<decltype(&Adapter_UnRegisterDLL)>(AdapterEntry("Adapter_UnRegisterDLL", &hr));
    return fn ? fn(&kSampleClassId) : hr;
}

MI_EXPORT HRESULT DllCanUnloadNow(void) {
    HRESULT hr = S_OK;
    auto fn = reinterpret_cast<decltype(&Adapter_DllCanUnloadNow)>(AdapterEntry("Adapter_DllCanUnloadNow", &hr));
    return fn ? fn() : hr;
}

}  // extern "C"
