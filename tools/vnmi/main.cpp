// vnmi: the management service's command-line client. Lists and describes classes, enumerates
// and gets instances (by keys or by other properties), invokes methods, registers providers.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "mi/host.hpp"
#include "mi/registration.hpp"
#include "mi/wmitomi.h"
#include "winplat/machine.hpp"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Exit statuses, one table.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2, kMethodReturn = 3 };

const char* kExitStatus =
    "EXIT STATUS\n"
    "  0  success\n"
    "  1  the request failed; its MI result is shown\n"
    "  2  usage error\n"
    "  3  a method returned a non-zero MIReturn (its outputs are shown)\n";

struct Options {
    bool json = false;
    bool verbose = false;
    std::string nameSpace = mireg::kNamespace;
    std::string className, methodName;
    std::vector<std::string> pairs, keys, where, properties;
    bool nullIn = false, nullInstance = false;
    std::string library;
};

// The sanitizers' reports stay on the real standard error while the standard streams are taken.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

// A stream buffer over a file descriptor: the client's own output, written past the redirection.
class FdBuf : public std::streambuf {
public:
    void attach(int fd) {
        fd_ = fd;
        setp(buffer_, buffer_ + sizeof buffer_);
    }

protected:
    int overflow(int c) override {
        if (sync() != 0) return traits_type::eof();
        if (c != traits_type::eof()) {
            *pptr() = static_cast<char>(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        bool ok = true;
        for (char* p = pbase(); p < pptr();) {
            ssize_t n = ::write(fd_, p, static_cast<size_t>(pptr() - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return ok ? 0 : -1;
    }

private:
    int fd_ = -1;
    char buffer_[4096];
};

// Standard output carries the client's own output only (JSON, or the table). A provider runs in
// a service that has no console: whatever it or the library under it prints goes to the
// service's log in the machine, or with --verbose to standard error.
class Output {
public:
    ~Output() {
        flush();
        restore();
    }
    // From here to the end of the run.
    void capture(bool verbose) {
        if (savedOut_ >= 0) return;
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
        savedErr_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (savedOut_ < 0 || savedErr_ < 0) return;
        outBuf_.attach(savedOut_);
        errBuf_.attach(savedErr_);
        oldOut_ = std::cout.rdbuf(&outBuf_);
        oldErr_ = std::cerr.rdbuf(&errBuf_);
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedErr_)));
        if (verbose) {
            ::dup2(savedErr_, 1);
            return;
        }
        int sink = -1;
        try {
            sink = ::open(mihost::ServiceLogPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        } catch (const std::exception&) {
            // A machine that cannot be read: the run reports it; what the provider says is dropped.
        }
        if (sink < 0) sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (sink >= 0) {
            ::dup2(sink, 1);
            ::dup2(sink, 2);
            ::close(sink);
        }
    }
    // The standard streams given back, once the run is over.
    void restore() {
        if (savedOut_ < 0 && savedErr_ < 0) return;
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        if (oldOut_) std::cout.rdbuf(oldOut_);
        if (oldErr_) std::cerr.rdbuf(oldErr_);
        oldOut_ = oldErr_ = nullptr;
        for (auto [saved, fd] : {std::pair{&savedOut_, 1}, std::pair{&savedErr_, 2}})
            if (*saved >= 0) {
                ::dup2(*saved, fd);
                ::close(*saved);
                *saved = -1;
            }
        if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(2)));
    }
    // Kept until the run is over (a failure found at the end replaces it), then written to the
    // client's standard output.
    void json(const ojson& j) { pending_ = j.dump(2) + "\n"; }
    void discard() { pending_.clear(); }
    void flush() {
        std::string text;
        text.swap(pending_);
        std::cout << text << std::flush;
    }

private:
    int savedOut_ = -1, savedErr_ = -1;
    FdBuf outBuf_, errBuf_;
    std::streambuf* oldOut_ = nullptr;
    std::streambuf* oldErr_ = nullptr;
    std::string pending_;
};

struct Failure {
    int exit;
    std::string message;
    MI_Result result = MI_RESULT_FAILED;
};

int Report(Output& out, bool json, const Failure& f) {
    if (json) {
        ojson e = {{"message", f.message}};
        if (f.exit == kFailed) e["result"] = {{"code", f.result}, {"name", mihost::ResultName(f.result)}};
        else e["usage"] = true;
        out.json({{"error", e}});
    } else {
        std::cerr << "vnmi: " << f.message;
        if (f.exit == kFailed) std::cerr << " (" << mihost::ResultName(f.result) << ", " << f.result << ")";
        std::cerr << "\n";
    }
    return f.exit;
}

bool Is64(MI_Type t) {
    MI_Type s = static_cast<MI_Type>(t & ~MI_ARRAY);
    return s == MI_UINT64 || s == MI_SINT64;
}

// JSON of a value: 64-bit integers as strings so that no reader rounds them.
ojson ScalarJson(const mihost::Scalar& s, bool as64) {
    if (auto b = std::get_if<bool>(&s)) return *b;
    if (auto u = std::get_if<uint64_t>(&s)) return as64 ? ojson(std::to_string(*u)) : ojson(*u);
    if (auto i = std::get_if<int64_t>(&s)) return as64 ? ojson(std::to_string(*i)) : ojson(*i);
    if (auto d = std::get_if<double>(&s)) return *d;
    return winplat::Utf16ToUtf8(std::get<std::u16string>(s));
}

ojson ValueJson(const mihost::Value& v) {
    if (!v.exists) return nullptr;
    if (!(v.type & MI_ARRAY)) return ScalarJson(v.scalar, Is64(v.type));
    ojson a = ojson::array();
    for (const auto& item : v.items) a.push_back(ScalarJson(item, Is64(v.type)));
    return a;
}

ojson InstanceJson(const mihost::Instance& inst, const std::vector<std::string>& only = {}) {
    ojson props = ojson::object();
    for (const auto& e : inst.elements) {
        if (!only.empty() && std::none_of(only.begin(), only.end(),
                                          [&](const std::string& n) { return winplat::EqualsIgnoreCase(n, e.name); }))
            continue;
        props[e.name] = ValueJson(e.value);
    }
    return props;
}

ojson ResultJson(MI_Result r) { return {{"code", r}, {"name", mihost::ResultName(r)}}; }

// --- text output --------------------------------------------------------------------------------

void Table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    std::vector<size_t> width(header.size());
    for (size_t c = 0; c < header.size(); ++c) width[c] = header[c].size();
    for (const auto& r : rows)
        for (size_t c = 0; c < r.size() && c < width.size(); ++c) width[c] = std::max(width[c], r[c].size());
    auto line = [&](const std::vector<std::string>& cells) {
        std::string s;
        for (size_t c = 0; c < header.size(); ++c) {
            std::string cell = c < cells.size() ? cells[c] : "";
            s += cell;
            if (c + 1 < header.size()) s += std::string(width[c] - cell.size() + 2, ' ');
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        std::cout << s << "\n";
    };
    line(header);
    for (const auto& r : rows) line(r);
}

void Vertical(const std::vector<std::pair<std::string, std::string>>& items) {
    size_t w = 0;
    for (const auto& [k, v] : items) w = std::max(w, k.size());
    for (const auto& [k, v] : items) std::cout << k << std::string(w - k.size(), ' ') << " : " << v << "\n";
}

std::string Cell(const mihost::Value& v) { return v.exists ? mihost::ValueText(v) : "-"; }

bool Wanted(const std::vector<std::string>& only, const std::string& name) {
    return only.empty() ||
           std::any_of(only.begin(), only.end(), [&](const std::string& n) { return winplat::EqualsIgnoreCase(n, name); });
}

void ShowInstances(const std::vector<mihost::Instance>& list, const std::vector<std::string>& only) {
    if (list.size() == 1) {
        std::vector<std::pair<std::string, std::string>> items;
        for (const auto& e : list[0].elements)
            if (Wanted(only, e.name)) items.emplace_back(e.name, Cell(e.value));
        Vertical(items);
        return;
    }
    if (list.empty()) {
        std::cout << "(no instances)\n";
        return;
    }
    std::vector<std::string> header;
    for (const auto& e : list[0].elements)
        if (Wanted(only, e.name)) header.push_back(e.name);
    std::vector<std::vector<std::string>> rows;
    for (const auto& inst : list) {
        std::vector<std::string> row;
        for (const auto& e : inst.elements)
            if (Wanted(only, e.name)) row.push_back(Cell(e.value));
        rows.push_back(row);
    }
    Table(header, rows);
}

void ShowNotes(const mihost::Reply& r) {
    for (const auto& m : r.messages) std::cerr << "message (channel " << m.channel << "): " << m.text << "\n";
    for (const auto& e : r.errors)
        std::cerr << "error posted: " << mihost::ResultName(static_cast<MI_Result>(e.result)) << " " << e.type << " "
                  << e.message << "\n";
    for (const auto& p : r.problems) std::cerr << "provider fault: " << p << "\n";
}

ojson NotesJson(const mihost::Reply& r) {
    ojson j = ojson::object();
    j["result"] = ResultJson(r.result());
    ojson m = ojson::array(), e = ojson::array(), p = ojson::array();
    for (const auto& x : r.messages) m.push_back({{"channel", x.channel}, {"text", x.text}});
    for (const auto& x : r.errors) e.push_back({{"result", x.result}, {"type", x.type}, {"message", x.message}});
    for (const auto& x : r.problems) p.push_back(x);
    j["messages"] = m;
    j["errors"] = e;
    j["problems"] = p;
    return j;
}

// --- requests -------------------------------------------------------------------------------------

mihost::Args ParsePairs(const std::vector<std::string>& pairs) {
    mihost::Args args;
    for (const auto& p : pairs) {
        size_t eq = p.find('=');
        if (eq == std::string::npos || eq == 0) throw Failure{kUsage, "expected name=value, got '" + p + "'"};
        args.emplace_back(p.substr(0, eq), p.substr(eq + 1));
    }
    return args;
}

// Registers the product's provider found beside the client when the namespace has none yet, so
// that a fresh machine needs no set-up.
void RegisterBuiltinProviders(const std::string& nameSpace) {
    if (!mireg::Providers(nameSpace).empty()) return;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    fs::path lib = exe.parent_path().parent_path() / "lib" / "libTSLYFCProvider.so";
    if (!fs::exists(lib, ec)) return;
    if (void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(h, "DllRegisterServer"))) reg();
    }
}

