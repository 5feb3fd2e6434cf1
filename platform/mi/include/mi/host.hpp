// The management service's host: loads a registered MI provider, hands its handlers request
// contexts, copies what they post and checks the call protocol (one result per request, every
// constructed instance destructed). Requests may run on several threads at once; the host
// serialises nothing around a handler (the provider does that itself).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "mi/mi.h"
#include "mi/registration.hpp"

namespace mihost {

// One element value, deep-copied out of a provider's record. Integers keep their type's
// signedness (unsigned and char16 as uint64_t, signed as int64_t).
using Scalar = std::variant<bool, uint64_t, int64_t, double, std::u16string>;

struct Value {
    MI_Type type = MI_BOOLEAN;
    bool exists = false;
    Scalar scalar = false;       // scalar types
    std::vector<Scalar> items;   // array types
};

struct Element {
    std::string name;
    Value value;
};

struct Instance {
    std::string className;  // the class, or "<Class>.<Method>" for a parameter record
    std::vector<Element> elements;
    const Element* find(std::string_view name) const;  // without regard to case
};

// Context and instance operations a test can make fail.
enum class ContextOp {
    PostResult,
    PostInstance,
    ConstructInstance,
    ConstructParameters,
    RefuseUnload,
    WriteMessage,
    PostError,
    SetElementAt,
};
const char* ContextOpName(ContextOp op);
std::optional<ContextOp> ParseContextOp(std::string_view name);

struct Fault {
    ContextOp op;
    MI_Result result = MI_RESULT_FAILED;
    unsigned call = 0;  // the n-th call of that operation within a request (1-based); 0: every call
};

struct Message {
    uint32_t channel = 0;
    std::string text;
};

struct PostedError {
    uint32_t result = 0;
    std::string type;
    std::string message;
};

// Everything one request produced.
struct Reply {
    std::vector<MI_Result> results;
    std::vector<Instance> instances;  // instances, or the one out-parameter record
    size_t delivered = 0;             // instances handed to RequestOptions::onInstance
    std::vector<Message> messages;
    std::vector<PostedError> errors;
    unsigned refuseUnloadCalls = 0;
    // Breaches of the call protocol ("no result posted", "2 results posted", ...).
    std::vector<std::string> problems;
    // Set when the host refused the request before any handler ran (unknown class, bad input,
    // failed class Load); hostResult is then the request's result.
    std::string hostError;
    MI_Result hostResult = MI_RESULT_OK;

    // The request's MI result: the host's refusal, else the one posted result (FAILED when
    // none or several were posted).
    MI_Result result() const;
    bool ok() const { return result() == MI_RESULT_OK && problems.empty(); }
};

struct RequestOptions {
    std::vector<Fault> faults;
    bool nullInstanceName = false;  // invoke: pass no instanceName record
    bool nullIn = false;            // invoke: pass no in record
    // When set, each posted instance (or out-parameter record) is handed over here as it is
    // posted, as a client's sink receives it, and the reply only counts it (Reply::delivered)
    // instead of keeping it. It runs inside the provider's post call and must not throw.
    std::function<void(const Instance&)> onInstance;
};

// Named values given as text and converted by the element's declared type: numbers in decimal
// or 0x-hex, booleans as true/false/1/0, arrays as a JSON array or comma-separated.
using Args = std::vector<std::pair<std::string, std::string>>;

// How the host reaches the provider's module.
enum class Entry {
    ClassObject,  // DllGetClassObject -> the adapter's class object -> MI_Main
    MiMain,       // MI_Main directly
};

// Replies of the Unload calls made at shutdown.
struct ShutdownReport {
    std::vector<std::pair<std::string, Reply>> classes;
    Reply module;
};

class Provider {
public:
    // Loads the library, obtains and checks the module and runs its Load. nullptr and a reason
    // on failure. classId is needed for Entry::ClassObject.
    static std::unique_ptr<Provider> Open(const std::string& library, Entry entry, const std::string& classId,
                                          std::string* error);
    ~Provider();
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    const MI_Module& module() const { return *module_; }
    std::vector<const MI_ClassDecl*> classes() const;
    const MI_ClassDecl* findClass(std::string_view name) const;
    static const MI_MethodDecl* FindMethod(const MI_ClassDecl* cls, std::string_view name);

    Reply enumerate(const std::string& className, const RequestOptions& options = {});
    // keys: the instanceName record's values; keys not given stay absent.
    Reply get(const std::string& className, const Args& keys, const RequestOptions& options = {});
    // inputs: only these get exists = 1.
    Reply invoke(const std::string& className, const std::string& methodName, const Args& keys, const Args& inputs,
                 const RequestOptions& options = {});

    // Unloads every loaded class, then the module. Later requests fail.
    ShutdownReport shutdown();

    struct Impl;

private:
    Provider() = default;
    std::unique_ptr<Impl> impl_;
    const MI_Module* module_ = nullptr;
};

// The providers of one namespace, found through the machine's registrations and opened on
// first use.
class Service {
public:
    explicit Service(std::string nameSpace = mireg::kNamespace, Entry entry = Entry::ClassObject);
    ~Service();

    const std::string& nameSpace() const { return nameSpace_; }
    // The provider serving a class, opened on first use; nullptr and a reason when none does.
    Provider* providerOf(const std::string& className, std::string* error);
    // Every registered class with its provider (providers that fail to open are skipped and
    // their reasons collected).
    std::vector<std::pair<const MI_ClassDecl*, Provider*>> classes(std::vector<std::string>* errors = nullptr);
    void shutdown();

private:
    Provider* open(const mireg::ProviderRecord& record, std::string* error);
    std::string nameSpace_;
    Entry entry_;
    std::mutex mutex_;  // guards the table of opened providers only
    std::vector<std::pair<std::string, std::unique_ptr<Provider>>> opened_;
};

// --- helpers shared by the client and tests --------------------------------------------------
// The service's own log in the machine (C:\Windows\System32\wbem\Logs\service.log): what the
// providers it hosts, and the libraries under them, print. The service has no console.
std::string ServiceLogPath();
const char* TypeName(MI_Type type);  // "uint32", "string[]", ...
const char* ResultName(MI_Result result);  // "MI_RESULT_NOT_FOUND"
std::string ToUtf8(const MI_Char* text);
std::optional<Value> ParseValue(MI_Type type, std::string_view text, std::string* error);
// The value as text ("1", "a,b" for arrays; "" when absent).
std::string ValueText(const Value& value);
// The declaration's qualifier of that name, or nullptr.
const MI_Qualifier* FindQualifier(const MI_Qualifier* const* qualifiers, MI_Uint32 count, std::string_view name);

}  // namespace mihost
