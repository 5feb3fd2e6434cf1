// root\wmi: the driver's NPIV classes per physical port, and the methods that change them.
#include <algorithm>
#include <functional>

#include "test_machine.hpp"
#include "winplat/winplat.h"
#include "wbem_test.hpp"

namespace {

using namespace wbemtest;

constexpr const char* kVport1 = "c0:03:ff:aa:bb:cc:00:10";

// The default machine (seven ports) whose first port already has two virtual ports.
json TwoVports() {
    json spec = vntest::TestMachine::Default();
    json& port = spec["adapters"][0]["ports"][0];
    port["maxVports"] = 32;
    port["vports"] = json::array({
        {{"wwpn", kVport1}, {"wwnn", "c0:03:ff:00:00:ff:ff:10"}, {"vpIndex", 1},
         {"virtualName", "VantorVirtualPort-1"}, {"portPriority", 0x85}, {"vfid", 12}, {"sanPriority", 3},
         {"inputRequests", "12345678901"}, {"luns", json::array({{{"bus", 0}, {"target", 4}, {"lun", 1}}})}},
        {{"wwpn", "c0:03:ff:aa:bb:cc:00:11"}, {"wwnn", "c0:03:ff:00:00:ff:ff:11"}, {"vpIndex", 2}},
    });
    spec["adapters"][0]["ports"][1]["vportLuns"] = json::array({{{"bus", 1}, {"target", 2}, {"lun", 3}}});
    return spec;
}

json Bytes(const std::string& wwn) {
    json out = json::array();
    for (size_t i = 0; i < wwn.size(); i += 3) out.push_back(std::stoul(wwn.substr(i, 2), nullptr, 16));
    return out;
}

std::string NameOf(const json& units) {
    std::u16string s;
    for (const json& u : units) {
        if (u.get<int>() == 0) break;
        s += static_cast<char16_t>(u.get<int>());
    }
    return winplat::Utf16ToUtf8(s);
}

void PutArray(IWbemClassObject* o, const char16_t* name, VARTYPE vt, const std::vector<LONG>& values) {
    Variant v;
    v.v.vt = VT_ARRAY | vt;
    v.v.parray = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
        BYTE b = static_cast<BYTE>(values[static_cast<size_t>(i)]);
        LONG l = values[static_cast<size_t>(i)];
        ASSERT_EQ(SafeArrayPutElement(v.v.parray, &i, vt == VT_UI1 ? static_cast<void*>(&b) : &l), S_OK);
    }
    ASSERT_EQ(o->Put(name, 0, &v.v, 0), S_OK);
}

std::vector<LONG> WwnInput(const std::string& wwn) {
    std::vector<LONG> out;
    for (const json& b : Bytes(wwn)) out.push_back(b.get<LONG>());
    return out;
}

// A method call on instance n of a class, step by step as the library makes it.
HRESULT CallMethod(const Wmi& wmi, const char16_t* cls, size_t n, const char16_t* method,
                   const std::function<void(IWbemClassObject*)>& fill, Ref<IWbemClassObject>& out) {
    auto instances = wmi.Instances(cls);
    if (n >= instances.size()) return WBEM_E_NOT_FOUND;
    Variant path;
    HRESULT hr = instances[n]->Get(u"__Relpath", 0, &path.v, nullptr, nullptr);
    if (FAILED(hr)) return hr;
    Ref<IWbemClassObject> classObject, signature, input;
    Bstr className(cls), methodName(method);
    if (FAILED(hr = wmi->GetObject(className, 0, nullptr, classObject.out(), nullptr))) return hr;
    if (FAILED(hr = classObject->GetMethod(method, 0, signature.out(), nullptr))) return hr;
    if (signature) {
        if (FAILED(hr = signature->SpawnInstance(0, input.out()))) return hr;
        fill(input.get());
    }
    return wmi->ExecMethod(path.v.bstrVal, methodName, 0, nullptr, input.get(), out.out(), nullptr);
}

