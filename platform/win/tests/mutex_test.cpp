/*
 * Checks named mutexes between the threads of one process and between processes that open the same
 * name. The tests follow ownership through waits and releases, including an owner that exits
 * without releasing, and then look at the lock file behind the name. Child processes report
 * through their exit code, where 0 means the child saw what it should.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>


#include "test_machine.hpp"
#include "winplat/winplat.h"

using vntest::TestMachine;

TEST(NamedMutex, OwnerReentersAndReleasesOncePerWait) {
    TestMachine m;
    WinHandle h = WinCreateMutex("ZELTAMutexKey", 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WinWaitForSingleObject(h, WIN_INFINITE), uint32_t(WIN_WAIT_OBJECT_0));
    // The owner's second wait succeeds at once and adds a hold, so two releases are needed before
    // another process can take the mutex.
    EXPECT_EQ(WinWaitForSingleObject(h, WIN_INFINITE), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_TRUE(WinReleaseMutex(h));
    // Still held once: another process cannot take it.
    EXPECT_EQ(vntest::RunInChild([] {
                  WinHandle c = WinCreateMutex("ZELTAMutexKey", 0);
                  return WinWaitForSingleObject(c, 0) == WIN_WAIT_TIMEOUT ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(WinReleaseMutex(h));
    EXPECT_FALSE(WinReleaseMutex(h));  // not owned any more
    EXPECT_EQ(vntest::RunInChild([] {
                  WinHandle c = WinCreateMutex("ZELTAMutexKey", 0);
                  return WinWaitForSingleObject(c, 0) == WIN_WAIT_OBJECT_0 ? 0 : 1;
              }),
              0);
    WinCloseHandle(h);
}

TEST(NamedMutex, TwoProcessesSerialise) {
    TestMachine m;
    // The two signals fix the order: the child owns the mutex before the parent tries it, and
    // releases it only after the parent's try has timed out.
    vntest::Signal childHolds, parentTried;
    // The child takes the mutex and keeps it until the parent has failed to take it.
    vntest::ChildProcess child([&] {
        WinHandle c = WinCreateMutex("ZELTAMutexKey", 0);
        if (WinWaitForSingleObject(c, WIN_INFINITE) != WIN_WAIT_OBJECT_0) return 1;
        childHolds.notify();
        if (!parentTried.wait()) return 2;
        return WinReleaseMutex(c) ? 0 : 3;
    });
    ASSERT_TRUE(childHolds.wait());
    WinHandle h = WinCreateMutex("ZELTAMutexKey", 0);
    EXPECT_EQ(WinGetLastError(), uint32_t(WIN_ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WinWaitForSingleObject(h, 0), uint32_t(WIN_WAIT_TIMEOUT));
    parentTried.notify();
    // Blocks until the child lets go.
    EXPECT_EQ(WinWaitForSingleObject(h, WIN_INFINITE), uint32_t(WIN_WAIT_OBJECT_0));
    EXPECT_EQ(child.join(), 0);
    WinReleaseMutex(h);
    WinCloseHandle(h);
}

TEST(NamedMutex, AnOwnerThatDiesLeavesItAbandoned) {
    TestMachine m;
    ASSERT_EQ(vntest::RunInChild([] {
                  WinHandle c = WinCreateMutex("ZELTAMutexKey", 0);
                  WinWaitForSingleObject(c, WIN_INFINITE);
                  ::_exit(0);  // dies holding it
                  // Not reached; it gives the lambda its int result.
                  return 0;
              }),
              0);
    WinHandle h = WinCreateMutex("ZELTAMutexKey", 0);
    EXPECT_EQ(WinWaitForSingleObject(h, WIN_INFINITE), uint32_t(WIN_WAIT_ABANDONED));
    WinReleaseMutex(h);
    // Abandonment is reported once: after a release the next wait gets the plain result.
    EXPECT_EQ(WinWaitForSingleObject(h, WIN_INFINITE), uint32_t(WIN_WAIT_OBJECT_0));
    WinReleaseMutex(h);
    WinCloseHandle(h);
}

TEST(NamedMutex, ThreadsOfOneProcessExcludeEachOther) {
    TestMachine m;
    // The 1 makes the creating thread the owner from the start. The other thread times out on the
    // same handle, so ownership belongs to the thread, not to the handle or the process.
    WinHandle h = WinCreateMutex("ZELTAMutexKey", 1);
    std::atomic<int> result{-1};
    std::thread t([&] { result = static_cast<int>(WinWaitForSingleObject(h, 0)); });
    t.join();
    EXPECT_EQ(result, int(WIN_WAIT_TIMEOUT));
    WinReleaseMutex(h);
    std::thread t2([&] {
        result = static_cast<int>(WinWaitForSingleObject(h, WIN_INFINITE));
        WinReleaseMutex(h);
    });
    t2.join();
    EXPECT_EQ(result, int(WIN_WAIT_OBJECT_0));
    WinCloseHandle(h);
}

TEST(NamedMutex, TheLockFileIsOwnerOnly) {
    TestMachine m;
    WinHandle h = WinCreateMutex("ZELTAMutexKey", 0);
    auto perms = std::filesystem::status(m.dir() / "run" / "mutex-ZELTAMutexKey.lock").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    // A slash would make the name a path below the run folder, and creation fails.
    EXPECT_EQ(WinCreateMutex("bad/name", 0), nullptr);
    WinCloseHandle(h);
}