struct Session {
    mihost::Service service;
    explicit Session(const std::string& ns) : service(ns) { RegisterBuiltinProviders(ns); }

    mihost::Provider& provider(const std::string& className) {
        std::string why;
        mihost::Provider* p = service.providerOf(className, &why);
        if (!p) throw Failure{kFailed, why, MI_RESULT_INVALID_CLASS};
        return *p;
    }
};

void Check(const mihost::Reply& r) {
    if (!r.hostError.empty()) throw Failure{kFailed, r.hostError, r.result()};
    if (!r.ok()) {
        std::string why = r.problems.empty() ? "the request failed" : "provider fault: " + r.problems[0];
        throw Failure{kFailed, why, r.result()};
    }
}

std::string QualifierText(const MI_Qualifier* q) {
    if (q->type == MI_BOOLEAN) return *static_cast<const MI_Boolean*>(q->value) ? "" : "(false)";
    auto quoted = [](const MI_Char* t) {
        std::string s = "\"";
        for (char c : mihost::ToUtf8(t)) s += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return s + "\"";
    };
    if (q->type == MI_STRING) return "(" + quoted(*static_cast<const MI_Char* const*>(q->value)) + ")";
    if (q->type == MI_STRINGA) {
        auto* a = static_cast<const MI_ConstStringA*>(q->value);
        std::string s = "{";
        for (MI_Uint32 i = 0; i < a->size; ++i) s += (i ? ", " : "") + quoted(a->data[i]);
        return s + "}";
    }
    return "";
}

