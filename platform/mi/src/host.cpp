// Request contexts and instance operations, and the provider's life: open, class loads on
// first use, requests, shutdown.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <set>

#include "fields.hpp"
#include "mi/host.hpp"
#include "mi/wmitomi.h"
#include "winplat/machine.hpp"


// com_host.cpp: kept apart, the WMI and MI headers each define the COM basics.
void BecomeComHost();

namespace mihost {

using detail::Owned;

namespace {

constexpr ptrdiff_t kInstanceMagic = 0x4d49'484f'5354;  // tags headers the host built

enum class Kind { ModuleLoad, ModuleUnload, ClassLoad, ClassUnload, Enumerate, Get, Invoke };

struct Request;

// What the host keeps for each record it constructed (the record itself is the caller's).
struct InstanceState {
    MI_Instance* header = nullptr;
    Request* request = nullptr;
    const MI_ClassDecl* cls = nullptr;
    const MI_MethodDecl* method = nullptr;
    std::vector<Owned> owned;  // one per element
    bool hostOwned = false;     // instanceName and in records
    bool live = false;          // constructed, not yet destructed

    MI_Uint32 count() const { return method ? method->numParameters : cls->numProperties; }
    MI_Type type(MI_Uint32 i) const {
        return static_cast<MI_Type>(method ? method->parameters[i]->type : cls->properties[i]->type);
    }
    const MI_Char* name(MI_Uint32 i) const { return method ? method->parameters[i]->name : cls->properties[i]->name; }
    void* field(MI_Uint32 i) const {
        MI_Uint32 off = method ? method->parameters[i]->offset : cls->properties[i]->offset;
        return reinterpret_cast<unsigned char*>(header) + off;
    }
};

struct Request {
    Kind kind = Kind::Enumerate;
    Reply* reply = nullptr;
    const RequestOptions* options = nullptr;
    const MI_MethodDecl* method = nullptr;  // Invoke
    std::array<unsigned, 8> calls{};
    std::vector<std::unique_ptr<InstanceState>> states;  // every state of this request
    // Destructed states, taken again by the next construct: a long enumeration keeps as many
    // states as records live at once, not one per posted instance.
    std::vector<InstanceState*> spare;
    bool resultPosted = false;
    // The element names of the last class (or method) copied out, converted once per request.
    const void* namesOf = nullptr;
    std::string className;
    std::vector<std::string> names;

