// The compiled schema of the management classes: classes, keys, counts, element order and the
// qualifier texts that clients see.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <mi/host.hpp>
#include <mi/mi.h>

// Compares the compiled schemaDecl, linked in from another unit, with tables of expected classes,
// elements and qualifier texts. FindClass and FindMethod look declarations up by name, and Value
// turns a qualifier into a list of strings that can be compared directly. Each table drives one
// parameterized test, and two further tests cover the order and totals of the classes and the
// largest parameter record. The tests only read the schema, so they need no set order among
// themselves.
extern "C" const MI_SchemaDecl schemaDecl;

namespace {

using Texts = std::vector<std::string>;

// Compares names exactly, case included, after conversion to UTF-8. Null means the class is
// missing, so callers assert on the result before they use it.
const MI_ClassDecl* FindClass(const std::string& name) {
    for (MI_Uint32 i = 0; i < schemaDecl.numClassDecls; ++i)
        if (mihost::ToUtf8(schemaDecl.classDecls[i]->name) == name) return schemaDecl.classDecls[i];
    return nullptr;
}

const MI_MethodDecl* FindMethod(const MI_ClassDecl* c, const std::string& name) {
    // The test for c lets a failed FindClass be passed straight in; the result is then null and a
    // single assertion covers both lookups.
    for (MI_Uint32 i = 0; c && i < c->numMethods; ++i)
        if (mihost::ToUtf8(c->methods[i]->name) == name) return c->methods[i];
    return nullptr;
}

// A qualifier's value as texts: one for a string, the elements for a string array.
Texts Value(const MI_Qualifier* q) {
    if (!q) return {"<none>"};
    // For a string, value points to the string pointer and not to the characters, hence the extra
    // dereference.
    if (q->type == MI_STRING) return {mihost::ToUtf8(*static_cast<const MI_Char* const*>(q->value))};
    if (q->type == MI_STRINGA) {
        // For a string array, value points to the array record itself; its elements are copied in
        // declared order, so a comparison notices reordering.
        auto* a = static_cast<const MI_ConstStringA*>(q->value);
        Texts out;
        for (MI_Uint32 i = 0; i < a->size; ++i) out.push_back(mihost::ToUtf8(a->data[i]));
        return out;
    }
    // Whatever is neither a string nor a string array is read as a boolean. A table row for a
    // numeric qualifier would need a branch of its own before this line.
    return {*static_cast<const MI_Boolean*>(q->value) ? "true" : "false"};
}

// One expected key property. Its place in a row's list is its expected index in the class.
struct Key {
    const char* name;
    MI_Type type;
};

struct ClassRow {
    const char* name;  // in name order: the schema lists its classes so
    // Listed in declaration order, which the class test compares position by position from index
    // 0.
    std::vector<Key> keys;
    // Counts the keys as well: a class with two keys and 2 properties has nothing but its keys.
    MI_Uint32 properties;
    MI_Uint32 methods;
};

// Shared by the many port classes with the same two keys. It must stay above kClasses: both are
// built at startup in the order they appear, and the rows copy this vector.
const std::vector<Key> kHostPort = {{"HostHandle", MI_UINT32}, {"PhyPortHandle", MI_UINT64}};

// One row per class, in the schema's own order, since the order test compares by position. The
// columns add up to the 275 properties and 84 methods expected below, so a changed count has to be
// updated in both places.
const ClassRow kClasses[] = {
    {"VantorFC_Adapter", {{"HostHandle", MI_UINT32}, {"AdapterHandle", MI_UINT64}}, 38, 0},
    {"VantorFC_Adapter_Operations", {{"HostHandle", MI_UINT32}, {"AdapterHandle", MI_UINT64}}, 2, 10},
    {"VantorFC_DPort_DiagTest", kHostPort, 2, 4},
    {"VantorFC_ManagedLocalHost", {{"HostHandle", MI_UINT32}}, 19, 3},
    {"VantorFC_Port", kHostPort, 62, 0},
    {"VantorFC_Port_BootConfig", kHostPort, 2, 3},
    {"VantorFC_Port_CTCommand_Diag", kHostPort, 2, 3},
    {"VantorFC_Port_FCEcho_DiagTest", kHostPort, 2, 3},
    {"VantorFC_Port_FCPing_DiagTest", kHostPort, 2, 3},
    {"VantorFC_Port_FCRDP_DiagTest", kHostPort, 2, 2},
    {"VantorFC_Port_LinkStatus_DiagTest", kHostPort, 2, 2},
    {"VantorFC_Port_Loopback_DiagTest", kHostPort, 2, 2},
    {"VantorFC_Port_NVMEBootConfig", kHostPort, 2, 3},
    {"VantorFC_Port_Operations", kHostPort, 2, 23},
    {"VantorFC_Port_Parameter", kHostPort, 2, 4},
    {"VantorFC_Port_ReadWriteBuffer_DiagTest", kHostPort, 2, 3},
    {"VantorFC_Port_Stats", kHostPort, 17, 0},
    {"VantorFC_Port_Target",
     {{"HostHandle", MI_UINT32}, {"TargetHandle", MI_UINT32}, {"PortHandle", MI_UINT64}}, 30, 5},
    {"VantorFC_Port_Target_LUN",
     {{"HostHandle", MI_UINT32}, {"LunHandle", MI_UINT32}, {"TargetHandle", MI_UINT32}, {"PortHandle", MI_UINT64}},
     13, 0},
    {"VantorFC_Port_UEFIBootConfig", kHostPort, 2, 3},
    {"VantorFC_Port_USCM", kHostPort, 2, 6},
    {"VantorFC_VPort", {{"HostHandle", MI_UINT32}, {"PhyPortHandle", MI_UINT64}, {"VirtualPortHandle", MI_UINT64}}, 63, 0},
    {"VantorFC_VPort_Operations",
     {{"HostHandle", MI_UINT32}, {"PhyPortHandle", MI_UINT64}, {"VirtualPortHandle", MI_UINT64}}, 3, 2},
};

// Found by argument-dependent lookup, so it must stay in the namespace of ClassRow. Without it a
// failing case would be shown as a dump of the row's bytes.
void PrintTo(const ClassRow& row, std::ostream* os) { *os << row.name; }

TEST(ProviderSchema, HoldsTheClassesInNameOrder) {
    // Must stop the test on a mismatch, because the loop runs over the schema's count and uses it
    // to index kClasses.
    ASSERT_EQ(schemaDecl.numClassDecls, std::size(kClasses));
    MI_Uint32 properties = 0, methods = 0;
    for (MI_Uint32 i = 0; i < schemaDecl.numClassDecls; ++i) {
        // Compares by position, so one missing or misplaced class also makes the following ones
        // fail; the position in the message points to the first.
        EXPECT_EQ(mihost::ToUtf8(schemaDecl.classDecls[i]->name), kClasses[i].name) << "position " << i;
        properties += schemaDecl.classDecls[i]->numProperties;
        methods += schemaDecl.classDecls[i]->numMethods;
    }
    // Sums taken from the schema and not from the table, so they hold independently of the rows.
    EXPECT_EQ(properties, 275u);
    EXPECT_EQ(methods, 84u);
}

class ClassTest : public ::testing::TestWithParam<ClassRow> {};

// Keys first, everything read-only, and every method returns its status in an unqualified
// MIReturn, with each other parameter either in or out as its qualifier says.
TEST_P(ClassTest, HasItsKeysCountsAndMethodShapes) {
    const ClassRow& row = GetParam();
    const MI_ClassDecl* c = FindClass(row.name);
    // FindClass may return null, and everything below dereferences c, so a missing class ends the
    // case here.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->numProperties, row.properties);
    EXPECT_EQ(c->numMethods, row.methods);
    EXPECT_EQ(c->superClass, nullptr);
    // Fatal, because the loop reaches key names only for indexes that exist; a shorter class would
    // otherwise leave some keys unchecked.
    ASSERT_GE(c->numProperties, row.keys.size());
    for (MI_Uint32 i = 0; i < c->numProperties; ++i) {
        const MI_PropertyDecl* p = c->properties[i];
        // Keys must be the leading properties. VantorFC_VPort has three, so indexes 0 to 2 must
        // carry the key flag and 3 to 62 must not; an extra key further back fails as well.
        bool key = i < row.keys.size();
        // The masked value is turned into a bool first, as the raw flag bit would not compare
        // equal to true.
        EXPECT_EQ((p->flags & MI_FLAG_KEY) != 0, key) << mihost::ToUtf8(p->name);
        EXPECT_TRUE(p->flags & MI_FLAG_READONLY) << mihost::ToUtf8(p->name);
        if (key) {
            EXPECT_EQ(mihost::ToUtf8(p->name), row.keys[i].name);
            EXPECT_EQ(p->type, row.keys[i].type) << row.keys[i].name;
        }
    }
    for (MI_Uint32 m = 0; m < c->numMethods; ++m) {
        const MI_MethodDecl* method = c->methods[m];
        std::string where = mihost::ToUtf8(method->name);
        EXPECT_EQ(method->returnType, MI_UINT32) << where;
        // A method without a function pointer would be declared but could not be invoked.
        EXPECT_TRUE(method->function) << where;
        // MIReturn plus at least one other parameter. Being fatal, it also protects the access to
        // index 0 that follows.
        ASSERT_GE(method->numParameters, 2u) << where;
        const MI_ParameterDecl* ret = method->parameters[0];
        EXPECT_EQ(mihost::ToUtf8(ret->name), "MIReturn") << where;
        EXPECT_EQ(ret->type, MI_UINT32) << where;
        // Masks out other flags and demands exactly out, so MIReturn marked as both in and out
        // fails.
        EXPECT_EQ(ret->flags & (MI_FLAG_IN | MI_FLAG_OUT), MI_FLAG_OUT) << where;
        EXPECT_EQ(ret->numQualifiers, 0u) << where;
        // Starts after MIReturn, which has no qualifiers and would fail the check that one of In
        // and Out is present.
        for (MI_Uint32 k = 1; k < method->numParameters; ++k) {
            const MI_ParameterDecl* p = method->parameters[k];
            bool in = mihost::FindQualifier(p->qualifiers, p->numQualifiers, "In") != nullptr;
            bool out = mihost::FindQualifier(p->qualifiers, p->numQualifiers, "Out") != nullptr;
            // Two bools that differ mean exactly one is true, so a parameter with both qualifiers
            // fails, and so does one with neither.
            EXPECT_NE(in, out) << where << "." << mihost::ToUtf8(p->name);
            // Direction is stored twice, as a flag and as a qualifier; these two checks keep the
            // copies in agreement.
            EXPECT_EQ((p->flags & MI_FLAG_IN) != 0, in) << where << "." << mihost::ToUtf8(p->name);
            EXPECT_EQ((p->flags & MI_FLAG_OUT) != 0, out) << where << "." << mihost::ToUtf8(p->name);
        }
    }
}

// The class name becomes the case name, so a single class can be picked with a test filter. Names
// must be unique, which holds as each class has one row.
INSTANTIATE_TEST_SUITE_P(Classes, ClassTest, ::testing::ValuesIn(kClasses),
                         [](const auto& c) { return std::string(c.param.name); });

// Elements whose index the handlers use with SetElementAt.
struct ElementRow {
    const char* cls;
    const char* method;  // nullptr: a property of the class
    // Counts from 0. In a method, index 0 is MIReturn, so the first declared parameter has index
    // 1.
    MI_Uint32 index;
    const char* name;
    MI_Type type;
};

// Several rows pin the last element of a class, such as index 37 of the 38 properties of
// VantorFC_Adapter. An insertion or removal earlier in the class shifts that element and shows up
// here even when the changed element has no row.
const ElementRow kElements[] = {
    {"VantorFC_ManagedLocalHost", nullptr, 13, "AdapterInfo", MI_STRINGA},
    {"VantorFC_ManagedLocalHost", nullptr, 14, "AdapterList", MI_STRINGA},
    {"VantorFC_ManagedLocalHost", nullptr, 18, "AgentVersion", MI_STRING},
    {"VantorFC_Adapter", nullptr, 4, "PortInfo", MI_STRINGA},
    {"VantorFC_Adapter", nullptr, 5, "PortList", MI_STRINGA},
    {"VantorFC_Adapter", nullptr, 37, "FirmwareUpdateLockdown", MI_STRING},
    {"VantorFC_Port", nullptr, 3, "TargetInfo", MI_STRINGA},
    {"VantorFC_Port", nullptr, 4, "TargetList", MI_STRINGA},
    {"VantorFC_Port", nullptr, 39, "ConnectionMode", MI_UINT8},
    {"VantorFC_Port", nullptr, 49, "IsBootFromSAN", MI_BOOLEAN},
    {"VantorFC_Port", nullptr, 50, "ValidFWImage", MI_STRINGA},
    {"VantorFC_Port", nullptr, 61, "VirtualLane", MI_STRING},
    {"VantorFC_Port_Stats", nullptr, 16, "InvalidCRCCount", MI_UINT32},
    {"VantorFC_Port_Target", nullptr, 3, "LunInfo", MI_STRINGA},
    {"VantorFC_Port_Target", nullptr, 6, "NamespaceList", MI_STRINGA},
    {"VantorFC_Port_Target", nullptr, 19, "TargetType", MI_UINT32},
    {"VantorFC_Port_Target_LUN", nullptr, 12, "DeviceType", MI_STRING},
    {"VantorFC_VPort", nullptr, 3, "VirtualPortNumber", MI_UINT16},
    {"VantorFC_VPort", nullptr, 11, "VPortAlias", MI_STRING},
    {"VantorFC_VPort", nullptr, 51, "IsBootFromSAN", MI_BOOLEAN},
    {"VantorFC_VPort", nullptr, 62, "VirtualLane", MI_STRING},
    {"VantorFC_Port_Parameter", "GetPortParameters", 25, "ResultMessage", MI_STRING},
    {"VantorFC_Port_Parameter", "SaveHBAParametersConfig", 2, "ResultMessage", MI_STRING},
    {"VantorFC_Port_BootConfig", "GetBootConfig", 12, "ResultMessage", MI_STRING},
    {"VantorFC_Port_UEFIBootConfig", "GetUEFIBootConfig", 22, "ResultMessage", MI_STRING},
    {"VantorFC_Port_Target", "GetTargetStats", 4, "TargetNumber", MI_UINT16},
    {"VantorFC_Port_Operations", "DeleteVirtualPort", 2, "DoNotRefreshHost", MI_BOOLEAN},
    {"VantorFC_DPort_DiagTest", "RunDiagTest", 30, "ResultMessage", MI_STRING},
    {"VantorFC_DPort_DiagTest", "RunDiagTest", 13, "HBAOveralTestResult", MI_UINT8},
    {"VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", 4, "iAddressType", MI_SINT16},
    {"VantorFC_Port_FCPing_DiagTest", "RunDiagTest", 2, "FCPortInstanceID", MI_STRING},
    {"VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", 1, "PhyPortHandle", MI_UINT64},
    {"VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", 2, "iLinkStatus", MI_SINT32A},
    {"VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", 19, "lInvalidTranmissionWordCount", MI_UINT32A},
    {"VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", 25, "ResultMessage", MI_STRING},
    {"VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", 10, "iReadWriteBufferTestStatus", MI_UINT32A},
    {"VantorFC_Port_FCRDP_DiagTest", "RunDiagTest", 5, "RdpData", MI_STRINGA},
    {"VantorFC_Port_USCM", "GetPortUSCMStats", 31, "ResultMessage", MI_STRING},
    {"VantorFC_Port_USCM", "SetPortUSCMProfileActivation", 1, "CongestionProfileActivation", MI_UINT8},
};

// Prints VantorFC_DPort_DiagTest.RunDiagTest[13] for a parameter and VantorFC_Adapter.[4] for a
// property. The null method is replaced by an empty text, since streaming a null character pointer
// is undefined.
void PrintTo(const ElementRow& row, std::ostream* os) {
    *os << row.cls << "." << (row.method ? row.method : "") << "[" << row.index << "]";
}

class ElementTest : public ::testing::TestWithParam<ElementRow> {};

// Looks the element up by index and then compares name and type, the direction in which an
// index-based setter works. A search by name would not notice that the element had moved.
TEST_P(ElementTest, SitsAtItsIndex) {
    const ElementRow& row = GetParam();
    const MI_ClassDecl* c = FindClass(row.cls);
    ASSERT_TRUE(c);
    std::string name;
    MI_Type type;
    if (row.method) {
        const MI_MethodDecl* m = FindMethod(c, row.method);
        ASSERT_TRUE(m) << row.method;
        // The index comes from the table, so it is checked against the real count before use; a
        // shortened record then fails cleanly instead of reading past the array.
        ASSERT_LT(row.index, m->numParameters);
        name = mihost::ToUtf8(m->parameters[row.index]->name);
        // The declaration's type field is cast to the enum so that both branches fill one variable
        // and the comparison below is between equal types.
        type = static_cast<MI_Type>(m->parameters[row.index]->type);
    } else {
        ASSERT_LT(row.index, c->numProperties);
        name = mihost::ToUtf8(c->properties[row.index]->name);
        type = static_cast<MI_Type>(c->properties[row.index]->type);
    }
    // Checking both matters: two neighbours of one type that swap places differ only in name, and
    // a changed type under the same name differs only in type.
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(type, row.type);
}

// Skips the nine characters of the common prefix by pointer arithmetic, so every cls must begin
// with VantorFC_. A property row leaves the method part empty, giving Adapter__PortInfo. The index
// is not in the name, so two rows for the same element would collide.
INSTANTIATE_TEST_SUITE_P(Elements, ElementTest, ::testing::ValuesIn(kElements), [](const auto& c) {
    return std::string(c.param.cls + std::strlen("VantorFC_")) + "_" + (c.param.method ? c.param.method : "") +
           "_" + c.param.name;
});

// Qualifier texts as clients match them, odd spacing and spelling included.
struct QualifierRow {
    const char* cls;
    const char* method;  // nullptr: on a property, or on the class when element is nullptr too
    // A property name, or a parameter name when method is set. A row with a method must also name
    // an element, because the parameter search compares against this pointer without a null test.
    const char* element;
    const char* qualifier;
    // The complete value: one text for a string qualifier, or all elements in order for an array.
    Texts value;
};

const QualifierRow kQualifiers[] = {
    {"VantorFC_Adapter", nullptr, nullptr, "Description", {"A class that provides the Vantor Adapter information"}},
    {"VantorFC_Adapter", nullptr, "MPIFirmwareVersion", "Description", {"Flash MPI Firmaware Version"}},
    {"VantorFC_Adapter", nullptr, "PreLoadFirmwareVersion", "Description", {"PEP Firmware  Version"}},
    {"VantorFC_Adapter", nullptr, "MPISoftROMVersion", "Description", {"<none>"}},
    {"VantorFC_Adapter", nullptr, "AdapterType", "Values", {"NIC", "FC HBA", "iSCSI HBA", "CNA"}},
    {"VantorFC_ManagedLocalHost", nullptr, "Architecture", "ValueMap", {"0", "1", "2", "3", "4"}},
    {"VantorFC_ManagedLocalHost", nullptr, "OperatingSystem", "Values", {"Windows", "Linux"}},
    {"VantorFC_Port", nullptr, "HBAStatus", "Description", {"Port name"}},
    {"VantorFC_Port", nullptr, "ActualDataRate", "Description", {"ActualDataRate "}},
    {"VantorFC_Port", nullptr, "ConfigLockdown", "Description", {"Is HBA Config Lockdown Statas"}},
    {"VantorFC_Port", nullptr, "PortType", "ValueMap",
     {"0", "1", "10", "11", "12", "13", "14", "15", "16", "17", "18", "16000..65535"}},
    {"VantorFC_Port", nullptr, "PortType", "Description",
     {"PortType The specific mode currently enabled for the Port. The values: \"N\" = Node Port, \"NL\" = Node Port "
      "supporting FC arbitrated loop, \"E\" = Expansion Port connecting fabric elements (for example, FC switches), "
      "\"F\" = Fabric (element) Port, \"FL\" = Fabric (element) Port supporting FC arbitrated loop, \"B\" = Bridge "
      "and \"G\" = Generic Port. PortTypes are defined in the ANSI X3 standards. When set to 1 (\"Other\"), the "
      "related property OtherPortType contains a string description of the port's type."}},
    {"VantorFC_Port", nullptr, "BBCRSupport", "Values", {"BBCR_UNKNOWN", "BBCR_DISABLE", "BBCR_ENABLE"}},
    {"VantorFC_VPort", nullptr, "RunningPEPFirmwareVersion", "Description", {"Running MPI Firmware Version"}},
    {"VantorFC_VPort", nullptr, "PortType", "Values",
     {"Unknown", "Other", "N", "NL", "F/NL", "Nx", "E", "F", "FL", "B", "G", "Vendor Reserved"}},
    {"VantorFC_Port_Target", nullptr, "TargetType", "ValueMap", {"0", "1", "8", "13", "12"}},
    {"VantorFC_Port_Target_LUN", nullptr, "Size", "Description", {"In Bytes."}},
    {"VantorFC_Adapter_Operations", "SaveAdapterConfigToFile", "ConfigFileName", "Description",
     {"Confiuration file name to save the specified ConfigType of adapter"}},
    {"VantorFC_Adapter_Operations", "UpdateFlashFromFile", "FileName", "ArrayType", {"Indexed"}},
    {"VantorFC_Adapter_Operations", "UpdateAdapterConfigFromFile", "ConfigType", "Values",
     {"SerdesRegion", "FirmwareTable", "MpiCfg", "NVRAM"}},
    {"VantorFC_Port_Operations", "GetFEC", "Mode", "Values", {"ENABLED", "DISABLED"}},
    {"VantorFC_Port_Operations", "SetFEC", "Mode", "Values", {"ENABLE", "DISABLE"}},
    {"VantorFC_Port_Operations", "GetSFPData", "SFPData", "ArrayType", {"Indexed"}},
    {"VantorFC_Port_Parameter", "LoadHBAParametersFromTemplateFile", "OemType", "Values",
     {"XRT", "KX", "DXW", "VNTR", "ZYR", "KXR"}},
    {"VantorFC_Port_BootConfig", "GetBootConfig", "SelectableBoot", "Description", {"EnableSelectableBoot"}},
    {"VantorFC_Port_NVMEBootConfig", "SetNVMEBootConfig", "NVMeConfigXMLFile", "Description", {"NVME file path"}},
    {"VantorFC_DPort_DiagTest", "RunDiagTest", "HBANodeName", "Description", {" HBAPortName "}},
    {"VantorFC_DPort_DiagTest", "RunDiagTest", "HBAPortId", "ArrayType", {"Indexed"}},
    {"VantorFC_DPort_DiagTest", "RunDiagTest", "TxPower", "Description", {"TxPower"}},
    {"VantorFC_Port_Loopback_DiagTest", "ResetToDefaultSettings", "iLoopBackType", "Values",
     {"10 bit Internal Loopback", "1 bit Serial Internal Loopback", "External Loopback",
      "Special Echo FCoE Loopback (252) in size", "Internal Loopback", "Max IO"}},
    {"VantorFC_Port_FCEcho_DiagTest", "RunDiagTest", "Status", "ValueMap", {"0", "1", "2", "3", "4", "5"}},
    {"VantorFC_Port_CTCommand_Diag", "RunDiagTest", "uElapsedTime", "Description", {"Elapsed Time"}},
    {"VantorFC_Port_FCPing_DiagTest", "RunDiagTest", "Message", "Description", {"ElapsedTime"}},
    {"VantorFC_Port_LinkStatus_DiagTest", "RunDiagTest", "acStatus", "Description",
     {"Test run error string - bit more detailed than acLinkStatusMessage. Max array size is 256"}},
    {"VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", "iReadWriteBufferTestStatus", "ValueMap",
     {"4294967280", "4294967282", "4294967283", "4294967284", "4294967285", "4294967289", "4294967295"}},
    {"VantorFC_Port_ReadWriteBuffer_DiagTest", "RunDiagTest", "iNumberOfTest", "Description",
     {"Count of number of iterations internally to be run"}},
    {"VantorFC_Port_USCM", "GetPortUSCMProfile", "USCMConfigurationStatus", "Description",
     {"USCM Configuration  Status"}},
    {"VantorFC_VPort_Operations", "UpdateVPortAlias", "AliasName", "Description", {"Alias name to update on VPort"}},
};

// Replaces null parts by empty texts before streaming; a qualifier on the class itself prints as
// VantorFC_Adapter.. Description.
void PrintTo(const QualifierRow& row, std::ostream* os) {
    *os << row.cls << "." << (row.method ? row.method : "") << "." << (row.element ? row.element : "") << " "
        << row.qualifier;
}

class QualifierTest : public ::testing::TestWithParam<QualifierRow> {};

TEST_P(QualifierTest, ReadsAsClientsSeeIt) {
    const QualifierRow& row = GetParam();
    const MI_ClassDecl* c = FindClass(row.cls);
    ASSERT_TRUE(c);
    // Starts with the class's own qualifiers, the right list when the row names no element. The
    // searches below replace both the list and its count, which must change together.
    const MI_Qualifier* const* quals = c->qualifiers;
    MI_Uint32 count = c->numQualifiers;
    // True from the start only for a row about the class itself; otherwise a search has to find
    // the element first.
    bool found = row.element == nullptr;
    // With a method only its parameters are searched, so a property of the same name in the class
    // can't be taken by mistake.
    if (row.method) {
        const MI_MethodDecl* m = FindMethod(c, row.method);
        ASSERT_TRUE(m) << row.method;
        for (MI_Uint32 i = 0; i < m->numParameters; ++i)
            if (mihost::ToUtf8(m->parameters[i]->name) == row.element) {
                quals = m->parameters[i]->qualifiers, count = m->parameters[i]->numQualifiers, found = true;
                break;
            }
    } else if (row.element) {
        for (MI_Uint32 i = 0; i < c->numProperties; ++i)
            if (mihost::ToUtf8(c->properties[i]->name) == row.element) {
                quals = c->properties[i]->qualifiers, count = c->properties[i]->numQualifiers, found = true;
                break;
            }
    }
    ASSERT_TRUE(found) << row.element;
    EXPECT_EQ(Value(mihost::FindQualifier(quals, count, row.qualifier)), row.value);
}

// A row without an element gets the word class in its place, as in Adapter_class_Description. The
// qualifier must be part of the name because one element can have several rows, such as
// Port_PortType_ValueMap and Port_PortType_Description.
INSTANTIATE_TEST_SUITE_P(Qualifiers, QualifierTest, ::testing::ValuesIn(kQualifiers), [](const auto& c) {
    std::string n = std::string(c.param.cls + std::strlen("VantorFC_")) + "_" +
                    (c.param.method ? std::string(c.param.method) + "_" : "") +
                    (c.param.element ? c.param.element : "class") + "_" + c.param.qualifier;
    return n;
});

// The largest parameter record: eight boot switches, six texts per boot entry, then the message.
TEST(ProviderSchema, NvmeBootConfigHasItsFiftyEightParameters) {
    // The lookups can be chained because FindMethod accepts a null class, so the assertion below
    // covers a missing class as well as a missing method.
    const MI_MethodDecl* m = FindMethod(FindClass("VantorFC_Port_NVMEBootConfig"), "GetNVMEBootConfig");
    ASSERT_TRUE(m);
    // 1 for MIReturn, 8 switches, 8 entries of 6 texts and 1 message make 58. It must be fatal,
    // since the loop indexes names by the schema's count.
    ASSERT_EQ(m->numParameters, 58u);
    const char* const kSwitches[] = {"AdapterDriver", "SelectiveLogin", "SelectiveLUNLogin", "WorldLogin",
                                     "FabricAssignBootLUN", "FCNVMe", "HostNQN", "HostID"};
    // The empty first part yields the entry's own parameter, Storage0, ahead of Storage0WWNN and
    // the rest.
    const char* const kEntry[] = {"", "WWNN", "WWPN", "NQN", "ControllerID", "NamespaceID"};
    std::vector<std::string> names = {"MIReturn"};
    names.insert(names.end(), std::begin(kSwitches), std::end(kSwitches));
    // All six parts of one entry come before the next entry. Index 9 is therefore Storage0, 15 is
    // Storage1 and 56 is Storage7NamespaceID, which leaves 57 for the message.
    for (int i = 0; i < 8; ++i)
        for (const char* part : kEntry) names.push_back("Storage" + std::to_string(i) + part);
    names.push_back("ResultMessage");
    // Checks the expected list itself, so that a mistake in the tables above can't lead to an
    // access beyond its end.
    ASSERT_EQ(names.size(), 58u);
    for (MI_Uint32 k = 0; k < m->numParameters; ++k) {
        const MI_ParameterDecl* p = m->parameters[k];
        EXPECT_EQ(mihost::ToUtf8(p->name), names[k]) << "element " << k;
        // MIReturn has only its name checked here: it is no string, has no description, and has no
        // predecessor for the offset comparison.
        if (k == 0) continue;
        EXPECT_EQ(p->type, MI_STRING) << names[k];
        EXPECT_EQ(p->flags & (MI_FLAG_IN | MI_FLAG_OUT), MI_FLAG_OUT) << names[k];
        // In this record each description repeats the parameter's name, so the name serves as the
        // expected text.
        EXPECT_EQ(Value(mihost::FindQualifier(p->qualifiers, p->numQualifiers, "Description")), Texts{names[k]});
        // Strictly rising offsets show that declaration order matches the layout of the record and
        // that no two parameters start at the same place.
        EXPECT_GT(p->offset, m->parameters[k - 1]->offset) << names[k];
    }
    // Index 57 is the last parameter; the record must extend beyond its start, or that field would
    // lie outside the memory the size accounts for.
    EXPECT_GT(m->size, m->parameters[57]->offset);
}

}  // namespace