ojson QualifiersJson(const MI_Qualifier* const* qs, MI_Uint32 n) {
    ojson j = ojson::object();
    for (MI_Uint32 i = 0; i < n; ++i) {
        const MI_Qualifier* q = qs[i];
        std::string name = mihost::ToUtf8(q->name);
        if (q->type == MI_BOOLEAN) j[name] = *static_cast<const MI_Boolean*>(q->value) != 0;
        else if (q->type == MI_STRING) j[name] = mihost::ToUtf8(*static_cast<const MI_Char* const*>(q->value));
        else if (q->type == MI_STRINGA) {
            auto* a = static_cast<const MI_ConstStringA*>(q->value);
            ojson list = ojson::array();
            for (MI_Uint32 k = 0; k < a->size; ++k) list.push_back(mihost::ToUtf8(a->data[k]));
            j[name] = list;
        }
    }
    return j;
}

std::string QualifiersText(const MI_Qualifier* const* qs, MI_Uint32 n) {
    std::string s;
    for (MI_Uint32 i = 0; i < n; ++i) s += (i ? ", " : "") + mihost::ToUtf8(qs[i]->name) + QualifierText(qs[i]);
    return s;
}

std::string Description(const MI_Qualifier* const* qs, MI_Uint32 n) {
    const MI_Qualifier* d = mihost::FindQualifier(qs, n, "Description");
    return d && d->type == MI_STRING ? mihost::ToUtf8(*static_cast<const MI_Char* const*>(d->value)) : "";
}

