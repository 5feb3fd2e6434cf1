// A port's HBA parameters and boot settings as a user reaches them: the client runs as a process
// of its own on the small machine, shows the settings, saves them to files, edits and applies them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

constexpr const char* kTamsoPort0 = "21:00:f4:c7:aa:10:2e:40";
constexpr const char* kSmallPort = "21:00:00:1b:32:0a:7c:51";

json MachineFile() {
    std::ifstream in(E2E_MACHINE_FILE);
    return json::parse(in);
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces the text of every element of that name.
std::string WithElement(std::string document, const std::string& element, const std::string& value) {
    return std::regex_replace(document, std::regex("<" + element + ">[^<]*</" + element + ">"),
                              "<" + element + ">" + value + "</" + element + ">");
}
std::string WithoutElement(const std::string& document, const std::string& element) {
    return std::regex_replace(document, std::regex(" *<" + element + ">[^<]*</" + element + ">\n"), "");
}

class PortConfig : public ::testing::Test {
protected:
    explicit PortConfig(json spec = MachineFile()) : machine_(std::move(spec)) {}

    void SetUp() override {
        ToolRun run = Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "--json"});
        ASSERT_EQ(run.status, 0) << run.err;
        const json reply = run.parsed();
        for (const auto& port : reply["instances"]) {
            ports_[port["PortName"]] = port["PhyPortHandle"];
            host_ = std::to_string(port["HostHandle"].get<uint32_t>());
        }
    }

    // Invokes a method on a port of the class; the reply's JSON (with "exit" the client's status).
    json Invoke(const std::string& cls, const std::string& method, const std::string& wwpn,
                std::vector<std::string> inputs = {}) {
        return InvokeHandle(cls, method, ports_.at(wwpn), std::move(inputs));
    }
    json InvokeHandle(const std::string& cls, const std::string& method, const std::string& handle,
                      std::vector<std::string> inputs = {}) {
        std::vector<std::string> args{"invoke", cls, method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-k", "HostHandle=" + host_, "-k", "PhyPortHandle=" + handle, "--json"});
        ToolRun run = Exec(VNMI_TOOL, args);
        json reply = run.out.empty() ? json::object() : run.parsed();
        reply["exit"] = run.status;
        return reply;
    }
    json Parameters(const std::string& wwpn) {
        json reply = Invoke("VantorFC_Port_Parameter", "GetPortParameters", wwpn);
        EXPECT_EQ(reply["MIReturn"], 0) << reply.dump();
        return reply["outputs"];
    }
    json SaveHba(const std::string& wwpn, const fs::path& path) {
        return Invoke("VantorFC_Port_Parameter", "SaveHBAParametersConfig", wwpn, {"hbaConfigXMLFile=" + path.string()});
    }
    json SetHba(const std::string& wwpn, const fs::path& path) {
        return Invoke("VantorFC_Port_Parameter", "SetHBAParametersConfig", wwpn, {"hbaConfigXMLFile=" + path.string()});
    }
    fs::path Nvram(const std::string& wwpn) {
        std::string hex;
        for (char c : wwpn)
            if (c != ':') hex += c;
        return machine_.dir() / "state" / "nvram" / (hex + ".current.bin");
    }
    // What the port's NVRAM holds now ("" when it was never written).
    std::string NvramBytes(const std::string& wwpn) { return fs::exists(Nvram(wwpn)) ? Slurp(Nvram(wwpn)) : ""; }
    fs::path File(const std::string& name) { return machine_.dir() / name; }

    vntest::TestMachine machine_;
    std::map<std::string, std::string> ports_;
    std::string host_;
};

TEST_F(PortConfig, ParametersShowAsTextsWithNotApplicableWhereTheFamilyHasNoSuchSetting) {
    json tamso = Parameters(kTamsoPort0);
    EXPECT_EQ(tamso.size(), 26u);
    for (const auto& [name, value] : tamso.items()) EXPECT_FALSE(value.is_null()) << name;
    EXPECT_EQ(tamso["ResultMessage"], "Operation Successful");
    EXPECT_EQ(tamso["EnableExtendedLogging"], "N/A");  // chip types 8 and above
    EXPECT_EQ(tamso["VirtualLane"], "N/A");
    EXPECT_EQ(tamso["USCMSupport"], "Enabled");
    EXPECT_EQ(tamso["FrameSize"], "2048");
    json small = Parameters(kSmallPort);
    EXPECT_EQ(small["FabricAssignWWN"], "N/A");
    EXPECT_EQ(small["USCMSupport"], "N/A");

    json unknown = InvokeHandle("VantorFC_Port_Parameter", "GetPortParameters", "1");
    EXPECT_EQ(unknown["exit"], 3);
    EXPECT_EQ(unknown["MIReturn"], 2);
    EXPECT_EQ(unknown["ResultMessage"], "Invalid parameter");
    EXPECT_TRUE(unknown["outputs"]["DataRate"].is_null());
}