    std::optional<MI_Result> fault(ContextOp op) {
        unsigned n = ++calls[static_cast<size_t>(op)];
        for (const auto& f : options->faults)
            if (f.op == op && (f.call == 0 || f.call == n)) return f.result;
        return std::nullopt;
    }
};

struct HostContext {
    MI_Context base;  // first: handlers see only this
    Request* request;
};

Request* RequestOf(MI_Context* context) { return reinterpret_cast<HostContext*>(context)->request; }

InstanceState* StateOf(const MI_Instance* instance) {
    if (!instance || instance->reserved[1] != kInstanceMagic) return nullptr;
    auto* state = reinterpret_cast<InstanceState*>(instance->reserved[0]);
    return state && state->header == instance ? state : nullptr;
}

// --- instance operations ----------------------------------------------------------------------

MI_Result MI_CALL InstDestruct(MI_Instance* self) {
    InstanceState* state = StateOf(self);
    if (!state) return MI_RESULT_INVALID_PARAMETER;
    state->live = false;
    for (auto& o : state->owned) o.clear();
    // A destructed record is no longer one of ours; a second Destruct is refused.
    self->reserved[0] = 0;
    self->reserved[1] = 0;
    self->ft = nullptr;
    state->header = nullptr;
    state->request->spare.push_back(state);
    return MI_RESULT_OK;
}

MI_Result MI_CALL InstSetElementAt(MI_Instance* self, MI_Uint32 index, const MI_Value* value, MI_Type type,
                                   MI_Uint32 flags) {
    InstanceState* state = StateOf(self);
    if (!state) return MI_RESULT_INVALID_PARAMETER;
    if (auto r = state->request->fault(ContextOp::SetElementAt)) return *r;
    if (index >= state->count()) return MI_RESULT_NOT_FOUND;
    if (type != state->type(index)) return MI_RESULT_TYPE_MISMATCH;
    if (!value || (flags & MI_FLAG_NULL)) {
        detail::ClearField(state->field(index), type, state->owned[index]);
        return MI_RESULT_OK;
    }
    if (!detail::Supported(type)) return MI_RESULT_NOT_SUPPORTED;
    // Borrowed or not, the host keeps a copy: the caller's buffers need not outlive the call.
    detail::StoreField(state->field(index), type, detail::FromMiValue(*value, type), state->owned[index]);
    return MI_RESULT_OK;
}

MI_Result MI_CALL InstGetElementAt(const MI_Instance* self, MI_Uint32 index, const MI_Char** name, MI_Value* value,
                                   MI_Type* type, MI_Uint32* flags) {
    InstanceState* state = StateOf(self);
    if (!state) return MI_RESULT_INVALID_PARAMETER;
    if (index >= state->count()) return MI_RESULT_NOT_FOUND;
    if (name) *name = state->name(index);
    if (type) *type = state->type(index);
    if (flags) *flags = 0;
    if (value) {
        // A field record begins with its value in the shape of the MI_Value member of its type.
        std::memset(value, 0, sizeof *value);
        std::memcpy(value, state->field(index), detail::FieldValueSize(state->type(index)));
    }
    return MI_RESULT_OK;
}

MI_Result MI_CALL InstClearElementAt(MI_Instance* self, MI_Uint32 index) {
    InstanceState* state = StateOf(self);
    if (!state) return MI_RESULT_INVALID_PARAMETER;
    if (index >= state->count()) return MI_RESULT_NOT_FOUND;
    detail::ClearField(state->field(index), state->type(index), state->owned[index]);
    return MI_RESULT_OK;
}

MI_Result MI_CALL InstGetElementCount(const MI_Instance* self, MI_Uint32* count) {
    InstanceState* state = StateOf(self);
    if (!state || !count) return MI_RESULT_INVALID_PARAMETER;
    *count = state->count();
    return MI_RESULT_OK;
}

MI_Result MI_CALL InstGetClassName(const MI_Instance* self, const MI_Char** className) {
    InstanceState* state = StateOf(self);
    if (!state || !className) return MI_RESULT_INVALID_PARAMETER;
    *className = state->cls ? state->cls->name : state->method->origin;
    return MI_RESULT_OK;
}

const MI_InstanceFT kInstanceFT = {InstDestruct, InstSetElementAt, InstGetElementAt,
                                   InstClearElementAt, InstGetElementCount, InstGetClassName};

InstanceState* NewState(Request& r, MI_Instance* header, const MI_ClassDecl* cls, const MI_MethodDecl* method,
                        MI_Uint32 size) {
    std::memset(header, 0, size);
    InstanceState* state = nullptr;
    if (!r.spare.empty()) {
        state = r.spare.back();  // its owned elements were cleared when it was destructed
        r.spare.pop_back();
    } else {
        r.states.push_back(std::make_unique<InstanceState>());
        state = r.states.back().get();
    }
    state->header = header;
    state->request = &r;
    state->cls = cls;
    state->method = method;
    state->hostOwned = false;
    state->live = true;
    state->owned.resize(state->count());
    header->ft = &kInstanceFT;
    header->classDecl = cls;
    header->reserved[0] = reinterpret_cast<ptrdiff_t>(state);
    header->reserved[1] = kInstanceMagic;
    return state;
}

Instance Copy(Request& r, const InstanceState& s) {
    const void* decl = s.method ? static_cast<const void*>(s.method) : static_cast<const void*>(s.cls);
    if (r.namesOf != decl) {
        r.className = s.method ? ToUtf8(s.method->origin) + "." + ToUtf8(s.method->name) : ToUtf8(s.cls->name);
        r.names.clear();
        for (MI_Uint32 i = 0; i < s.count(); ++i) r.names.push_back(ToUtf8(s.name(i)));
        r.namesOf = decl;
    }
    Instance out;
    out.className = r.className;
    out.elements.reserve(s.count());
    for (MI_Uint32 i = 0; i < s.count(); ++i) out.elements.push_back({r.names[i], detail::ReadField(s.field(i), s.type(i))});
    return out;
}

// --- context operations -----------------------------------------------------------------------

MI_Result MI_CALL CtxPostResult(MI_Context* context, MI_Result result) {
    Request* r = RequestOf(context);
    if (auto f = r->fault(ContextOp::PostResult)) return *f;
    r->reply->results.push_back(result);
    r->resultPosted = true;
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxPostInstance(MI_Context* context, const MI_Instance* instance) {
    Request* r = RequestOf(context);
    if (auto f = r->fault(ContextOp::PostInstance)) return *f;
    InstanceState* state = StateOf(instance);
    if (!state || state->request != r) return MI_RESULT_INVALID_PARAMETER;
    bool parameters = state->method != nullptr;
    if ((r->kind == Kind::Invoke) != parameters || (parameters && state->method != r->method)) {
        r->reply->problems.push_back("a record of the wrong kind was posted");
        return MI_RESULT_INVALID_PARAMETER;
    }
    if (r->kind != Kind::Enumerate && r->kind != Kind::Get && r->kind != Kind::Invoke) {
        r->reply->problems.push_back("an instance was posted to a Load or Unload");
        return MI_RESULT_INVALID_PARAMETER;
    }
    if (r->resultPosted) r->reply->problems.push_back("an instance was posted after the result");
    // Copied at once: the provider destructs its record right after posting it.
    if (r->options->onInstance) {
        r->options->onInstance(Copy(*r, *state));
        ++r->reply->delivered;
    } else {
        r->reply->instances.push_back(Copy(*r, *state));
    }
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxConstructInstance(MI_Context* context, const MI_ClassDecl* classDecl, MI_Instance* instance) {
    Request* r = RequestOf(context);
    if (!instance || !classDecl) return MI_RESULT_INVALID_PARAMETER;
    if (auto f = r->fault(ContextOp::ConstructInstance)) {
        std::memset(instance, 0, sizeof *instance);  // no table: a later Destruct is refused cleanly
        return *f;
    }
    NewState(*r, instance, classDecl, nullptr, classDecl->size);
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxConstructParameters(MI_Context* context, const MI_MethodDecl* methodDecl, MI_Instance* instance) {
    Request* r = RequestOf(context);
    if (!instance || !methodDecl) return MI_RESULT_INVALID_PARAMETER;
    if (auto f = r->fault(ContextOp::ConstructParameters)) {
        std::memset(instance, 0, sizeof *instance);
        return *f;
    }
    NewState(*r, instance, nullptr, methodDecl, methodDecl->size);
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxRefuseUnload(MI_Context* context) {
    Request* r = RequestOf(context);
    if (auto f = r->fault(ContextOp::RefuseUnload)) return *f;
    ++r->reply->refuseUnloadCalls;
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxWriteMessage(MI_Context* context, MI_Uint32 channel, const MI_Char* message) {
    Request* r = RequestOf(context);
    if (auto f = r->fault(ContextOp::WriteMessage)) return *f;
    r->reply->messages.push_back({channel, ToUtf8(message)});
    return MI_RESULT_OK;
}

MI_Result MI_CALL CtxPostError(MI_Context* context, MI_Uint32 result, const MI_Char* type, const MI_Char* message) {
    Request* r = RequestOf(context);
    if (auto f = r->fault(ContextOp::PostError)) return *f;
    r->reply->errors.push_back({result, ToUtf8(type), ToUtf8(message)});
    return MI_RESULT_OK;
}

const MI_ContextFT kContextFT = {CtxPostResult,  CtxPostInstance, CtxConstructInstance, CtxConstructParameters,
                                 CtxRefuseUnload, CtxWriteMessage, CtxPostError};

// Runs one handler call with a fresh context and checks what it did.
template <class Call>
void Run(Kind kind, Reply& reply, const RequestOptions& options, const MI_MethodDecl* method, Call&& call) {
    Request r;
    r.kind = kind;
    r.reply = &reply;
    r.options = &options;
    r.method = method;
    HostContext ctx{};
    ctx.base.ft = &kContextFT;
    ctx.request = &r;
    call(r, &ctx.base);
    if (reply.results.empty()) reply.problems.push_back("no result posted");
    else if (reply.results.size() > 1) reply.problems.push_back(std::to_string(reply.results.size()) + " results posted");
    const size_t posted = reply.instances.size() + reply.delivered;
    if (kind == Kind::Get && posted > 1) reply.problems.push_back(std::to_string(posted) + " instances posted to a Get");
    if (kind == Kind::Invoke && posted > 1) reply.problems.push_back(std::to_string(posted) + " parameter records posted");
    size_t leaked = 0;
    for (const auto& s : r.states)
        if (s->live && !s->hostOwned) ++leaked;
    if (leaked) reply.problems.push_back(std::to_string(leaked) + " constructed instance(s) not destructed");
    // The host's own records and whatever the provider left behind go with the request.
}

const MI_ClassDecl* FindClassIn(const MI_SchemaDecl* schema, std::string_view name) {
    for (MI_Uint32 i = 0; i < schema->numClassDecls; ++i)
        if (winplat::EqualsIgnoreCase(ToUtf8(schema->classDecls[i]->name), name)) return schema->classDecls[i];
    return nullptr;
}

}  // namespace

// --- the provider -------------------------------------------------------------------------------

struct Provider::Impl {
    void* library = nullptr;
    WmiToMi_ClassObject* classObject = nullptr;
    MI_Module_Self* moduleSelf = nullptr;
    std::u16string nameSpace = u"root/vantorfc";
    struct ClassSlot {
        std::mutex loading;  // one Load at a time per class; never held around other requests
        std::atomic<bool> loaded{false};
        void* self = nullptr;
    };
    std::map<const MI_ClassDecl*, std::unique_ptr<ClassSlot>> slots;  // fixed after Open
    std::atomic<bool> down{true};  // until the module's Load succeeded

    // Builds a record of the host's own (instanceName or in) from text arguments.
    bool Build(Request& r, std::vector<std::max_align_t>& storage, const MI_ClassDecl* cls, const MI_MethodDecl* method,
               const Args& args, Reply& reply) {
        MI_Uint32 size = method ? method->size : cls->size;
        storage.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t{});
        auto* header = reinterpret_cast<MI_Instance*>(storage.data());
        InstanceState* s = NewState(r, header, cls, method, size);
        s->hostOwned = true;
        for (const auto& [name, text] : args) {
            MI_Uint32 i = 0;
            while (i < s->count() && !winplat::EqualsIgnoreCase(ToUtf8(s->name(i)), name)) ++i;
            if (i == s->count()) {
                reply.hostError = "no element " + name;
                reply.hostResult = MI_RESULT_NO_SUCH_PROPERTY;
                return false;
            }
            std::string why;
            auto v = ParseValue(s->type(i), text, &why);
            if (!v) {
                reply.hostError = name + ": " + why;
                reply.hostResult = MI_RESULT_TYPE_MISMATCH;
                return false;
            }
            detail::StoreField(s->field(i), s->type(i), std::move(*v), s->owned[i]);
        }
        return true;
    }

    // Loads a class on first use; a failed Load leaves it unloaded, so the next use tries again.
    bool EnsureLoaded(const MI_ClassDecl* cls, Reply& reply) {
        ClassSlot& slot = *slots.at(cls);
        if (slot.loaded) return true;
        std::lock_guard lock(slot.loading);
        if (slot.loaded) return true;
        Reply load;
        RequestOptions none;
        Run(Kind::ClassLoad, load, none, nullptr, [&](Request&, MI_Context* ctx) {
            cls->providerFT->Load(&slot.self, moduleSelf, ctx);
        });
        if (load.ok()) {
            slot.loaded = true;
            return true;
        }
        reply.hostResult = load.results.size() == 1 && load.results[0] != MI_RESULT_OK ? load.results[0] : MI_RESULT_FAILED;
        reply.hostError = "class " + ToUtf8(cls->name) + " failed to load";
        for (const auto& p : load.problems) reply.problems.push_back("Load: " + p);
        return false;
    }

    // The common preamble of a request; nullptr (with the reply filled) when refused.
    const MI_ClassDecl* Prepare(const Provider& p, const std::string& className, Reply& reply) {
        if (down) {
            reply.hostError = "the provider has been unloaded";
            reply.hostResult = MI_RESULT_SERVER_IS_SHUTTING_DOWN;
            return nullptr;
        }
        const MI_ClassDecl* cls = p.findClass(className);
        if (!cls) {
            reply.hostError = "no class " + className;
            reply.hostResult = MI_RESULT_INVALID_CLASS;
            return nullptr;
        }
        if (!cls->providerFT) {
            reply.hostError = "class " + className + " has no provider";
            reply.hostResult = MI_RESULT_NOT_SUPPORTED;
            return nullptr;
        }
        return EnsureLoaded(cls, reply) ? cls : nullptr;
    }
};

std::unique_ptr<Provider> Provider::Open(const std::string& library, Entry entry, const std::string& classId,
                                         std::string* error) {
    auto fail = [&](std::string why) {
        if (error) *error = library + ": " + why;
        return nullptr;
    };
    // The management service is a COM host: providers it loads find COM initialised.
    BecomeComHost();
    std::unique_ptr<Provider> p(new Provider);
    p->impl_ = std::make_unique<Impl>();
    Impl& im = *p->impl_;
    im.library = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!im.library) {
        const char* why = ::dlerror();
        return fail(why ? why : "cannot be loaded");
    }
    MI_Server server{};
    MI_Module* module = nullptr;
    if (entry == Entry::ClassObject) {
        using GetClassObject = HRESULT (*)(const CLSID*, const IID*, void**);
        auto get = reinterpret_cast<GetClassObject>(::dlsym(im.library, "DllGetClassObject"));
        auto id = mireg::ParseGuid(classId);
        if (!get) return fail("no DllGetClassObject");
        if (!id) return fail("bad class ID " + classId);
        void* object = nullptr;
        HRESULT hr = get(&*id, &WMITOMI_IID_IClassFactory, &object);
        if (FAILED(hr) || !object) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "DllGetClassObject failed (0x%08X)", static_cast<unsigned>(hr));
            return fail(buf);
        }
        im.classObject = static_cast<WmiToMi_ClassObject*>(object);
        hr = im.classObject->ft->GetModule(im.classObject, &server, &module);
        if (FAILED(hr)) return fail("the class object gave no module");
    } else {
        auto main = reinterpret_cast<MI_MainFunction>(::dlsym(im.library, "MI_Main"));
        if (!main) return fail("no MI_Main");
        module = main(&server);
    }
    if (!module) return fail("MI_Main returned no module");
    if ((module->version >> 16) != (MI_VERSION >> 16) || module->version > MI_VERSION)
        return fail("unsupported MI version " + std::to_string(module->version));
    if (module->charSize != sizeof(MI_Char))
        return fail("built for " + std::to_string(module->charSize) + "-byte characters");
    if (!module->schemaDecl || !module->Load) return fail("the module has no schema or no Load");
    p->module_ = module;
    for (MI_Uint32 i = 0; i < module->schemaDecl->numClassDecls; ++i)
        im.slots.emplace(module->schemaDecl->classDecls[i], std::make_unique<Impl::ClassSlot>());

    Reply load;
    RequestOptions none;
    Run(Kind::ModuleLoad, load, none, nullptr, [&](Request&, MI_Context* ctx) { module->Load(&im.moduleSelf, ctx); });
    if (!load.ok()) {
        std::string why = "module Load failed (" + std::string(ResultName(load.result())) + ")";
        for (const auto& pr : load.problems) why += "; " + pr;
        return fail(why);
    }
    im.down = false;
    return p;
}

Provider::~Provider() {
    if (!impl_) return;
    if (!impl_->down) shutdown();
    if (impl_->classObject) impl_->classObject->ft->Release(impl_->classObject);
    // The library stays mapped: a provider's static destructors may still run at exit.
}

std::vector<const MI_ClassDecl*> Provider::classes() const {
    const MI_SchemaDecl* s = module_->schemaDecl;
    return {s->classDecls, s->classDecls + s->numClassDecls};
}

const MI_ClassDecl* Provider::findClass(std::string_view name) const { return FindClassIn(module_->schemaDecl, name); }

const MI_MethodDecl* Provider::FindMethod(const MI_ClassDecl* cls, std::string_view name) {
    for (MI_Uint32 i = 0; cls && i < cls->numMethods; ++i)
        if (winplat::EqualsIgnoreCase(ToUtf8(cls->methods[i]->name), name)) return cls->methods[i];
    return nullptr;
}

Reply Provider::enumerate(const std::string& className, const RequestOptions& options) {
    Reply reply;
    const MI_ClassDecl* cls = impl_->Prepare(*this, className, reply);
    if (!cls) return reply;
    std::u16string name = cls->name;
    Run(Kind::Enumerate, reply, options, nullptr, [&](Request&, MI_Context* ctx) {
        cls->providerFT->EnumerateInstances(impl_->slots.at(cls)->self, ctx, impl_->nameSpace.c_str(), name.c_str(),
                                            nullptr, MI_FALSE, nullptr);
    });
    return reply;
}

Reply Provider::get(const std::string& className, const Args& keys, const RequestOptions& options) {
    Reply reply;
    const MI_ClassDecl* cls = impl_->Prepare(*this, className, reply);
    if (!cls) return reply;
    Run(Kind::Get, reply, options, nullptr, [&](Request& r, MI_Context* ctx) {
        std::vector<std::max_align_t> storage;
        if (!impl_->Build(r, storage, cls, nullptr, keys, reply)) return;
        cls->providerFT->GetInstance(impl_->slots.at(cls)->self, ctx, impl_->nameSpace.c_str(), cls->name,
                                     reinterpret_cast<const MI_Instance*>(storage.data()), nullptr);
    });
    if (!reply.hostError.empty()) reply.problems.clear();  // refused before the handler ran
    return reply;
}

Reply Provider::invoke(const std::string& className, const std::string& methodName, const Args& keys,
                       const Args& inputs, const RequestOptions& options) {
    Reply reply;
    const MI_ClassDecl* cls = impl_->Prepare(*this, className, reply);
    if (!cls) return reply;
    const MI_MethodDecl* method = FindMethod(cls, methodName);
    if (!method || !method->function) {
        reply.hostError = "no method " + methodName + " in " + className;
        reply.hostResult = MI_RESULT_METHOD_NOT_FOUND;
        return reply;
    }
    for (const auto& [name, text] : inputs) {
        for (MI_Uint32 i = 0; i < method->numParameters; ++i)
            if (winplat::EqualsIgnoreCase(ToUtf8(method->parameters[i]->name), name) &&
                !(method->parameters[i]->flags & MI_FLAG_IN)) {
                reply.hostError = name + " is not an input of " + methodName;
                reply.hostResult = MI_RESULT_INVALID_PARAMETER;
                return reply;
            }
    }
    Run(Kind::Invoke, reply, options, method, [&](Request& r, MI_Context* ctx) {
        std::vector<std::max_align_t> keyStorage, inStorage;
        const MI_Instance* instanceName = nullptr;
        const MI_Instance* in = nullptr;
        if (!options.nullInstanceName) {
            if (!impl_->Build(r, keyStorage, cls, nullptr, keys, reply)) return;
            instanceName = reinterpret_cast<const MI_Instance*>(keyStorage.data());
        }
        if (!options.nullIn) {
            if (!impl_->Build(r, inStorage, nullptr, method, inputs, reply)) return;
            in = reinterpret_cast<const MI_Instance*>(inStorage.data());
        }
        method->function(impl_->slots.at(cls)->self, ctx, impl_->nameSpace.c_str(), cls->name, method->name,
                         instanceName, in);
    });
    if (!reply.hostError.empty()) reply.problems.clear();
    return reply;
}

ShutdownReport Provider::shutdown() {
    ShutdownReport report;
    if (impl_->down.exchange(true)) return report;
    RequestOptions none;
    for (MI_Uint32 i = 0; i < module_->schemaDecl->numClassDecls; ++i) {
        const MI_ClassDecl* cls = module_->schemaDecl->classDecls[i];
        auto& slot = *impl_->slots.at(cls);
        if (!slot.loaded) continue;
        Reply r;
        Run(Kind::ClassUnload, r, none, nullptr, [&](Request&, MI_Context* ctx) { cls->providerFT->Unload(slot.self, ctx); });
        slot.loaded = false;
        report.classes.emplace_back(ToUtf8(cls->name), std::move(r));
    }
    if (module_->Unload)
        Run(Kind::ModuleUnload, report.module, none, nullptr,
            [&](Request&, MI_Context* ctx) { module_->Unload(impl_->moduleSelf, ctx); });
    return report;
}

MI_Result Reply::result() const {
    if (!hostError.empty()) return hostResult;
    if (results.size() != 1) return MI_RESULT_FAILED;
    return results[0];
}

const Element* Instance::find(std::string_view name) const {
    for (const auto& e : elements)
        if (winplat::EqualsIgnoreCase(e.name, name)) return &e;
    return nullptr;
}

}  // namespace mihost