std::vector<std::string> Keys(const MI_ClassDecl* c) {
    std::vector<std::string> keys;
    for (MI_Uint32 i = 0; i < c->numProperties; ++i)
        if (c->properties[i]->flags & MI_FLAG_KEY) keys.push_back(mihost::ToUtf8(c->properties[i]->name));
    return keys;
}

int Classes(Session& s, Output& out, const Options& o) {
    std::vector<std::string> errors;
    auto classes = s.service.classes(&errors);
    for (const auto& e : errors) std::cerr << "vnmi: " << e << "\n";
    if (o.json) {
        ojson list = ojson::array();
        for (const auto& [c, p] : classes) {
            (void)p;
            ojson keys = Keys(c);
            list.push_back({{"name", mihost::ToUtf8(c->name)}, {"keys", keys}, {"properties", c->numProperties},
                            {"methods", c->numMethods}, {"description", Description(c->qualifiers, c->numQualifiers)}});
        }
        out.json({{"namespace", o.nameSpace}, {"classes", list}});
        return kOk;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& [c, p] : classes) {
        (void)p;
        std::string keys;
        for (const auto& k : Keys(c)) keys += (keys.empty() ? "" : ",") + k;
        rows.push_back({mihost::ToUtf8(c->name), keys, std::to_string(c->numProperties), std::to_string(c->numMethods),
                        Description(c->qualifiers, c->numQualifiers)});
    }
    Table({"CLASS", "KEYS", "PROPERTIES", "METHODS", "DESCRIPTION"}, rows);
    return kOk;
}

std::string PropertyFlags(MI_Uint32 f) {
    std::string s;
    if (f & MI_FLAG_KEY) s += "key ";
    if (f & MI_FLAG_IN) s += "in ";
    if (f & MI_FLAG_OUT) s += "out ";
    if (f & MI_FLAG_READONLY) s += "read-only ";
    if (!s.empty()) s.pop_back();
    return s;
}

