// Start-up of the library (ZELTA_Initialize through the exported tree) on generated SANs: time and
// heap per LUN must stay flat as the SAN grows from 256 to 262,144 LUNs.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstring>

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

}  // namespace

BENCHMARK(BM_StartupPerPort)->ArgName("ports")->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Startup)
    ->ArgNames({"ports", "targets", "luns"})
    ->ArgsProduct({{1, 4, 16}, {16, 64, 256}, {16, 64}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

BENCHMARK_MAIN();