// CreateVirtualPort on port n with the name VantorVirtualPort-<id> and the QoS tag after it.
json Create(const Wmi& wmi, size_t n, const std::string& wwpn, const std::string& wwnn, int id) {
    Ref<IWbemClassObject> out;
    HRESULT hr = CallMethod(wmi, u"MSFC_FibrePortNPIVMethods", n, u"CreateVirtualPort",
                            [&](IWbemClassObject* in) {
                                PutArray(in, u"WWPN", VT_UI1, WwnInput(wwpn));
                                PutArray(in, u"WWNN", VT_UI1, WwnInput(wwnn));
                                PutArray(in, u"Tag", VT_UI1, std::vector<LONG>(16, 0));
                                std::vector<LONG> name(64, 0);
                                std::string text = "VantorVirtualPort-" + std::to_string(id);
                                for (size_t i = 0; i < text.size(); ++i) name[i] = text[i];
                                name[48] = 0x0156;
                                name[49] = 0x2008;
                                name[51] = 0x0100;
                                PutArray(in, u"VirtualName", VT_I4, name);
                            },
                            out);
    if (FAILED(hr)) return {{"hr", hr}};
    return Prop(out.get(), "Status");
}

json Remove(const Wmi& wmi, size_t n, const std::string& wwpn) {
    Ref<IWbemClassObject> out;
    HRESULT hr = CallMethod(
        wmi, u"MSFC_FibrePortNPIVMethods", n, u"RemoveVirtualPort",
        [&](IWbemClassObject* in) { PutArray(in, u"WWPN", VT_UI1, WwnInput(wwpn)); }, out);
    if (FAILED(hr)) return {{"hr", hr}};
    return Value(out.get(), "Status");
}

TEST(NpivAttributes, PortWithTwoVirtualPortsKeepsTheDriversRepresentation) {
    vntest::TestMachine m(TwoVports());
    Wmi wmi(u"root\\wmi");
    auto vn = wmi.Instances(u"VN_FibrePortNPIVAttributes");
    ASSERT_EQ(vn.size(), 7u);
    IWbemClassObject* p = vn[0].get();
    EXPECT_EQ(Prop(p, "WWPN"), json({{"vt", VT_ARRAY | VT_UI1}, {"value", Bytes("21:00:f4:c7:aa:10:2e:40")}}));
    EXPECT_EQ(Prop(p, "NumberVirtualPorts"), json({{"vt", VT_I4}, {"value", 2}}));
    EXPECT_EQ(Value(p, "Version"), 2);
    EXPECT_EQ(Value(p, "maxVports"), 32);
    EXPECT_EQ(Value(p, "VirtualPorts"), json({{"objects", 2}}));
    Ref<IWbemClassObject> e = Element(p, "VirtualPorts", 0);
    ASSERT_TRUE(e);
    json name = Prop(e.get(), "VirtualName");
    EXPECT_EQ(name["vt"], VT_ARRAY | VT_I4);
    EXPECT_EQ(name["value"].size(), 48u);
    EXPECT_EQ(NameOf(name["value"]), "VantorVirtualPort-1");
    EXPECT_EQ(Prop(e.get(), "VpIndex"), json({{"vt", VT_I4}, {"value", 1}}));
    EXPECT_EQ(Prop(e.get(), "PortPriority"), json({{"vt", VT_UI1}, {"value", 0x85}}));
    EXPECT_EQ(Prop(e.get(), "InputRequests"), json({{"vt", VT_BSTR}, {"value", "12345678901"}}));
    EXPECT_EQ(Value(e.get(), "FCId"), 0x010101);
    EXPECT_EQ(Value(e.get(), "WWPN"), Bytes(kVport1));
    EXPECT_EQ(Value(Element(p, "VirtualPorts", 1).get(), "VpIndex"), 2);
    EXPECT_EQ(NameOf(Value(Element(p, "VirtualPorts", 1).get(), "VirtualName")), "VantorVirtualPort-2");
    EXPECT_EQ(Value(vn[1].get(), "NumberVirtualPorts"), 0);

    auto msfc = wmi.Instances(u"MSFC_FibrePortNPIVAttributes");
    ASSERT_EQ(msfc.size(), 7u);
    EXPECT_EQ(Value(Element(msfc[0].get(), "VirtualPorts", 0).get(), "VirtualName").size(), 64u);
    EXPECT_EQ(Value(Element(vn[0].get(), "VirtualPorts", 0).get(), "Status"), 0);
    auto v2 = wmi.Instances(u"VN_FibrePortNPIVAttributesV2");
    EXPECT_EQ(Prop(v2[0].get(), "MacAddress")["value"].size(), 6u);
    EXPECT_EQ(Value(Element(v2[0].get(), "VirtualPorts", 0).get(), "VLANID"), 0);

    // every driver class lists the ports in one order
    std::vector<json> names;
    for (const auto& o : vn) names.push_back(Value(o.get(), "InstanceName"));
    for (const char16_t* cls : {u"VN_FibrePortNPIVAttributesV2", u"MSFC_FibrePortNPIVAttributes",
                                u"VN_FibrePortNPIVMethods", u"MSFC_FibrePortNPIVMethods", u"VantorFC_InternalMethods"}) {
        std::vector<json> other;
        for (const auto& o : wmi.Instances(cls)) other.push_back(Value(o.get(), "InstanceName"));
        EXPECT_EQ(other, names) << U8(cls);
    }
    auto luns = wmi.Instances(u"MSFC_NPIVLUNMappingInformation");
    ASSERT_EQ(luns.size(), 1u);
    EXPECT_EQ(Value(luns[0].get(), "WWPNVirtualPort"), Bytes(kVport1));
    EXPECT_EQ(Prop(luns[0].get(), "OSTarget"), json({{"vt", VT_UI1}, {"value", 4}}));
    EXPECT_NE(Value(luns[0].get(), "InstanceName").get<std::string>().find("Ven_"), std::string::npos);
}

