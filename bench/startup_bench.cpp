// Start-up of the library (ZELTA_Initialize through the exported tree) on generated SANs: time and
// heap per LUN must stay flat as the SAN grows from 256 to 262,144 LUNs, and time per port as the
// machine grows from 4 to 256 ports, in this process and in a fresh process per start-up.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// ports ports (four per adapter: a machine holds at most 64 adapters), each seeing its own
// targets x luns generated LUNs.
constexpr int kPortsPerAdapter = 4;

json GeneratedMachine(int ports, int targets, int luns)
{
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array();
    for (int a = 0; a < (ports + kPortsPerAdapter - 1) / kPortsPerAdapter; ++a) {
        json adapter = {{"deviceId", "0xC7A7"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02D3"}, {"serialNumber", 5000 + a},
                        {"model", "VN2874-64G"}, {"driver", "9.4.6.20"}, {"ports", json::array()}};
        for (int p = 0; p < kPortsPerAdapter && a * kPortsPerAdapter + p < ports; ++p) {
            char wwpn[32], wwnn[32], portId[16];
            std::snprintf(wwpn, sizeof wwpn, "21:00:00:00:00:%02x:%02x:%02x", a >> 8, a & 0xFF, p);
            std::snprintf(wwnn, sizeof wwnn, "20:00:00:00:00:%02x:%02x:%02x", a >> 8, a & 0xFF, p);
            std::snprintf(portId, sizeof portId, "0x%02x%02x%02x", 1 + (a >> 8), a & 0xFF, p);
            adapter["ports"].push_back({{"wwpn", wwpn}, {"wwnn", wwnn}, {"portId", portId}, {"state", "online"},
                                        {"generate", {{"targets", targets}, {"lunsPerTarget", luns}}}});
        }
        spec["adapters"].push_back(adapter);
    }
    return spec;
}

// LUNs reachable from the exported tree, every protocol entry's view walked to its LUN copies.
size_t CountLuns(const AdapterEntryList* tree)
{
    size_t luns = 0;
    for (const AdapterEntry* a = tree != nullptr ? tree->First : nullptr; a != nullptr; a = a->Next)
        for (const PhyPortEntry* p = a->PhyPorts->First; p != nullptr; p = p->Next)
            for (const ProtocolEntry* e = p->Protocols->First; e != nullptr; e = e->Next) {
                ZELTATargetList targets;
                std::memcpy(&targets, &e->Device.TargetList, sizeof targets);
                for (const ZELTATargetRecord* t = targets.First; t != nullptr; t = t->Next)
                    for (const ZELTALunRecord* l = t->LunList.First; l != nullptr; l = l->Next)
                        ++luns;
            }
    return luns;
}

// Discovery only adds records; its query buffers are freed before it returns, so what is held
// once start-up is done is its high-water mark but for one such buffer.
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

size_t PeakRssBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<size_t>(usage.ru_maxrss) * 1024;
}