int Describe(Session& s, Output& out, const Options& o) {
    const MI_ClassDecl* c = s.provider(o.className).findClass(o.className);
    if (o.json) {
        ojson props = ojson::array(), methods = ojson::array();
        for (MI_Uint32 i = 0; i < c->numProperties; ++i) {
            const MI_PropertyDecl* p = c->properties[i];
            props.push_back({{"name", mihost::ToUtf8(p->name)}, {"type", mihost::TypeName(static_cast<MI_Type>(p->type))},
                             {"key", (p->flags & MI_FLAG_KEY) != 0}, {"readOnly", (p->flags & MI_FLAG_READONLY) != 0},
                             {"qualifiers", QualifiersJson(p->qualifiers, p->numQualifiers)}});
        }
        for (MI_Uint32 i = 0; i < c->numMethods; ++i) {
            const MI_MethodDecl* m = c->methods[i];
            ojson params = ojson::array();
            for (MI_Uint32 k = 0; k < m->numParameters; ++k) {
                const MI_ParameterDecl* p = m->parameters[k];
                params.push_back({{"name", mihost::ToUtf8(p->name)},
                                  {"type", mihost::TypeName(static_cast<MI_Type>(p->type))},
                                  {"in", (p->flags & MI_FLAG_IN) != 0}, {"out", (p->flags & MI_FLAG_OUT) != 0},
                                  {"qualifiers", QualifiersJson(p->qualifiers, p->numQualifiers)}});
            }
            methods.push_back({{"name", mihost::ToUtf8(m->name)}, {"qualifiers", QualifiersJson(m->qualifiers, m->numQualifiers)},
                               {"parameters", params}});
        }
        out.json({{"name", mihost::ToUtf8(c->name)}, {"qualifiers", QualifiersJson(c->qualifiers, c->numQualifiers)},
                  {"properties", props}, {"methods", methods}});
        return kOk;
    }
    std::cout << "class " << mihost::ToUtf8(c->name) << "\n";
    if (c->numQualifiers) std::cout << "  " << QualifiersText(c->qualifiers, c->numQualifiers) << "\n";
    std::cout << "\nPROPERTIES\n";
    std::vector<std::vector<std::string>> rows;
    for (MI_Uint32 i = 0; i < c->numProperties; ++i) {
        const MI_PropertyDecl* p = c->properties[i];
        rows.push_back({mihost::ToUtf8(p->name), mihost::TypeName(static_cast<MI_Type>(p->type)), PropertyFlags(p->flags),
                        QualifiersText(p->qualifiers, p->numQualifiers)});
    }
    Table({"NAME", "TYPE", "FLAGS", "QUALIFIERS"}, rows);
    for (MI_Uint32 i = 0; i < c->numMethods; ++i) {
        const MI_MethodDecl* m = c->methods[i];
        std::cout << "\nMETHOD " << mihost::ToUtf8(m->name) << "\n";
        if (m->numQualifiers) std::cout << "  " << QualifiersText(m->qualifiers, m->numQualifiers) << "\n";
        rows.clear();
        for (MI_Uint32 k = 0; k < m->numParameters; ++k) {
            const MI_ParameterDecl* p = m->parameters[k];
            rows.push_back({mihost::ToUtf8(p->name), mihost::TypeName(static_cast<MI_Type>(p->type)), PropertyFlags(p->flags),
                            QualifiersText(p->qualifiers, p->numQualifiers)});
        }
        Table({"PARAMETER", "TYPE", "FLAGS", "QUALIFIERS"}, rows);
    }
    return kOk;
}

// Instances whose properties equal the given texts (WWNs and other texts without regard to case).
std::vector<mihost::Instance> Select(std::vector<mihost::Instance> all, const mihost::Args& where) {
    std::vector<mihost::Instance> out;
    for (auto& inst : all) {
        bool match = true;
        for (const auto& [name, text] : where) {
            const mihost::Element* e = inst.find(name);
            if (!e) throw Failure{kFailed, "no property " + name, MI_RESULT_NO_SUCH_PROPERTY};
            if (!e->value.exists || !winplat::EqualsIgnoreCase(mihost::ValueText(e->value), text)) match = false;
        }
        if (match) out.push_back(std::move(inst));
    }
    return out;
}

// The instances a request found, with the notes of its reply, as JSON or as text.
int ShowFound(Output& out, const Options& o, const std::vector<mihost::Instance>& instances,
              const mihost::Reply& r) {
    if (o.json) {
        ojson list = ojson::array();
        for (const auto& i : instances) list.push_back(InstanceJson(i, o.properties));
        ojson j = {{"class", o.className}, {"instances", list}};
        j.update(NotesJson(r));
        out.json(j);
        return kOk;
    }
    ShowNotes(r);
    ShowInstances(instances, o.properties);
    return kOk;
}

// -p names properties of the class; any other name is a usage error that lists them.
void CheckShownProperties(Session& s, const Options& o) {
    if (o.properties.empty()) return;
    const MI_ClassDecl* c = s.provider(o.className).findClass(o.className);
    for (const auto& wanted : o.properties) {
        bool known = false;
        for (MI_Uint32 i = 0; i < c->numProperties && !known; ++i)
            known = winplat::EqualsIgnoreCase(wanted, mihost::ToUtf8(c->properties[i]->name));
        if (known) continue;
        std::string names;
        for (MI_Uint32 i = 0; i < c->numProperties; ++i) names += (i ? ", " : "") + mihost::ToUtf8(c->properties[i]->name);
        throw Failure{kUsage, "no property '" + wanted + "' in " + mihost::ToUtf8(c->name) + " (its properties: " + names + ")"};
    }
}

