// Directory change notifications: what signals a handle, what leaves it quiet, and re-arming.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace {

namespace fs = std::filesystem;
using vntest::TestMachine;

constexpr uint32_t kFiles = WIN_FILE_NOTIFY_CHANGE_FILE_NAME;
constexpr uint32_t kFolders = WIN_FILE_NOTIFY_CHANGE_DIR_NAME;
constexpr uint32_t kSize = WIN_FILE_NOTIFY_CHANGE_SIZE;
constexpr uint32_t kWrite = WIN_FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr uint32_t kEverything = kFiles | kFolders | kSize | kWrite | WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES;

void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes in place: the file keeps its inode and size.
void Overwrite(const fs::path& path, const std::string& text) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
}

class ChangeNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = machine_.dir() / "fs" / "Watched";
        fs::create_directories(folder_);
        Write(folder_ / "present.txt", "12345");
        fs::create_directories(folder_ / "sub");
    }
    WinHandle Watch(uint32_t filter) {
        WinHandle h = WinFindFirstChangeNotification(folder_.c_str(), 0, filter);
        EXPECT_NE(h, WIN_INVALID_HANDLE_VALUE) << WinGetLastError();
        return h;
    }
    static bool Signaled(WinHandle h) { return WinWaitForSingleObject(h, 0) == WIN_WAIT_OBJECT_0; }

    TestMachine machine_;
    fs::path folder_;
};

struct Change {
    const char* name;
    uint32_t filter;
    std::function<void(const fs::path&)> make;
};

TEST_F(ChangeNotificationTest, EachKindOfChangeSignalsItsFilter) {
    const Change changes[] = {
        {"file created", kFiles, [](const fs::path& d) { Write(d / "new.txt", "x"); }},
        {"file deleted", kFiles, [](const fs::path& d) { fs::remove(d / "present.txt"); }},
        {"file renamed", kFiles, [](const fs::path& d) { fs::rename(d / "present.txt", d / "renamed.txt"); }},
        {"file renamed over", kFiles,
         [](const fs::path& d) {
             Write(d.parent_path() / "outside.txt", "y");
             fs::rename(d.parent_path() / "outside.txt", d / "present.txt");
         }},
        {"folder created", kFolders, [](const fs::path& d) { fs::create_directory(d / "newdir"); }},
        {"folder deleted", kFolders, [](const fs::path& d) { fs::remove(d / "sub"); }},
        {"size changed", kSize, [](const fs::path& d) { Write(d / "present.txt", "123456789"); }},
        {"written in place, same size", kWrite, [](const fs::path& d) { Overwrite(d / "present.txt", "54321"); }},
        {"last write time set", kWrite,
         [](const fs::path& d) {
             fs::last_write_time(d / "present.txt", fs::last_write_time(d / "present.txt") - std::chrono::hours(1));
         }},
        {"attributes changed", WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES,
         [](const fs::path& d) { fs::permissions(d / "present.txt", fs::perms::owner_read); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        fs::remove_all(folder_);
        SetUp();
        WinHandle h = Watch(change.filter);
        EXPECT_FALSE(Signaled(h));
        change.make(folder_);
        EXPECT_TRUE(Signaled(h));
        EXPECT_TRUE(WinFindCloseChangeNotification(h));
    }
}

TEST_F(ChangeNotificationTest, ChangesOutsideTheFilterLeaveItQuiet) {
    WinHandle files = Watch(kFiles);
    WinHandle folders = Watch(kFolders);
    WinHandle names = Watch(kFiles | kFolders);
    fs::create_directory(folder_ / "another");  // not a file
    Write(folder_ / "sub" / "deeper.txt", "z");  // below the folder: no subtree watch
    Overwrite(folder_ / "present.txt", "00000");  // content only
    EXPECT_FALSE(Signaled(files));
    EXPECT_TRUE(Signaled(folders));
    EXPECT_TRUE(Signaled(names));
    EXPECT_TRUE(WinFindNextChangeNotification(folders));
    Write(folder_ / "file.txt", "f");
    EXPECT_TRUE(Signaled(files));
    EXPECT_FALSE(Signaled(folders));
    for (WinHandle h : {files, folders, names}) WinFindCloseChangeNotification(h);
}

TEST_F(ChangeNotificationTest, StaysSignaledUntilRearmedAndOnlyLaterChangesSignalAgain) {
    WinHandle h = Watch(kEverything);
    EXPECT_FALSE(Signaled(h));
    EXPECT_FALSE(Signaled(h));  // looking changes nothing
    Write(folder_ / "a.txt", "a");
    EXPECT_TRUE(Signaled(h));
    Write(folder_ / "b.txt", "b");
    EXPECT_TRUE(Signaled(h));
    EXPECT_TRUE(Signaled(h));
    ASSERT_TRUE(WinFindNextChangeNotification(h));
    EXPECT_FALSE(Signaled(h));  // what happened before the re-arm is done with
    Write(folder_ / "a.txt", "aa");
    ASSERT_TRUE(WinFindNextChangeNotification(h));  // a change before the re-arm does not carry over
    EXPECT_FALSE(Signaled(h));
    fs::remove(folder_ / "b.txt");
    EXPECT_TRUE(Signaled(h));
    EXPECT_TRUE(WinCloseHandle(h));
}

TEST_F(ChangeNotificationTest, WaitOverSeveralGivesTheLowestSignaled) {
    fs::create_directories(folder_ / "other");
    WinHandle first = Watch(kFiles);
    WinHandle second = WinFindFirstChangeNotification((folder_ / "other").c_str(), 0, kFiles);
    ASSERT_NE(second, WIN_INVALID_HANDLE_VALUE);
    const WinHandle both[] = {first, second};
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_TIMEOUT));
    Write(folder_ / "other" / "x.txt", "x");
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_OBJECT_0 + 1));
    Write(folder_ / "x.txt", "x");
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 1, 0), uint32_t(WIN_WAIT_FAILED));
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_NOT_SUPPORTED));
    const WinHandle bad[] = {first, WIN_INVALID_HANDLE_VALUE};
    EXPECT_EQ(WinWaitForMultipleObjects(2, bad, 0, 0), uint32_t(WIN_WAIT_FAILED));
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_INVALID_HANDLE));
    EXPECT_EQ(WinWaitForMultipleObjects(0, both, 0, 0), uint32_t(WIN_WAIT_FAILED));
    WinFindCloseChangeNotification(first);
    WinFindCloseChangeNotification(second);
}

