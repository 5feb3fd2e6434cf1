#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/DebugLog.h"
#include "core/EntryPoints.h"
#include "fake_context.hpp"
#include "mi/host.hpp"
#include "mi/registration.hpp"
#include "test_machine.hpp"

extern "C" MI_Module* MI_Main(MI_Server* server);

namespace {

std::string ClassIdText() { return mireg::GuidText(TSLY_ProviderClassId); }

TEST(Module, HostReachesTheSchemaThroughTheClassObject) {
    vntest::TestMachine m;
    std::string error;
    auto provider = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::ClassObject, ClassIdText(), &error);
    ASSERT_TRUE(provider) << error;
    const MI_Module& module = provider->module();
    EXPECT_EQ(module.version, 0x10000u);
    EXPECT_EQ(module.flags, 0x16u);
    EXPECT_EQ(module.charSize, 2u);
    auto classes = provider->classes();
    ASSERT_EQ(classes.size(), 23u);
    for (size_t i = 1; i < classes.size(); ++i)
        EXPECT_LT(mihost::ToUtf8(classes[i - 1]->name), mihost::ToUtf8(classes[i]->name));

    struct Counts {
        const char* name;
        MI_Uint32 properties;
        MI_Uint32 methods;
    } counts[] = {{"VantorFC_Adapter", 38, 0}, {"VantorFC_Port", 62, 0}, {"VantorFC_Port_Operations", 2, 23},
                  {"VantorFC_VPort", 63, 0}, {"VantorFC_ManagedLocalHost", 19, 3}};
    for (const auto& c : counts) {
        const MI_ClassDecl* decl = provider->findClass(c.name);
        ASSERT_TRUE(decl) << c.name;
        EXPECT_EQ(decl->numProperties, c.properties) << c.name;
        EXPECT_EQ(decl->numMethods, c.methods) << c.name;
    }
    const MI_MethodDecl* nvme =
        mihost::Provider::FindMethod(provider->findClass("VantorFC_Port_NVMEBootConfig"), "GetNVMEBootConfig");
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->numParameters, 58u);

    // A machine without adapters: the Load succeeds and the enumeration posts nothing but OK.
    mihost::Reply reply = provider->enumerate("VantorFC_Adapter");
    EXPECT_TRUE(reply.hostError.empty()) << reply.hostError;
    EXPECT_EQ(reply.result(), MI_RESULT_OK);
    EXPECT_EQ(reply.problems, std::vector<std::string>{});
    EXPECT_TRUE(reply.instances.empty());
}

TEST(Module, CreateModifyDeleteAreNotSupportedInEveryClass) {
    vntest::TestMachine m;
    setenv("DEBUG_LEVEL_OMIPROVIDER", "1", 1);
    TSLY_FC_PRVDR_InitDebugLog();
    const MI_SchemaDecl* schema = MI_Main(nullptr)->schemaDecl;
    for (MI_Uint32 i = 0; i < schema->numClassDecls; ++i) {
        const MI_ProviderFT* ft = schema->classDecls[i]->providerFT;
        tslytest::Recorder create, modify, remove;
        ft->CreateInstance(nullptr, &create.context, u"root/vantorfc", schema->classDecls[i]->name, nullptr);
        ft->ModifyInstance(nullptr, &modify.context, u"root/vantorfc", schema->classDecls[i]->name, nullptr, nullptr);
        ft->DeleteInstance(nullptr, &remove.context, u"root/vantorfc", schema->classDecls[i]->name, nullptr);
        for (auto* rec : {&create, &modify, &remove})
            EXPECT_EQ(rec->results, std::vector<MI_Result>{MI_RESULT_NOT_SUPPORTED}) << mihost::ToUtf8(schema->classDecls[i]->name);
        EXPECT_EQ(ft->Invoke, nullptr);
    }

    // The classes whose refusals are handlers of their own log Enter and Exit; the others none.
    std::ifstream in(m.dir() / "fs" / "Windows" / "Temp" / "TSLY_FC_WMIProviderDebugLog.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<std::string> shared = {"VantorFC_Adapter_Operations", "VantorFC_ManagedLocalHost",
                                             "VantorFC_Port_BootConfig",    "VantorFC_Port_Operations",
                                             "VantorFC_Port_Parameter",     "VantorFC_Port_Stats",
                                             "VantorFC_Port_UEFIBootConfig", "VantorFC_Port_USCM",
                                             "VantorFC_VPort_Operations"};
    const std::vector<std::string> sharedModify = {"VantorFC_Port_LinkStatus_DiagTest", "VantorFC_Port_Loopback_DiagTest"};
    for (MI_Uint32 i = 0; i < schema->numClassDecls; ++i) {
        const std::string name = mihost::ToUtf8(schema->classDecls[i]->name);
        const bool all = std::find(shared.begin(), shared.end(), name) != shared.end();
        const bool modifyShared = all || std::find(sharedModify.begin(), sharedModify.end(), name) != sharedModify.end();
        for (auto [op, own] : {std::pair{"CreateInstance", !all}, std::pair{"ModifyInstance", !modifyShared},
                               std::pair{"DeleteInstance", !all}}) {
            const std::string handler = name + "_" + op;
            for (const char* step : {":Enter ", ":Exit "})
                EXPECT_EQ(log.find(step + handler + "\n") != std::string::npos, own) << handler << step;
        }
    }
    unsetenv("DEBUG_LEVEL_OMIPROVIDER");
}

TEST(EntryPoints, CanUnloadNowPassesTheAdaptersAnswerEveryTwelfthCall) {
    vntest::TestMachine m;
    std::vector<HRESULT> answers;
    for (int i = 0; i < 13; ++i) answers.push_back(DllCanUnloadNow());
    const std::vector<HRESULT> expected = {E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL, E_FAIL,
                                           E_FAIL, E_FAIL, E_FAIL, E_FAIL, S_OK,   E_FAIL};
    EXPECT_EQ(answers, expected);
}

TEST(EntryPoints, MissingAdapterLibrary) {
    vntest::TestMachine m;
    for (const auto& entry : std::filesystem::directory_iterator(m.dir() / "fs" / "Windows" / "System32"))
        if (entry.path().filename().string().find("wmitomi") != std::string::npos) std::filesystem::remove(entry.path());
    void* object = reinterpret_cast<void*>(1);
    const IID factory = WMITOMI_IID_IClassFactory;
    HRESULT hr = DllGetClassObject(&TSLY_ProviderClassId, &factory, &object);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, E_FAIL);  // the load error as an HRESULT
    EXPECT_EQ(object, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(DllCanUnloadNow(), E_FAIL);  // an error always refuses
    EXPECT_EQ(GetProviderClassID(nullptr), 87u);
    CLSID id{};
    EXPECT_EQ(GetProviderClassID(&id), 0u);
    EXPECT_EQ(mireg::GuidText(id), "{A31B8A5E-8B6A-421C-8BB1-F85C9C34E659}");
}

}  // namespace