int Enumerate(Session& s, Output& out, const Options& o) {
    CheckShownProperties(s, o);
    mihost::Reply r = s.provider(o.className).enumerate(o.className);
    Check(r);
    return ShowFound(out, o, r.instances, r);
}

// By keys when every given name is a key of the class; otherwise by matching an enumeration.
std::vector<mihost::Instance> Find(Session& s, const std::string& className, const mihost::Args& pairs,
                                   mihost::Reply& reply) {
    mihost::Provider& p = s.provider(className);
    const MI_ClassDecl* c = p.findClass(className);
    auto keys = Keys(c);
    bool byKeys = !pairs.empty() && std::all_of(pairs.begin(), pairs.end(), [&](const auto& kv) {
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return winplat::EqualsIgnoreCase(k, kv.first); });
    });
    if (byKeys) {
        reply = p.get(className, pairs);
        Check(reply);
        return reply.instances;
    }
    reply = p.enumerate(className);
    Check(reply);
    return Select(reply.instances, pairs);
}

int Get(Session& s, Output& out, const Options& o) {
    CheckShownProperties(s, o);
    mihost::Reply r;
    auto found = Find(s, o.className, ParsePairs(o.pairs), r);
    if (found.empty()) throw Failure{kFailed, "no such instance of " + o.className, MI_RESULT_NOT_FOUND};
    return ShowFound(out, o, found, r);
}

// A text typed for a number that is no number at all is the user's mistake (a usage error); a
// number outside its element's range goes to the service, which refuses it.
void CheckNumberInputs(Session& s, const Options& o) {
    const MI_MethodDecl* m = mihost::Provider::FindMethod(s.provider(o.className).findClass(o.className), o.methodName);
    if (m == nullptr) return;
    for (const auto& [name, text] : ParsePairs(o.pairs))
        for (MI_Uint32 i = 0; i < m->numParameters; ++i) {
            const MI_ParameterDecl* p = m->parameters[i];
            const MI_Type t = static_cast<MI_Type>(p->type);
            const bool integer = t == MI_UINT8 || t == MI_SINT8 || t == MI_UINT16 || t == MI_SINT16 || t == MI_UINT32 ||
                                 t == MI_SINT32 || t == MI_UINT64 || t == MI_SINT64;
            if (!integer || !winplat::EqualsIgnoreCase(mihost::ToUtf8(p->name), name)) continue;
            if (!mihost::ParseValue(MI_SINT64, text, nullptr) && !mihost::ParseValue(MI_UINT64, text, nullptr))
                throw Failure{kUsage, name + ": '" + text + "' is not a number"};
        }
}

int Invoke(Session& s, Output& out, const Options& o) {
    mihost::Args keys = ParsePairs(o.keys);
    if (!o.where.empty()) {
        // The instance chosen by any properties the class lists, keys among them: exactly one,
        // whose keys name it.
        mihost::Reply r = s.provider(o.className).enumerate(o.className);
        Check(r);
        auto found = Select(r.instances, ParsePairs(o.where));
        if (found.size() != 1)
            throw Failure{kFailed, std::to_string(found.size()) + " instances match --where", MI_RESULT_NOT_FOUND};
        for (const auto& k : Keys(s.provider(o.className).findClass(o.className)))
            if (const mihost::Element* e = found[0].find(k)) keys.emplace_back(k, mihost::ValueText(e->value));
    }
    CheckNumberInputs(s, o);
    mihost::RequestOptions options;
    options.nullIn = o.nullIn;
    options.nullInstanceName = o.nullInstance;
    mihost::Reply r = s.provider(o.className).invoke(o.className, o.methodName, keys, ParsePairs(o.pairs), options);
    Check(r);
    if (r.instances.empty()) throw Failure{kFailed, "the method posted no output", r.result()};
    const mihost::Instance& outRec = r.instances[0];
    const mihost::Element* ret = outRec.find("MIReturn");
    uint64_t miReturn = ret && ret->value.exists && std::holds_alternative<uint64_t>(ret->value.scalar)
                            ? std::get<uint64_t>(ret->value.scalar) : 0;
    const MI_MethodDecl* m = mihost::Provider::FindMethod(s.provider(o.className).findClass(o.className), o.methodName);
    if (o.json) {
        ojson outputs = ojson::object();
        for (MI_Uint32 i = 0; i < m->numParameters; ++i)
            if (m->parameters[i]->flags & MI_FLAG_OUT) {
                const auto& e = outRec.elements[i];
                outputs[e.name] = ValueJson(e.value);
            }
        const mihost::Element* msg = outRec.find("ResultMessage");
        ojson j = {{"class", o.className}, {"method", mihost::ToUtf8(m->name)}, {"MIReturn", miReturn},
                   {"ResultMessage", msg ? ValueJson(msg->value) : ojson(nullptr)}, {"outputs", outputs}};
        j.update(NotesJson(r));
        out.json(j);
    } else {
            ShowNotes(r);
        std::vector<std::pair<std::string, std::string>> items;
        for (MI_Uint32 i = 0; i < m->numParameters; ++i)
            if (m->parameters[i]->flags & MI_FLAG_OUT) items.emplace_back(outRec.elements[i].name, Cell(outRec.elements[i].value));
        Vertical(items);
    }
    return miReturn == 0 ? kOk : kMethodReturn;
}