// The virtual clock runs only when told: a timed wait returns at once and moves it on.
TEST_F(ChangeNotificationTest, TimedWaitMovesTheVirtualClock) {
    WinHandle h = Watch(kFiles);
    const uint64_t before = WinGetTickCount64();
    EXPECT_EQ(WinWaitForSingleObject(h, 5000), uint32_t(WIN_WAIT_TIMEOUT));
    EXPECT_GE(WinGetTickCount64() - before, 5000u);
    Write(folder_ / "x.txt", "x");
    const uint64_t signaledAt = WinGetTickCount64();
    EXPECT_EQ(WinWaitForSingleObject(h, 5000), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_LT(WinGetTickCount64() - signaledAt, 5000u);
    WinFindCloseChangeNotification(h);
}

TEST_F(ChangeNotificationTest, MissingFolderOrNoFolderFails) {
    struct Case {
        fs::path path;
        uint32_t error;
    };
    for (const Case& c : {Case{folder_ / "missing", WIN_ERROR_FILE_NOT_FOUND},
                          Case{folder_ / "missing" / "deeper", WIN_ERROR_FILE_NOT_FOUND},
                          Case{folder_ / "present.txt", WIN_ERROR_DIRECTORY}}) {
        SCOPED_TRACE(c.path.string());
        WinSetLastError(0);
        EXPECT_EQ(WinFindFirstChangeNotification(c.path.c_str(), 0, kFiles), WIN_INVALID_HANDLE_VALUE);
        EXPECT_EQ(WinGetLastError(), c.error);
    }
    EXPECT_EQ(WinFindFirstChangeNotification(folder_.c_str(), 0, 0), WIN_INVALID_HANDLE_VALUE);
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WinFindFirstChangeNotification(folder_.c_str(), 1, kFiles), WIN_INVALID_HANDLE_VALUE);
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_NOT_SUPPORTED));
    EXPECT_EQ(WinFindFirstChangeNotification(nullptr, 0, kFiles), WIN_INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WinFindNextChangeNotification(WIN_INVALID_HANDLE_VALUE));
    EXPECT_FALSE(WinFindCloseChangeNotification(nullptr));
}

// The folder removed or moved away signals whatever the filter; the handle cannot be re-armed
// (it would watch a folder that is no longer at the path).
TEST_F(ChangeNotificationTest, FolderRemovedOrMovedSignalsForGood) {
    const std::function<void(const fs::path&)> ends[] = {
        [](const fs::path& d) { fs::remove_all(d); },
        [](const fs::path& d) { fs::rename(d, d.parent_path() / "moved"); },
    };
    for (const auto& end : ends) {
        fs::remove_all(machine_.dir() / "fs" / "moved");
        fs::remove_all(folder_);
        SetUp();
        WinHandle h = Watch(WIN_FILE_NOTIFY_CHANGE_SIZE);
        end(folder_);
        EXPECT_TRUE(Signaled(h));
        EXPECT_FALSE(WinFindNextChangeNotification(h));
        EXPECT_TRUE(Signaled(h));
        WinFindCloseChangeNotification(h);
    }
}

// A forked child shares the descriptors: it must not take the parent's events.
TEST_F(ChangeNotificationTest, AForkedChildLeavesTheParentsEventsAlone) {
    WinHandle h = Watch(kFiles);
    Write(folder_ / "before-fork.txt", "x");
    EXPECT_EQ(vntest::RunInChild([h] {
                  if (WinWaitForSingleObject(h, 0) != WIN_WAIT_OBJECT_0) return 1;
                  if (WinFindNextChangeNotification(h)) return 2;
                  return WinFindCloseChangeNotification(h) ? 0 : 3;
              }),
              0);
    EXPECT_TRUE(Signaled(h));
    ASSERT_TRUE(WinFindNextChangeNotification(h));
    EXPECT_FALSE(Signaled(h));
    WinFindCloseChangeNotification(h);
}

TEST_F(ChangeNotificationTest, WindowsPathsAreMappedOntoTheMachine) {
    WinHandle h = WinFindFirstChangeNotification("C:\\Watched", 0, kFiles);
    ASSERT_NE(h, WIN_INVALID_HANDLE_VALUE) << WinGetLastError();
    EXPECT_FALSE(Signaled(h));
    Write(folder_ / "mapped.txt", "m");
    EXPECT_TRUE(Signaled(h));
    WinFindCloseChangeNotification(h);
}

}  // namespace
