// vnmachine: creates a simulated machine and shows or changes its adapters.
//
//   vnmachine [--machine DIR] create [--from FILE] [--force]
//   vnmachine [--machine DIR] show [--json]
//   vnmachine [--machine DIR] event INSTANCE TYPE
//   vnmachine [--machine DIR] fault add --function F [--instance I] [--status S] [--call N] [--times K]
//   vnmachine [--machine DIR] fault clear
//   vnmachine [--machine DIR] wmi-fault add --function F [--target T] [--status S] [--call N] [--times K]
//   vnmachine [--machine DIR] wmi-fault clear
//   vnmachine [--machine DIR] vports WWPN
//   vnmachine [--machine DIR] port INSTANCE [--state S] [--link-state1 N] ... [--maintenance on|off]
//                                            [--disabled on|off] [--reload-needs-reboot on|off]
//   vnmachine [--machine DIR] flash INSTANCE layout
//   vnmachine [--machine DIR] flash INSTANCE read REGION [--out FILE [--force]]
//   vnmachine [--machine DIR] flash INSTANCE write REGION FILE
//   vnmachine [--machine DIR] clock [advance SECONDS]
//
// Exit status: 0 done, 1 failed (the machine cannot be read, no such port), 2 usage error (an
// argument that is not one of what it names; the message lists the valid choices).
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include <CLI/CLI.hpp>

#include "vnsim.hpp"
#include "wbemsim.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The names the event command takes, with the codes it queues. The map is sorted, so the choices
// in help and messages come out in alphabetical order. A code without a name, such as 7, can still
// be given as a number.
const std::map<std::string, uint32_t> kEventTypes = {
    {"lip", 1}, {"link-up", 2}, {"link-down", 3}, {"lip-reset", 4}, {"scr-update", 5},
    {"device-update", 6}, {"dport", 8}, {"fec", 9}};

// An argument that is not one of what it names.
struct Usage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Puts the separator in front of each name but the first, so an empty list gives an empty string
// and nothing trails.
std::string Join(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + names[i];
    return out;
}

// A whole unsigned number ("12", "0x1A") no larger than max.
std::optional<uint64_t> Number(const std::string& text, uint64_t max) {
    // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest value,
    // so the first character is checked before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: "12" is 12, "0x1A" is 26 and "010" is octal, 8.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The whole text must be used up: "12ab" stops at the a and "08" at the 8, and both are
    // refused.
    if (errno != 0 || *end != '\0' || v > max) return std::nullopt;
    return v;
}

// The words --state takes. The last one is not passed on as a state: main turns it into a null for
// each field of the port.
const char* const kPortStates[] = {"online", "linkDown", "loopDown", "reset"};

std::string PortStateChoices() {
    std::vector<std::string> names(std::begin(kPortStates), std::end(kPortStates));
    return Join(names) + " or a number from 0 to 255";
}

// Like the other checks here, follows CLI11's convention: an empty string means the value is good,
// any other text is the error message. "255" passes and "256" does not. The text itself stays as
// typed, and main converts it again with the same limit.
std::string CheckPortState(const std::string& s) {
    for (const char* name : kPortStates)
        if (s == name) return {};
    if (Number(s, 255)) return {};
    return "expected " + PortStateChoices() + ", got '" + s + "'";
}

// Asks the simulator for the known names rather than keeping a list here, so check and message
// follow the functions it has.
std::string CheckFunction(const std::string& s) {
    if (vnsim::IsFunctionName(s)) return {};
    return "expected * or a function of the device-management API (" + Join(vnsim::FunctionNames()) + "), got '" + s + "'";
}

std::string CheckStatus(const std::string& s) {
    // Accepted without a lookup, because it is handled apart from the names StatusByName resolves;
    // main puts the text into the rule as it stands.
    if (s == "corrupt") return {};
    try {
        (void)vnsim::StatusByName(s);
        return {};
    } catch (const std::invalid_argument& e) {
        // The lookup's own message becomes the message of the check, so CLI11 reports a usage
        // error instead of the exception leaving the parser.
        return e.what();
    }
}

// Serves both the help text of the event type and the message for a bad one, so the two list the
// same names.
std::string EventChoices() {
    std::vector<std::string> names;
    for (const auto& [name, type] : kEventTypes) names.push_back(name);
    return Join(names) + " or a number";
}

