#include <gtest/gtest.h>

#include "test_machine.hpp"
#include "winplat/machine.hpp"

using vntest::TestMachine;
using winplat::json;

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
