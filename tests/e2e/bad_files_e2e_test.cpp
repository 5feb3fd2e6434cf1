// Bad machine files and damaged state files as a user meets them: the machine tool and the
// client run as processes of their own; each case gives a clear error naming the file and the
// field, a failing exit status, no abort and no sanitizer report, and the damaged file stays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using e2e::Exec;
using e2e::ToolRun;

// The shared machine file with its clock section replaced by a virtual one. It describes two
// adapters, a number that ForceReplacesOnlyAMachineAndOnlyWithAGoodFile relies on.
json SmallMachine() {
    std::ifstream in(E2E_MACHINE_FILE);
    json spec = json::parse(in);
    spec["clock"] = {{"mode", "virtual"}};
    return spec;
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so a process
// started next sees the complete bytes; binary mode keeps them unchanged.
void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failure as a user should see it: exit status 1, no crash, no sanitizer report, every
// expected text on the error output (or in the JSON error).
void ExpectClearFailure(const ToolRun& run, const std::vector<std::string>& texts, const std::string& what) {
    SCOPED_TRACE(what);
    // Status 1 is a reported failure. A usage error ends with 2, so it cannot pass for one here.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("terminate called"), std::string::npos) << run.err;
    // Both streams are searched, because the machine tool and the client report in different
    // places. In JSON output the quotes of a message are escaped, so a text such as unknown key
    // "wwPn" would not be found in the raw bytes. The decoded message is therefore added, and the
    // parse below does not throw on output that is not JSON.
    std::string said = run.err + run.out;
    // The JSON error's message as the user reads it (the machine's own report goes to the
    // service's log, not to the client's standard error).
    if (auto j = nlohmann::json::parse(run.out, nullptr, false); j.is_object() && j.contains("error"))
        said += "\n" + j["error"].value("message", "");
    for (const auto& t : texts) EXPECT_NE(said.find(t), std::string::npos) << "missing '" << t << "' in\n" << said;
}

class BadFiles : public ::testing::Test {
protected:
    // A folder of the test's own for the machines the tools make.
    vntest::TestMachine scratch_;
    // Uses scratch_, so it has to be declared after it: members are initialised in the order of
    // declaration.
    fs::path work_ = scratch_.dir() / "work";
    void SetUp() override { fs::create_directories(work_); }

    ToolRun Machine(const fs::path& dir, std::vector<std::string> args) {
        // The machine option goes in front of the subcommand, so callers pass just the subcommand
        // and its own arguments.
        args.insert(args.begin(), {"--machine", dir.string()});
        return Exec(VNMACHINE_TOOL, args);
    }
    ToolRun Client(const fs::path& dir, std::vector<std::string> args) {
        ::setenv("VNSIM_MACHINE_DIR", dir.c_str(), 1);
        // The client gets its machine through the environment, which the started process inherits,
        // and not as an argument. It is set again on each call, so a test can switch between
        // machines freely.
        args.push_back("--json");
        return Exec(VNMI_TOOL, args);
    }
    // A machine made by the tool from the small machine file, used once by the client so that its
    // state files exist.
    fs::path MadeMachine(const std::string& name) {
        fs::path file = work_ / (name + ".json"), dir = work_ / name;
        Write(file, SmallMachine().dump());
        EXPECT_EQ(Machine(dir, {"create", "--from", file.string()}).status, 0);
        // This first use writes the files under state. Without it the damage functions would have
        // nothing to truncate.
        ToolRun first = Client(dir, {"enumerate", "VantorFC_Port"});
        EXPECT_EQ(first.status, 0) << first.out << first.err;
        return dir;
    }
};

// One bad machine file. Either change edits the parsed small machine or raw gives the text
// directly; change is null in a row that uses raw.
struct MachineCase {
    const char* name;
    std::function<void(json&)> change;  // applied to the small machine
    std::vector<std::string> texts;     // the field path and what was expected
    const char* raw = nullptr;          // the file's whole text instead
};

// Gives n ports as empty objects, for the cases where their number is what is wrong.
json Ports(size_t n) {
    json ports = json::array();
    for (size_t i = 0; i < n; ++i) ports.push_back(json::object());
    return ports;
}

// A row breaks one thing, so the message can be held to that field's path. The totals matter in
// the port rows: 10000 ports on the first adapter and one on the second make the 10001 expected,
// and 20 adapters with 16 ports each keep to the limit per adapter but reach 320, above 256.
const MachineCase kMachineCases[] = {
    {"adapters of numbers", [](json& m) { m["adapters"] = {1, 2}; }, {"adapters[0]", "expected an object", "got 1"}},
    {"fault function a number", [](json& m) { m["faults"] = {{{"function", 5}}}; },
     {"faults[0].function", "expected a text"}},
    {"fault function unknown", [](json& m) { m["faults"] = {{{"function", "HXNoSuchCall"}}}; },
     {"faults[0].function", "HXOpenDevice"}},
    {"fault call a text", [](json& m) { m["faults"] = {{{"function", "*"}, {"call", "x"}}}; },
     {"faults[0].call", "expected an integer"}},
    {"fault status unknown", [](json& m) { m["faults"] = {{{"status", "sleepy"}}}; }, {"faults[0].status", "busy"}},
    {"port state of a wrong type", [](json& m) { m["adapters"][0]["ports"][0]["state"] = json::object(); },
     {"adapters[0].ports[0].state", "online"}},
    {"port name not a world-wide name", [](json& m) { m["adapters"][0]["ports"][0]["wwpn"] = "21:00:zz"; },
     {"adapters[0].ports[0].wwpn", "world-wide name"}},
    {"PCI function out of range", [](json& m) { m["adapters"][0]["ports"][0]["pciFunction"] = 9; },
     {"adapters[0].ports[0].pciFunction", "from 0 to 7"}},
    {"too many adapters", [](json& m) { m["adapters"] = json::array(); for (int i = 0; i < 65; ++i) m["adapters"].push_back(json::object()); },
     {"adapters", "at most 64"}},
    {"10000 ports", [](json& m) { m["adapters"][0]["ports"] = Ports(10000); }, {"adapters", "at most 256 ports", "10001"}},
    {"17 ports on an adapter", [](json& m) { m["adapters"][0]["ports"] = Ports(17); }, {"adapters[0].ports", "at most 16"}},
    {"more ports than instances", [](json& m) { m["adapters"] = json::array(); for (int i = 0; i < 20; ++i) m["adapters"].push_back({{"ports", Ports(16)}}); },
     {"adapters", "at most 256 ports"}},
    {"default NVRAM marker unknown", [](json& m) { m["adapters"][0]["defaultNvram"] = {{"marker", "middle"}}; },
     {"adapters[0].defaultNvram.marker", "none"}},
    {"default NVRAM subsystem ID too wide", [](json& m) { m["adapters"][0]["defaultNvram"] = {{"ssdid", 70000}}; },
     {"adapters[0].defaultNvram.ssdid"}},
    {"clock state a number", [](json& m) { m["clock"] = 5; }, {"clock", "virtual"}},
    {"missing generated count", [](json& m) { m["adapters"][0]["ports"][0]["generate"] = {{"lunsPerTarget", 2}}; },
     {"adapters[0].ports[0].generate.targets", "missing"}},
    {"file above the machine", [](json& m) { m["files"] = {{"../escaped.txt", "x"}}; }, {"files", "../escaped.txt"}},
    {"file at an absolute path", [](json& m) { m["files"] = {{"/tmp/escaped.txt", "x"}}; }, {"files", "/tmp/escaped.txt"}},
    {"module folder above the machine", [](json& m) { m["process"] = {{"moduleDirectory", "../.."}}; },
     {"process.moduleDirectory", "inside the machine directory"}},
    {"adapter knob misspelt", [](json& m) { m["adapters"][1]["defaultNVRAM"] = {{"marker", "none"}}; },
     {"adapters[1]: unknown key \"defaultNVRAM\"; allowed: ", "defaultNvram", "ports"}},
    {"flash knob misspelt", [](json& m) { m["adapters"][1]["flash"] = {{"activeRegion", json::array()}}; },
     {"adapters[1].flash: unknown key \"activeRegion\"; allowed: activeRegions, capabilities, layout, regionBytes"}},
    {"port key misspelt", [](json& m) { m["adapters"][0]["ports"][1]["wwPn"] = "21:00:00:00:00:00:00:01"; },
     {"adapters[0].ports[1]: unknown key \"wwPn\"", "wwpn"}},
    {"section misspelt", [](json& m) { m["adapter"] = json::array(); },
     {"(top level): unknown key \"adapter\"; allowed: ", "adapters"}},
    {"not JSON", nullptr, {"not a JSON machine file"}, "{\"adapters\": ["},
};

TEST_F(BadFiles, MachineFilesAreRefusedAtCreateAndAtLoad) {
    size_t i = 0;
    for (const auto& c : kMachineCases) {
        SCOPED_TRACE(c.name);
        fs::path file = work_ / ("bad-" + std::to_string(i) + ".json"), dir = work_ / ("new-" + std::to_string(i));
        // The counter moves on here, so the folder made below carries the next number. The "made-"
        // prefix keeps it apart from the "new-" folders.
        ++i;
        // The lambda runs just when there is no raw text, so a null change is not called.
        std::string text = c.raw ? std::string(c.raw) : [&] {
            json m = SmallMachine();
            c.change(m);
            return m.dump();
        }();
        Write(file, text);
        std::vector<std::string> texts = c.texts;
        // The path is put last on purpose: further down texts.back() swaps it for the machine's
        // own file.
        texts.push_back(file.string());
        ExpectClearFailure(Machine(dir, {"create", "--from", file.string()}), texts, "create");
        EXPECT_FALSE(fs::exists(dir)) << "a failed create leaves nothing";

        // The same file as a machine's own file: the client and the tool name it at first use.
        fs::path made = work_ / ("made-" + std::to_string(i));
        Write(work_ / "good.json", SmallMachine().dump());
        // The machine is first made from a good file, as create refuses the bad one; the bad text
        // is then written over its machine.json.
        ASSERT_EQ(Machine(made, {"create", "--from", (work_ / "good.json").string()}).status, 0);
        Write(made / "machine.json", text);
        texts.back() = (made / "machine.json").string();
        ExpectClearFailure(Machine(made, {"show"}), texts, "show");
        ExpectClearFailure(Client(made, {"enumerate", "VantorFC_Port"}), texts, "vnmi");
        // A refused load must not rewrite or repair the user's file.
        EXPECT_EQ(Read(made / "machine.json"), text);
        fs::remove(file);
    }
    // Nothing was written beside the machines or outside them.
    for (const auto& entry : fs::directory_iterator(work_))
        EXPECT_EQ(entry.path().filename().string().find(".new."), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(work_ / ".." / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
}

// One damaged state file: which file, how it is damaged, and what the error has to say besides the
// file's path.
struct StateCase {
    const char* name;
    const char* file;  // relative to the machine directory
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> texts;
};

void Truncate(const fs::path& p) {
    std::string text = Read(p);
    // Half of a JSON document lacks its closing brackets, so it cannot parse.
    Write(p, text.substr(0, text.size() / 2));
}

void Garble(const fs::path& p) {
    std::string bytes;
    // A fixed formula gives the same bytes in each run. The first is 41, a closing parenthesis,
    // which cannot begin a JSON text.
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<char>((i * 73 + 41) & 0xFF));
    Write(p, bytes);
}

// Puts a named pipe in the file's place. Opening one for reading waits until a writer appears, so
// a tool that did not look at the file type first would hang.
void Fifo(const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
}

std::function<void(const fs::path&)> Text(std::string text) {
    // The text is captured by value, because the function returned here is kept in a table and
    // runs long after the parameter is gone.
    return [text](const fs::path& p) { Write(p, text); };
}

// The file name is the port's world-wide name without its colons, the same port that the client
// test below asks for as 21:00:f4:c7:aa:10:2e:40.
const char* kNvram = "state/nvram/2100f4c7aa102e40.current.bin";

// The rows cover files that do not parse, files that parse but hold a wrong type or lack a key,
// and paths that are no regular file. An empty file has a message of its own, apart from "not
// valid JSON".
const StateCase kStateCases[] = {
    {"control truncated", "state/control.json", Truncate, {"not valid JSON", "kept"}},
    {"control random bytes", "state/control.json", Garble, {"not valid JSON"}},
    {"control empty", "state/control.json", Text(""), {"empty state file"}},
    {"control a FIFO", "state/control.json", Fifo, {"not a regular file"}},
    {"fault function a number", "state/control.json", Text(R"({"faults": [{"function": 5}]})"),
     {"faults[0].function", "expected a text"}},
    {"port override a text", "state/control.json", Text(R"({"faults": [], "ports": {"0": "x"}})"),
     {"ports[\"0\"]", "expected an object"}},
    {"fault call a text", "state/control.json", Text(R"({"faults": [{"call": "x"}]})"), {"faults[0].call"}},
    {"registry truncated", "state/registry.json", Truncate, {"not valid JSON"}},
    {"registry without its machine root", "state/registry.json", Text(R"({"HKEY_CURRENT_USER": {}})"),
     {"HKEY_LOCAL_MACHINE", "missing"}},
    {"clock random bytes", "state/clock.json", Garble, {"not valid JSON"}},
    {"clock of a wrong type", "state/clock.json", Text(R"({"nowMs": "soon", "tickMs": 0})"), {"nowMs", "expected an integer"}},
    {"clock empty", "state/clock.json", Text(""), {"empty state file"}},
    {"adapters truncated", "state/adapters.json", Truncate, {"not valid JSON"}},
    {"short NVRAM image", kNvram, Text("0123456789"), {"NVRAM image of 10 bytes"}},
    {"NVRAM image a FIFO", kNvram, Fifo, {"not a regular file"}},
};

TEST_F(BadFiles, DamagedStateFilesAreNamedAndKept) {
    size_t i = 0;
    for (const auto& c : kStateCases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that one kind of damage cannot hide another.
        fs::path dir = MadeMachine("state-" + std::to_string(i++));
        fs::path file = dir / c.file;
        c.damage(file);
        // The bytes are taken after the damage and before the tools run, for the comparison at the
        // end. A FIFO is not read, since that would block the test itself.
        std::string bytes = fs::is_fifo(file) ? "" : Read(file);
        std::vector<std::string> texts = c.texts;
        texts.push_back(file.string());
        ExpectClearFailure(Machine(dir, {"show"}), texts, "show");
        // Runs after the tool has already failed on the same file, so it also shows that the first
        // failure did not replace or mend it.
        ExpectClearFailure(Client(dir, {"enumerate", "VantorFC_Port"}), texts, "vnmi");
        // Kept as it was: never replaced by defaults.
        if (bytes.empty() && fs::is_fifo(file)) EXPECT_TRUE(fs::is_fifo(file));
        else EXPECT_EQ(Read(file), bytes);
    }
}

TEST_F(BadFiles, ForceReplacesOnlyAMachineAndOnlyWithAGoodFile) {
    // A folder that is no machine is refused and left whole.
    fs::path folder = work_ / "papers";
    fs::create_directories(folder);
    Write(folder / "precious.txt", "keep me");
    // The force option replaces a machine but does not extend to a folder that is not one.
    ExpectClearFailure(Machine(folder, {"create", "--force"}), {"not a machine directory"}, "not a machine");
    EXPECT_EQ(Read(folder / "precious.txt"), "keep me");

    // A machine with a bad new file keeps working as it was.
    fs::path dir = MadeMachine("kept");
    // The file is valid JSON with wrong content, so the refusal has to come from checking the
    // fields before the old machine is touched.
    Write(work_ / "bad.json", R"({"adapters": [1, 2]})");
    ExpectClearFailure(Machine(dir, {"create", "--force", "--from", (work_ / "bad.json").string()}),
                       {"adapters[0]"}, "bad new file");
    ToolRun show = Machine(dir, {"show", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    // Still the two adapters of the small machine.
    EXPECT_EQ(show.parsed()["adapters"].size(), 2u);

    // A good file replaces it whole.
    ASSERT_EQ(Machine(dir, {"create", "--force"}).status, 0);
    show = Machine(dir, {"show", "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    // Without a source file the tool makes its default machine, whose four adapters tell it apart
    // from the old one with two.
    EXPECT_EQ(show.parsed()["adapters"].size(), 4u);
}

TEST_F(BadFiles, UnknownPropertyNamesAreUsageErrors) {
    fs::path dir = MadeMachine("client");
    ToolRun run = Client(dir, {"enumerate", "VantorFC_Port", "-p", "PortName,NoSuchName"});
    // A wrong property name is a mistake in the command, so it ends with 2 and not with the 1 of a
    // bad machine.
    EXPECT_EQ(run.status, 2) << run.out;
    std::string message = run.parsed()["error"]["message"];
    EXPECT_NE(message.find("NoSuchName"), std::string::npos) << message;
    // PhyPortHandle was not asked for; finding it shows that the message also offers names that do
    // exist.
    EXPECT_NE(message.find("PhyPortHandle"), std::string::npos) << message;
    // The lookup of a single instance checks its property list in the same way as the enumeration.
    EXPECT_EQ(Client(dir, {"get", "VantorFC_Port", "PortName=21:00:f4:c7:aa:10:2e:40", "-p", "Nope"}).status, 2);
    EXPECT_EQ(Client(dir, {"enumerate", "VantorFC_Port", "-p", "portname"}).status, 0) << "names ignore case";
}

}  // namespace
