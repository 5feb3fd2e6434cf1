// The machine's state documents: checked on load, never written over when damaged, refused when
// a change would break them; temporaries of dead writers cleared by the next writer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "test_machine.hpp"
#include "winplat/machine.hpp"
#include "winplat/winplat.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using winplat::schema::Field;
using winplat::schema::Type;

// An empty path means the document itself, and [] stands for each element of an array. min and max
// bound the value of an integer, while on an array max bounds the number of elements. A field not
// marked required may be absent, but if present it has to fit.
constexpr Field kDoc[] = {
    {.path = "", .type = Type::Object},
    {.path = "count", .type = Type::Integer, .required = true, .min = 0, .max = 9},
    {.path = "items", .type = Type::Array, .max = 2},
    {.path = "items[].name", .type = Type::String, .nullable = true},
};

// A text that spells a number serves as an integer: "0x9" is 9 and just within the range, while
// "x" is refused. Messages give the element's real index, as in items[0].name, and quote the value
// found.
TEST(Schema, NamesTheFieldAndWhatWasExpected) {
    struct {
        json doc;
        const char* problem;  // empty: fine
    } const cases[] = {
        {{{"count", 3}, {"items", {{{"name", "a"}}, {{"name", nullptr}}}}}, ""},
        {{{"count", "0x9"}}, ""},
        {json::object(), "count: missing (expected an integer from 0 to 9)"},
        {{{"count", 10}}, "count: expected an integer from 0 to 9, got 10"},
        {{{"count", -1}}, "count: expected an integer from 0 to 9, got -1"},
        {{{"count", "x"}}, "count: expected an integer from 0 to 9, got \"x\""},
        {{{"count", 1}, {"items", {1, 2, 3}}}, "items: expected an array with at most 2 elements, got [1,2,3]"},
        {{{"count", 1}, {"items", {{{"name", 5}}}}}, "items[0].name: expected a text, got 5"},
        {json::array(), "(top level): expected an object, got []"},
    };
    for (const auto& c : cases) EXPECT_EQ(winplat::schema::FirstProblem(c.doc, kDoc), c.problem) << c.doc.dump();
}

// Used as a sub-table of kOwner, so its paths start at a single part and not at the whole
// document.
constexpr Field kPart[] = {
    {.path = "", .type = Type::Object},
    {.path = "size", .type = Type::Integer},
};

// sub applies another table to each element of parts. free has no fields below it and so takes any
// content, whereas named.* takes any name but requires an integer under it.
constexpr Field kOwner[] = {
    {.path = "", .type = Type::Object},
    {.path = "count", .type = Type::Integer},
    {.path = "items", .type = Type::Array},
    {.path = "items[].name", .type = Type::String},
    {.path = "parts", .type = Type::Array, .sub = [] { return std::span<const Field>(kPart); }},
    {.path = "free", .type = Type::Object},
    {.path = "named", .type = Type::Object},
    {.path = "named.*", .type = Type::Integer},
};

TEST(Schema, OnlyTheKeysTheTableNamesWhereItNamesAny) {
    // Allowed names are listed alphabetically, not in table order: free comes before items
    // although the table has it after parts. The place named is the object holding the unknown
    // key, such as items[1].
    struct {
        json doc;
        const char* problem;  // empty: fine
    } const cases[] = {
        {{{"count", 1}, {"items", {{{"name", "a"}}}}, {"parts", {{{"size", 2}}}}}, ""},
        // Below a place the table names nothing, and where it takes any name, every key serves.
        {{{"free", {{"anything", {{"deeper", 1}}}}}, {"named", {{"x", 1}, {"y", 2}}}}, ""},
        {{{"cuont", 1}}, "(top level): unknown key \"cuont\"; allowed: count, free, items, named, parts"},
        {{{"items", {{{"name", "a"}}, {{"nmae", "b"}}}}}, "items[1]: unknown key \"nmae\"; allowed: name"},
        {{{"parts", {{{"size", 1}, {"sise", 2}}}}}, "parts[0]: unknown key \"sise\"; allowed: size"},
        // A wrong type is named first.
        {{{"count", "x"}, {"cuont", 1}}, "count: expected an integer, got \"x\""},
    };
    for (const auto& c : cases) {
        // The key check is asked for by the third argument; without it only the fields of the
        // table are checked.
        EXPECT_EQ(winplat::schema::FirstProblem(c.doc, kOwner, winplat::schema::Keys::OnlyNamed), c.problem)
            << c.doc.dump();
        // Without the key check, an unknown key passes.
        if (std::string(c.problem).find("unknown key") != std::string::npos) {
            // Documents with a wrong type are left out, since they fail with or without the key
            // check.
            EXPECT_EQ(winplat::schema::FirstProblem(c.doc, kOwner), "") << c.doc.dump();
        }
    }
}

