// The shapes every management class shares: class Load and Unload, the refusals of the
// intrinsic operations, and the enumeration, lookup and method skeletons over a provider list.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/DebugLog.h"
#include "core/OnExit.h"
#include "core/Startup.h"
#include "core/TextHelpers.h"
#include "core/TreeWalk.h"
#include "mi/mi.h"

// Held around the whole body of every class handler.
#define TSLY_REQUEST_LOCK() std::lock_guard<std::recursive_mutex> tslyRequestGuard(TSLY_FC_PRVDR_RequestLock())

// Class Load: log set-up and core start-up; a failed start-up fails the Load (the next retries).
// failed: the error line's text after the handler's name and line.
// withStatus: the start-up's status follows as " | status[%u].".
inline constexpr const char* kTslyLoadFailed = "TSLY_FC_PRVDR_LoadZeltaLibrary Failed ";
void VantorFC_ClassLoad(void** self, MI_Context* context, const char* handler, const char* failed = kTslyLoadFailed,
                        bool withStatus = false);
template <class Self>
void VantorFC_ClassLoad(Self** self, MI_Context* context, const char* handler, const char* failed = kTslyLoadFailed,
                        bool withStatus = false) {
    if (self) *self = nullptr;
    VantorFC_ClassLoad(static_cast<void**>(nullptr), context, handler, failed, withStatus);
}
void VantorFC_ClassUnload(MI_Context* context, const char* handler);

// Posts MI_RESULT_NOT_SUPPORTED and nothing else; serves every slot shape.
void VantorFC_PostNotSupported(MI_Context* context);
template <class Self, class... Rest>
void VantorFC_PostNotSupported(Self*, MI_Context* context, Rest...) {
    VantorFC_PostNotSupported(context);
}

// The two ways a class refuses CreateInstance, ModifyInstance and DeleteInstance: through the
// shared routine, or as a handler of its own that logs Enter and Exit around the refusal.
void VantorFC_RefuseOwn(MI_Context* context, const char* handler);
template <class Self, class... Rest>
void VantorFC_RefuseShared(const char*, Self* self, MI_Context* context, Rest... rest) {
    VantorFC_PostNotSupported(self, context, rest...);
}
template <class Self, class... Rest>
void VantorFC_RefuseOwn(const char* handler, Self*, MI_Context* context, Rest...) {
    VantorFC_RefuseOwn(context, handler);
}

// How a class reacts to a failed RefuseUnload and to unreadable host handles.
enum class TSLY_ClassFamily {
    List,        // refusal only logged; lookup without host handles posts OK
    PortMethod,  // refusal ends the enumeration; lookup without host handles posts FAILED, without
                 // keys OK and no instance
};

// A class's provider list: builder, release and the routine that fills one instance.
template <class Instance, class Node>
struct TSLY_ClassList {
    const MI_ClassDecl* decl;
    TSLY_ClassFamily family;
    uint32_t (*build)(Node** list, uint32_t* count);
    void (*release)(Node* list);
    MI_Result (*fill)(Instance* instance, uint32_t host, const Node* node);
    // The error line's text when the builder fails (after the handler's name and line).
    const char* buildFailed = nullptr;
    // The builder's status follows that text as " status = %u".
    bool buildFailedStatus = false;
    // What a lookup posts when the list of the named host cannot be built (unless an instance
    // is found on another host): a failure must not read as "no such instance".
    MI_Result lookupBuildFailed = MI_RESULT_NOT_FOUND;
    // An instance that cannot be posted ends that host's walk unless this is set.
    bool walkPastFailedPost = false;
};

// A remote-host entry is never contacted, so it contributes no instances; the local host is
// the last handle of the registry's list.
bool TSLY_IsServedHost(uint32_t index, uint32_t count);

namespace tsly_detail {
template <class Instance, class Node>
MI_Result PostOne(MI_Context* context, const TSLY_ClassList<Instance, Node>& list, uint32_t host, const Node* node) {
    Instance instance{};
    MI_Result r = MI_ConstructInstance(context, list.decl, &instance.__instance);
    if (r != MI_RESULT_OK) return r;
    const TSLY_OnExit destruct([&] { MI_Instance_Destruct(&instance.__instance); });
    r = list.fill(&instance, host, node);
    if (r == MI_RESULT_OK) r = MI_PostInstance(context, &instance.__instance);
    return r;
}
}  // namespace tsly_detail