// The longest step the clock takes, in seconds.
constexpr double kMaxAdvanceSeconds = static_cast<double>(winplat::kClockMaxAdvanceMs / 1000);

std::string CheckSeconds(const std::string& s) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Each test covers something strtod lets through. Empty text leaves end on the terminator and
    // would count as 0; "inf" and "nan" are valid to it, and a NaN would pass both comparisons.
    // Fractions and exponents are fine: "1.5" and "1e3" are accepted.
    if (s.empty() || *end != '\0' || !std::isfinite(v) || v < 0 || v > kMaxAdvanceSeconds) {
        char max[32];
        std::snprintf(max, sizeof max, "%.0f", kMaxAdvanceSeconds);
        return "expected a number of seconds from 0 to " + std::string(max) + ", got '" + s + "'";
    }
    return {};
}

// A CLI11 check from one of ours.
CLI::Validator Checked(std::string (*check)(const std::string&), const std::string& name) {
    // The checks take a const string, so the validator never alters the value, although CLI11
    // would let it.
    return CLI::Validator([check](std::string& s) { return check(s); }, "", name);
}

// The option wins over the environment variable, and that over the default. A variable that is set
// but empty counts as not set. Relative paths are fixed against the current directory here, so the
// later uses agree on one place.
fs::path MachineDir(const std::string& option) {
    if (!option.empty()) return fs::absolute(option);
    const char* env = std::getenv(winplat::kMachineDirEnv);
    return env && *env ? fs::absolute(env) : winplat::DefaultMachineDir();
}

// Must run before the simulator is asked about a machine. The choice is made twice: in the
// environment, where code that looks up the variable and any child process finds it, and in
// winplat directly. An older value of the variable is overwritten.
void Select(const fs::path& dir) {
    ::setenv(winplat::kMachineDirEnv, dir.c_str(), 1);
    winplat::SelectMachine(dir);
}

// Fills up to the width but never cuts: longer text is kept whole and moves the columns behind it
// to the right.
std::string Pad(std::string s, size_t n) {
    if (s.size() < n) s.append(n - s.size(), ' ');
    return s;
}

// The current speed code carries the decimal digits as hex digits (0x32 is 32 Gb/s); 0: none.
std::string SpeedText(uint32_t code) {
    if (code == 0) return "-";
    char buf[16];
    // Printing in hex gives the decimal digits back: 0x128 becomes "128G". Eight hex digits, the G
    // and the terminator fit the buffer.
    std::snprintf(buf, sizeof buf, "%xG", code);
    return buf;
}

// Prints the reason itself, so a caller only has to return 1. Instances run from 0 to count - 1.
bool KnownInstance(uint32_t instance) {
    uint32_t count = vnsim::InstanceCount();
    if (instance < count) return true;
    // A machine without ports needs its own message, since count - 1 would wrap to 4294967295.
    if (count == 0) std::fprintf(stderr, "vnmachine: no port instance %u (the machine has no ports)\n", instance);
    else std::fprintf(stderr, "vnmachine: no port instance %u (the machine's ports are 0 to %u)\n", instance, count - 1);
    return false;
}

// Takes the array of adapters from vnsim::Inventory, each with its ports, and prints one line per
// port. An adapter without ports gets no line but still uses up its number. Header and rows share
// one table of widths, so a new column needs an entry in both arrays and in the row.
void PrintInventory(const fs::path& dir, const json& inv) {
    std::printf("Machine %s\n", dir.c_str());
    const char* cols[] = {"Adapter", "Model", "Family", "Serial", "Port", "Inst", "WWPN", "State", "Speed", "Targets", "LUNs"};
    size_t widths[] = {8, 12, 14, 15, 5, 5, 24, 10, 6, 8, 6};
    std::string header;
    for (size_t i = 0; i < std::size(cols); ++i) header += Pad(cols[i], widths[i]);
    std::printf("%s\n", header.c_str());
    size_t a = 0;
    for (const auto& ad : inv) {
        size_t p = 0;
        for (const auto& port : ad["ports"]) {
            std::string state = port["state"];
            if (port["maintenance"].get<bool>()) state += " (maint)";
            // Comes last because absence replaces the whole text, including a maintenance mark
            // added just before.
            if (port["absent"].get<bool>()) state = "absent";
            // Port is the position on the adapter, counted from 1, while Inst is the instance
            // number the other commands take. The second port of an adapter has p = 1 and shows as
            // 2.
            std::string row = Pad(std::to_string(a), widths[0]) + Pad(ad["model"], widths[1]) +
                              Pad(ad["family"], widths[2]) + Pad(ad["serial"], widths[3]) +
                              Pad(std::to_string(p + 1), widths[4]) +
                              Pad(std::to_string(port["instance"].get<int>()), widths[5]) +
                              Pad(port["wwpn"], widths[6]) + Pad(state, widths[7]) +
                              Pad(SpeedText(port["speedCode"].get<uint32_t>()), widths[8]) +
                              Pad(std::to_string(port["targets"].get<uint32_t>()), widths[9]) +
                              std::to_string(port["luns"].get<uint64_t>());
            std::printf("%s\n", row.c_str());
            ++p;
        }
        ++a;
    }
}

