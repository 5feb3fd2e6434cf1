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
    // A file that cannot be opened yields an empty string rather than an error, so callers that
    // expect content compare it with something non-empty.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next client process reads them. An existing file is replaced, which lets a test reuse a name.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces the text of every element of that name.
std::string WithElement(std::string document, const std::string& element, const std::string& value) {
    // The pattern includes the closing bracket of the tag, so "Storage3" does not touch
    // "Storage3WWPN". A document without the element comes back unchanged. The value becomes part
    // of a regex replacement, where '$' has a special meaning, so it must not contain one.
    return std::regex_replace(document, std::regex("<" + element + ">[^<]*</" + element + ">"),
                              "<" + element + ">" + value + "</" + element + ">");
}
std::string WithoutElement(const std::string& document, const std::string& element) {
    // The indentation and the line break go with the element, so the rest of the document keeps
    // its layout. An element that is not followed by a line break is not matched.
    return std::regex_replace(document, std::regex(" *<" + element + ">[^<]*</" + element + ">\n"), "");
}

class PortConfig : public ::testing::Test {
protected:
    // Derived fixtures pass another spec here. The machine has to exist before SetUp, whose first
    // act is to run the client on it.
    explicit PortConfig(json spec = MachineFile()) : machine_(std::move(spec)) {}

    void SetUp() override {
        ToolRun run = Exec(VNMI_TOOL, {"enumerate", "VantorFC_Port", "--json"});
        // A fatal failure in SetUp makes gtest skip the test body, so tests can rely on ports_ and
        // host_ being filled.
        ASSERT_EQ(run.status, 0) << run.err;
        const json reply = run.parsed();
        for (const auto& port : reply["instances"]) {
            ports_[port["PortName"]] = port["PhyPortHandle"];
            // Each port overwrites the value and the last one stays. The tests use this one handle
            // together with any port, so the ports must share a host.
            host_ = std::to_string(port["HostHandle"].get<uint32_t>());
        }
    }