void BM_Startup(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    const int targets = static_cast<int>(state.range(1));
    const int luns = static_cast<int>(state.range(2));
    vntest::TestMachine machine(GeneratedMachine(ports, targets, luns));
    const size_t expected = static_cast<size_t>(ports) * targets * luns;
    size_t heapInUse = 0;
    for (auto _ : state) {
        const size_t before = HeapInUse();
        ZELTA_Initialize(0, nullptr);  // 0: console muted, no debug log file
        heapInUse = HeapInUse() - before;
        const size_t found = CountLuns(ZELTA_GetAdapterList());
        if (found != expected) {
            state.SkipWithError("the start-up did not list every LUN");
            break;
        }
        state.PauseTiming();
        ZELTA_Uninitialize();
        state.ResumeTiming();
    }
    const double perLun = 1.0 / static_cast<double>(expected);
    state.counters["luns"] = static_cast<double>(expected);
    state.counters["time_per_lun"] =
        benchmark::Counter(static_cast<double>(expected), benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    state.counters["heap_bytes_per_lun"] = static_cast<double>(heapInUse) * perLun;
    // Process-wide: meaningful for the size run alone (--benchmark_filter).
    state.counters["max_rss_bytes_per_lun"] = static_cast<double>(PeakRssBytes()) * perLun;
}

// Start-up time per port must stay flat as the ports grow (256 ports within 1.3 times 4).
void BM_StartupPerPort(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    vntest::TestMachine machine(GeneratedMachine(ports, 1, 1));
    for (auto _ : state) {
        ZELTA_Initialize(0, nullptr);
        if (CountLuns(ZELTA_GetAdapterList()) != static_cast<size_t>(ports)) {
            state.SkipWithError("the start-up did not list every port's LUN");
            break;
        }
        state.PauseTiming();
        ZELTA_Uninitialize();
        state.ResumeTiming();
    }
    state.counters["time_per_port"] =
        benchmark::Counter(static_cast<double>(ports), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// One start-up in a process of its own (startup_process) on the machine at dir: the time of its
// ZELTA_Initialize in seconds, or a negative number when it failed.
double FreshProcessStartup(const std::filesystem::path& dir, uint32_t adapters)
{
    int out[2];
    if (::pipe(out) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("VNSIM_MACHINE_DIR", dir.c_str(), 1);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(STARTUP_PROCESS, STARTUP_PROCESS, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long long ns = 0;
    unsigned found = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%lld %u", &ns, &found) != 2 ||
        found != adapters)
        return -1;
    return static_cast<double>(ns) * 1e-9;
}

// The same through ZELTA_Initialize in this process, on the machine it has selected.
double InProcessStartup(const std::filesystem::path& dir, uint32_t adapters)
{
    winplat::SelectMachine(dir);
    const auto start = std::chrono::steady_clock::now();
    ZELTA_Initialize(0, nullptr);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = ZELTA_GetAdapterCount() == adapters;
    ZELTA_Uninitialize();
    return ok ? took : -1;
}

// Start-up time per port in a fresh process (as the caller sees it: one process, one
// start-up, nothing of an earlier start-up in its caches).
void BM_StartupPerPortFreshProcess(benchmark::State& state)
{
    const int ports = static_cast<int>(state.range(0));
    vntest::TestMachine machine(GeneratedMachine(ports, 1, 1));
    const uint32_t adapters = static_cast<uint32_t>((ports + kPortsPerAdapter - 1) / kPortsPerAdapter);
    for (auto _ : state) {
        const double took = FreshProcessStartup(machine.dir(), adapters);
        if (took < 0) {
            state.SkipWithError("the start-up in a process of its own failed");
            break;
        }
        state.SetIterationTime(took);
    }
    state.counters["time_per_port"] =
        benchmark::Counter(static_cast<double>(ports), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// What one more port costs from 64 to 256 ports against what one costs from 4 to 64 (goal: at
// most 1.3), in a fresh process per start-up and in this process. The three machines are taken
// in turns over several rounds and the best start-up of each is kept, so that the load of the
// moment weighs on all three alike.
void BM_StartupMarginalRatio(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    constexpr int kSizes[] = {4, 64, 256};
    std::vector<std::unique_ptr<vntest::TestMachine>> machines;
    for (int ports : kSizes)
        machines.push_back(std::make_unique<vntest::TestMachine>(GeneratedMachine(ports, 1, 1)));
    double best[3] = {1e9, 1e9, 1e9};
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round)
            for (int i = 0; i < 3; ++i) {
                const uint32_t adapters = static_cast<uint32_t>(kSizes[i] / kPortsPerAdapter);
                const double took = fresh ? FreshProcessStartup(machines[i]->dir(), adapters)
                                          : InProcessStartup(machines[i]->dir(), adapters);
                if (took < 0) {
                    state.SkipWithError("a start-up failed");
                    return;
                }
                best[i] = std::min(best[i], took);
            }
    }
    const double low = (best[1] - best[0]) / (kSizes[1] - kSizes[0]);
    const double high = (best[2] - best[1]) / (kSizes[2] - kSizes[1]);
    state.counters["ms_per_port_4_to_64"] = low * 1e3;
    state.counters["ms_per_port_64_to_256"] = high * 1e3;
    state.counters["ratio_64_256_to_4_64"] = high / low;
    state.counters["ms_at_4"] = best[0] * 1e3;
    state.counters["ms_at_64"] = best[1] * 1e3;
    state.counters["ms_at_256"] = best[2] * 1e3;
}

}  // namespace

BENCHMARK(BM_StartupPerPortFreshProcess)->ArgName("ports")->Arg(4)->Arg(16)->Arg(64)->Arg(256)
    ->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_StartupMarginalRatio)->ArgName("fresh_process")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StartupPerPort)->ArgName("ports")->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Startup)
    ->ArgNames({"ports", "targets", "luns"})
    ->ArgsProduct({{1, 4, 16}, {16, 64, 256}, {16, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
