// Directory change notifications: what signals a handle, what leaves it quiet, and re-arming.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// Creates the file or empties an existing one, so a rewrite passes through size 0. The stream
// closes on return, so the kernel has seen the whole change before the caller looks at a handle.
void Write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Writes in place: the file keeps its inode and size.
void Overwrite(const fs::path& path, const std::string& text) {
    // Opening for both reading and writing neither creates nor truncates: a missing file stays
    // missing. The text must be as long as the content it replaces for the size to stay the same,
    // as with 54321 over 12345.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out << text;
}

// The inotify descriptors the process holds and the mask of each kernel watch on them.
struct KernelWatches {
    size_t descriptors = 0;
    // One entry for each watch, so its size is the number of watches over all the descriptors
    // counted.
    std::vector<unsigned long> masks;
};
// Finds inotify descriptors by their link text in /proc/self/fd and reads their watches from
// fdinfo. This shows the kernel's side, which the handles themselves don't reveal.
KernelWatches ProcessWatches() {
    KernelWatches seen;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // An entry whose link can't be read gives an empty path and is skipped rather than
        // throwing.
        if (fs::read_symlink(entry.path(), error).string() != "anon_inode:inotify") continue;
        ++seen.descriptors;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        // A watch line looks like "inotify wd:1 ino:2 sdev:3 mask:3c0 ignored_mask:0". The space
        // before mask: keeps ignored_mask: from matching, and the six characters of " mask:" are
        // skipped before the hex number is read.
        for (std::string line; std::getline(info, line);)
            if (const size_t at = line.find(" mask:"); line.rfind("inotify wd:", 0) == 0 && at != std::string::npos)
                seen.masks.push_back(std::stoul(line.substr(at + 6), nullptr, 16));
    }
    return seen;
}

// In a child: lowers the descriptor limit and takes what is left of it; false when none was left.
bool TakeEveryFreeDescriptor(std::vector<int>* taken) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // Lowering the soft limit to at most 256 keeps the loop below short. The limit holds for the
    // whole process, which is why this belongs in a child.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    // Each dup takes one free descriptor until the limit makes it fail. The caller closes what is
    // in the list.
    for (int fd; (fd = ::dup(0)) >= 0;) taken->push_back(fd);
    return !taken->empty();
}

// Gives each test a folder of known content on its own machine. Tests that loop over cases remove
// the folder and call SetUp again, so SetUp has to work more than once on one machine.
class ChangeNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = machine_.dir() / "fs" / "Watched";
        fs::create_directories(folder_);
        // The five bytes matter: the same-size overwrites write five bytes and the growing writes
        // nine.
        Write(folder_ / "present.txt", "12345");
        fs::create_directories(folder_ / "sub");
    }
    // Watches the folder itself without its subtree. A failure is recorded with the last error but
    // the invalid handle is still returned, so the test runs on.
    WinHandle Watch(uint32_t filter) {
        WinHandle h = WinFindFirstChangeNotification(folder_.c_str(), 0, filter);
        EXPECT_NE(h, WIN_INVALID_HANDLE_VALUE) << WinGetLastError();
        return h;
    }
    // A wait of 0 looks without blocking and does not re-arm, so a signaled handle still reads as
    // signaled the next time.
    static bool Signaled(WinHandle h) { return WinWaitForSingleObject(h, 0) == WIN_WAIT_OBJECT_0; }

    TestMachine machine_;
    fs::path folder_;
};

// One case: the change that make performs in the watched folder has to signal a handle with this
// filter.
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
             // Written beside the watched folder, so the only thing the handle can see is the
             // rename that brings the file in over an existing name.
             Write(d.parent_path() / "outside.txt", "y");
             fs::rename(d.parent_path() / "outside.txt", d / "present.txt");
         }},
        {"folder created", kFolders, [](const fs::path& d) { fs::create_directory(d / "newdir"); }},
        {"folder deleted", kFolders, [](const fs::path& d) { fs::remove(d / "sub"); }},
        {"size changed", kSize, [](const fs::path& d) { Write(d / "present.txt", "123456789"); }},
        {"written in place, same size", kWrite, [](const fs::path& d) { Overwrite(d / "present.txt", "54321"); }},
        {"last write time set", kWrite,
         [](const fs::path& d) {
             // Only the time stamp moves, an hour back; no content is written, so the handle can't
             // rely on write events alone.
             fs::last_write_time(d / "present.txt", fs::last_write_time(d / "present.txt") - std::chrono::hours(1));
         }},
        {"attributes changed", WIN_FILE_NOTIFY_CHANGE_ATTRIBUTES,
         [](const fs::path& d) { fs::permissions(d / "present.txt", fs::perms::owner_read); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Earlier cases delete, rename or write-protect present.txt, so each starts from a new
        // folder. The handle is made after SetUp, whose own changes must not signal it.
        fs::remove_all(folder_);
        SetUp();
        WinHandle h = Watch(change.filter);
        EXPECT_FALSE(Signaled(h));
        change.make(folder_);
        EXPECT_TRUE(Signaled(h));
        EXPECT_TRUE(WinFindCloseChangeNotification(h));
    }
}