template <class Instance, class Node>
void TSLY_EnumerateInstances(MI_Context* context, const TSLY_ClassList<Instance, Node>& list, const char* handler) {
    TSLY_REQUEST_LOCK();
    PrvdrRequestScope request;
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    MI_Result refused = MI_RefuseUnload(context);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", handler, __LINE__, int{refused});
    if (refused != MI_RESULT_OK && list.family == TSLY_ClassFamily::PortMethod) {
        MI_PostResult(context, MI_RESULT_OK);
        return;
    }
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    if (TSLY_FC_PRVDR_GetHosts(&count, &hosts) == 0 && hosts) {
        for (uint32_t i = 0; i < count; ++i) {
            if (!TSLY_IsServedHost(i, count)) continue;
            Node* nodes = nullptr;
            uint32_t nodeCount = 0;
            uint32_t status = list.build(&nodes, &nodeCount);
            if (status != 0) {
                if (list.buildFailed && list.buildFailedStatus)
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s status = %u", handler, __LINE__,
                                             list.buildFailed, status);
                else if (list.buildFailed)
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s", handler, __LINE__, list.buildFailed);
                else
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: list not built, status %u", handler,
                                             __LINE__, status);
                continue;
            }
            const TSLY_OnExit release([&] { list.release(nodes); });
            for (const Node* node = nodes; node; node = node->next) {
                // The next node was written long before on a large machine: its lines are
                // fetched while this one is filled and posted.
                if (node->next) PrvdrPrefetch(node->next, sizeof(Node));
                MI_Result r = tsly_detail::PostOne(context, list, hosts[i], node);
                if (r != MI_RESULT_OK) {
                    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: instance not posted, result %d", handler,
                                             __LINE__, int{r});
                    if (!list.walkPastFailedPost) break;
                }
            }
        }
    }
    MI_PostResult(context, MI_RESULT_OK);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
}

// keysPresent: every key's exists byte; matches(node) compares the key handles at full width.
// build, when given, builds only the nodes that can match (the list's builder otherwise).
template <class Instance, class Node, class Match>
void TSLY_GetInstance(MI_Context* context, const TSLY_ClassList<Instance, Node>& list, bool keysPresent,
                      uint32_t hostKey, Match matches, const char* handler,
                      std::type_identity_t<std::function<uint32_t(Node**, uint32_t*)>> build = {}) {
    TSLY_REQUEST_LOCK();
    PrvdrRequestScope request;
    if (!build)
        build = list.build;
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    MI_Result result = MI_RESULT_NOT_FOUND;
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    if (!keysPresent) {
        result = list.family == TSLY_ClassFamily::List ? MI_RESULT_INVALID_PARAMETER : MI_RESULT_OK;
    } else if (TSLY_FC_PRVDR_GetHosts(&count, &hosts) != 0) {
        result = list.family == TSLY_ClassFamily::List ? MI_RESULT_OK : MI_RESULT_FAILED;
    } else {
        bool found = false;
        for (uint32_t i = 0; hosts && i < count && !found; ++i) {
            if (hosts[i] != hostKey || !TSLY_IsServedHost(i, count)) continue;
            Node* nodes = nullptr;
            uint32_t nodeCount = 0;
            if (build(&nodes, &nodeCount) != 0) {
                result = list.lookupBuildFailed;
                continue;
            }
            const TSLY_OnExit release([&] { list.release(nodes); });
            for (const Node* node = nodes; node && !found; node = node->next)
                if (matches(*node)) {
                    found = true;
                    result = tsly_detail::PostOne(context, list, hosts[i], node);
                }
        }
    }
    MI_PostResult(context, result);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
}

