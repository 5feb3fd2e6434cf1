// root\CIMV2 and root\virtualization\v2 served from the machine file, and its literal classes.
#include "test_machine.hpp"
#include "wbem_test.hpp"

namespace {

using namespace wbemtest;

// Builds machine descriptions as JSON, installs each one in a TestMachine and reads it back
// through a Wmi connection, so the checks see what a client would see. The two builder functions
// supply starting specs, which a test may extend before it constructs the machine. The spec has to
// be complete before the TestMachine is made, and the machine has to exist before the connection
// is opened. Both are locals, so they are destroyed in reverse order and the connection closes
// while its machine is still there.
json Server2012R2() {
    json spec = vntest::TestMachine::Minimal();
    spec["windows"]["productName"] = "Windows Server 2012 R2 Standard";
    spec["windows"]["version"] = {{"major", 6}, {"minor", 3}, {"build", 9600}, {"platformId", 2},
                                  {"csdVersion", ""}, {"servicePackMajor", 0}, {"servicePackMinor", 0},
                                  {"suiteMask", 272}, {"productType", 3}};
    return spec;
}

TEST(OperatingSystem, FollowsTheMachinesWindowsIdentity) {
    vntest::TestMachine m(Server2012R2());
    Wmi wmi(u"root\\CIMV2");
    auto os = wmi.Query(u"SELECT * FROM Win32_OperatingSystem");
    ASSERT_EQ(os.size(), 1u);
    IWbemClassObject* o = os[0].get();
    // Version is joined from the spec's major, minor and build: 6, 3 and 9600 give "6.3.9600".
    EXPECT_EQ(Prop(o, "Version"), json({{"vt", VT_BSTR}, {"value", "6.3.9600"}}));
    EXPECT_EQ(Value(o, "BuildNumber"), "9600");
    // The caption is the spec's productName with "Microsoft " put in front.
    EXPECT_EQ(Value(o, "Caption"), "Microsoft Windows Server 2012 R2 Standard");
    // The spec holds an empty csdVersion, and it must arrive as VT_NULL rather than as an empty
    // string.
    EXPECT_EQ(Prop(o, "CSDVersion"), json({{"vt", VT_NULL}, {"value", nullptr}}));
    // 16- and 32-bit numbers arrive as VT_I4
    EXPECT_EQ(Prop(o, "ServicePackMajorVersion"), json({{"vt", VT_I4}, {"value", 0}}));
    EXPECT_EQ(Prop(o, "ProductType"), json({{"vt", VT_I4}, {"value", 3}}));
    EXPECT_EQ(Value(o, "SuiteMask"), 272);
    EXPECT_EQ(Value(o, "__CLASS"), "Win32_OperatingSystem");
}

TEST(OperatingSystem, MachineFileOverridesSingleProperties) {
    json spec = Server2012R2();
    // Just these three properties are overridden; whatever is not named here must still be derived
    // from the windows section.
    spec["operatingSystem"] = {{"Version", "6.1.7601"}, {"CSDVersion", "Service Pack 1"},
                               {"ServicePackMajorVersion", 1}};
    vntest::TestMachine m(spec);
    // The namespace is in lower case here and in upper case in the test above. Both must connect,
    // so the lookup ignores case.
    Wmi wmi(u"root\\cimv2");
    auto os = wmi.Query(u"SELECT * FROM Win32_OperatingSystem");
    ASSERT_EQ(os.size(), 1u);
    EXPECT_EQ(Value(os[0].get(), "Version"), "6.1.7601");
    EXPECT_EQ(Value(os[0].get(), "CSDVersion"), "Service Pack 1");
    EXPECT_EQ(Value(os[0].get(), "ServicePackMajorVersion"), 1);
    // BuildNumber stays 9600 although the overridden Version ends in 7601: an override does not
    // feed into the other derived properties.
    EXPECT_EQ(Value(os[0].get(), "BuildNumber"), "9600");
}

TEST(DiskDrives, ComeFromTheMachineFileInItsOrder) {
    json spec = vntest::TestMachine::Minimal();
    // The first disk gives Size as text, the second as a number, and both must be served as
    // decimal text. The second also leaves most properties out and sets SerialNumber to null.
    spec["disks"] = json::array({
        {{"Caption", "VNSTORE FLASHARRAY SCSI Disk Device"}, {"Model", "VNSTORE FLASHARRAY"},
         {"SerialNumber", "600a0b80001"}, {"Size", "1099511627776"}, {"SCSIPort", 2}, {"SCSIBus", 0},
         {"SCSITargetId", 4}, {"SCSILogicalUnit", 7}, {"PNPDeviceID", "SCSI\\DISK&VEN_VNSTORE\\1"},
         {"InterfaceType", "SCSI"}, {"FirmwareRevision", "0811"}},
        {{"Model", "Boot disk"}, {"SerialNumber", nullptr}, {"Size", 256060514304}},
    });
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\CIMV2");
    // The class name is deliberately not in its declared spelling; the path checked at the end
    // still shows Win32_DiskDrive.
    auto disks = wmi.Query(u"SELECT * FROM Win32_diskdrive");
    ASSERT_EQ(disks.size(), 2u);
    IWbemClassObject* d = disks[0].get();
    // Name is not in the spec. It follows from the position in the array: entry 0 is
    // PHYSICALDRIVE0 and entry 1 is PHYSICALDRIVE1.
    EXPECT_EQ(Value(d, "Name"), "\\\\.\\PHYSICALDRIVE0");
    EXPECT_EQ(Value(d, "Model"), "VNSTORE FLASHARRAY");
    EXPECT_EQ(Prop(d, "SCSITargetId"), json({{"vt", VT_I4}, {"value", 4}}));
    EXPECT_EQ(Prop(d, "SCSILogicalUnit"), json({{"vt", VT_I4}, {"value", 7}}));
    // 64-bit numbers arrive as text and convert to VT_UI8
    Variant size, wide;
    ASSERT_EQ(d->Get(u"Size", 0, &size.v, nullptr, nullptr), S_OK);
    EXPECT_EQ(size.v.vt, VT_BSTR);
    ASSERT_EQ(VariantChangeType(&wide.v, &size.v, 0, VT_UI8), S_OK);
    // 1099511627776 is 2 to the power of 40, so a conversion that kept only 32 bits would yield 0
    // and fail here.
    EXPECT_EQ(wide.v.ullVal, 1099511627776ull);
    EXPECT_EQ(Value(disks[1].get(), "Name"), "\\\\.\\PHYSICALDRIVE1");
    EXPECT_EQ(Prop(disks[1].get(), "SerialNumber")["vt"], VT_NULL);
    EXPECT_EQ(Value(disks[1].get(), "Size"), "256060514304");
    // In a path the key text is quoted and its backslashes are doubled: \\.\PHYSICALDRIVE0 becomes
    // \\\\.\\PHYSICALDRIVE0, which the C++ literal doubles once more.
    EXPECT_EQ(Value(d, "__RELPATH"), "Win32_DiskDrive.DeviceID=\"\\\\\\\\.\\\\PHYSICALDRIVE0\"");
}

// The switch and the virtual machine's port share nothing but the poolId "Pool-A". Changing it on
// one side alone breaks the chain of queries in the test below.
json HyperVHost() {
    json spec = vntest::TestMachine::Minimal();
    spec["hyperV"] = {
        {"switches", json::array({{{"name", "5F2C1B7E-0001"}, {"elementName", "vSAN A"}, {"poolId", "Pool-A"},
                                    {"endpoints", json::array({"21:00:f4:c7:aa:10:2e:40"})}}})},
        {"vms", json::array({{{"name", "9D1E-VM1"}, {"elementName", "db01"},
                              {"ports", json::array({{{"id", "P1"}, {"elementName", "Fibre Channel Adapter"},
                                                      {"poolId", "Pool-A"}, {"wwnnA", "c0:03:ff:00:00:ff:ff:00"},
                                                      {"wwpnA", "c0:03:ff:aa:bb:cc:00:00"},
                                                      {"wwnnB", "c0:03:ff:00:00:ff:ff:01"},
                                                      {"wwpnB", "c0:03:ff:aa:bb:cc:00:01"}}})}}})},
    };
    return spec;
}

TEST(HyperV, TheFiveQueriesLinkUp) {
    // The chain runs from the endpoint's SystemName to the switch settings, from their Notes to
    // the pool, from the pool to the connection, and from the connection's InstanceID to the port,
    // whose own InstanceID contains the machine's name.
    vntest::TestMachine m(HyperVHost());
    Wmi wmi(u"root\\virtualization\\V2");
    ASSERT_EQ(wmi.status(), S_OK);
    // The lower-case keywords and the blank after the closing quote are part of the test: the
    // query parser must accept both.
    auto vms = wmi.Query(u"select * from Msvm_ComputerSystem where Caption=\"Virtual Machine\" ");
    ASSERT_EQ(vms.size(), 1u);
    EXPECT_EQ(Value(vms[0].get(), "ElementName"), "db01");
    EXPECT_EQ(Value(vms[0].get(), "__server"), "VNSRV01");
    std::string vmName = Value(vms[0].get(), "Name");

    auto endpoints = wmi.Query(u"select * from Msvm_FcEndpoint where SystemCreationClassName=\"Msvm_VirtualFcSwitch\"");
    ASSERT_EQ(endpoints.size(), 1u);
    // World wide names lose their colons and turn to upper case: 21:00:f4:c7:aa:10:2e:40 becomes
    // 2100F4C7AA102E40.
    EXPECT_EQ(Value(endpoints[0].get(), "WWPN"), "2100F4C7AA102E40");
    std::string sw = Value(endpoints[0].get(), "SystemName");

    auto switches = wmi.Query(U16("select * from Msvm_VirtualFcSwitchSettingData where Caption=\"Virtual "
                                  "FibreChannel Switch Settings\" and InstanceID=\"Microsoft:" + sw + "\""));
    ASSERT_EQ(switches.size(), 1u);
    // The pool arrives as an array holding one string, not as a plain string.
    EXPECT_EQ(Prop(switches[0].get(), "Notes"), json({{"vt", VT_ARRAY | VT_BSTR}, {"value", {"Pool-A"}}}));

    auto connections = wmi.Query(u"select * from Msvm_FcPortAllocationSettingData where PoolID=\"Pool-A\" and "
                                 u"Caption=\"Virtual Fibre Channel Connection Settings\"");
    ASSERT_EQ(connections.size(), 1u);
    std::string connection = Value(connections[0].get(), "InstanceID");

    auto ports = wmi.Query(u"select * from Msvm_SyntheticFcPortSettingData where Caption=\"Virtual Fibre Channel Port\" ");
    ASSERT_EQ(ports.size(), 1u);
    std::string port = Value(ports[0].get(), "InstanceID");
    // A connection's InstanceID is that of its port with "\C" appended, which is how a client
    // pairs the two.
    EXPECT_EQ(port + "\\C", connection);
    EXPECT_NE(port.find(vmName), std::string::npos);
    // The spec's A address is served as VirtualPortWWPN and its B address as SecondaryWWPN.
    EXPECT_EQ(Value(ports[0].get(), "VirtualPortWWPN"), "C003FFAABBCC0000");
    EXPECT_EQ(Value(ports[0].get(), "SecondaryWWPN"), "C003FFAABBCC0001");
}

TEST(LiteralClasses, ReplaceDerivedInstancesAndAddClasses) {
    json spec = vntest::TestMachine::Minimal();
    // This derived disk exists to be displaced: finding one disk named lit0 below shows that
    // literal instances replace derived ones instead of joining them.
    spec["disks"] = json::array({{{"Model", "derived"}}});
    // A class can be given as a bare array of instances, or as an object that also declares its
    // properties and key. Both forms appear here.
    spec["wmi"] = {
        {"root\\CIMV2", {{"Win32_DiskDrive", json::array({{{"Name", "lit0"}, {"DeviceID", "lit0"}, {"Size", 5}}})},
                         {"Vn_Extra", {{"properties", "Id uint32 key, Label string, Total uint64"},
                                       {"instances", json::array({{{"Id", 7}, {"Label", "seven"}, {"Total", 9}}})}}}}},
        {"root\\vnextra", {{"Vn_Inferred", json::array({{{"Name", "a"}, {"Count", 3}, {"On", true}}})}}},
    };
    vntest::TestMachine m(spec);
    Wmi cimv2(u"root\\CIMV2");
    auto disks = cimv2.Instances(u"Win32_DiskDrive");
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(Value(disks[0].get(), "Name"), "lit0");
    // Size is written as the number 5 but arrives as text, because the known class's 64-bit type
    // applies. An inferred type would give VT_I4, as Count does below.
    EXPECT_EQ(Prop(disks[0].get(), "Size"), json({{"vt", VT_BSTR}, {"value", "5"}}));
    auto extra = cimv2.Query(u"SELECT * FROM Vn_Extra WHERE Id = 7");
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(Prop(extra[0].get(), "Total"), json({{"vt", VT_BSTR}, {"value", "9"}}));
    // An integer key stands in the path without quotes.
    EXPECT_EQ(Value(extra[0].get(), "__RELPATH"), "Vn_Extra.Id=7");

    Wmi other(u"root\\vnextra");
    ASSERT_EQ(other.status(), S_OK);
    auto inferred = other.Instances(u"Vn_Inferred");
    ASSERT_EQ(inferred.size(), 1u);
    // With no declaration the types come from the JSON values: 3 becomes VT_I4 and true becomes
    // VT_BOOL.
    EXPECT_EQ(Prop(inferred[0].get(), "Count"), json({{"vt", VT_I4}, {"value", 3}}));
    EXPECT_EQ(Prop(inferred[0].get(), "On"), json({{"vt", VT_BOOL}, {"value", true}}));
}

TEST(LiteralClasses, DataThatDoesNotFitIsRefusedNotServed) {
    json spec = vntest::TestMachine::Minimal();
    spec["wmi"] = {{"root\\CIMV2", {{"Win32_DiskDrive", json::array({{{"SCSIPort", "port two"}}})}}},
                   {"root\\broken", "not a class table"}};
    vntest::TestMachine m(spec);
    Wmi wmi(u"root\\CIMV2");
    HRESULT hr = S_OK;
    // The status is checked along with the empty result, since an empty result alone could also
    // mean a class without instances.
    EXPECT_TRUE(wmi.Query(u"SELECT * FROM Win32_DiskDrive", &hr).empty());
    EXPECT_EQ(hr, WBEM_E_PROVIDER_FAILURE);
    // The failure stays with the class that has the bad data; another class of the same namespace
    // still answers.
    EXPECT_EQ(wmi.Query(u"SELECT * FROM Win32_OperatingSystem").size(), 1u);
    // A namespace whose entry is not a table of classes is refused at connection time, before any
    // query.
    EXPECT_EQ(Wmi(u"root\\broken").status(), WBEM_E_INVALID_NAMESPACE);
}

}  // namespace
