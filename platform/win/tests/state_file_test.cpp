#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "test_machine.hpp"
#include "winplat/machine.hpp"

using vntest::TestMachine;
using winplat::json;
namespace fs = std::filesystem;

// A snapshot is never changed under its holder: an update or another process's write replaces
// it, and the next read gets the new content.
TEST(SharedJsonFile, SnapshotsStayWhileUpdatesReplaceThem) {
    TestMachine m;
    winplat::SharedJsonFile file(winplat::CurrentMachine().stateDir() / "sample.json", json{{"n", 0}});
    winplat::SharedJsonFile::Snapshot first = file.snapshot();
    EXPECT_EQ(first->at("n"), 0);
    EXPECT_EQ(file.snapshot(), first);  // unchanged file: the same snapshot, no copy
    file.update([](json& j) {
        j["n"] = 1;
        return true;
    });
    EXPECT_EQ(first->at("n"), 0);
    EXPECT_EQ(file.snapshot()->at("n"), 1);
    ASSERT_EQ(vntest::RunInChild([] {
                  winplat::SharedJsonFile other(winplat::CurrentMachine().stateDir() / "sample.json", json::object());
                  other.update([](json& j) {
                      j["n"] = 2;
                      return true;
                  });
                  return 0;
              }),
              0);
    EXPECT_EQ(file.snapshot()->at("n"), 2);
    EXPECT_EQ(file.read(), (json{{"n", 2}}));
}

// A read checks the file it loaded, held open, instead of looking the path up: a rewrite in place,
// a replacement by rename and a removal are each seen at the next read.
TEST(SharedJsonFile, TheNextReadSeesTheHeldFileChangedReplacedOrRemoved) {
    TestMachine m;
    const fs::path path = winplat::CurrentMachine().stateDir() / "sample.json";
    const fs::path other = winplat::CurrentMachine().stateDir() / "other.json";
    struct Case {
        const char* what;
        std::function<void()> change;
        json expected;
    };
    const Case cases[] = {
        {"rewritten in place", [&] { std::ofstream(path, std::ios::trunc) << R"({"n": 22})"; }, json{{"n", 22}}},
        {"replaced by a rename", [&] {
             std::ofstream(other) << R"({"n": 3})";
             fs::rename(other, path);
         }, json{{"n", 3}}},
        {"removed", [&] { fs::remove(path); }, json{{"n", 0}}},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::trunc) << R"({"n": 1})";
        winplat::SharedJsonFile file(path, json{{"n", 0}});
        EXPECT_EQ(file.snapshot()->at("n"), 1) << c.what;
        EXPECT_EQ(file.snapshot()->at("n"), 1) << c.what;
        c.change();
        EXPECT_EQ(*file.snapshot(), c.expected) << c.what;
    }
}

// A folder of the path swapped for another leaves the held file untouched; the path is looked up
// again within a bounded number of reads.
TEST(SharedJsonFile, AFolderSwappedOnThePathIsSeenWithinABoundedNumberOfReads) {
    TestMachine m;
    const fs::path folder = winplat::CurrentMachine().stateDir() / "swap";
    fs::create_directories(folder);
    std::ofstream(folder / "sample.json") << R"({"n": 1})";
    winplat::SharedJsonFile file(folder / "sample.json", json::object());
    EXPECT_EQ(file.snapshot()->at("n"), 1);
    fs::rename(folder, winplat::CurrentMachine().stateDir() / "swap.old");
    fs::create_directories(folder);
    std::ofstream(folder / "sample.json") << R"({"n": 2})";
    int reads = 0;
    while (file.snapshot()->at("n") == 1 && reads < 100) ++reads;
    EXPECT_LT(reads, 20);
    EXPECT_EQ(file.snapshot()->at("n"), 2);
}

// A body that sets "n" through an update of another object on the file (for a child process).
static std::function<int()> SetThrough(const fs::path& path, winplat::SharedJsonFile::Writers writers, int n) {
    return [path, writers, n] {
        winplat::SharedJsonFile other(path, json::object(), {}, writers);
        other.update([n](json& j) {
            j["n"] = n;
            return true;
        });
        return 0;
    };
}

// A file whose writers all go through update() is read without a look at it while the write
// counter in its lock file stands still: every update, by this process or another, is seen at
// the next read; a hand edit, which moves no counter, within a bounded number of reads; and
// before any update made the lock file, every read still looks at the file.
TEST(SharedJsonFile, ACountedFileSeesEveryUpdateAtTheNextReadAndAHandEditSoonAfter) {
    TestMachine m;
    const fs::path path = winplat::CurrentMachine().stateDir() / "counted.json";
    using Writers = winplat::SharedJsonFile::Writers;
    auto set = [&](int n) { return SetThrough(path, Writers::Counted, n); };
    std::ofstream(path) << R"({"n": 1})";
    winplat::SharedJsonFile file(path, json{{"n", 0}}, {}, Writers::Counted);
    EXPECT_EQ(file.snapshot()->at("n"), 1);
    std::ofstream(path, std::ios::trunc) << R"({"n": 2})";  // no lock file yet: looked at
    EXPECT_EQ(file.snapshot()->at("n"), 2);
    for (int n = 3; n < 6; ++n) {
        ASSERT_EQ(vntest::RunInChild(set(n)), 0);
        EXPECT_EQ(file.snapshot()->at("n"), n);
        EXPECT_EQ(file.snapshot()->at("n"), n);
    }
    set(6)();  // another object of this process
    EXPECT_EQ(file.snapshot()->at("n"), 6);
    std::ofstream(path, std::ios::trunc) << R"({"n": 77})";
    int reads = 0;
    while (file.snapshot()->at("n") == 6 && reads < 100) ++reads;
    EXPECT_LT(reads, 20);
    EXPECT_EQ(file.snapshot()->at("n"), 77);
}

// A file that only update() writes trusts the counter alone: however many reads pass, another
// process's update is seen at the next read; before any update made the lock file, reads look at
// the file.
TEST(SharedJsonFile, ACountedOnlyFileSeesAnotherProcessesUpdateAfterManyReads) {
    TestMachine m;
    const fs::path path = winplat::CurrentMachine().stateDir() / "counted-only.json";
    using Writers = winplat::SharedJsonFile::Writers;
    auto set = [&](int n) { return SetThrough(path, Writers::CountedOnly, n); };
    winplat::SharedJsonFile file(path, json{{"n", 0}}, {}, Writers::CountedOnly);
    EXPECT_EQ(file.snapshot()->at("n"), 0);
    std::ofstream(path) << R"({"n": 1})";  // no lock file yet: looked at
    EXPECT_EQ(file.snapshot()->at("n"), 1);
    for (int n = 2; n < 5; ++n) {
        ASSERT_EQ(vntest::RunInChild(set(n)), 0);
        for (int read = 0; read < 100; ++read) ASSERT_EQ(file.snapshot()->at("n"), n) << read;
    }
    const uint64_t generation = file.generation();
    for (int read = 0; read < 100; ++read) EXPECT_EQ(file.generation(), generation);
    ASSERT_EQ(vntest::RunInChild(set(5)), 0);
    EXPECT_NE(file.generation(), generation);
    EXPECT_EQ(file.snapshot()->at("n"), 5);
}