// GetInstance of a class keyed by HostHandle and AdapterHandle over adapter nodes.
template <class Instance, class Node>
void TSLY_GetAdapterKeyedInstance(MI_Context* context, const TSLY_ClassList<Instance, Node>& list,
                                  const Instance* instanceName, const char* handler) {
    const bool keys = instanceName && instanceName->HostHandle.exists && instanceName->AdapterHandle.exists;
    const uint64_t wanted = keys ? instanceName->AdapterHandle.value : 0;
    TSLY_GetInstance(
        context, list, keys, keys ? instanceName->HostHandle.value : 0,
        [wanted](const Node& node) { return node.AdapterHandle == wanted; }, handler);
}

// "<handler>() <line>: <Class>_<Method>_Construct failed !!!" at the error level.
void TSLY_LogConstructFailed(const MI_MethodDecl* decl);

// A generated setter with its name, for the line that a failed setting writes
// ("<handler>() <line>: <setter> failed !!!").
template <class F>
struct TSLY_NamedSet {
    F set;
    const char* name;
};
#define TSLY_SET(fn) (TSLY_NamedSet<decltype(&fn)>{&fn, #fn})
void TSLY_LogSetFailed(const char* setter);

// A method's out record: construct, let fill set MIReturn, ResultMessage and the outputs, post,
// destruct. Returns the first failing context or instance result.
template <class Out, class Fill>
MI_Result TSLY_PostMethodOutput(MI_Context* context, const MI_MethodDecl* decl, Fill fill) {
    Out out{};
    MI_Result r = MI_ConstructParameters(context, decl, &out.__instance);
    if (r != MI_RESULT_OK) {
        TSLY_LogConstructFailed(decl);
        return r;
    }
    const TSLY_OnExit destruct([&] { MI_Instance_Destruct(&out.__instance); });
    try {
        r = fill(out);
    } catch (const std::bad_alloc&) {
        // The outputs could not be built: nothing is posted.
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", __func__, __LINE__);
        r = MI_RESULT_FAILED;
    }
    if (r == MI_RESULT_OK) r = MI_PostInstance(context, &out.__instance);
    return r;
}

// The handler that runs on this thread, for the failure lines of what it sets; restored when
// the scope ends.
class TSLY_HandlerName {
public:
    explicit TSLY_HandlerName(const char* handler) : outer_(Current()) { Current() = handler; }
    ~TSLY_HandlerName() { Current() = outer_; }
    TSLY_HandlerName(const TSLY_HandlerName&) = delete;
    TSLY_HandlerName& operator=(const TSLY_HandlerName&) = delete;
    static const char* Get() { return Current() != nullptr ? Current() : "TSLY_Fill"; }

private:
    static const char*& Current() {
        static thread_local const char* current = nullptr;
        return current;
    }
    const char* outer_;
};

// The frame of a method handler: the request lock and scope, its Enter and Exit lines.
class TSLY_MethodScope {
public:
    explicit TSLY_MethodScope(const char* handler) : handler_(handler), name_(handler) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler_, __LINE__, handler_);
    }
    ~TSLY_MethodScope() { TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler_, __LINE__, handler_); }
    TSLY_MethodScope(const TSLY_MethodScope&) = delete;
    TSLY_MethodScope& operator=(const TSLY_MethodScope&) = delete;

private:
    std::lock_guard<std::recursive_mutex> lock_{TSLY_FC_PRVDR_RequestLock()};
    PrvdrRequestScope request_;
    const char* handler_;
    TSLY_HandlerName name_;
};

// Asks the context to keep the module loaded and logs the answer; a method that stops on a
// refusal (stops) posts the refusal's result, and true tells it to end. source, when given,
// names the class file in the error line of a refusal that failed.
bool TSLY_RefusedUnload(MI_Context* context, const char* handler, bool stops, const char* source = nullptr);

template <class Instance>
class TSLY_Fill;

// Posts the out record that set(fill) fills, then the result of that post (or of the first
// failing setting or construction).
template <class Out, class Set>
void TSLY_AnswerMethod(MI_Context* context, const MI_MethodDecl* decl, Set set) {
    MI_PostResult(context, TSLY_PostMethodOutput<Out>(context, decl, [&](Out& out) {
                      TSLY_Fill<Out> fill(&out);
                      set(fill);
                      return fill.result();
                  }));
}

