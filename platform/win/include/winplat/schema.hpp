// Declarative checks of the machine file and the machine's state documents: a table of fields,
// each with its path, type, bounds and whether it must be there, walked by one routine.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace winplat {

// A machine or state file that cannot be used: the message names the file, the field and what
// was expected there.
class MachineFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace schema {

using json = nlohmann::json;

enum class Type : uint8_t {
    Any,
    Object,
    Array,
    String,
    Bool,
    Number,    // a finite JSON number
    Integer,   // a JSON integer or its text ("0x1A", "26"), within [min, max]
    Wwn,       // "21:00:00:24:ff:00:00:01" or 16 hex digits
    Scalar,    // a string, a number or a boolean
    Choice,    // one of the texts in choices
    IntOrChoice,  // an Integer, or one of the texts in choices
};

// An extra check of a value: empty when it is fine, else what was expected. A plain function:
// the platform keeps it for the process's life and must hold nothing that needs destroying.
using Check = std::string (*)(const json&);

// path: keys separated by '.', "[]" for every element of an array, "*" for every member of an
// object ("adapters[].ports[].wwpn", "registry.*"). For arrays, objects and strings min and max
// bound the element count or the length; for integers the value. Rows of a parent come before
// those of its children: a child is checked only where its parent has the right type. kind names a check registered
// by the layer that owns the names (RegisterKind), for example the device-management API's
// function names.
struct Field {
    std::string_view path;
    Type type = Type::Any;
    bool required = false;
    int64_t min = std::numeric_limits<int64_t>::min();
    uint64_t max = std::numeric_limits<uint64_t>::max();
    std::span<const std::string_view> choices = {};
    std::string_view kind = {};
    // A check of the value beyond its type: empty when fine, else what was expected.
    std::string (*check)(const json&) = nullptr;
    // null stands for "not set" here.
    bool nullable = false;
    // A table of its own that the value (or each element of an array value) must meet.
    std::span<const Field> (*sub)() = nullptr;
};

// Whether an object may hold keys its table does not name. With OnlyNamed, a place whose table
// names keys (and no "*") refuses any other: "<path>: unknown key "x"; allowed: a, b"; a place
// the table names nothing below stays open.
enum class Keys : uint8_t { Any, OnlyNamed };

// Checks doc against the table; throws MachineFileError "<file>: <path>: expected ..., got ...".
void Validate(const json& doc, std::span<const Field> table, const std::string& file, Keys keys = Keys::Any);
// The same, answering the message of the first problem (empty when there is none).
std::string FirstProblem(const json& doc, std::span<const Field> table, Keys keys = Keys::Any);

// Registers the check behind a kind name; a kind nobody registered checks nothing more.
void RegisterKind(std::string_view kind, Check check);

// The machine file's fields.
std::span<const Field> MachineFile();
// Tables shared with the state documents: a fault rule, the settings of a port that the control
// state may override, the queued events.
std::span<const Field> FaultRule();
std::span<const Field> PortSettings();
std::span<const Field> EventQueues();

}  // namespace schema
}  // namespace winplat