TEST(NpivMethods, CreatedPortIsListedAndPersistsAcrossProcesses) {
    vntest::TestMachine m(TwoVports());
    {
        Wmi wmi(u"root\\wmi");
        EXPECT_EQ(Create(wmi, 1, "c0:03:ff:aa:bb:cc:00:20", "c0:03:ff:00:00:ff:ff:20", 3),
                  json({{"vt", VT_I4}, {"value", 0}}));
        auto msfc = wmi.Instances(u"MSFC_FibrePortNPIVAttributes");
        ASSERT_EQ(Value(msfc[1].get(), "NumberVirtualPorts"), 1);
        json name = Value(Element(msfc[1].get(), "VirtualPorts", 0).get(), "VirtualName");
        EXPECT_EQ(NameOf(name), "VantorVirtualPort-3");
        EXPECT_EQ(name[48], 0x0156);  // the tag after the name is kept as given
        EXPECT_EQ(name[51], 0x0100);
        auto vn = wmi.Instances(u"VN_FibrePortNPIVAttributes");
        Ref<IWbemClassObject> created = Element(vn[1].get(), "VirtualPorts", 0);
        EXPECT_EQ(Value(created.get(), "VpIndex"), 3);
        EXPECT_EQ(Value(created.get(), "WWPN"), Bytes("c0:03:ff:aa:bb:cc:00:20"));
        EXPECT_EQ(Value(vn[0].get(), "NumberVirtualPorts"), 2);
        auto luns = wmi.Query(u"SELECT * FROM MSFC_NPIVLUNMappingInformation WHERE OSLUN = 3");
        ASSERT_EQ(luns.size(), 1u);
        EXPECT_EQ(Value(luns[0].get(), "WWPNVirtualPort"), Bytes("c0:03:ff:aa:bb:cc:00:20"));
    }
    EXPECT_TRUE(std::filesystem::exists(m.dir() / "state" / "vports.json"));

    // Another process sees the port and removes it; this one then sees it gone.
    int rc = vntest::RunInChild([] {
        Wmi wmi(u"root\\wmi");
        auto msfc = wmi.Instances(u"MSFC_FibrePortNPIVAttributes");
        if (Value(msfc[1].get(), "NumberVirtualPorts") != 1) return 2;
        return Remove(wmi, 1, "c0:03:ff:aa:bb:cc:00:20") == 0 ? 0 : 3;
    });
    EXPECT_EQ(rc, 0);
    Wmi wmi(u"root\\wmi");
    EXPECT_EQ(Value(wmi.Instances(u"MSFC_FibrePortNPIVAttributes")[1].get(), "NumberVirtualPorts"), 0);
    EXPECT_EQ(wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40").size(), 2u);
}

struct RefusalCase {
    const char* name;
    json portKnobs;
    std::string wwpn;
    json wantStatus;
    size_t wantCount;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CreateRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CreateRefusals, StatusTellsWhyAndNothingChanges) {
    const RefusalCase& c = GetParam();
    json spec = TwoVports();
    for (const auto& [k, v] : c.portKnobs.items()) spec["adapters"][0]["ports"][0][k] = v;
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\wmi");
    EXPECT_EQ(Create(wmi, 0, c.wwpn, "c0:03:ff:00:00:ff:ff:30", 4)["value"], c.wantStatus);
    EXPECT_EQ(Value(wmi.Instances(u"MSFC_FibrePortNPIVAttributes")[0].get(), "NumberVirtualPorts"), c.wantCount);
    EXPECT_EQ(wbemsim::LiveObjects(), 2);  // the connection's locator and services only
}

const RefusalCase kRefusals[] = {
    {"Accepted", json::object(), "c0:03:ff:aa:bb:cc:00:30", 0, 3},
    {"PhysicalWwpn", json::object(), "21:00:34:80:0d:6b:91:a0", 5, 2},
    {"VirtualWwpn", json::object(), kVport1, 5, 2},
    {"ZeroWwpn", json::object(), "00:00:00:00:00:00:00:00", 5, 2},
    {"DriverFails", {{"vportCreateStatus", 2}}, "c0:03:ff:aa:bb:cc:00:30", 2, 2},
    {"SucceedsWithoutCount", {{"vportCreateNoCount", true}}, "c0:03:ff:aa:bb:cc:00:30", 0, 2},
    {"Full", {{"maxVports", 3}}, "c0:03:ff:aa:bb:cc:00:30", 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& tp) { return std::string(tp.param.name); });

TEST(NpivMethods, RemoveNeedsAKnownWwpnAndMethodsNeedAnInstance) {
    vntest::TestMachine m(TwoVports());
    Wmi wmi(u"root\\wmi");
    EXPECT_EQ(Remove(wmi, 0, "c0:03:ff:aa:bb:cc:00:99"), 5);
    EXPECT_EQ(Remove(wmi, 0, kVport1), 0);
    EXPECT_EQ(wbemsim::VirtualPorts("2100f4c7aa102e40").size(), 1u);
    Ref<IWbemClassObject> out;
    Bstr path(u"MSFC_FibrePortNPIVMethods.InstanceName=\"no such port\""), method(u"RemoveVirtualPort");
    EXPECT_EQ(wmi->ExecMethod(path, method, 0, nullptr, nullptr, out.out(), nullptr), WBEM_E_NOT_FOUND);
    Bstr real(u"MSFC_FibrePortNPIVMethods.InstanceName=\"x\""), unknown(u"Explode");
    EXPECT_EQ(wmi->ExecMethod(real, unknown, 0, nullptr, nullptr, out.out(), nullptr), WBEM_E_INVALID_METHOD);
}

TEST(NpivMethods, RemoveStatusKnobRefusesAndKeepsThePort) {
    json spec = TwoVports();
    spec["adapters"][0]["ports"][0]["vportRemoveStatus"] = 3;
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\wmi");
    EXPECT_EQ(Remove(wmi, 0, kVport1), 3);
    EXPECT_EQ(wbemsim::VirtualPorts("2100f4c7aa102e40").size(), 2u);
}

// A seeded port with "qosTag" carries the tag after its name; the listing decodes name and tag.
TEST(NpivAttributes, SeededQoSTagIsInTheNameAndShownByTheListing) {
    json spec = TwoVports();
    spec["adapters"][0]["ports"][0]["vports"][0]["qosTag"] = true;
    vntest::TestMachine m(spec);
    json vports = wbemsim::VirtualPorts("21:00:f4:c7:aa:10:2e:40");
    ASSERT_EQ(vports.size(), 2u);
    EXPECT_EQ(vports[0]["qosTag"], true);
    EXPECT_EQ(vports[1]["qosTag"], false);
    EXPECT_EQ(vports[0]["virtualName"][48], 0x0156);
    EXPECT_EQ(vports[0]["virtualName"][49], 0x2008);
    EXPECT_EQ(vports[0]["virtualName"][51], 0x0100);
    EXPECT_EQ(vports[0]["virtualName"][56], 0);
    EXPECT_THROW(wbemsim::VirtualPorts("21:00:00:00:00:00:00:99"), std::invalid_argument);
}

// SpawnInstance and Put meet injected faults like the services calls.
TEST(NpivMethods, SpawnAndPutFaultsFailTheirCalls) {
    vntest::TestMachine m(TwoVports());
    Wmi wmi(u"root\\wmi");
    Bstr cls(u"MSFC_FibrePortNPIVMethods");
    Ref<IWbemClassObject> classObject, signature, in, in2;
    ASSERT_EQ(wmi->GetObject(cls, 0, nullptr, classObject.out(), nullptr), S_OK);
    ASSERT_EQ(classObject->GetMethod(u"RemoveVirtualPort", 0, signature.out(), nullptr), S_OK);
    wbemsim::AddFault({"SpawnInstance", "", WBEM_E_OUT_OF_MEMORY, 1, 1});
    wbemsim::AddFault({"Put", "WWPN", WBEM_E_FAILED, 1, 1});
    EXPECT_EQ(signature->SpawnInstance(0, in.out()), WBEM_E_OUT_OF_MEMORY);
    ASSERT_EQ(signature->SpawnInstance(0, in2.out()), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 1;
    EXPECT_EQ(in2->Put(u"WWPN", 0, &v, 0), WBEM_E_FAILED);
    wbemsim::ClearFaults();
    std::vector<std::string> names = wbemsim::CallNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "SpawnInstance"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Put"), names.end());
}

TEST(DriverMethods, VfidBitmapAndTraceFromTheOlderInternalClass) {
    json spec = TwoVports();
    spec["adapters"][0]["ports"][0]["vfidBitmap"] = json::array({1});
    spec["adapters"][0]["ports"][0]["fceTrace"] = {{"lines", 1}, {"base", 0x1000}};
    spec["wmiDriver"] = {{"internalMethodsClass", "VN_InternalMethods"}};
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\wmi");
    Ref<IWbemClassObject> out;
    ASSERT_EQ(CallMethod(wmi, u"VN_FibrePortNPIVMethods", 0, u"VNGetVFIDBitMap", nullptr, out), S_OK);
    json bitmap = Value(out.get(), "VFIDBitmap");
    ASSERT_EQ(bitmap.size(), 512u);
    // VFID n is bit 31 - n % 32 of little-endian word n / 32: VFID 1 -> bit 30, VFID 12 -> bit 19
    EXPECT_EQ(bitmap[3], 0x40);
    EXPECT_EQ(bitmap[2], 0x08);

    HRESULT hr = S_OK;
    wmi.Instances(u"VantorFC_InternalMethods", &hr);
    EXPECT_EQ(hr, WBEM_E_INVALID_CLASS);
    Ref<IWbemClassObject> trace;
    ASSERT_EQ(CallMethod(wmi, u"VN_InternalMethods", 0, u"VNGetExtFwTrace",
                         [](IWbemClassObject* in) {
                             Variant code;
                             code.v.vt = VT_I4;
                             code.v.lVal = 3;
                             ASSERT_EQ(in->Put(u"CommandCode", 0, &code.v, 0), S_OK);
                         },
                         trace),
              S_OK);
    EXPECT_EQ(Value(trace.get(), "Status"), 0);
    EXPECT_EQ(Value(trace.get(), "DataSize"), 96);
    json data = Value(trace.get(), "DataBuffer");
    ASSERT_EQ(data.size(), 96u);
    EXPECT_EQ(data[9], 0x10);  // Base at offset 8, little-endian
}

}  // namespace

namespace {

// A port the driver serves in the MSFC_ classes only is missing from every VN_ class, and a
// virtual port's traffic grows with the machine's clock.
TEST(NpivAttributes, MsfcOnlyPortAndTrafficThatGrowsWithTheClock) {
    json spec = TwoVports();
    spec["adapters"][0]["ports"][1]["vnClasses"] = false;
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\wmi");
    for (const char16_t* cls : {u"VN_FibrePortNPIVAttributes", u"VN_FibrePortNPIVAttributesV2",
                                u"VN_FibrePortNPIVMethods", u"VantorFC_InternalMethods"})
        EXPECT_EQ(wmi.Instances(cls).size(), 6u) << U8(cls);
    for (const char16_t* cls : {u"MSFC_FibrePortNPIVAttributes", u"MSFC_FibrePortNPIVMethods"})
        EXPECT_EQ(wmi.Instances(cls).size(), 7u) << U8(cls);

    auto requests = [&] {
        auto vn = wmi.Instances(u"VN_FibrePortNPIVAttributes");
        Ref<IWbemClassObject> e = Element(vn[0].get(), "VirtualPorts", 1);
        return std::stoull(Value(e.get(), "InputRequests").get<std::string>()) +
               std::stoull(Value(e.get(), "OutputRequests").get<std::string>());
    };
    const uint64_t before = requests();
    WinSleep(10000);
    EXPECT_EQ(requests() - before, 7000u);  // 400 in and 300 out a second
}

// The fault rules are looked at per instance without a look at their file while no one writes
// it: a rule another process adds after many enumerations still fires on the next one.
TEST(DriverClasses, MachineFaultAddedByAnotherProcessFiresAfterManyEnumerations) {
    vntest::TestMachine m(vntest::TestMachine::Default());
    Wmi wmi(u"root\\wmi");
    const size_t ports = wmi.Instances(u"MSFC_FibrePortNPIVAttributes").size();
    ASSERT_GT(ports, 1u);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(wmi.Instances(u"MSFC_FibrePortNPIVAttributes").size(), ports);

    ASSERT_EQ(vntest::RunInChild([] {
                  wbemsim::AddMachineFault({"Next", "MSFC_FibrePortNPIVAttributes", WBEM_E_FAILED, 2, 1});
                  return 0;
              }),
              0);
    EXPECT_EQ(wmi.Instances(u"MSFC_FibrePortNPIVAttributes").size(), 1u) << "the second instance fails";
    EXPECT_EQ(wmi.Instances(u"MSFC_FibrePortNPIVAttributes").size(), ports) << "the rule fires once";
    EXPECT_EQ(wmi.Instances(u"VN_FibrePortNPIVAttributes").size(), ports) << "another class is spared";

    ASSERT_EQ(vntest::RunInChild([] {
                  wbemsim::ClearMachineFaults();
                  wbemsim::AddMachineFault({"Next", "", WBEM_E_ACCESS_DENIED, 1, 1});
                  return 0;
              }),
              0);
    EXPECT_TRUE(wmi.Instances(u"VN_FibrePortNPIVAttributes").empty());
    wbemsim::ClearMachineFaults();
}

}  // namespace