// A method's text input as narrow text in a zeroed buffer of N bytes; empty when absent or when
// it does not fit whole.
template <size_t N>
struct TSLY_NarrowInput {
    char text[N] = {};
    template <class In, class Field>
    TSLY_NarrowInput(const In* in, Field In::*member) {
        if (in == nullptr) return;
        const Field& field = in->*member;
        if (field.exists && field.value != nullptr) TSLY_FC_PRVDR_ToNarrow(field.value, text, N);
    }
};

// The alias update methods: checks of the input (absent: failed; over 255 characters: failed
// with the length text, whose subject is "HBA" or "Port"), then the update. message gets the
// text to show.
uint32_t TSLY_UpdateAliasFromInput(const MI_Char* alias, uint32_t host, uint64_t handle, uint8_t type,
                                   uint32_t failed, const char* subject, std::string* message,
                                   uint64_t virtualPortHandle = 0);

// A status's message text (at most 127 characters).
std::string TSLY_StatusText(uint32_t status);

// Sets a string element from a narrow text (converted as "%hs" would).
MI_Result TSLY_SetText(MI_Instance* instance, MI_Uint32 index, const char* text);

// Sets an instance's properties through its generated setters in a fixed order; the first
// setting that fails ends the fill (what was set stays) and becomes its result.
template <class Instance>
class TSLY_Fill {
public:
    explicit TSLY_Fill(Instance* instance) : instance_(instance) {}

    template <class T, class V>
    TSLY_Fill& value(MI_Result (*set)(Instance*, T), V v) {
        if (result_ == MI_RESULT_OK) result_ = set(instance_, static_cast<T>(v));
        return *this;
    }
    // A node's fixed-size text, read no further than its field (or keep characters).
    template <size_t N>
    TSLY_Fill& text(MI_Result (*set)(Instance*, const MI_Char*), const char (&field)[N], size_t keep = N) {
        const size_t length = strnlen(field, keep < N ? keep : N);
        MI_Char wide[N + 1];
        if (!TSLY_WidenAscii(field, length, wide)) return text(set, std::string(field, length));
        if (result_ == MI_RESULT_OK) result_ = set(instance_, wide);
        return *this;
    }
    TSLY_Fill& text(MI_Result (*set)(Instance*, const MI_Char*), const std::string& narrow) {
        if (result_ != MI_RESULT_OK) return *this;
        // Short ASCII texts widen on the stack; others (and texts with a NUL) convert as before.
        constexpr size_t kShort = 128;
        MI_Char wide[kShort + 1];
        if (narrow.size() <= kShort && TSLY_WidenAscii(narrow.data(), narrow.size(), wide))
            result_ = set(instance_, wide);
        else
            result_ = set(instance_, TSLY_FC_PRVDR_ToWide(narrow.c_str()).c_str());
        return *this;
    }
    TSLY_Fill& texts(MI_Result (*set)(Instance*, const MI_Char* const*, MI_Uint32),
                     const std::vector<std::u16string>& items) {
        if (result_ != MI_RESULT_OK) return *this;
        std::vector<const MI_Char*> pointers;
        pointers.reserve(items.size());
        for (const std::u16string& item : items) pointers.push_back(item.c_str());
        result_ = set(instance_, pointers.data(), static_cast<MI_Uint32>(pointers.size()));
        return *this;
    }
    // A numeric array property (its generated setter takes the elements and their count).
    template <class T>
    TSLY_Fill& values(MI_Result (*set)(Instance*, const T*, MI_Uint32), const std::vector<T>& items) {
        if (result_ == MI_RESULT_OK) result_ = set(instance_, items.data(), static_cast<MI_Uint32>(items.size()));
        return *this;
    }
    // The same through a named setter: a failure is logged with its name.
    template <class F, class... A>
    TSLY_Fill& value(TSLY_NamedSet<F> s, A&&... a) {
        return Named(s.name, [&] { value(s.set, std::forward<A>(a)...); });
    }
    template <class F, class... A>
    TSLY_Fill& text(TSLY_NamedSet<F> s, A&&... a) {
        return Named(s.name, [&] { text(s.set, std::forward<A>(a)...); });
    }
    template <class F, class... A>
    TSLY_Fill& texts(TSLY_NamedSet<F> s, A&&... a) {
        return Named(s.name, [&] { texts(s.set, std::forward<A>(a)...); });
    }
    template <class F, class... A>
    TSLY_Fill& values(TSLY_NamedSet<F> s, A&&... a) {
        return Named(s.name, [&] { values(s.set, std::forward<A>(a)...); });
    }
    bool ok() const { return result_ == MI_RESULT_OK; }
    MI_Result result() const { return result_; }

private:
    template <class Set>
    TSLY_Fill& Named(const char* name, Set set) {
        if (result_ != MI_RESULT_OK) return *this;
        set();
        if (result_ != MI_RESULT_OK) TSLY_LogSetFailed(name);
        return *this;
    }
    Instance* instance_;
    MI_Result result_ = MI_RESULT_OK;
};