TEST_F(PortConfig, SaveMakesANewFileOnlyAndSetOfTheSameFileChangesNothing) {
    const fs::path saved = File("hba.xml");
    json reply = SaveHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"], "Operation Successful!!");
    const std::string document = Slurp(saved);
    EXPECT_EQ(document.rfind("<FCPortHBAConfiguration>\n <DataRate>", 0), 0u) << document;
    EXPECT_NE(document.find("\n <USCMSupport>1</USCMSupport>\n <ValidValues>\n  <ValueSet>\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    reply = SaveHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Error !! The file provided is already present.");
    EXPECT_EQ(Slurp(saved), document);
    EXPECT_EQ(SaveHba(kTamsoPort0, machine_.dir() / "a\\b.xml")["MIReturn"], 500);
    const fs::path target = File("target.txt");
    Write(target, "untouched");
    fs::create_symlink(File("gone.txt"), File("dangling.xml"));
    reply = SaveHba(kTamsoPort0, File("dangling.xml"));
    EXPECT_NE(reply["MIReturn"], 0);
    EXPECT_FALSE(fs::exists(File("gone.txt")));
    fs::create_symlink(target, File("link.xml"));
    EXPECT_NE(SaveHba(kTamsoPort0, File("link.xml"))["MIReturn"], 0);
    EXPECT_EQ(Slurp(target), "untouched");
    reply = Invoke("VantorFC_Port_Parameter", "SaveHBAParametersConfig", kTamsoPort0);
    EXPECT_EQ(reply["MIReturn"], 2);

    const json before = Parameters(kTamsoPort0);
    reply = SetHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"].get<std::string>().rfind("Operation Successful!!", 0), 0u);
    EXPECT_EQ(Parameters(kTamsoPort0), before);
}

TEST_F(PortConfig, SetRefusesValuesAndFilesItCannotTakeAndWritesNothing) {
    const fs::path saved = File("hba.xml");
    ASSERT_EQ(SaveHba(kTamsoPort0, saved)["MIReturn"], 0);
    const std::string document = Slurp(saved);
    const std::string nvram = NvramBytes(kTamsoPort0);
    const json before = Parameters(kTamsoPort0);
    fs::create_directory(File("folder.xml"));
    ASSERT_EQ(::mkfifo(File("fifo.xml").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string text;  // written to the file, unless empty
        fs::path path;
        uint32_t status;
        const char* message;
    } cases[] = {
        {"ExecutionThrottle", WithElement(document, "ExecutionThrottle", "100"), File("c1.xml"), 2,
         "Failed !! 'ExecutionThrottle' is not applicable to current HBA !!!"},
        {"FrameSize 4096", WithElement(document, "FrameSize", "4096"), File("c2.xml"), 2,
         "Invalid Input! 'FrameSize' must be 512, 1024, 2048 or 2112."},
        {"beyond the field", WithElement(document, "LoopResetDelay", "4294967296"), File("c3.xml"), 2,
         "Invalid Input! 'LoopResetDelay' must be from 0 to 255."},
        {"a negative count", WithElement(document, "PortDownRetryCount", "-1"), File("c4.xml"), 2,
         "Invalid Input! 'PortDownRetryCount' must be from 0 to 255."},
        {"another root", std::regex_replace(document, std::regex("FCPortHBAConfiguration"), "FCPortBootConfiguration"),
         File("c5.xml"), 2, nullptr},
        {"malformed", document.substr(0, document.size() / 2), File("c6.xml"), 2,
         " Failed to read the HBA configuration XML File !!!"},
        {"missing", "", File("missing.xml"), 2, "File not found !!"},
        {"a folder", "", File("folder.xml"), 101, "Failed to open HBA configuration XML file !!!"},
        {"a FIFO", "", File("fifo.xml"), 101, "Failed to open HBA configuration XML file !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.text.empty()) Write(c.path, c.text);
        json reply = SetHba(kTamsoPort0, c.path);
        EXPECT_EQ(reply["MIReturn"], c.status) << reply.dump();
        if (c.message) {
            EXPECT_EQ(reply["ResultMessage"], c.message);
        }
        EXPECT_EQ(NvramBytes(kTamsoPort0), nvram);
    }
    EXPECT_EQ(Parameters(kTamsoPort0), before);
}

TEST_F(PortConfig, CongestionManagementChangesOnlyWhenTheFileSaysSo) {
    const fs::path saved = File("hba.xml");
    ASSERT_EQ(SaveHba(kTamsoPort0, saved)["MIReturn"], 0);
    const std::string document = Slurp(saved);
    Write(File("off.xml"), WithElement(document, "USCMSupport", "0"));
    Write(File("on.xml"), WithElement(document, "USCMSupport", "1"));
    Write(File("none.xml"), WithoutElement(document, "USCMSupport"));
    ASSERT_NE(document.find("<USCMSupport>1</USCMSupport>"), std::string::npos);

    EXPECT_EQ(SetHba(kTamsoPort0, File("none.xml"))["MIReturn"], 0);
    EXPECT_EQ(Parameters(kTamsoPort0)["USCMSupport"], "Enabled");
    EXPECT_EQ(SetHba(kTamsoPort0, File("off.xml"))["MIReturn"], 0);
    EXPECT_EQ(Parameters(kTamsoPort0)["USCMSupport"], "Disabled");
    EXPECT_EQ(SetHba(kTamsoPort0, File("none.xml"))["MIReturn"], 0);
    EXPECT_EQ(Parameters(kTamsoPort0)["USCMSupport"], "Disabled");
    EXPECT_EQ(SetHba(kTamsoPort0, File("on.xml"))["MIReturn"], 0);
    EXPECT_EQ(Parameters(kTamsoPort0)["USCMSupport"], "Enabled");
}

TEST_F(PortConfig, TheTemplateMethodIsNotSupported) {
    json reply = Invoke("VantorFC_Port_Parameter", "LoadHBAParametersFromTemplateFile", kTamsoPort0, {"OemType=1"});
    EXPECT_EQ(reply["exit"], 1);
    EXPECT_EQ(reply["error"]["result"]["name"], "MI_RESULT_NOT_SUPPORTED");
}

}  // namespace