// Not a CLI11 check but run when the command executes, so a bad code throws, is caught at the end
// of main and gives status 1, not 2. "0x96" and "150" both give 150.
uint32_t RegionCode(const std::string& text) {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 0);
    // Text left over after the number is refused. stoul takes a minus sign, but "-1" wraps to a
    // value far above the limit.
    if (used != text.size() || v > 0xFFFF) throw std::invalid_argument("not a region code: " + text);
    return static_cast<uint32_t>(v);
}

// Creates the file without following a link; an existing file only with force.
void WriteOut(const std::string& path, const std::vector<uint8_t>& data, bool force) {
    // O_EXCL makes the test for an existing file and its creation one step, so no other process
    // can get in between. With force the file is emptied instead. O_NOFOLLOW refuses a link in the
    // last part of the path in either case.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (force ? O_TRUNC : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno) + (force ? "" : " (use --force to replace it)"));
    size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from what is done. An
    // interrupted call is repeated; any other error, or no progress at all, closes the descriptor
    // before throwing so that it does not leak.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error(path + ": write failed");
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    if (::close(fd) != 0) throw std::runtime_error(path + ": write failed");
}

// Prints rows of 16 bytes behind their offset. The limit is tested at the start of a row, so one
// that is not a multiple of 16 is rounded up to a full row.
void HexDump(const std::vector<uint8_t>& data, size_t limit) {
    for (size_t at = 0; at < data.size() && at < limit; at += 16) {
        std::printf("%08zx ", at);
        for (size_t i = at; i < at + 16 && i < data.size(); ++i) std::printf(" %02x", data[i]);
        std::printf("\n");
    }
    // Shown only when something was cut off: 65536 bytes with a limit of 256 give 16 rows and then
    // this line.
    if (data.size() > limit) std::printf("... %zu bytes in all\n", data.size());
}

}  // namespace