// The reference texts of a scoped list's nodes and their handle texts, or one placeholder in
// each when the list is empty; false when the list cannot be built. build(&list, &count)
// returns a status; name(node, &info, &handle) gives one node's pair.
template <class Node, class Build, class Name>
bool TSLY_ListReferences(Build build, void (*release)(Node*), Name name, const std::u16string& infoPlaceholder,
                         const std::u16string& handlePlaceholder, std::vector<std::u16string>* info,
                         std::vector<std::u16string>* handles) {
    Node* nodes = nullptr;
    uint32_t count = 0;
    if (build(&nodes, &count) != 0) return false;
    {
        const TSLY_OnExit freeNodes([&] { release(nodes); });
        uint32_t made = 0;
        for (const Node* node = nodes; node && made < count; node = node->next, ++made) {
            info->emplace_back();
            handles->emplace_back();
            name(*node, &info->back(), &handles->back());
        }
    }
    if (info->empty()) {
        info->push_back(infoPlaceholder);
        handles->push_back(handlePlaceholder);
    }
    return true;
}

// TargetInfo and TargetList of a physical or virtual port ("N/A" in each without targets);
// false when its target list cannot be built.
bool TSLY_PortTargetReferences(uint32_t host, uint64_t portHandle, std::vector<std::u16string>* info,
                               std::vector<std::u16string>* handles);

// Display texts of the classes: "0x%X" of a PCI ID, a WWN as eight lower-case hex bytes joined
// by ':' (a fabric name of eight zero bytes reads "Not connected"), an FC port ID as three.
std::string TSLY_HexId(uint32_t id);
std::string TSLY_WwnText(const uint8_t wwn[8]);
// The same two texts in a fixed buffer, for fills that widen them on the stack.
struct TSLY_WwnChars {
    char text[24];
};
TSLY_WwnChars TSLY_WwnCharsOf(const uint8_t wwn[8]);
TSLY_WwnChars TSLY_FabricWwnCharsOf(const uint8_t wwn[8]);
std::string TSLY_FabricWwnText(const uint8_t wwn[8]);
std::string TSLY_PortIdText(const uint8_t id[3]);

// Reference strings that name other instances, and the placeholders when there is none.
std::u16string TSLY_AdapterReference(uint32_t host, uint64_t adapter);
std::u16string TSLY_PortReference(uint32_t portNumber, uint32_t host, uint64_t port);
std::u16string TSLY_TargetReference(uint32_t host, uint32_t target);
std::u16string TSLY_LunReference(uint32_t host, uint64_t port, uint32_t target, uint32_t lun);
inline constexpr const char16_t* kTslyNoAdapter = u"[No Fibre Channel Adapter Found]";
inline constexpr const char16_t* kTslyNoPort = u"[No Port Found]";
inline constexpr const char16_t* kTslyNoLun = u"[No LUN found]";
inline constexpr const char16_t* kTslyNoNamespace = u"[No NVMe NS found]";
inline constexpr const char16_t* kTslyNoHandle = u"[N/A]";
inline constexpr const char* kTslyNotApplicable = "N/A";
inline constexpr const char* kTslyUnknown = "Unknown";