    // Invokes a method on a port of the class; the reply's JSON (with "exit" the client's status).
    json Invoke(const std::string& cls, const std::string& method, const std::string& wwpn,
                std::vector<std::string> inputs = {}) {
        // An unknown port name throws here and fails the test before a client is started.
        return InvokeHandle(cls, method, ports_.at(wwpn), std::move(inputs));
    }
    // Takes the handle itself so that a test can name a port that does not exist, which a lookup
    // in ports_ would not allow.
    json InvokeHandle(const std::string& cls, const std::string& method, const std::string& handle,
                      std::vector<std::string> inputs = {}) {
        std::vector<std::string> args{"invoke", cls, method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        // The inputs follow the method as plain name=value arguments, while the keys that select
        // the instance are each introduced by -k.
        args.insert(args.end(), {"-k", "HostHandle=" + host_, "-k", "PhyPortHandle=" + handle, "--json"});
        ToolRun run = Exec(VNMI_TOOL, args);
        // A client that printed nothing gives an empty object, so "exit" can still be stored. The
        // tests see 3 for a method that ran and returned a non-zero MIReturn, and 1 for a request
        // refused before that.
        json reply = run.out.empty() ? json::object() : run.parsed();
        reply["exit"] = run.status;
        return reply;
    }
    // Gives the outputs as one object, so that two readings can be compared whole to show that a
    // call changed nothing.
    json Parameters(const std::string& wwpn) {
        json reply = Invoke("VantorFC_Port_Parameter", "GetPortParameters", wwpn);
        EXPECT_EQ(reply["MIReturn"], 0) << reply.dump();
        return reply["outputs"];
    }
    json SaveHba(const std::string& wwpn, const fs::path& path) {
        // The path is passed on as it stands, so tests can hand in Windows paths as well as paths
        // on this system.
        return Invoke("VantorFC_Port_Parameter", "SaveHBAParametersConfig", wwpn, {"hbaConfigXMLFile=" + path.string()});
    }
    json SetHba(const std::string& wwpn, const fs::path& path) {
        return Invoke("VantorFC_Port_Parameter", "SetHBAParametersConfig", wwpn, {"hbaConfigXMLFile=" + path.string()});
    }
    fs::path Nvram(const std::string& wwpn) {
        std::string hex;
        for (char c : wwpn)
            if (c != ':') hex += c;
        // The file is named after the port name without its colons: 21:00:f4:c7:aa:10:2e:40 gives
        // 2100f4c7aa102e40.current.bin.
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

    // For an unknown handle the method still runs and reports through MIReturn. Its outputs are
    // null, in contrast to "N/A", which marks a setting that the adapter family lacks.
    json unknown = InvokeHandle("VantorFC_Port_Parameter", "GetPortParameters", "1");
    EXPECT_EQ(unknown["exit"], 3);
    EXPECT_EQ(unknown["MIReturn"], 2);
    EXPECT_EQ(unknown["ResultMessage"], "Invalid parameter");
    EXPECT_TRUE(unknown["outputs"]["DataRate"].is_null());
}

// A client names the machine's files by Windows paths.
TEST_F(PortConfig, AWindowsPathNamesTheMachinesFile) {
    // The machine's C: drive is its "fs" folder. The directory is made with a capital C while the
    // client asks for "configs", so the lookup has to ignore case and use the existing folder
    // rather than make a second one.
    fs::create_directories(machine_.dir() / "fs/Configs");
    json reply = SaveHba(kTamsoPort0, "C:\\configs\\hba.xml");
    EXPECT_EQ(reply["MIReturn"], 0) << reply;
    EXPECT_TRUE(fs::is_regular_file(machine_.dir() / "fs/Configs/hba.xml"));
    // Another spelling of the same path must find the file just saved, hence the refusal with 2 as
    // already present. A folder that does not exist gives 501 instead.
    EXPECT_EQ(SaveHba(kTamsoPort0, "C:\\CONFIGS\\hba.xml")["MIReturn"], 2);
    EXPECT_EQ(SaveHba(kTamsoPort0, "C:\\missing\\hba.xml")["MIReturn"], 501);
    // Drive letter, folder and file name all differ in case from what is on disk, and reading must
    // still find the file.
    reply = SetHba(kTamsoPort0, "c:\\Configs\\HBA.xml");
    EXPECT_EQ(reply["MIReturn"], 0) << reply;
}

TEST_F(PortConfig, SaveMakesANewFileOnlyAndSetOfTheSameFileChangesNothing) {
    const fs::path saved = File("hba.xml");
    json reply = SaveHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"], "Operation Successful!!");
    const std::string document = Slurp(saved);
    // rfind with position 0 tests for a prefix without searching the rest of the document.
    EXPECT_EQ(document.rfind("<FCPortHBAConfiguration>\n <DataRate>", 0), 0u) << document;
    EXPECT_NE(document.find("\n <USCMSupport>1</USCMSupport>\n <ValidValues>\n  <ValueSet>\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    // The saved file is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    reply = SaveHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Error !! The file provided is already present.");
    EXPECT_EQ(Slurp(saved), document);
    EXPECT_EQ(SaveHba(kTamsoPort0, machine_.dir() / "a\\b.xml")["MIReturn"], 500);
    const fs::path target = File("target.txt");
    Write(target, "untouched");
    // A link whose target does not exist looks like a free name to a check that follows links, and
    // writing through it would create gone.txt. The test therefore looks for the target
    // afterwards.
    fs::create_symlink(File("gone.txt"), File("dangling.xml"));
    reply = SaveHba(kTamsoPort0, File("dangling.xml"));
    EXPECT_NE(reply["MIReturn"], 0);
    EXPECT_FALSE(fs::exists(File("gone.txt")));
    // The same for a link to an existing file, whose content must survive the refused save.
    fs::create_symlink(target, File("link.xml"));
    EXPECT_NE(SaveHba(kTamsoPort0, File("link.xml"))["MIReturn"], 0);
    EXPECT_EQ(Slurp(target), "untouched");
    reply = Invoke("VantorFC_Port_Parameter", "SaveHBAParametersConfig", kTamsoPort0);
    EXPECT_EQ(reply["MIReturn"], 2);

    const json before = Parameters(kTamsoPort0);
    reply = SetHba(kTamsoPort0, saved);
    EXPECT_EQ(reply["MIReturn"], 0);
    // Only the start of the message is fixed, as further text may follow it.
    EXPECT_EQ(reply["ResultMessage"].get<std::string>().rfind("Operation Successful!!", 0), 0u);
    EXPECT_EQ(Parameters(kTamsoPort0), before);
}

TEST_F(PortConfig, SetRefusesValuesAndFilesItCannotTakeAndWritesNothing) {
    const fs::path saved = File("hba.xml");
    ASSERT_EQ(SaveHba(kTamsoPort0, saved)["MIReturn"], 0);
    const std::string document = Slurp(saved);
    // Taken after the save and before the first refused file. It may be the empty string if
    // nothing was written yet, and the comparison below then shows that still nothing was.
    const std::string nvram = NvramBytes(kTamsoPort0);
    const json before = Parameters(kTamsoPort0);
    fs::create_directory(File("folder.xml"));
    // Opening a FIFO for reading normally blocks until a writer appears. The client has to refuse
    // it with 101, the same as a folder, instead of hanging.
    ASSERT_EQ(::mkfifo(File("fifo.xml").c_str(), 0600), 0);
    // Each case is refused for one reason. 4294967296 is 2^32 and would become 0 if cut to 32
    // bits, a value inside 0 to 255, so the range must be checked on the full number. A null
    // message means that just the status is compared.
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
        // Cases without text leave the path as it was prepared: absent, a folder or a FIFO.
        if (!c.text.empty()) Write(c.path, c.text);
        json reply = SetHba(kTamsoPort0, c.path);
        EXPECT_EQ(reply["MIReturn"], c.status) << reply.dump();
        if (c.message) {
            EXPECT_EQ(reply["ResultMessage"], c.message);
        }
        // Compared after each case, so a write is pinned to the file that caused it rather than
        // found at the end.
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
    // Makes sure the port starts with the setting on. Otherwise the first step below would prove
    // nothing.
    ASSERT_NE(document.find("<USCMSupport>1</USCMSupport>"), std::string::npos);

    // The file without the element is applied once while the setting is on and once while it is
    // off. A client that filled in a default for the absent element would pass one of the two and
    // fail the other.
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
    // The request itself is refused, so the client exits with 1 and the reason is under "error",
    // not in MIReturn.
    EXPECT_EQ(reply["exit"], 1);
    EXPECT_EQ(reply["error"]["result"]["name"], "MI_RESULT_NOT_SUPPORTED");
}

}  // namespace

// --- boot configuration -------------------------------------------------------------------------

namespace boot {

constexpr const char* kDiskArray = "50:01:4f:e0:00:00:10:01";  // LUNs 0 and 1 behind the Tamso's first port

json WithoutBiosImage() {
    json spec = MachineFile();
    spec["adapters"][1]["optionRom"] = "";
    return spec;
}

// Adds nothing to the fixture. It gives the boot tests a suite name of their own, as gtest wants
// one fixture class per suite.
class BootConfig : public PortConfig {};

// The 4 Gb adapter's boot region written once, as it was made without a BIOS image: from then
// on its flash tells which images it holds.
class NoBiosImage : public PortConfig {
protected:
    NoBiosImage() : PortConfig(WithoutBiosImage()) {}
    void SetUp() override {
        const std::string region = File("boot.bin").string();
        // The region is read to a file and written back with the same bytes, so the write itself
        // is what matters. Both steps come before the base SetUp, whose enumeration is the first
        // client run on this machine.
        ASSERT_EQ(Exec(VNMACHINE_TOOL, {"flash", "2", "read", "7", "--out", region}).status, 0);
        ASSERT_EQ(Exec(VNMACHINE_TOOL, {"flash", "2", "write", "7", region}).status, 0);
        // The override replaces the base version, so it must be called here. Without it ports_
        // stays empty and Invoke throws on its lookup.
        PortConfig::SetUp();
    }
};

// For the tests that need the adapters and the NVMe array which the default machine has.
class DefaultMachine : public PortConfig {
protected:
    DefaultMachine() : PortConfig(vntest::TestMachine::Default()) {}
};

constexpr const char* kTorva = "21:00:00:0e:1e:8a:40:13";
constexpr const char* kTuro = "21:00:34:80:0d:6b:91:a0";
constexpr const char* kTamso = "21:00:f4:c7:aa:10:2e:40";
constexpr const char* kNVMeArray = "50:01:4f:e0:00:00:30:01";  // namespaces 1 and 2, seen by the Turo's first port

void ExpectEveryOutput(const json& outputs, const char* text, size_t count) {
    // Counting the texts keeps an empty set of outputs from passing. MIReturn and ResultMessage
    // are not counted, so an answer with 58 outputs is checked with 56.
    size_t texts = 0;
    for (const auto& [name, value] : outputs.items()) {
        if (name == "MIReturn" || name == "ResultMessage") continue;
        ++texts;
        EXPECT_EQ(value, text) << name;
    }
    EXPECT_EQ(texts, count);
}

TEST_F(BootConfig, AnAdapterWithoutTheBootImageShowsNothingButTheReason) {
    json reply = Invoke("VantorFC_Port_UEFIBootConfig", "GetUEFIBootConfig", kSmallPort);
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Adapter does not have ROM UEFI !!!");
    ExpectEveryOutput(reply["outputs"], "N/A", 21);
    reply = Invoke("VantorFC_Port_UEFIBootConfig", "SaveUEFIBootConfig", kSmallPort,
                   {"UEFIConfigXMLFile=" + File("u.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Adapter does not have ROM UEFI !!");
    // The refusal must come before the file is created, so that no empty file is left behind.
    EXPECT_FALSE(fs::exists(File("u.xml")));
}

TEST_F(NoBiosImage, GetBootConfigRefusesAnAdapterWithoutABiosImage) {
    json reply = Invoke("VantorFC_Port_BootConfig", "GetBootConfig", kSmallPort);
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Adapter does not have ROM BIOS !!!");
    ExpectEveryOutput(reply["outputs"], "N/A", 11);
}

TEST_F(BootConfig, BiosBootSettingsSaveAndApplyUnchanged) {
    json before = Invoke("VantorFC_Port_BootConfig", "GetBootConfig", kTamsoPort0);
    ASSERT_EQ(before["MIReturn"], 0) << before.dump();
    // The drive names must be eight pairs of lower-case hex digits joined by colons, so a
    // placeholder text would not pass.
    for (const char* drive : {"Drive0WWPN", "Drive1WWPN", "Drive2WWPN", "Drive3WWPN"})
        EXPECT_TRUE(std::regex_match(before["outputs"][drive].get<std::string>(),
                                     std::regex("([0-9a-f]{2}:){7}[0-9a-f]{2}")))
            << drive;
    const std::string path = "bootConfigXMLFile=" + File("b.xml").string();
    json reply = Invoke("VantorFC_Port_BootConfig", "SaveBootConfig", kTamsoPort0, {path});
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"], "Operation Successful !!");
    EXPECT_EQ(Slurp(File("b.xml")).rfind("<FCPortBootConfiguration>\n <PhyPortHandle>", 0), 0u);
    reply = Invoke("VantorFC_Port_BootConfig", "SaveBootConfig", kTamsoPort0, {path});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Error !! The file provided is already present.");
    reply = Invoke("VantorFC_Port_BootConfig", "SetBootConfig", kTamsoPort0, {path});
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"].get<std::string>().rfind("Operation Successful!!", 0), 0u);
    // Applying a file that was just saved must leave each output as it was, including those the
    // file format converts.
    EXPECT_EQ(Invoke("VantorFC_Port_BootConfig", "GetBootConfig", kTamsoPort0)["outputs"], before["outputs"]);
    reply = Invoke("VantorFC_Port_BootConfig", "SetBootConfig", kTamsoPort0,
                   {"bootConfigXMLFile=" + File("none.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "File not found !!");
}

TEST_F(BootConfig, UefiBootDrivesMustNameATargetAndLunThePortSees) {
    const fs::path saved = File("u.xml");
    json reply = Invoke("VantorFC_Port_UEFIBootConfig", "SaveUEFIBootConfig", kTamsoPort0,
                        {"UEFIConfigXMLFile=" + saved.string()});
    EXPECT_EQ(reply["MIReturn"], 0);
    EXPECT_EQ(reply["ResultMessage"], "Operation Successful");
    // Both files name the same target and differ in the LUN alone. The array has LUNs 0 and 1, so
    // 1 is accepted and 3 is refused, which shows that the LUN is checked against what the port
    // sees.
    const std::string document = WithElement(Slurp(saved), "Drive1WWPN", kDiskArray);
    Write(File("lun1.xml"), WithElement(document, "Drive1LUN", "1"));
    Write(File("lun3.xml"), WithElement(document, "Drive1LUN", "3"));
    reply = Invoke("VantorFC_Port_UEFIBootConfig", "SetUEFIBootConfig", kTamsoPort0,
                   {"UEFIConfigXMLFile=" + File("lun1.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 0) << reply.dump();
    EXPECT_EQ(reply["ResultMessage"].get<std::string>().rfind("Operation Successful!!", 0), 0u);
    json shown = Invoke("VantorFC_Port_UEFIBootConfig", "GetUEFIBootConfig", kTamsoPort0)["outputs"];
    EXPECT_EQ(shown["Drive1WWPN"], kDiskArray);
    EXPECT_EQ(shown["Drive1LUN"], "1");
    // Read after the accepted file was applied, so that the refused one is compared with the new
    // contents and not with the old ones.
    const std::string nvram = NvramBytes(kTamsoPort0);
    reply = Invoke("VantorFC_Port_UEFIBootConfig", "SetUEFIBootConfig", kTamsoPort0,
                   {"UEFIConfigXMLFile=" + File("lun3.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Failed !! Invalid 'Drive1LUN' provided !!");
    EXPECT_EQ(NvramBytes(kTamsoPort0), nvram);
    EXPECT_EQ(Invoke("VantorFC_Port_UEFIBootConfig", "GetUEFIBootConfig", kTamsoPort0)["outputs"], shown);
}

TEST_F(BootConfig, UefiLookupOfAnUnknownPortIsNotFound) {
    // This is a get of the instance, not a method call, so an unknown handle ends in
    // MI_RESULT_NOT_FOUND with status 1 rather than in an MIReturn.
    ToolRun run = Exec(VNMI_TOOL, {"get", "VantorFC_Port_UEFIBootConfig", "HostHandle=" + host_, "PhyPortHandle=7",
                                   "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.parsed()["error"]["result"]["name"], "MI_RESULT_NOT_FOUND") << run.out;
    // The same request with a real handle succeeds, which shows that the handle caused the refusal
    // above and not the form of the request.
    run = Exec(VNMI_TOOL, {"get", "VantorFC_Port_UEFIBootConfig", "HostHandle=" + host_,
                           "PhyPortHandle=" + ports_.at(kTamsoPort0), "--json"});
    EXPECT_EQ(run.status, 0) << run.out;
}

TEST_F(DefaultMachine, AUefiBootDriveOnAnNVMeTargetIsRefused) {
    const fs::path saved = File("u.xml");
    ASSERT_EQ(Invoke("VantorFC_Port_UEFIBootConfig", "SaveUEFIBootConfig", kTuro,
                     {"UEFIConfigXMLFile=" + saved.string()})["MIReturn"],
              0);
    // Namespace 1 exists on this array, so the number given as the LUN is not what is wrong. The
    // refusal has to come from the kind of target.
    Write(File("nvme.xml"), WithElement(WithElement(Slurp(saved), "Drive2WWPN", kNVMeArray), "Drive2LUN", "1"));
    const std::string nvram = NvramBytes(kTuro);
    json reply = Invoke("VantorFC_Port_UEFIBootConfig", "SetUEFIBootConfig", kTuro,
                        {"UEFIConfigXMLFile=" + File("nvme.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "Failed !! Setting 'Alt2BootPortName' is not supported on NVMe targets !!");
    EXPECT_EQ(NvramBytes(kTuro), nvram);
}

TEST_F(DefaultMachine, NVMeBootConfigurationIsShownOnlyForItsFamilies) {
    json reply = Invoke("VantorFC_Port_NVMEBootConfig", "GetNVMEBootConfig", kTorva);
    EXPECT_EQ(reply["MIReturn"], 121);
    EXPECT_EQ(reply["ResultMessage"], "Unsupported HBA");
    ExpectEveryOutput(reply["outputs"], "N/A", 56);
    reply = Invoke("VantorFC_Port_NVMEBootConfig", "GetNVMEBootConfig", kTamso);
    EXPECT_EQ(reply["MIReturn"], 0);
    // 56 settings plus MIReturn and ResultMessage.
    EXPECT_EQ(reply["outputs"].size(), 58u);
    for (const auto& [name, value] : reply["outputs"].items()) EXPECT_FALSE(value.is_null()) << name;
    EXPECT_EQ(reply["outputs"]["Storage0NamespaceID"], "0x0");
    EXPECT_EQ(reply["outputs"]["HostID"], "N/A");  // the Tamso's driver reports no host identifier
    // Names the block does not hold are shown as the empty texts they are.
    EXPECT_EQ(reply["outputs"]["HostNQN"], "");
    EXPECT_EQ(reply["outputs"]["Storage0NQN"], "");
    EXPECT_EQ(reply["outputs"]["Storage7NQN"], "");
}

TEST_F(DefaultMachine, NVMeEntriesAreCheckedAgainstThePortsTargetsAndAFileKeepsWhatItLeavesOut) {
    const fs::path saved = File("n.xml");
    json reply = Invoke("VantorFC_Port_NVMEBootConfig", "SaveNVMEBootConfig", kTuro,
                        {"NVMeConfigXMLFile=" + saved.string()});
    ASSERT_EQ(reply["MIReturn"], 0) << reply.dump();
    EXPECT_EQ(reply["ResultMessage"], "Operation Successful");
    const std::string document = Slurp(saved);
    EXPECT_EQ(document.rfind("<FCPortNVMeBootConfiguration>\n <PhyPortHandle>", 0), 0u);
    // Writes the text and applies it in one step. Names may be reused, since Write replaces the
    // file.
    auto set = [&](const std::string& name, const std::string& text, const char* port = kTuro) {
        Write(File(name), text);
        return Invoke("VantorFC_Port_NVMEBootConfig", "SetNVMEBootConfig", port,
                      {"NVMeConfigXMLFile=" + File(name).string()});
    };
    auto shown = [&] { return Invoke("VantorFC_Port_NVMEBootConfig", "GetNVMEBootConfig", kTuro)["outputs"]; };

    // Entry 3 and the boot driver switched on through a file.
    std::string entry3 = WithElement(document, "Storage3WWPN", kNVMeArray);
    // An entry needs the target's port name, a namespace on it and its own switch. The array has
    // namespaces 1 and 2, so 1 is valid here.
    entry3 = WithElement(WithElement(entry3, "Storage3NamespaceID", "1"), "Storage3", "1");
    reply = set("entry3.xml", WithElement(entry3, "AdapterDriver", "1"));
    ASSERT_EQ(reply["MIReturn"], 0) << reply.dump();
    // The state with entry 3 and the driver on. The refused files and the partial one below are
    // all measured against it.
    const json before = shown();
    EXPECT_EQ(before["Storage3"], "Enabled");
    // The edits above gave just the port name, yet the node name shown must be the array's.
    EXPECT_EQ(before["Storage3WWNN"], "50:01:4f:e0:00:00:30:00");
    EXPECT_EQ(before["Storage3NamespaceID"], "0x1");
    EXPECT_EQ(before["AdapterDriver"], "Enabled");
    // A stored block carries the driver's host identity.
    EXPECT_TRUE(std::regex_match(before["HostID"].get<std::string>(), std::regex("[0-9a-f]{32}"))) << before["HostID"];

    const std::string nvram = NvramBytes(kTuro);
    // The texts derive from the document saved before entry 3 was switched on, so a file taken by
    // mistake would also show up as a change there. 256 cut to eight bits would be 0, a valid
    // value, and -1 as an unsigned 32-bit number is 4294967295, one above the allowed maximum.
    // Messages are compared to the letter, spacing included.
    struct Case {
        const char* name;
        std::string text;
        uint32_t status;
        const char* message;
    } refused[] = {
        {"an FCP target", WithElement(document, "Storage0WWPN", kDiskArray), 2,
         "Failed !! Setting 'Storage0WWPN' is not supported on FCP targets !!"},
        {"WorldLogin 2", WithElement(document, "WorldLogin", "2"), 2,
         "Invalid Input! 'WorldLogin'  must be 0(disabled) or 1(enabled)."},
        {"no such namespace", WithElement(WithElement(document, "Storage1WWPN", kNVMeArray), "Storage1NamespaceID", "3"),
         2, "Failed !! Invalid 'Storage1NamespaceID' provided !!"},
        {"a namespace without a target", WithElement(document, "Storage6NamespaceID", "5"), 2,
         "Failed !! Invalid 'Storage6NamepspaceID' provided !!"},
        {"a namespace beyond its field", WithElement(document, "Storage5NamespaceID", "-1"), 2,
         "Invalid Input! 'Storage5NamespaceID' must be from 0 to 4294967294."},
        {"FCNVMe 256", WithElement(document, "FCNVMe", "256"), 2,
         "Invalid Input! FCNVMe  must be 0(disabled) or 1(enabled)."},
        {"another root", std::regex_replace(document, std::regex("FCPortNVMeBootConfiguration"), "FCPortHBAConfiguration"),
         2, nullptr},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        reply = set("refused.xml", c.text);
        EXPECT_EQ(reply["MIReturn"], c.status) << reply.dump();
        if (c.message) {
            EXPECT_EQ(reply["ResultMessage"], c.message);
        }
        // Both the stored bytes and the shown settings are compared, so neither a write nor a
        // change in what the client reports goes unnoticed.
        EXPECT_EQ(NvramBytes(kTuro), nvram);
        EXPECT_EQ(shown(), before);
    }
    // Calls Invoke directly because the set helper would create the file first.
    reply = Invoke("VantorFC_Port_NVMEBootConfig", "SetNVMEBootConfig", kTuro,
                   {"NVMeConfigXMLFile=" + File("missing.xml").string()});
    EXPECT_EQ(reply["MIReturn"], 2);
    EXPECT_EQ(reply["ResultMessage"], "File not found !!");

    // A file without AdapterDriver and entry 3 keeps both as the port holds them.
    std::string partial = WithoutElement(document, "AdapterDriver");
    // The entry's switch, port name and namespace go together, so the file says nothing at all
    // about what was set for it.
    for (const char* element : {"Storage3", "Storage3WWPN", "Storage3NamespaceID"})
        partial = WithoutElement(partial, element);
    reply = set("partial.xml", partial);
    EXPECT_EQ(reply["MIReturn"], 0) << reply.dump();
    EXPECT_EQ(shown(), before);
    // The same file that the Turo just took is refused here, so the adapter family and not the
    // content decides.
    reply = set("partial.xml", partial, kTorva);
    EXPECT_EQ(reply["MIReturn"], 121);
    EXPECT_EQ(reply["ResultMessage"], "Unsupported HBA");
}

}  // namespace boot
