// The schema source reader: what it refuses, with the line that shows it.
#include <gtest/gtest.h>

#include "schema_emit.hpp"
#include "schema_model.hpp"

namespace {

// Checks the schema parser and emitter from outside, through the error text of refused sources and
// through fragments of the generated files. The parameterized cases feed ParseSchema one bad
// source each and compare the message it throws. The emitter tests parse a small class, run
// EmitSchema with different options and search the returned files by name. Since they match
// literal text, spacing and indentation in the generated code are part of what they fix.
struct BadSource {
    const char* name;
    const char* text;
    const char* error;
};

class BadSourceTest : public ::testing::TestWithParam<BadSource> {};

// FAIL returns from the test body, so a source that parses is reported as accepted. Only
// SourceError is caught; another exception type leaves the body, and the test framework counts it
// as a failure.
TEST_P(BadSourceTest, IsRefusedAtItsLine) {
    try {
        mischema::ParseSchema(GetParam().text, "s.mof");
        FAIL() << "accepted";
    } catch (const mischema::SourceError& e) {
        // Compares the whole message, including the "s.mof" passed in above and the line number,
        // so a right error at the wrong line still fails.
        EXPECT_STREQ(e.what(), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSourceTest,
    ::testing::Values(
        BadSource{"UnknownQualifier", "class A {\n [Key, Raed] uint32 H;\n};", "s.mof:2: unknown qualifier Raed"},
        BadSource{"QualifierOutOfScope", "class A {\n [In] uint32 H;\n};", "s.mof:2: qualifier In is not allowed here"},
        BadSource{"UnknownType", "class A {\n uint31 H;\n};", "s.mof:2: unknown type uint31"},
        BadSource{"DuplicateMember", "class A {\n uint32 H;\n string h;\n};", "s.mof:3: member h declared twice"},
        BadSource{"DuplicateClass", "class A { uint32 H; };\nclass a { uint32 H; };", "s.mof:2: class a declared twice"},
        BadSource{"ParameterWithoutDirection", "class A {\n uint32 H;\n uint32 M(uint32 x);\n};",
                  "s.mof:3: parameter x is neither In nor Out"},
        BadSource{"ReturnNotUint32", "class A {\n uint32 H;\n string M([In] uint32 x);\n};",
                  "s.mof:3: method M must return uint32"},
        BadSource{"ArrayKey", "class A {\n [Key] uint32 H[];\n};", "s.mof:2: key H cannot be an array"},
        BadSource{"BaseClass", "class A : B { uint32 H; };", "s.mof:1: base classes are not supported"},
        BadSource{"UnterminatedString", "[Description(\"abc)]\nclass A { uint32 H; };", "s.mof:1: unterminated string"},
        BadSource{"MissingSemicolon", "class A {\n uint32 H\n};", "s.mof:3: expected ';', found '}'"},
        BadSource{"Empty", "// nothing\n", "s.mof:2: no class declared"}),
    [](const auto& c) { return std::string(c.param.name); });

// A method record named like another class would give two structs of one name.
TEST(SchemaEmit, RefusesCollidingGeneratedNames) {
    // Control case: method B of class A yields a record named A_B, which leaves A_C free, so
    // emitting must succeed.
    auto schema = mischema::ParseSchema(
        "class A { uint32 H; uint32 B([In] uint32 x); };\nclass A_C { uint32 H; };", "s.mof");
    EXPECT_NO_THROW(mischema::EmitSchema(schema, {}));
    auto clash = mischema::ParseSchema("class A { uint32 H; uint32 B([In] uint32 x); };\nclass A_B { uint32 H; };", "s.mof");
    // Parsing sits outside the expectation, so the clash must pass the parser and be refused by
    // the emitter, which alone forms the joined names.
    EXPECT_THROW(mischema::EmitSchema(clash, {}), std::runtime_error);
}

// Returns a pointer into the vector, or null when no file has that name. The vector must outlive
// the pointer, which is why callers that read the text keep the files in a local first.
const std::string* FindFile(const std::vector<mischema::GeneratedFile>& files, const std::string& name) {
    for (const auto& f : files)
        if (f.name == name) return &f.text;
    return nullptr;
}

// MIReturn is out by nature: it carries the out flag but no qualifier of its own.
TEST(SchemaEmit, ReturnValueIsOutWithoutQualifiers) {
    auto files = mischema::EmitSchema(mischema::ParseSchema("class A { uint32 H; uint32 M([In] uint32 x); };", "s.mof"), {});
    const std::string* source = FindFile(files, "schema.cpp");
    ASSERT_TRUE(source);
    // The null pointer and the 0 after the name show an empty qualifier list, while the flags
    // still contain the out flag.
    EXPECT_NE(source->find("A_M_MIReturn_param = {MI_FLAG_PARAMETER | MI_FLAG_OUT, 0x6D6E0008, u\"MIReturn\", nullptr, 0, "
                           "MI_UINT32"),
              std::string::npos);
    // Also no orphaned qualifier object may be emitted for it, even one that the declaration
    // doesn't refer to.
    EXPECT_EQ(source->find("A_M_MIReturn_Out_qual"), std::string::npos);
}

// Stubs are written only when asked for, with one handler per operation and method.
TEST(SchemaEmit, WritesStubsOnRequest) {
    auto schema = mischema::ParseSchema("class A { uint32 H; uint32 M([In] uint32 x); };", "s.mof");
    // The temporary vector lives to the end of this statement, long enough for a null test; the
    // text is not read.
    EXPECT_FALSE(FindFile(mischema::EmitSchema(schema, {}), "stubs.cpp"));
    mischema::EmitOptions options;
    options.stubs = true;
    auto files = mischema::EmitSchema(schema, options);
    const std::string* stubs = FindFile(files, "stubs.cpp");
    ASSERT_TRUE(stubs);
    // The opening parenthesis ends each name, so A_Load( can't be satisfied by a longer name that
    // starts the same way.
    for (const char* handler : {"A_Load(", "A_Unload(", "A_EnumerateInstances(", "A_GetInstance(", "A_CreateInstance(",
                                "A_ModifyInstance(", "A_DeleteInstance(", "A_Invoke_M("})
        EXPECT_NE(stubs->find(std::string("void MI_CALL ") + handler), std::string::npos) << handler;
}


// With a guard, every thunk runs its handler through it, named, with the context it hands over;
// without one the thunks call the handlers directly.
TEST(SchemaEmit, GuardWrapsEveryHandlerCall) {
    auto schema = mischema::ParseSchema("class A { uint32 H; uint32 M([In] uint32 x); };", "s.mof");
    const auto plainFiles = mischema::EmitSchema(schema, {});
    const std::string* plain = FindFile(plainFiles, "schema.cpp");
    ASSERT_TRUE(plain);
    // Searches for the bare word, so without the option neither an include nor a call of the guard
    // may remain.
    EXPECT_EQ(plain->find("Guard"), std::string::npos);
    EXPECT_NE(plain->find("    A_Invoke_M(static_cast<A_Self*>(self), context, "), std::string::npos);

    mischema::EmitOptions options;
    options.guard = "Guard";
    options.guardHeader = "core/Guard.h";
    auto files = mischema::EmitSchema(schema, options);
    const std::string* source = FindFile(files, "schema.cpp");
    ASSERT_TRUE(source);
    EXPECT_NE(source->find("#include \"core/Guard.h\"\n"), std::string::npos);
    for (const char* handler : {"A_Load", "A_Unload", "A_GetInstance", "A_EnumerateInstances", "A_CreateInstance",
                                "A_ModifyInstance", "A_DeleteInstance", "A_Invoke_M"}) {
        // Expected head of a guarded call: the handler's name as a string, a lambda whose
        // parameter is called guarded, and then the handler on its own line, indented by eight
        // spaces.
        const std::string call = std::string("    Guard(context, \"") + handler + "\", [&](MI_Context* guarded) {\n        " +
                                 handler + "(";
        const size_t at = source->find(call);
        ASSERT_NE(at, std::string::npos) << handler;
        // Cuts out the rest of that line, the handler's argument list, starting just after the
        // opening parenthesis.
        const std::string line = source->substr(at + call.size(), source->find('\n', at + call.size()) - at - call.size());
        EXPECT_NE(line.find("guarded"), std::string::npos) << handler;
        // The outer context is visible inside the lambda, which captures by reference, so passing
        // it by mistake would compile; only this check would show it.
        EXPECT_EQ(line.find("context"), std::string::npos) << handler;
    }
    EXPECT_NE(source->find("    if (self) *self = typed;\n"), std::string::npos);
}

}  // namespace
