// The look a kept read makes before it answers: a zero-timeout wait over quiet change
// notifications, one folder each.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "winplat/winplat.h"

namespace {

void BM_QuietWait(benchmark::State& state) {
    vntest::TestMachine machine;
    const auto count = static_cast<uint32_t>(state.range(0));
    std::vector<WinHandle> handles;
    for (uint32_t i = 0; i < count; ++i) {
        // Each watch gets a folder of its own, made before the watch is opened on it; creating the
        // next sibling changes only the parent, so earlier watches stay quiet.
        const std::filesystem::path folder = machine.dir() / "fs" / ("Watched" + std::to_string(i));
        std::filesystem::create_directories(folder);
        handles.push_back(WinFindFirstChangeNotification(folder.c_str(), 0, WIN_FILE_NOTIFY_CHANGE_FILE_NAME));
        if (handles.back() == WIN_INVALID_HANDLE_VALUE) return state.SkipWithError("no watch");
    }
    // The zeros ask for any one handle and no blocking, so a timeout is the expected answer; a
    // signal or a failed wait ends the run.
    for (auto _ : state)
        if (WinWaitForMultipleObjects(count, handles.data(), 0, 0) != WIN_WAIT_TIMEOUT)
            return state.SkipWithError("a quiet folder signaled");
    for (WinHandle h : handles) WinFindCloseChangeNotification(h);
}
// 64 is the most handles a single Win32 wait accepts.
BENCHMARK(BM_QuietWait)->Arg(1)->Arg(7)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
