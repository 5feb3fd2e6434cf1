// The WMI-to-MI adapter library: registers MI providers with the management service and hands
// the service a class object through which it reaches a provider's MI_Main.
#include "mi/wmitomi.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <filesystem>
#include <new>
#include <string>

#include "mi/registration.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

std::atomic<int> gLiveObjects{0};

struct ClassObject {
    WmiToMi_ClassObject base;  // first: the service sees only this
    std::atomic<uint32_t> refs{1};
    MI_MainFunction main = nullptr;
};

ClassObject* Self(WmiToMi_ClassObject* o) { return reinterpret_cast<ClassObject*>(o); }

uint32_t AddRef(WmiToMi_ClassObject* o) { return ++Self(o)->refs; }

uint32_t Release(WmiToMi_ClassObject* o) {
    uint32_t left = --Self(o)->refs;
    if (left == 0) {
        delete Self(o);
        --gLiveObjects;
    }
    return left;
}

HRESULT GetModule(WmiToMi_ClassObject* o, MI_Server* server, MI_Module** module) {
    if (!module) return E_POINTER;
    *module = Self(o)->main(server);
    return *module ? S_OK : E_FAIL;
}

const WmiToMi_ClassObjectFT kClassObjectFT = {AddRef, Release, GetModule};

std::string ModuleFile(void* module) {
    struct link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return {};
    return std::filesystem::absolute(map->l_name).string();
}

std::string ClassKey(const CLSID& id) { return "SOFTWARE\\Classes\\CLSID\\" + mireg::GuidText(id); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT Adapter_RegisterDLL(void* module, const CLSID* classId) {
    if (!module || !classId) return E_INVALIDARG;
    try {
        mireg::ProviderRecord record;
        record.classId = mireg::GuidText(*classId);
        record.library = ModuleFile(module);
        auto main = reinterpret_cast<MI_MainFunction>(::dlsym(module, "MI_Main"));
        if (record.library.empty() || !main) return HRESULT_FROM_WIN32(WIN_ERROR_PROC_NOT_FOUND);
        MI_Server server{};
        const MI_Module* mod = main(&server);
        if (!mod || !mod->schemaDecl || mod->charSize != sizeof(MI_Char)) return E_FAIL;
        for (MI_Uint32 i = 0; i < mod->schemaDecl->numClassDecls; ++i)
            record.classes.push_back(winplat::Utf16ToUtf8(mod->schemaDecl->classDecls[i]->name));
        mireg::Register(mireg::kNamespace, record);

        // As COM would have it: the class ID names its in-process server.
        WinHKey key = 0;
        std::string sub = ClassKey(*classId) + "\\InprocServer32";
        if (WinRegCreateKey(WIN_HKEY_LOCAL_MACHINE, sub.c_str(), &key, nullptr) == WIN_ERROR_SUCCESS) {
            WinRegSetValue(key, "", WIN_REG_SZ, record.library.c_str(), static_cast<uint32_t>(record.library.size() + 1));
            WinRegCloseKey(key);
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

__attribute__((visibility("default"))) HRESULT Adapter_UnRegisterDLL(const CLSID* classId) {
    if (!classId) return E_INVALIDARG;
    try {
        bool found = mireg::Unregister(mireg::GuidText(*classId));
        WinRegDeleteTree(WIN_HKEY_LOCAL_MACHINE, ClassKey(*classId).c_str());
        return found ? S_OK : S_FALSE;
    } catch (...) {
        return E_FAIL;
    }
}

__attribute__((visibility("default"))) HRESULT Adapter_DllCanUnloadNow(void) {
    return gLiveObjects.load() == 0 ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) HRESULT Adapter_DllGetClassObject(const CLSID* providerClassId,
                                                                        MI_MainFunction miMain,
                                                                        const CLSID* requestedClassId,
                                                                        const IID* interfaceId, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!providerClassId || !miMain || !requestedClassId || !interfaceId) return E_INVALIDARG;
    if (!mireg::SameGuid(*providerClassId, *requestedClassId)) return CLASS_E_CLASSNOTAVAILABLE;
    if (!mireg::SameGuid(*interfaceId, WMITOMI_IID_IClassFactory) && !mireg::SameGuid(*interfaceId, WMITOMI_IID_IUnknown))
        return E_NOINTERFACE;
    auto* o = new (std::nothrow) ClassObject;
    if (!o) return E_OUTOFMEMORY;
    o->base.ft = &kClassObjectFT;
    o->main = miMain;
    ++gLiveObjects;
    *object = &o->base;
    return S_OK;
}

}  // extern "C"