// Three handles on one folder see the same changes but answer for their own filters, so a change
// that signals one must not leak into another.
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
    // Re-arming this handle alone clears it, so the new file can show that it stays quiet while
    // the file handle signals.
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
    // Both a.txt and b.txt came before this call, so one re-arm covers however many changes have
    // gathered.
    ASSERT_TRUE(WinFindNextChangeNotification(h));
    EXPECT_FALSE(Signaled(h));  // what happened before the re-arm is done with
    Write(folder_ / "a.txt", "aa");
    ASSERT_TRUE(WinFindNextChangeNotification(h));  // a change before the re-arm does not carry over
    EXPECT_FALSE(Signaled(h));
    fs::remove(folder_ / "b.txt");
    EXPECT_TRUE(Signaled(h));
    // The general close works on a notification handle as well.
    EXPECT_TRUE(WinCloseHandle(h));
}

TEST_F(ChangeNotificationTest, WaitOverSeveralGivesTheLowestSignaled) {
    fs::create_directories(folder_ / "other");
    WinHandle first = Watch(kFiles);
    WinHandle second = WinFindFirstChangeNotification((folder_ / "other").c_str(), 0, kFiles);
    ASSERT_NE(second, WIN_INVALID_HANDLE_VALUE);
    // The result counts from this array: WIN_WAIT_OBJECT_0 + 1 means second.
    const WinHandle both[] = {first, second};
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_TIMEOUT));
    Write(folder_ / "other" / "x.txt", "x");
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_OBJECT_0 + 1));
    // Now both are signaled, and the wait gives index 0 although second was signaled earlier.
    Write(folder_ / "x.txt", "x");
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_OBJECT_0));
    // The third argument asks to wait for all handles. That is refused even though both are
    // signaled here, so the failure isn't a matter of state.
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 1, 0), uint32_t(WIN_WAIT_FAILED));
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_NOT_SUPPORTED));
    // One bad handle fails the whole wait, even beside a signaled one.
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
    // Nothing changes in the folder, so the wait runs out and the clock has to move by at least
    // the 5000 ms asked for.
    EXPECT_EQ(WinWaitForSingleObject(h, 5000), uint32_t(WIN_WAIT_TIMEOUT));
    EXPECT_GE(WinGetTickCount64() - before, 5000u);
    Write(folder_ / "x.txt", "x");
    const uint64_t signaledAt = WinGetTickCount64();
    EXPECT_EQ(WinWaitForSingleObject(h, 5000), uint32_t(WIN_WAIT_OBJECT_0));
    // A wait that finds its handle signaled must not charge its time-out to the clock.
    EXPECT_LT(WinGetTickCount64() - signaledAt, 5000u);
    WinFindCloseChangeNotification(h);
}

TEST_F(ChangeNotificationTest, MissingFolderOrNoFolderFails) {
    struct Case {
        fs::path path;
        uint32_t error;
    };
    // A missing last part and a missing parent give the same error, while a path that exists but
    // is a file gives another.
    for (const Case& c : {Case{folder_ / "missing", WIN_ERROR_FILE_NOT_FOUND},
                          Case{folder_ / "missing" / "deeper", WIN_ERROR_FILE_NOT_FOUND},
                          Case{folder_ / "present.txt", WIN_ERROR_DIRECTORY}}) {
        SCOPED_TRACE(c.path.string());
        // Clears the error of the previous case, so the value checked below was set by this call.
        WinSetLastError(0);
        EXPECT_EQ(WinFindFirstChangeNotification(c.path.c_str(), 0, kFiles), WIN_INVALID_HANDLE_VALUE);
        EXPECT_EQ(WinGetLastError(), c.error);
    }
    // A filter of 0 asks for nothing and is refused, and so is a subtree watch, which the second
    // argument of 1 asks for. The two give different errors.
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
        // A rename onto a folder that has content fails, so the target is cleared before each
        // round.
        fs::remove_all(machine_.dir() / "fs" / "moved");
        fs::remove_all(folder_);
        SetUp();
        // Neither ending is a change of size, so the signal has to come from the folder itself
        // going away.
        WinHandle h = Watch(WIN_FILE_NOTIFY_CHANGE_SIZE);
        end(folder_);
        EXPECT_TRUE(Signaled(h));
        EXPECT_FALSE(WinFindNextChangeNotification(h));
        // The failed re-arm must not clear the handle, or a waiter would miss that the folder is
        // gone.
        EXPECT_TRUE(Signaled(h));
        WinFindCloseChangeNotification(h);
    }
}