int CallRegistration(Output& out, const Options& o, const char* entry) {
    fs::path lib = fs::absolute(o.library);
    void* h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) throw Failure{kFailed, std::string("cannot load ") + lib.string() + ": " + ::dlerror()};
    auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(h, entry));
    if (!fn) throw Failure{kFailed, lib.string() + " has no " + entry};
    HRESULT hr = fn();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    if (FAILED(hr)) throw Failure{kFailed, std::string(entry) + " failed (" + code + ")"};
    if (o.json) out.json({{"library", lib.string()}, {"hresult", code}});
    else {
            std::cout << entry << ": " << lib.string() << " (" << code << ")\n";
    }
    return kOk;
}

std::string Manual(const std::string& name, const std::string& synopsis, const std::string& description,
                   const std::string& examples) {
    return "\nNAME\n  vnmi " + name + "\n\nSYNOPSIS\n  " + synopsis + "\n\nDESCRIPTION\n" + description +
           "\n\nEXAMPLES\n" + examples + "\n\n" + kExitStatus;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--json") o.json = true;

    CLI::App app{"vnmi: the management service's client (classes of " + std::string(mireg::kNamespace) + ")"};
    app.require_subcommand(1);
    app.fallthrough();  // --json, --verbose and --namespace also after the verb
    app.add_flag("--json", o.json, "JSON on standard output (64-bit integers as strings)");
    app.add_option("--namespace", o.nameSpace, "Namespace of the classes")->capture_default_str();
    app.add_flag("--verbose", o.verbose,
                 "Show on standard error what the providers and the libraries under them print (by default it "
                 "goes to the service's log in the machine, C:\\Windows\\System32\\wbem\\Logs\\service.log)");
    app.footer(kExitStatus);

    auto* classes = app.add_subcommand("classes", "List the classes of the namespace");
    classes->footer(Manual("classes", "vnmi classes [--json]",
                           "  Lists every class that a registered provider serves: its keys, the number of its\n"
                           "  properties and methods, and its description.",
                           "  vnmi classes\n  vnmi classes --json"));

    auto* describe = app.add_subcommand("describe", "Show a class: properties, keys, methods, parameters");
    describe->add_option("class", o.className, "Class name")->required();
    describe->footer(Manual("describe", "vnmi describe CLASS [--json]",
                            "  Shows each property with its type, flags (key, read-only) and qualifiers, and each\n"
                            "  method with its parameters (MIReturn first) in record order.",
                            "  vnmi describe VantorFC_Port"));

    auto* enumerate = app.add_subcommand("enumerate", "List the instances of a class");
    enumerate->add_option("class", o.className, "Class name")->required();
    enumerate->add_option("-p,--properties", o.properties, "Show only these properties")->delimiter(',');
    enumerate->footer(Manual("enumerate", "vnmi enumerate CLASS [-p NAME,...] [--json]",
                             "  Enumerates the class: a table of the instances, or a vertical list when there is\n"
                             "  one. Absent values show as '-' (null in JSON).",
                             "  vnmi enumerate VantorFC_Port -p PhyPortHandle,PortName,HBAStatus"));

    auto* get = app.add_subcommand("get", "Get instances by keys or by other properties");
    get->add_option("class", o.className, "Class name")->required();
    get->add_option("name=value", o.pairs, "Keys, or other properties to match")->required();
    get->add_option("-p,--properties", o.properties, "Show only these properties")->delimiter(',');
    get->footer(Manual("get", "vnmi get CLASS NAME=VALUE... [-p NAME,...] [--json]",
                       "  When every NAME is a key of the class the provider is asked for that instance\n"
                       "  (missing keys are passed as absent). Otherwise the class is enumerated and the\n"
                       "  instances whose properties equal the values (texts without regard to case) are\n"
                       "  shown. No match is a failed request (MI_RESULT_NOT_FOUND).",
                       "  vnmi get VantorFC_Port HostHandle=1 PhyPortHandle=4294967296\n"
                       "  vnmi get VantorFC_Port PortName=21:00:f4:c7:aa:10:2e:40"));

    auto* invoke = app.add_subcommand("invoke", "Invoke a method with typed inputs");
    invoke->add_option("class", o.className, "Class name")->required();
    invoke->add_option("method", o.methodName, "Method name")->required();
    invoke->add_option("name=value", o.pairs, "Inputs (omitted inputs reach the method absent)");
    invoke->add_option("-k,--key", o.keys, "A key of the instance, NAME=VALUE");
    invoke->add_option("-w,--where", o.where, "Choose the instance by any property of the class (keys too), NAME=VALUE");
    invoke->add_flag("--null-in", o.nullIn, "Pass no input record at all");
    invoke->add_flag("--null-instance", o.nullInstance, "Pass no instance-name record");
    invoke->footer(Manual(
        "invoke", "vnmi invoke CLASS METHOD [NAME=VALUE...] [-k KEY=VALUE...] [-w NAME=VALUE...] [--json]",
        "  Inputs are converted by their declared types: integers in decimal or 0x-hex, booleans\n"
        "  true/false, arrays as a JSON array or a comma list. Only the inputs given exist. Shows\n"
        "  MIReturn, ResultMessage and every other output. A non-zero MIReturn exits with 3.",
        "  vnmi invoke VantorFC_Port_Operations GetPortAlias -w PortName=21:00:f4:c7:aa:10:2e:40\n"
        "  vnmi invoke VantorFC_Port_Operations UpdatePortAlias AliasName=boot -k HostHandle=1 -k PhyPortHandle=7"));

    auto* reg = app.add_subcommand("register", "Register a provider library with the service");
    reg->add_option("library", o.library, "Provider shared object")->required();
    reg->footer(Manual("register", "vnmi register LIBRARY", "  Calls the provider's DllRegisterServer.",
                       "  vnmi register build/default/lib/libTSLYFCProvider.so"));
    auto* unreg = app.add_subcommand("unregister", "Remove a provider's registration");
    unreg->add_option("library", o.library, "Provider shared object")->required();
    unreg->footer(Manual("unregister", "vnmi unregister LIBRARY", "  Calls the provider's DllUnregisterServer.",
                         "  vnmi unregister build/default/lib/libTSLYFCProvider.so"));

    Output out;
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        return Report(out, o.json, Failure{kUsage, e.what()});
    }
    out.capture(o.verbose);
    auto run = [&]() -> int {
        if (reg->parsed()) return CallRegistration(out, o, "DllRegisterServer");
        if (unreg->parsed()) return CallRegistration(out, o, "DllUnregisterServer");
        Session session(o.nameSpace);
        if (classes->parsed()) return Classes(session, out, o);
        if (describe->parsed()) return Describe(session, out, o);
        if (enumerate->parsed()) return Enumerate(session, out, o);
        if (get->parsed()) return Get(session, out, o);
        return Invoke(session, out, o);
    };
    int rc;
    try {
        rc = run();
    } catch (const Failure& f) {
        rc = Report(out, o.json, f);
    } catch (const std::exception& e) {
        rc = Report(out, o.json, Failure{kFailed, e.what()});
    }
    // The platform answered from a machine it could not read: whatever was found is not the
    // machine's, so the run fails with the reason.
    if (auto failures = winplat::ReportedFailures(); !failures.empty() && rc != kUsage) {
        out.discard();
        rc = Report(out, o.json, Failure{kFailed, "the machine cannot be read: " + failures.front()});
    }
    return rc;
}
