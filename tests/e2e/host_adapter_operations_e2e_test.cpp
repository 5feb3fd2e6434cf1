// The managed host and the adapter operations as a user sees them through the client on the
// small machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "tool_run.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

e2e::ToolRun Client(std::vector<std::string> args) {
    args.push_back("--json");
    return e2e::Exec(VNMI_TOOL, std::move(args));
}

json MachineFile() {
    std::ifstream in(E2E_MACHINE_FILE);
    return json::parse(in);
}

class HostAndAdapterOperations : public ::testing::Test {
protected:
    void SetUp() override {
        json adapters = Enumerate("VantorFC_Adapter");
        ASSERT_EQ(adapters.size(), 2u);
        host_ = std::to_string(adapters[0]["HostHandle"].get<uint32_t>());
        for (const auto& a : adapters) {
            handles_.push_back(a["AdapterHandle"]);
            if (a["SerialNumber"] == "RFD2231K12345") tamso_ = a["AdapterHandle"];
        }
        ASSERT_FALSE(tamso_.empty());
        out_ = machine_.dir() / "out";
        fs::create_directories(out_);
    }
    json Enumerate(const std::string& cls) {
        e2e::ToolRun run = Client({"enumerate", cls});
        EXPECT_EQ(run.status, 0) << run.err << run.out;
        return run.parsed()["instances"];
    }
    // A method of the Tamso's adapter-operations instance: exit status and outputs.
    std::pair<int, json> Adapter(const std::string& method, std::vector<std::string> inputs) {
        std::vector<std::string> args{"invoke", "VantorFC_Adapter_Operations", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        for (const std::string& k : {"HostHandle=" + host_, "AdapterHandle=" + tamso_}) {
            args.push_back("-k");
            args.push_back(k);
        }
        e2e::ToolRun run = Client(args);
        json j = run.out.empty() ? json() : run.parsed();
        return {run.status, j.contains("outputs") ? j["outputs"] : j};
    }
    std::pair<int, json> Host(const std::string& method, std::vector<std::string> inputs) {
        std::vector<std::string> args{"invoke", "VantorFC_ManagedLocalHost", method};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.push_back("-k");
        args.push_back("HostHandle=" + host_);
        e2e::ToolRun run = Client(args);
        json j = run.parsed();
        return {run.status, j.contains("outputs") ? j["outputs"] : j};
    }

    vntest::TestMachine machine_{MachineFile()};
    std::string host_, tamso_;
    std::vector<std::string> handles_;
    fs::path out_;
};

TEST_F(HostAndAdapterOperations, OneLocalHostNamingTheAdapters) {
    json hosts = Enumerate("VantorFC_ManagedLocalHost");
    ASSERT_EQ(hosts.size(), 1u);
    const json& h = hosts[0];
    EXPECT_EQ(h["osVersion"], "Windows Server 2022");
    EXPECT_EQ(h["BuildNumber"], "20348");
    EXPECT_EQ(h["Architecture"], 1);
    EXPECT_EQ(h["ProviderVersion"], "v2.2.7.0");
    EXPECT_EQ(h["AgentVersion"], "N/A");
    EXPECT_EQ(h["HostName"], "VNSRV01");
    EXPECT_EQ(h["IsAdmin"], true);
    EXPECT_EQ(h["AdapterList"], json(handles_));
    ASSERT_EQ(h["AdapterInfo"].size(), 2u);
    EXPECT_EQ(h["AdapterInfo"][0], "[TSLYFC_Adapter.HostHandle=" + host_ + ",AdapterHandle=" + handles_[0] + "]");
    e2e::ToolRun same = Client({"get", "VantorFC_ManagedLocalHost", "HostHandle=" + host_});
    ASSERT_EQ(same.status, 0) << same.out;
    EXPECT_EQ(same.parsed()["instances"][0], h);
    e2e::ToolRun other = Client({"get", "VantorFC_ManagedLocalHost", "HostHandle=7"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.parsed()["error"]["result"]["name"], "MI_RESULT_NOT_FOUND") << other.out;
}

TEST_F(HostAndAdapterOperations, NoRemoteHostIsConnected) {
    const json before = Enumerate("VantorFC_Adapter");
    auto [status, out] = Host("ConnectHost", {"RemoteHost=127.0.0.1"});
    EXPECT_EQ(status, 3);
    EXPECT_EQ(out["MIReturn"], 302);
    EXPECT_EQ(out["ResultMessage"], "Host already exists");
    // No host named, or an empty name: the local host, which is connected already.
    for (const std::vector<std::string>& inputs : {std::vector<std::string>{}, std::vector<std::string>{"RemoteHost="}}) {
        std::tie(status, out) = Host("ConnectHost", inputs);
        EXPECT_EQ(status, 0) << inputs.size();
        EXPECT_EQ(out["MIReturn"], 0) << inputs.size();
        EXPECT_EQ(out["ResultMessage"], "The Host that you are trying to connect, has already exists !!!");
    }
    std::tie(status, out) = Host("ConnectHost", {"RemoteHost=host2", "LoginUserName=admin", "Password=secret"});
    EXPECT_EQ(out["MIReturn"], 38);
    EXPECT_EQ(Enumerate("VantorFC_Adapter"), before);
    std::tie(status, out) = Host("DisconnectHost", {"RemoteHost=host2"});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Invalid IP Address !!! Please try again by providing valid handle.");
    std::tie(status, out) = Host("RefreshHost", {});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    EXPECT_EQ(Enumerate("VantorFC_Adapter"), before);
    // Nothing was remembered for the host that was refused.
    const fs::path remembered = machine_.dir() / "fs" / "ProgramData" / "TSLY_FC_WMIProviderPersist.dat";
    EXPECT_TRUE(!fs::exists(remembered) || fs::file_size(remembered) == 0);
}

TEST_F(HostAndAdapterOperations, AdapterAlias) {
    auto [status, out] = Adapter("UpdateHBAAlias", {"AliasName=rack4"});
    EXPECT_EQ(status, 0) << out;
    std::tie(status, out) = Adapter("GetHBAAlias", {});
    EXPECT_EQ(out["AliasName"], "rack4");
    bool shown = false;
    for (const auto& a : Enumerate("VantorFC_Adapter"))
        if (a["AdapterHandle"] == tamso_) shown = a["HBAAlias"] == "rack4";
    EXPECT_TRUE(shown);
    struct Case {
        std::vector<std::string> inputs;
        uint32_t result;
        const char* message;
    } cases[] = {
        {{"AliasName=" + std::string(256, 'a')}, 148,
         "HBA Alias update failed. Input Alias length[256] must be less than or equal to allowed Alias length[255]."},
        {{"AliasName=" + std::string(255, 'a')}, 0, "Operation Successful"},
        {{"AliasName=n/a"}, 12, "Parameter Error"},
        {{}, 148, "HBA Alias update failed."},
    };
    for (const Case& c : cases) {
        std::tie(status, out) = Adapter("UpdateHBAAlias", c.inputs);
        EXPECT_EQ(out["MIReturn"], c.result) << c.message;
        EXPECT_EQ(out["ResultMessage"], c.message);
    }
}

TEST_F(HostAndAdapterOperations, FileArgumentsAreCheckedFirst) {
    const std::string missing = (out_ / "missing.bin").string();
    struct Case {
        const char* method;
        std::vector<std::string> inputs;
        uint32_t result;
        const char* message;
    } cases[] = {
        {"UpdateFlashFromFile", {"FileName=" + missing}, 2, "Error !! The file provided is NOT present."},
        {"UpdateFlashFromFile", {"FileName=a\\b.bin"}, 500,
         "Error !! Invalid file path format provided !! Check the Operating System file path format !!"},
        {"UpdateFlashFromFile", {"FileName=" + out_.string()}, 2, "Error !! The file provided is NOT present."},
        {"UpdateFlashFromFile", {}, 2, "Invalid parameter"},
        {"UpdateAdapterConfigFromFile", {"ConfigType=0", "ConfigFileName=" + missing}, 2,
         "Error !! The file provided is NOT present."},
        {"SaveAdapterConfigToFile", {"ConfigType=3", "ConfigFileName=" + (out_ / "new.bin").string()}, 2,
         "Invalid parameter"},
    };
    for (const Case& c : cases) {
        auto [status, out] = Adapter(c.method, c.inputs);
        EXPECT_EQ(status, 3) << c.method;
        EXPECT_EQ(out["MIReturn"], c.result) << c.method << " " << c.message;
        EXPECT_EQ(out["ResultMessage"], c.message) << c.method;
    }
    EXPECT_FALSE(fs::exists(out_ / "new.bin"));
    { std::ofstream(out_ / "old.bin") << "keep"; }
    auto [status, out] = Adapter("SaveAdapterConfigToFile", {"ConfigType=0", "ConfigFileName=" + (out_ / "old.bin").string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["ResultMessage"], "Error !! The file provided is already present.");
    EXPECT_EQ(fs::file_size(out_ / "old.bin"), 4u);
    // A type that is no number never reaches the provider.
    std::tie(status, out) = Adapter("SaveAdapterConfigToFile", {"ConfigType=abc", "ConfigFileName=x"});
    EXPECT_NE(status, 0);
    EXPECT_NE(status, 3);
    // Unknown adapter: the handle resolves to nothing.
    e2e::ToolRun unknown = Client({"invoke", "VantorFC_Adapter_Operations", "GetPersonalityType", "-k",
                                   "HostHandle=" + host_, "-k", "AdapterHandle=12345"});
    EXPECT_EQ(unknown.parsed()["outputs"]["MIReturn"], 114);
    EXPECT_EQ(unknown.parsed()["outputs"]["ResultMessage"], "No HBA found");
}

// The firmware preload table and the FC board configuration saved as files, then written back.
TEST_F(HostAndAdapterOperations, FirmwareAreaTablesSavedAndWrittenBack) {
    fs::copy_file(E2E_SUBSYSTEM_LIST, machine_.moduleDir() / "adapters_cna_provider.properties");
    fs::copy(E2E_NVRAMDEFS, machine_.moduleDir() / "nvramdefs", fs::copy_options::recursive);
    for (const char* type : {"1", "0"}) {
        const std::string file = (out_ / (std::string("table") + type + ".dat")).string();
        auto [status, out] = Adapter("SaveAdapterConfigToFile", {std::string("ConfigType=") + type, "ConfigFileName=" + file});
        EXPECT_EQ(status, 0) << type << out;
        EXPECT_EQ(out["MIReturn"], 0) << type;
        ASSERT_TRUE(fs::exists(file)) << type;
        std::tie(status, out) = Adapter("UpdateAdapterConfigFromFile", {std::string("ConfigType=") + type, "ConfigFileName=" + file});
        EXPECT_EQ(status, 0) << type << out;
        EXPECT_EQ(out["MIReturn"], 0) << type;
    }
}

// The Tamso family takes a new image without a reboot.
TEST_F(HostAndAdapterOperations, FlashUpdateFromAnImageFile) {
    // The adapter list the product installs beside the library names the adapters it updates.
    fs::copy_file(E2E_SUBSYSTEM_LIST, machine_.moduleDir() / "adapters_cna_provider.properties");
    const fs::path image = out_ / "tamso.bin";
    e2e::ToolRun built = e2e::Exec(VNIMAGE_TOOL, {"build", E2E_TAMSO_IMAGE, image.string()});
    ASSERT_EQ(built.status, 0) << built.err;
    auto [status, out] = Adapter("UpdateFlashFromFile", {"FileName=" + image.string(), "FlashUpdateFlags=1"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    for (const auto& a : Enumerate("VantorFC_Adapter"))
        if (a["AdapterHandle"] == tamso_) {
            EXPECT_EQ(a["FlashFirmwareVersion"], "9.14.02");
            EXPECT_EQ(a["FlashBIOSVersion"], "3.72");
            EXPECT_EQ(a["EFIVersion"], "7.44");
        }
    std::tie(status, out) = Adapter("GetFlashMemoBlock", {});
    EXPECT_EQ(out["FlashToolID"], "FC Toolvane");
    EXPECT_EQ(out["MBIVersion"], "14.02.06");
    EXPECT_EQ(out["FamilyFWVersion"], "14.02.06.00");
}

// -w chooses the instance by any property the class lists, its keys among them.
TEST_F(HostAndAdapterOperations, TheInstanceOfAMethodIsChosenByAnyProperty) {
    const json byKeys = Adapter("GetPersonalityType", {}).second;
    ASSERT_EQ(byKeys["MIReturn"], 0) << byKeys;
    for (const std::vector<std::string>& where :
         {std::vector<std::string>{"AdapterHandle=" + tamso_},
          std::vector<std::string>{"HostHandle=" + host_, "AdapterHandle=" + tamso_}}) {
        std::vector<std::string> args{"invoke", "VantorFC_Adapter_Operations", "GetPersonalityType"};
        for (const auto& w : where) args.insert(args.end(), {"-w", w});
        e2e::ToolRun run = Client(args);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.parsed()["outputs"], byKeys) << where[0];
    }
    // A key alone that matches two instances chooses none.
    e2e::ToolRun both = Client({"invoke", "VantorFC_Adapter_Operations", "GetPersonalityType", "-w", "HostHandle=" + host_});
    EXPECT_EQ(both.status, 1) << both.out;
    EXPECT_EQ(both.parsed()["error"]["message"], "2 instances match --where");
}

// The file methods take the machine's Windows paths.
TEST_F(HostAndAdapterOperations, WindowsPathsNameTheMachinesFiles) {
    fs::copy_file(E2E_SUBSYSTEM_LIST, machine_.moduleDir() / "adapters_cna_provider.properties");
    fs::create_directories(machine_.dir() / "fs/images");
    e2e::ToolRun built =
        e2e::Exec(VNIMAGE_TOOL, {"build", E2E_TAMSO_IMAGE, (machine_.dir() / "fs/images/fw.bin").string()});
    ASSERT_EQ(built.status, 0) << built.err;
    auto [status, out] = Adapter("UpdateFlashFromFile", {"FileName=C:\\images\\fw.bin", "FlashUpdateFlags=1"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out["ResultMessage"], "Operation Successful");
    std::tie(status, out) = Adapter("UpdateFlashFromFile", {"FileName=C:\\images\\absent.bin"});
    EXPECT_EQ(out["MIReturn"], 2) << out;

    std::tie(status, out) = Adapter("SaveFirmwareDumpToFile", {"FirmwareDumpFile=C:\\images\\dump.bin"});
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::is_regular_file(machine_.dir() / "fs/images/dump.bin"));
}

// A failed online activation leaves the new image recorded as the one the adapter boots: the
// update is done and taken at the next reboot.
TEST_F(HostAndAdapterOperations, FlashUpdateWhoseActivationFailsAsksForAReboot) {
    fs::copy_file(E2E_SUBSYSTEM_LIST, machine_.moduleDir() / "adapters_cna_provider.properties");
    const fs::path image = out_ / "tamso.bin";
    e2e::ToolRun built = e2e::Exec(VNIMAGE_TOOL, {"build", E2E_TAMSO_IMAGE, image.string()});
    ASSERT_EQ(built.status, 0) << built.err;
    e2e::ToolRun fault = e2e::Exec(VNMACHINE_TOOL, {"fault", "add", "--function", "HXOnlineActivateFlashUpdate"});
    ASSERT_EQ(fault.status, 0) << fault.err;
    auto [status, out] = Adapter("UpdateFlashFromFile", {"FileName=" + image.string(), "FlashUpdateFlags=1"});
    EXPECT_EQ(status, 3) << out;
    EXPECT_EQ(out["MIReturn"], 201);
    EXPECT_EQ(out["ResultMessage"], "Operation successful !! Reboot the server !!");
    std::tie(status, out) = Adapter("GetFlashMemoBlock", {});
    EXPECT_EQ(out["MBIVersion"], "14.02.06");
}

TEST_F(HostAndAdapterOperations, FirmwareDumpOfEveryPortIntoOneFile) {
    json ports = Enumerate("VantorFC_Port");
    std::vector<std::string> tamsoPorts;
    for (const auto& p : ports)
        if (p["SerialNumber"] == "RFD2231K12345") tamsoPorts.push_back(p["PhyPortHandle"]);
    const fs::path file = out_ / "dump.bin";
    auto [status, out] = Adapter("SaveFirmwareDumpToFile", {"FirmwareDumpFile=" + file.string()});
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out["PhyPortHandles"], json(tamsoPorts));
    EXPECT_EQ(out["ResultPerPort"], json({"Operation Successful", "Operation Successful"}));
    EXPECT_TRUE(fs::is_regular_file(file));
    const auto size = fs::file_size(file);
    std::tie(status, out) = Adapter("SaveFirmwareDumpToFile", {"FirmwareDumpFile=" + file.string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_EQ(out["PhyPortHandles"], json({"N/A"}));
    EXPECT_EQ(out["ResultPerPort"], json({"Error !! The file provided is already present."}));
    EXPECT_EQ(fs::file_size(file), size);
    const fs::path target = out_ / "target.bin";
    fs::create_symlink(target, out_ / "link.bin");
    std::tie(status, out) = Adapter("SaveFirmwareDumpToFile", {"FirmwareDumpFile=" + (out_ / "link.bin").string()});
    EXPECT_EQ(out["MIReturn"], 2);
    EXPECT_FALSE(fs::exists(target));
    std::tie(status, out) = Adapter("SaveMPIFirmwareDumpToFile", {"FirmwareDumpFile=" + (out_ / "mpi.bin").string()});
    EXPECT_EQ(out["MIReturn"], 38);
    EXPECT_EQ(out["ResultMessage"], "Feature not supported on Windows !!");
    EXPECT_EQ(out["ResultPerPort"], json({"Feature not supported on Windows"}));
    EXPECT_FALSE(fs::exists(out_ / "mpi.bin"));
}

TEST_F(HostAndAdapterOperations, PersonalityAndMemoBlock) {
    auto [status, out] = Adapter("GetPersonalityType", {});
    EXPECT_EQ(out["MIReturn"], 0);
    EXPECT_EQ(out["PersonalityType"], "FC");
    struct Case {
        const char* input;
        uint32_t result;
        const char* message;
    } cases[] = {
        {"PersonalityType=0", 2, "Error !! Input personality 'FC' is same as current personality."},
        {"PersonalityType=1", 121, "Unsupported HBA"},
        {"PersonalityType=7", 2, "Invalid parameter"},
    };
    for (const Case& c : cases) {
        std::tie(status, out) = Adapter("UpdatePersonalityType", {c.input});
        EXPECT_EQ(out["MIReturn"], c.result) << c.input;
        EXPECT_EQ(out["ResultMessage"], c.message) << c.input;
    }
    std::tie(status, out) = Adapter("GetFlashMemoBlock", {});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    for (const char* field : {"FamilyFWVersion", "MBIVersion", "MBIBuildDate", "FlashToolID", "LastUpdateTime",
                              "FlashToolVersion"})
        EXPECT_TRUE(out[field].is_string()) << field;
    EXPECT_EQ(out["MBIVersion"], "09.12.01");
}

// A memo block region that was never written (erased) reads "N/A" in every memo text: the
// blank tool ID is not looked up as a tool's name.
TEST_F(HostAndAdapterOperations, BlankMemoBlock) {
    const std::string region = (out_ / "memo.bin").string();
    ASSERT_EQ(e2e::Exec(VNMACHINE_TOOL, {"flash", "0", "read", "223", "--out", region}).status, 0);
    const auto size = fs::file_size(region);
    ASSERT_GT(size, 0u);
    std::ofstream(region, std::ios::binary | std::ios::trunc) << std::string(size, '\xFF');
    ASSERT_EQ(e2e::Exec(VNMACHINE_TOOL, {"flash", "0", "write", "223", region}).status, 0);
    auto [status, out] = Adapter("GetFlashMemoBlock", {});
    EXPECT_EQ(out["MIReturn"], 0) << out;
    for (const char* field : {"FlashToolID", "FlashToolVersion", "LastUpdateTime", "MBIBuildDate", "FamilyFWVersion"})
        EXPECT_EQ(out[field], "N/A") << field;
}

}  // namespace