// Works in three steps: declare the options, parse, then run the branch of the one subcommand that
// was given. CLI11 writes the values into the locals bound here, so these must live until parsing
// is over. Errors the parser finds give 2; errors while a command runs give 1.
int main(int argc, char** argv) {
    CLI::App app{"Creates a simulated Windows server with its adapters, shows it, and queues events and faults."};
    app.require_subcommand(1);
    std::string machineOption;
    app.add_option("--machine", machineOption, "machine directory (default: $VNSIM_MACHINE_DIR, else the default machine)");

    auto* create = app.add_subcommand("create", "create the machine directory from a machine file");
    std::string from;
    bool force = false;
    // Checked during parsing, so a missing file is a usage error and no machine has been touched.
    create->add_option("--from", from, "machine file (JSON); default: the built-in machine")->check(CLI::ExistingFile);
    create->add_flag("--force", force, "replace a machine directory that exists");

    auto* show = app.add_subcommand("show", "list the adapters and ports");
    bool asJson = false;
    show->add_flag("--json", asJson, "print JSON");

    auto* event = app.add_subcommand("event", "queue an event for a port");
    uint32_t eventInstance = 0;
    std::string eventType;
    event->add_option("instance", eventInstance, "port instance")->required();
    event->add_option("type", eventType, EventChoices())
        ->required()
        ->check(CLI::Validator(
            [](std::string& s) {
                // Accepts a name or a 32-bit number. The event branch relies on this when it reads
                // the converted number without testing it.
                if (kEventTypes.count(s) || Number(s, 0xFFFFFFFF)) return std::string();
                return "expected " + EventChoices() + " (0 to 4294967295), got '" + s + "'";
            },
            "", "event type"));

    auto* fault = app.add_subcommand("fault", "add or clear fault rules");
    fault->require_subcommand(1);
    auto* faultAdd = fault->add_subcommand("add", "add a rule");
    std::string fFunction = "*", fStatus = "failed";
    // Optional rather than defaulted, so that "not given" differs from 0: instance 0 and region 0
    // are real choices, and only values that were given enter the rule.
    std::optional<int64_t> fInstance, fRegion, fCall, fTimes;
    faultAdd->add_option("--function", fFunction, "API function, or * for any")->check(Checked(CheckFunction, "function"));
    faultAdd->add_option("--instance", fInstance, "port instance")->check(CLI::Range(int64_t(0), int64_t(255)));
    faultAdd->add_option("--region", fRegion, "flash region or NVRAM option")
        ->check(CLI::Range(int64_t(0), int64_t(0xFFFFFFFF)));
    faultAdd->add_option("--status", fStatus, "status name (busy, absent, resetInProgress, ...) or number")
        ->check(Checked(CheckStatus, "status"));
    faultAdd->add_option("--call", fCall, "first matching call that fails (1-based)")
        ->check(CLI::Range(int64_t(1), int64_t(0xFFFFFFFF)));
    faultAdd->add_option("--times", fTimes, "how many calls fail")->check(CLI::Range(int64_t(0), int64_t(0xFFFFFFFF)));
    fault->add_subcommand("clear", "remove every rule");

    auto* wmiFault = app.add_subcommand("wmi-fault", "add or clear fault rules of the management instrumentation");
    wmiFault->require_subcommand(1);
    auto* wmiFaultAdd = wmiFault->add_subcommand("add", "add a rule");
    // Kept as text because it is converted when the command runs; it has no check here, so a bad
    // number gives status 1. The count fields have plain defaults, since this rule is passed on
    // with all its fields filled.
    std::string wFunction, wTarget, wStatus = "0x80004005";
    uint32_t wCall = 1, wTimes = 1;
    wmiFaultAdd->add_option("--function", wFunction,
                            "ConnectServer, CreateInstanceEnum, ExecQuery, GetObject, ExecMethod, SpawnInstance or Put")
        ->required();
    wmiFaultAdd->add_option("--target", wTarget, "namespace, class, method or property (default: any)");
    wmiFaultAdd->add_option("--status", wStatus, "status as a number, such as 0x40005 or 0x80041001");
    wmiFaultAdd->add_option("--call", wCall, "first matching call that fails (1-based)")->check(CLI::PositiveNumber);
    wmiFaultAdd->add_option("--times", wTimes, "how many calls fail (0: every one)");
    wmiFault->add_subcommand("clear", "remove every rule");

    auto* vports = app.add_subcommand("vports", "print the driver's virtual ports of a physical port as JSON");
    std::string vportsWwpn;
    vports->add_option("wwpn", vportsWwpn, "the physical port's WWPN")->required();

    auto* port = app.add_subcommand("port", "change the state of a port");
    uint32_t portInstance = 0;
    std::string pState, pMaint;
    // Optional for the same reason as in the fault rule: 0 is a value that can be set. For the
    // on/off options below, an empty string means not given, which works because the check admits
    // only "on" and "off".
    std::optional<int> ls1, ls2, ls3, speed;
    port->add_option("instance", portInstance, "port instance")->required();
    port->add_option("--state", pState, PortStateChoices())->check(Checked(CheckPortState, "state"));
    port->add_option("--link-state1", ls1, "LinkState1")->check(CLI::Range(0, 0xFFFF));
    port->add_option("--link-state2", ls2, "LinkState2")->check(CLI::Range(0, 0xFFFF));
    port->add_option("--link-state3", ls3, "LinkState3")->check(CLI::Range(0, 0xFFFF));
    port->add_option("--speed", speed, "speed in Gb/s")->check(CLI::Range(0, 1024));
    port->add_option("--maintenance", pMaint, "on or off")->check(CLI::IsMember({"on", "off"}));
    std::string pDisabled;
    port->add_option("--disabled", pDisabled, "on or off")->check(CLI::IsMember({"on", "off"}));
    std::string pReloadReboot;
    port->add_option("--reload-needs-reboot", pReloadReboot, "on or off: an NVRAM reload waits for a reboot")
        ->check(CLI::IsMember({"on", "off"}));

    auto* flash = app.add_subcommand("flash", "show, read or write the flash of a port's adapter");
    uint32_t flashInstance = 0;
    // Belongs to flash itself, so it is typed before layout, read or write and is shared by all
    // three.
    flash->add_option("instance", flashInstance, "port instance")->required();
    flash->require_subcommand(1);
    flash->add_subcommand("layout", "list the regions and their sizes");
    auto* flashRead = flash->add_subcommand("read", "read a region (a hex dump without --out)");
    std::string readRegion, readOut;
    bool readForce = false;
    flashRead->add_option("region", readRegion, "region code (0x96 or 150)")->required();
    flashRead->add_option("--out", readOut, "file to write the region to");
    flashRead->add_flag("--force", readForce, "replace the file when it exists");
    auto* flashWrite = flash->add_subcommand("write", "write a file into a region (from its start)");
    std::string writeRegion, writeFile;
    flashWrite->add_option("region", writeRegion, "region code")->required();
    flashWrite->add_option("file", writeFile, "data file")->required()->check(CLI::ExistingFile);

    // Requires no subcommand, unlike fault and flash: plain "clock" only prints the time.
    auto* clock = app.add_subcommand("clock", "show or advance the machine's clock");
    auto* advance = clock->add_subcommand("advance", "advance a virtual clock");
    std::string seconds;
    advance->add_option("seconds", seconds, "seconds (finite, at most 100 years)")
        ->required()
        ->check(Checked(CheckSeconds, "seconds"));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help arrives here as an error with code 0; each real parse error becomes 2, whatever
        // code CLI11 gives it.
        return app.exit(e) == 0 ? 0 : 2;
    }

    // The simulator calls, the file helpers and the number conversions report failure by throwing,
    // so this one block turns all of them into a message and status 1.
    try {
        fs::path dir = MachineDir(machineOption);
        // Handled before the machine is selected and its state checked, so those checks do not
        // stand in the way of replacing a damaged machine.
        if (create->parsed()) {
            // The new file is checked before anything of the old machine is touched.
            json spec = from.empty() ? winplat::BuiltinDefaultMachine() : winplat::LoadMachineFile(from);
            winplat::CreateMachine(dir, spec, from.empty() ? "the built-in machine file" : from, force);
            // The port count printed next is read from the selected machine, so the new one must
            // be selected first.
            Select(dir);
            std::printf("created %s with %u port(s)\n", dir.c_str(), vnsim::InstanceCount());
            return 0;
        }
        Select(dir);
        // A damaged state file is named before anything else is done with the machine.
        winplat::CheckMachineState();
        vnsim::CheckState();
        if (show->parsed()) {
            json inv = vnsim::Inventory();
            if (asJson) std::printf("%s\n", json{{"machine", dir.string()}, {"adapters", inv}}.dump(2).c_str());
            else PrintInventory(dir, inv);
            return 0;
        }
        if (event->parsed()) {
            if (!KnownInstance(eventInstance)) return 1;
            auto it = kEventTypes.find(eventType);
            // Names are tried first, then numbers: "fec" gives 9 and "0x7" gives 7. Reading the
            // optional is sound because the option's check has already accepted the same text with
            // the same limit.
            uint32_t type = it != kEventTypes.end() ? it->second : static_cast<uint32_t>(*Number(eventType, 0xFFFFFFFF));
            vnsim::QueueEvent(eventInstance, type);
            return 0;
        }
        if (fault->parsed()) {
            if (fault->got_subcommand("clear")) {
                vnsim::ClearFaults();
                return 0;
            }
            // Function and status are always present, with "*" and "failed" as defaults. The other
            // keys are left out when not given, and AddFault sees their absence.
            json rule = {{"function", fFunction}, {"status", fStatus}};
            if (fInstance) rule["instance"] = *fInstance;
            if (fRegion) rule["region"] = *fRegion;
            if (fCall) rule["call"] = *fCall;
            if (fTimes) rule["times"] = *fTimes;
            vnsim::AddFault(rule);
            return 0;
        }
        if (wmiFault->parsed()) {
            if (wmiFault->got_subcommand("clear")) {
                wbemsim::ClearMachineFaults();
                return 0;
            }
            size_t used = 0;
            unsigned long long status = std::stoull(wStatus, &used, 0);
            // stoull throws on text that starts with no number; this catches what it accepts,
            // namely trailing characters and values over 32 bits. The narrowing below therefore
            // loses no bits.
            if (used != wStatus.size() || status > 0xFFFFFFFFull) {
                std::fprintf(stderr, "vnmachine: --status %s is not a 32-bit number\n", wStatus.c_str());
                return 1;
            }
            wbemsim::AddMachineFault({wFunction, wTarget, static_cast<HRESULT>(static_cast<uint32_t>(status)), wCall, wTimes});
            return 0;
        }
        if (vports->parsed()) {
            std::printf("%s\n", wbemsim::VirtualPorts(vportsWwpn).dump(2).c_str());
            return 0;
        }
        if (port->parsed()) {
            if (!KnownInstance(portInstance)) return 1;
            // Holds only the fields named on the command line, so SetPort is not told about the
            // others. Without any option it gets an empty object.
            json fields = json::object();
            // Sets a null for each field this command can change, so a new port option needs an
            // entry here too. The options below are applied afterwards and win: "--state reset
            // --speed 32" sends 32 for the speed and null for the rest.
            if (pState == "reset") {
                fields = {{"state", nullptr}, {"linkState1", nullptr}, {"linkState2", nullptr}, {"linkState3", nullptr},
                          {"speed", nullptr}, {"maintenance", nullptr}, {"disabled", nullptr},
                          {"reloadNeedsReboot", nullptr}};
            } else if (auto n = Number(pState, 255)) {
                fields["state"] = *n;
            } else if (!pState.empty()) {
                fields["state"] = pState;
            }
            if (ls1) fields["linkState1"] = *ls1;
            if (ls2) fields["linkState2"] = *ls2;
            if (ls3) fields["linkState3"] = *ls3;
            if (speed) fields["speed"] = *speed;
            if (!pMaint.empty()) fields["maintenance"] = pMaint == "on";
            if (!pDisabled.empty()) fields["disabled"] = pDisabled == "on";
            if (!pReloadReboot.empty()) fields["reloadNeedsReboot"] = pReloadReboot == "on";
            vnsim::SetPort(portInstance, fields);
            return 0;
        }
        if (flash->parsed()) {
            // Tested once for all three flash actions, before any of them reaches the simulator.
            if (flashInstance >= vnsim::InstanceCount()) {
                std::fprintf(stderr, "vnmachine: no port instance %u\n", flashInstance);
                return 1;
            }
            if (flash->got_subcommand("layout")) {
                std::printf("Region  Size\n");
                for (const auto& r : vnsim::FlashLayout(flashInstance)) std::printf("0x%03x   %u\n", r.region, r.size);
                return 0;
            }
            if (flashRead->parsed()) {
                auto data = vnsim::ReadFlashRegion(flashInstance, RegionCode(readRegion));
                // Without --out only the first 256 bytes are dumped; the file gets the whole
                // region.
                if (readOut.empty()) HexDump(data, 256);
                else WriteOut(readOut, data, readForce);
                return 0;
            }
            // Exactly one action is required and the other two have returned, so this is write.
            // ExistingFile was tested at parse time, but the file can still be unreadable or gone
            // by now, hence the test of the result.
            auto data = winplat::ReadFileBytes(writeFile);
            if (!data) throw std::runtime_error(writeFile + ": cannot be read");
            vnsim::WriteFlashRegion(flashInstance, RegionCode(writeRegion), *data);
            return 0;
        }
        if (clock->parsed()) {
            if (advance->parsed()) {
                // Only a virtual clock can be moved; with a real one the command fails before the
                // time is printed.
                if (!winplat::ClockIsVirtual()) {
                    std::fprintf(stderr, "vnmachine: the machine's clock is real\n");
                    return 1;
                }
                // CheckSeconds has already vetted the text, so the conversion needs no test here.
                // The clock counts milliseconds, and rounding to the nearest keeps a small binary
                // error from dropping one: "1.5" gives 1500 and "2.0006" gives 2001.
                winplat::ClockAdvance(static_cast<uint64_t>(std::llround(std::strtod(seconds.c_str(), nullptr) * 1000)));
            }
            WinSystemTime t{};
            // Read after any advance, so the printed time includes the step just made.
            WinGetLocalTime(&t);
            std::printf("%04u-%02u-%02u %02u:%02u:%02u.%03u (%s)\n", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                        t.Second, t.Milliseconds, winplat::ClockIsVirtual() ? "virtual" : "real");
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vnmachine: %s\n", e.what());
        return 1;
    }
    // Each branch above returns, and the parser insists on a subcommand, so this is only the
    // fallback for a subcommand added without a branch.
    return 2;
}