class StateFiles : public ::testing::Test {
protected:
    // Must stay declared before file_, whose initialiser calls machine_.dir(); members are
    // initialised in order of declaration. Each test gets a new machine.
    vntest::TestMachine machine_;
    fs::path file_ = machine_.dir() / "state" / "doc.json";
};

TEST_F(StateFiles, DamagedFileIsAnErrorAndIsNeverWrittenOver) {
    winplat::SharedJsonFile doc(file_, {{"count", 0}}, kDoc);
    // An empty file, one cut off in the middle, and valid JSON that breaks the table because 99 is
    // above 9. One doc object reads all three, so each new damage has to be noticed after the one
    // before.
    for (const char* damaged : {"", "{\"count\": ", "{\"count\": 99}"}) {
        std::ofstream(file_) << damaged;
        EXPECT_THROW(doc.read(), winplat::MachineFileError) << damaged;
        // The change itself would give a valid count, so the refusal comes from the damaged
        // content on disk.
        EXPECT_THROW(doc.update([](json& j) {
            j["count"] = 1;
            return true;
        }), winplat::MachineFileError);
        std::ifstream in(file_);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);
    }
}

TEST_F(StateFiles, AChangeThatBreaksTheDocumentIsRefused) {
    winplat::SharedJsonFile doc(file_, {{"count", 0}}, kDoc);
    doc.update([](json& j) {
        j["count"] = 2;
        return true;
    });
    EXPECT_THROW(doc.update([](json& j) {
        j["count"] = "many";
        return true;
    }), winplat::MachineFileError);
    // The count is still 2, so the refused change reached neither the file nor what later reads
    // return.
    EXPECT_EQ(doc.read()["count"], 2);
}

TEST_F(StateFiles, TemporariesOfDeadWritersAreRemovedByTheNextWriter) {
    // Yields a process id that is known to have ended. The wait matters: until it is collected, an
    // ended child still counts as an existing process. _exit keeps the child from running the exit
    // handlers it inherited from the test program.
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // The name holds the target file, the writer's process id and a further number; the id decides
    // whether the writer is dead.
    const fs::path stale = file_.string() + ".tmp." + std::to_string(dead) + ".3";
    const fs::path live = file_.string() + ".tmp." + std::to_string(::getpid()) + ".999";
    const fs::path other = machine_.dir() / "state" / "other.json.tmp.1.1";
    for (const auto& p : {stale, live, other}) std::ofstream(p) << "half";
    winplat::WriteFileAtomic(file_, std::string_view("{}"));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live)) << "a writer still at work keeps its file";
    EXPECT_TRUE(fs::exists(other)) << "another file's temporaries are not this writer's";
}

TEST_F(StateFiles, TheVirtualClockTakesBoundedStepsAndSaturates) {
    // One millisecond above the limit is refused; the limit itself is a valid step and is used in
    // the loop below.
    EXPECT_THROW(winplat::ClockAdvance(winplat::kClockMaxAdvanceMs + 1), std::invalid_argument);
    int64_t before = winplat::ClockNowMs();
    winplat::ClockAdvance(1000);
    // Exact equality works because this clock moves by its steps and not with real time.
    EXPECT_EQ(winplat::ClockNowMs(), before + 1000);
    // Enough of the largest steps to run past the end; those after the stop are accepted and
    // change nothing.
    for (int i = 0; i < 100; ++i) winplat::ClockAdvance(winplat::kClockMaxAdvanceMs);
    EXPECT_EQ(winplat::ClockNowMs(), 253402300799999) << "the clock stops at the end of the year 9999";
    WinSystemTime t{};
    WinGetLocalTime(&t);
    EXPECT_EQ(t.Year, 9999);
}

}  // namespace