// A forked child shares the descriptors: it must not take the parent's events.
TEST_F(ChangeNotificationTest, AForkedChildLeavesTheParentsEventsAlone) {
    WinHandle h = Watch(kFiles);
    Write(folder_ / "before-fork.txt", "x");
    EXPECT_EQ(vntest::RunInChild([h] {
                  // In the child the inherited handle reads as signaled, refuses to be re-armed
                  // and can still be closed. Each failing step has its own exit code, so the
                  // parent's assertion shows which one it was.
                  if (WinWaitForSingleObject(h, 0) != WIN_WAIT_OBJECT_0) return 1;
                  if (WinFindNextChangeNotification(h)) return 2;
                  return WinFindCloseChangeNotification(h) ? 0 : 3;
              }),
              0);
    EXPECT_TRUE(Signaled(h));
    // The parent can still re-arm after the child closed its copy, so that close did not reach the
    // parent's watch.
    ASSERT_TRUE(WinFindNextChangeNotification(h));
    EXPECT_FALSE(Signaled(h));
    WinFindCloseChangeNotification(h);
}

// The kernel keeps one watch for a folder on one inotify descriptor, with a single mask. Handles
// with different filters therefore share a mask wide enough for them all, and each event has to be
// sorted back to the handles that asked for it.
TEST_F(ChangeNotificationTest, HandlesOnOneFolderShareItsWatchAndEachSignalsForItsOwnFilter) {
    WinHandle files = Watch(kFiles);
    const KernelWatches alone = ProcessWatches();
    ASSERT_EQ(alone.masks.size(), 1u);
    WinHandle folders = Watch(kFolders);
    WinHandle size = Watch(kSize);
    const KernelWatches shared = ProcessWatches();
    EXPECT_EQ(shared.descriptors, 1u);
    ASSERT_EQ(shared.masks.size(), 1u);
    EXPECT_NE(shared.masks[0], alone.masks[0]);  // widened for the size

    // The flags say which of the three handles the change must signal; the others must stay quiet.
    struct Step {
        const char* name;
        std::function<void()> make;
        bool files, folders, size;
    };
    // Each step is meant for exactly one filter. The new file is left empty so that no written
    // bytes can reach the size handle.
    const Step steps[] = {
        {"folder made", [&] { fs::create_directory(folder_ / "made"); }, false, true, false},
        {"empty file made", [&] { Write(folder_ / "empty.txt", ""); }, true, false, false},
        {"file grown", [&] { Write(folder_ / "present.txt", "123456789"); }, false, false, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.make();
        const std::pair<WinHandle, bool> expected[] = {{files, step.files}, {folders, step.folders}, {size, step.size}};
        for (const auto& [h, signaled] : expected) {
            EXPECT_EQ(Signaled(h), signaled);
            // Only handles that should have signaled are re-armed, so the next step starts with
            // all three quiet.
            EXPECT_TRUE(!signaled || WinFindNextChangeNotification(h));
        }
    }
    for (WinHandle h : {files, folders, size}) EXPECT_TRUE(WinFindCloseChangeNotification(h));
}

// Closing a handle takes back what only it asked of the kernel's watch; the last one closed
// removes the watch, and with no watch left the process holds no descriptor.
TEST_F(ChangeNotificationTest, ClosingAHandleLeavesTheOthersOnItsFolderWatching) {
    // Both orders matter: closing the wider handle has to narrow the shared mask, while closing
    // the narrower one has to leave it as it is.
    for (const bool widerFirst : {true, false}) {
        SCOPED_TRACE(widerFirst ? "wider closed first" : "narrower closed first");
        WinHandle narrow = Watch(kFiles);
        // The first handle alone gives the narrow mask; the second handle then widens the same
        // watch. at() throws if there is no watch, which fails the test.
        const unsigned long narrowMask = ProcessWatches().masks.at(0);
        WinHandle wide = Watch(kFiles | kSize);
        const unsigned long wideMask = ProcessWatches().masks.at(0);
        ASSERT_NE(narrowMask, wideMask);
        WinHandle kept = widerFirst ? narrow : wide;
        ASSERT_TRUE(WinFindCloseChangeNotification(widerFirst ? wide : narrow));
        EXPECT_EQ(ProcessWatches().masks, std::vector<unsigned long>{widerFirst ? narrowMask : wideMask});

        Write(folder_ / "present.txt", "123456789");
        // The narrow handle asked for names only, so it stays quiet. In the second round the file
        // already has nine bytes, and emptying and refilling it must still signal the wide handle.
        EXPECT_EQ(Signaled(kept), !widerFirst);
        ASSERT_TRUE(WinFindNextChangeNotification(kept));
        // The name differs between the rounds because the folder is kept: a second write to the
        // same name would not create a file.
        Write(folder_ / (widerFirst ? "wider.txt" : "narrower.txt"), "");
        EXPECT_TRUE(Signaled(kept));

        ASSERT_TRUE(WinFindCloseChangeNotification(kept));
        const KernelWatches left = ProcessWatches();
        EXPECT_EQ(left.descriptors, 0u);
        EXPECT_TRUE(left.masks.empty());
    }
}

// A handle closed while its folder is gone from its place leaves the folder now at the path as
// the handles on it want it, and unwatched when none do.
TEST_F(ChangeNotificationTest, ClosingAHandleOnAMovedFolderLeavesTheFolderNowAtThePathAsItWas) {
    const fs::path away = machine_.dir() / "fs" / "Moved";
    for (const bool watchedAnew : {true, false}) {
        SCOPED_TRACE(watchedAnew ? "new folder watched" : "new folder not watched");
        fs::remove_all(away);
        fs::remove_all(folder_);
        SetUp();
        // Both handles share one watch on the folder. It follows the folder itself, so after the
        // rename it stays with the moved one, not with the path.
        WinHandle moved = Watch(kFiles);
        WinHandle movedWide = Watch(kFiles | kSize);
        const unsigned long wideMask = ProcessWatches().masks.at(0);
        fs::rename(folder_, away);
        // Puts a new folder at the old path, so the path and the old watch now mean different
        // folders.
        SetUp();
        WinHandle fresh = watchedAnew ? Watch(kFolders | kSize) : nullptr;
        const std::vector<unsigned long> before = ProcessWatches().masks;
        // One watch is on the moved folder and, if the new one is watched, a second is on that.
        ASSERT_EQ(before.size(), watchedAnew ? 2u : 1u);
        // Picks the new folder's mask without relying on the order of the list: if the front entry
        // is the wide mask, the other is taken. If both masks are equal, either will do.
        const unsigned long freshMask = before.front() == wideMask ? before.back() : before.front();

        // Closing the wide handle would normally narrow the shared watch. inotify sets a mask by
        // path, and the old path now leads to the new folder, so doing that here would change the
        // wrong watch.
        EXPECT_TRUE(WinFindCloseChangeNotification(movedWide));
        const std::vector<unsigned long> after = ProcessWatches().masks;
        // The count stays the same: the other handle still holds the moved folder's watch, and an
        // unwatched new folder must not gain one.
        EXPECT_EQ(after.size(), before.size());
        if (watchedAnew) {
            EXPECT_NE(std::find(after.begin(), after.end(), freshMask), after.end());
        }
        // The move itself signals this handle although its filter names only files.
        EXPECT_TRUE(Signaled(moved));
        if (watchedAnew) {
            EXPECT_FALSE(Signaled(fresh));
            // The new folder's watch must still carry the size change, here from five bytes to
            // nine.
            Write(folder_ / "present.txt", "123456789");
            EXPECT_TRUE(Signaled(fresh));
            EXPECT_TRUE(WinFindCloseChangeNotification(fresh));
        }
        EXPECT_TRUE(WinFindCloseChangeNotification(moved));
        EXPECT_TRUE(ProcessWatches().masks.empty());
    }
    fs::remove_all(away);
}

// Handles on several folders share one descriptor, so each event has to be led first to its
// folder's watch and then to the handles whose filters match.
TEST_F(ChangeNotificationTest, HandlesOnDifferentFoldersInOneWait) {
    for (const char* name : {"first", "second", "third"}) fs::create_directories(folder_ / name);
    auto on = [&](const char* name, uint32_t filter) {
        WinHandle h = WinFindFirstChangeNotification((folder_ / name).c_str(), 0, filter);
        EXPECT_NE(h, WIN_INVALID_HANDLE_VALUE) << WinGetLastError();
        return h;
    };
    // The two handles on second share a watch, so four handles need only three watches.
    const WinHandle handles[] = {on("first", kFiles), on("second", kFolders), on("second", kFiles),
                                 on("third", kFiles)};
    const KernelWatches watches = ProcessWatches();
    EXPECT_EQ(watches.descriptors, 1u);
    EXPECT_EQ(watches.masks.size(), 3u);
    EXPECT_EQ(WinWaitForMultipleObjects(4, handles, 0, 0), uint32_t(WIN_WAIT_TIMEOUT));

    Write(folder_ / "third" / "x.txt", "");
    EXPECT_EQ(WinWaitForMultipleObjects(4, handles, 0, 0), uint32_t(WIN_WAIT_OBJECT_0 + 3));
    // Now indexes 2 and 3 are signaled and the lower one wins. Index 1 is on the same folder but
    // asked for folder names, so it stays quiet.
    Write(folder_ / "second" / "x.txt", "");
    EXPECT_EQ(WinWaitForMultipleObjects(4, handles, 0, 0), uint32_t(WIN_WAIT_OBJECT_0 + 2));
    EXPECT_FALSE(Signaled(handles[0]));
    EXPECT_FALSE(Signaled(handles[1]));
    ASSERT_TRUE(WinFindNextChangeNotification(handles[2]));
    ASSERT_TRUE(WinFindNextChangeNotification(handles[3]));
    EXPECT_EQ(WinWaitForMultipleObjects(4, handles, 0, 0), uint32_t(WIN_WAIT_TIMEOUT));
    // Signals index 1, and the file below signals index 0, so the wait over all four gives 0.
    fs::create_directory(folder_ / "second" / "made");
    Write(folder_ / "first" / "x.txt", "");
    EXPECT_EQ(WinWaitForMultipleObjects(4, handles, 0, 0), uint32_t(WIN_WAIT_OBJECT_0));
    // Leaving out the first handle shifts the count: handles[1] is now index 0. The last two were
    // re-armed and have seen nothing since, so the wait over them times out.
    EXPECT_EQ(WinWaitForMultipleObjects(3, handles + 1, 0, 0), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_EQ(WinWaitForMultipleObjects(2, handles + 2, 0, 0), uint32_t(WIN_WAIT_TIMEOUT));
    for (WinHandle h : handles) EXPECT_TRUE(WinFindCloseChangeNotification(h));
}

// Events the kernel had to drop may have been any handle's: all of them signal.
TEST_F(ChangeNotificationTest, AnOverflowSignalsEveryHandle) {
    // Stays 0 if the limit can't be read, and the test is then skipped. It is skipped above
    // 1048576 too, which keeps the loop below to about half a million files.
    unsigned long queued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued == 0 || queued > (1u << 20)) GTEST_SKIP() << "inotify queue limit " << queued;
    fs::create_directories(folder_ / "quiet");
    WinHandle busy = Watch(kFiles);
    WinHandle quiet = WinFindFirstChangeNotification((folder_ / "quiet").c_str(), 0, kSize);
    ASSERT_NE(quiet, WIN_INVALID_HANDLE_VALUE);
    // A created and deleted file is two events; the kernel merges only repeats of the last one.
    for (unsigned long i = 0; i <= queued / 2; ++i) {
        Write(folder_ / "churn.txt", "");
        fs::remove(folder_ / "churn.txt");
    }
    // The quiet handle comes first, so index 0 proves that it signaled although nothing happened
    // in its folder.
    const WinHandle both[] = {quiet, busy};
    EXPECT_EQ(WinWaitForMultipleObjects(2, both, 0, 0), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_TRUE(Signaled(busy));
    // The descriptor reads on: a handle made after the overflow sees its folder's changes only.
    WinHandle after = WinFindFirstChangeNotification((folder_ / "quiet").c_str(), 0, kFiles);
    ASSERT_NE(after, WIN_INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Signaled(after));
    Write(folder_ / "quiet" / "x.txt", "");
    EXPECT_TRUE(Signaled(after));
    for (WinHandle h : {busy, quiet, after}) EXPECT_TRUE(WinFindCloseChangeNotification(h));
}

// Another thread's look may read the event a blocked wait waits for: the blocked one still wakes.
TEST_F(ChangeNotificationTest, ABlockedWaitWakesWhenAnotherThreadReadsItsEvent) {
    // The second folder gives the main thread a handle to look at that has no events of its own
    // but reads from the same descriptor.
    fs::create_directories(folder_ / "other");
    WinHandle h = Watch(kFiles);
    WinHandle other = WinFindFirstChangeNotification((folder_ / "other").c_str(), 0, kFiles);
    ASSERT_NE(other, WIN_INVALID_HANDLE_VALUE);
    // Which thread reads the event first depends on timing, so the race is run many times.
    for (int round = 0; round < 200; ++round) {
        uint32_t result = 0;
        // result is a plain variable: it is read only after the join, which orders it after the
        // waiter's write.
        std::thread waiter([&] { result = WinWaitForSingleObject(h, WIN_INFINITE); });
        // A new name each round, because rewriting an existing file would not be a file name
        // change.
        Write(folder_ / ("x" + std::to_string(round)), "");
        EXPECT_EQ(WinWaitForSingleObject(other, 0), uint32_t(WIN_WAIT_TIMEOUT));  // reads h's event
        waiter.join();
        ASSERT_EQ(result, uint32_t(WIN_WAIT_OBJECT_0)) << "round " << round;
        // Without this the next round's wait would return at once on the old signal and test
        // nothing.
        ASSERT_TRUE(WinFindNextChangeNotification(h));
    }
    WinFindCloseChangeNotification(h);
    WinFindCloseChangeNotification(other);
}

// A forked child watches on a descriptor of its own: its handles, reads and closes leave the
// parent's watch and events as they were.
TEST_F(ChangeNotificationTest, AForkedChildWatchesOnItsOwnDescriptor) {
    WinHandle h = Watch(kFiles);
    EXPECT_EQ(vntest::RunInChild([&] {
                  if (ProcessWatches().descriptors != 0) return 1;  // the parent's is not the child's
                  // The child's first handle opens a descriptor of its own and starts quiet.
                  WinHandle own = WinFindFirstChangeNotification(folder_.c_str(), 0, kFiles);
                  if (own == WIN_INVALID_HANDLE_VALUE || WinWaitForSingleObject(own, 0) != WIN_WAIT_TIMEOUT) return 2;
                  Write(folder_ / "by-child.txt", "c");
                  if (WinWaitForSingleObject(own, 0) != WIN_WAIT_OBJECT_0) return 3;
                  // The child closes its copy of the parent's handle too, which must not remove
                  // the watch the parent still uses.
                  if (!WinFindCloseChangeNotification(own) || !WinFindCloseChangeNotification(h)) return 4;
                  return ProcessWatches().descriptors == 0 ? 0 : 5;
              }),
              0);
    EXPECT_TRUE(Signaled(h));  // the child's file, its event left to the parent
    ASSERT_TRUE(WinFindNextChangeNotification(h));
    EXPECT_FALSE(Signaled(h));
    Write(folder_ / "by-parent.txt", "p");
    EXPECT_TRUE(Signaled(h));
    WinFindCloseChangeNotification(h);
}

// Handles share the process's descriptor: only the first needs a free one, and with none free it
// fails as running out of descriptors did before.
TEST_F(ChangeNotificationTest, OnlyTheFirstHandleNeedsAFreeDescriptor) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    // Made before the fork, while descriptors are still plentiful.
    fs::create_directories(folder_ / "other");
    // Runs in a child so that the lowered limit and the used-up descriptors end with it.
    EXPECT_EQ(vntest::RunInChild([&] {
                  std::vector<int> taken;
                  if (!TakeEveryFreeDescriptor(&taken)) return 1;
                  WinSetLastError(0);
                  if (WinFindFirstChangeNotification(folder_.c_str(), 0, kFiles) != WIN_INVALID_HANDLE_VALUE ||
                      WinGetLastError() != WIN_ERROR_NOT_ENOUGH_MEMORY)
                      return 4;
                  ::close(taken.back());
                  // Exactly one descriptor is free now, so three handles on two folders can
                  // succeed only by sharing it.
                  taken.pop_back();
                  const WinHandle handles[] = {
                      WinFindFirstChangeNotification(folder_.c_str(), 0, kFiles),
                      WinFindFirstChangeNotification(folder_.c_str(), 0, kSize),
                      WinFindFirstChangeNotification((folder_ / "other").c_str(), 0, kFolders)};
                  for (WinHandle h : handles)
                      if (h == WIN_INVALID_HANDLE_VALUE) return 5;
                  fs::create_directory(folder_ / "other" / "made");  // needs no descriptor
                  // Only the third handle is on this folder and asks for folder names, so the
                  // index must be 2.
                  if (WinWaitForMultipleObjects(3, handles, 0, 0) != WIN_WAIT_OBJECT_0 + 2) return 6;
                  for (WinHandle h : handles) WinFindCloseChangeNotification(h);
                  for (int fd : taken) ::close(fd);
                  return 0;
              }),
              0);
}

TEST_F(ChangeNotificationTest, WindowsPathsAreMappedOntoTheMachine) {
    // Drive C: stands for the fs folder of the machine, so this is the same folder the fixture
    // fills.
    WinHandle h = WinFindFirstChangeNotification("C:\\Watched", 0, kFiles);
    ASSERT_NE(h, WIN_INVALID_HANDLE_VALUE) << WinGetLastError();
    EXPECT_FALSE(Signaled(h));
    Write(folder_ / "mapped.txt", "m");
    EXPECT_TRUE(Signaled(h));
    WinFindCloseChangeNotification(h);
}

// Out of descriptors a blocked wait still waits, and wakes at a change that needs none.
TEST_F(ChangeNotificationTest, ABlockedWaitNeedsNoFreeDescriptor) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' own checks need free descriptors";
#endif
    EXPECT_EQ(vntest::RunInChild([&] {
                  // The filter is folder names because making a folder needs no descriptor,
                  // whereas creating a file has to open it.
                  WinHandle h = WinFindFirstChangeNotification(folder_.c_str(), 0, kFolders);
                  if (h == WIN_INVALID_HANDLE_VALUE) return 1;
                  // The thread first hands over its id, then holds back until go is set. This lets
                  // the main thread open the stat file and use up the descriptors before the wait
                  // begins.
                  std::atomic<pid_t> tid{0};
                  std::atomic<bool> go{false}, done{false};
                  uint32_t result = 0;
                  std::thread waiter([&] {
                      tid = static_cast<pid_t>(::syscall(SYS_gettid));
                      while (!go) std::this_thread::yield();
                      result = WinWaitForSingleObject(h, WIN_INFINITE);
                      // Ends the main thread's spin if the wait returns early instead of going to
                      // sleep.
                      done = true;
                  });
                  while (tid == 0) std::this_thread::yield();
                  // Opened before the descriptors run out: whether the waiter sleeps.
                  const std::string stat = "/proc/self/task/" + std::to_string(tid.load()) + "/stat";
                  const int statFd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
                  if (statFd < 0) return 2;
                  // Reads again from offset 0 on the open descriptor, which gives the thread's
                  // current state without needing a free one.
                  auto sleeping = [&] {
                      char text[512];
                      const ssize_t got = ::pread(statFd, text, sizeof text - 1, 0);
                      if (got <= 0) return false;
                      text[got] = '\0';
                      // The line reads like "12 (name) S 1". The name may itself contain a
                      // bracket, so the last one is searched for; the state letter stands two
                      // places after it, and S means sleeping.
                      const char* state = std::strrchr(text, ')');
                      return state != nullptr && state[1] == ' ' && state[2] == 'S';
                  };
                  std::vector<int> taken;
                  if (!TakeEveryFreeDescriptor(&taken)) return 3;
                  // Set only once no descriptor is left, so the wait has to start and block
                  // without one.
                  go = true;
                  while (!done && !sleeping()) std::this_thread::yield();
                  // By now the waiter has been seen asleep or has finished, so this change
                  // normally meets a thread that is really blocked.
                  fs::create_directory(folder_ / "made");  // needs no descriptor
                  waiter.join();
                  for (int fd : taken) ::close(fd);
                  ::close(statFd);
                  WinFindCloseChangeNotification(h);
                  return result == WIN_WAIT_OBJECT_0 ? 0 : 5;
              }),
              0);
}

}  // namespace
