// Enumerating VantorFC_Port and getting one port through the management service's host, on
// generated machines of 4 to 256 ports. Time per posted instance must stay flat as the ports grow
// (256 ports within 1.2 times 4), at 64 ports at most twice what the host itself spends posting
// ready-made instances with the same values, and a get at 64 ports at most a tenth of an
// enumeration. BM_InventoryRatios measures the three ratios in one run.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// ports physical ports, four per Tamso adapter (a machine holds at most 64 adapters), each
// seeing two targets of two LUNs.
constexpr int kPortsPerAdapter = 4;

json GeneratedMachine(int ports) {
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array();
    for (int a = 0; a < (ports + kPortsPerAdapter - 1) / kPortsPerAdapter; ++a) {
        json adapter = {{"deviceId", "0xC926"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"serialNumber", 7000 + a},
                        {"pciBus", (16 + a) & 0xFF}, {"model", "VN2774-32G"}, {"driver", "9.4.6.20"},
                        {"ports", json::array()}};
        for (int p = 0; p < kPortsPerAdapter && a * kPortsPerAdapter + p < ports; ++p) {
            char wwpn[32], wwnn[32], portId[16];
            std::snprintf(wwpn, sizeof wwpn, "21:00:00:00:01:%02x:%02x:%02x", a >> 8, a & 0xFF, p);
            std::snprintf(wwnn, sizeof wwnn, "20:00:00:00:01:%02x:%02x:%02x", a >> 8, a & 0xFF, p);
            std::snprintf(portId, sizeof portId, "0x%02x%02x%02x", 1 + (a >> 8), a & 0xFF, p);
            adapter["ports"].push_back({{"wwpn", wwpn}, {"wwnn", wwnn}, {"portId", portId}, {"state", "online"},
                                        {"speed", 32}, {"generate", {{"targets", 2}, {"lunsPerTarget", 2}}}});
        }
        spec["adapters"].push_back(adapter);
    }
    return spec;
}

// One machine and one loaded provider per port count, kept across the benchmark's runs.
struct Bench {
    explicit Bench(int ports) : machine(GeneratedMachine(ports)) {
        std::string error;
        provider = mihost::Provider::Open(TSLY_PROVIDER_LIBRARY, mihost::Entry::MiMain, "", &error);
        if (!provider) return;
        first = provider->enumerate("VantorFC_Port");
        // The library stays initialised in the process: a later machine needs a rebuild.
        if (first.instances.size() != static_cast<size_t>(ports)) {
            ZELTA_RefreshData();
            first = provider->enumerate("VantorFC_Port");
        }
        if (!first.ok() || first.instances.size() != static_cast<size_t>(ports)) {
            provider.reset();
            return;
        }
        // Measure the settled machine, as a running service sees it: files the new machine just
        // wrote are distrusted by the kept reads for a short while (a rewrite within the file
        // system's time-stamp tick could keep a stamp), and the first requests grow the
        // process's heap to what a request takes.
        const auto begin = std::chrono::steady_clock::now();
        for (int warm = 0; warm < 100 || std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(200); ++warm)
            (void)provider->enumerate("VantorFC_Port");
    }
    std::string key(const char* name) const {
        return mihost::ValueText(first.instances.back().find(name)->value);
    }
    vntest::TestMachine machine;
    std::unique_ptr<mihost::Provider> provider;
    mihost::Reply first;
};

Bench& BenchFor(int ports) {
    // Each machine stays selected for its own runs; the process runs them one after the other.
    static std::unique_ptr<Bench> current;
    static int currentPorts = 0;
    if (currentPorts != ports) {
        current.reset();
        current = std::make_unique<Bench>(ports);
        currentPorts = ports;
    }
    return *current;
}

void BM_EnumeratePorts(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    Bench& b = BenchFor(ports);
    if (!b.provider) {
        state.SkipWithError("provider not loaded or wrong port count");
        return;
    }
    for (auto _ : state) {
        mihost::Reply reply = b.provider->enumerate("VantorFC_Port");
        if (reply.instances.size() != static_cast<size_t>(ports)) state.SkipWithError("instances lost");
        benchmark::DoNotOptimize(reply);
    }
    state.SetItemsProcessed(state.iterations() * ports);
    // Seconds per posted instance: must stay flat as the ports grow.
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(ports), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_GetPort(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    Bench& b = BenchFor(ports);
    if (!b.provider) {
        state.SkipWithError("provider not loaded or wrong port count");
        return;
    }
    const mihost::Args keys = {{"HostHandle", b.key("HostHandle")}, {"PhyPortHandle", b.key("PhyPortHandle")}};
    for (auto _ : state) {
        mihost::Reply reply = b.provider->get("VantorFC_Port", keys);
        if (reply.instances.size() != 1) state.SkipWithError("port not found");
        benchmark::DoNotOptimize(reply);
    }
}

// The module that posts ready-made instances (bench/posting_provider.cpp), given the values of
// the real provider's enumeration at that many ports.
struct Posting {
    std::unique_ptr<mihost::Provider> provider;
    size_t instances = 0;
};

Posting& PostingFor(Bench& b) {
    static Posting posting;
    if (!posting.provider) {
        std::string error;
        posting.provider = mihost::Provider::Open(BENCH_POSTING_LIBRARY, mihost::Entry::MiMain, "", &error);
    }
    if (posting.provider && posting.instances != b.first.instances.size()) {
        void* module = ::dlopen(BENCH_POSTING_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        using Set = bool (*)(const mihost::Instance*, size_t);
        auto set = module != nullptr ? reinterpret_cast<Set>(::dlsym(module, "BenchPosting_SetInstances")) : nullptr;
        posting.instances = set != nullptr && set(b.first.instances.data(), b.first.instances.size())
                                ? b.first.instances.size()
                                : 0;
        if (module != nullptr) ::dlclose(module);
    }
    return posting;
}

void BM_PostReadyMadePorts(benchmark::State& state) {
    const int ports = static_cast<int>(state.range(0));
    Bench& b = BenchFor(ports);
    Posting& posting = PostingFor(b);
    if (!b.provider || !posting.provider || posting.instances != static_cast<size_t>(ports)) {
        state.SkipWithError("provider or posting module not ready");
        return;
    }
    for (auto _ : state) {
        mihost::Reply reply = posting.provider->enumerate("VantorFC_Port");
        if (reply.instances.size() != static_cast<size_t>(ports)) state.SkipWithError("instances lost");
        benchmark::DoNotOptimize(reply);
    }
    state.counters["per_instance"] =
        benchmark::Counter(static_cast<double>(ports), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

// Best seconds of runs calls of fn.
double Best(int runs, const std::function<bool()>& fn) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (!fn()) return -1;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Where the posted instances go. Kept: into the reply, as the host gives them to its caller.
// Streamed: to a sink that counts them, as a client's sink takes them from the service one by
// one. A reply of 256 kept instances is some 2.5 MB that the host writes and the caller frees,
// long out of the caches; the provider's own cost per instance is the streamed figure.
enum class Delivery { Kept, Streamed };

// Seconds per instance of the best of runs enumerations of VantorFC_Port through a module.
double PerInstance(mihost::Provider& provider, size_t instances, int runs, Delivery delivery) {
    if (delivery == Delivery::Kept)
        return Best(runs, [&] { return provider.enumerate("VantorFC_Port").instances.size() == instances; }) /
               static_cast<double>(instances);
    size_t seen = 0;
    mihost::RequestOptions options;
    options.onInstance = [&](const mihost::Instance&) { ++seen; };
    return Best(runs, [&] {
               seen = 0;
               return provider.enumerate("VantorFC_Port", options).delivered == instances && seen == instances;
           }) /
           static_cast<double>(instances);
}

double EnumerationPerInstance(Bench& b, int ports, int runs, Delivery delivery) {
    return PerInstance(*b.provider, static_cast<size_t>(ports), runs, delivery);
}

// The smaller of a best so far (negative: none yet) and a new figure.
void KeepBest(double& best, double figure) { best = best < 0 ? figure : std::min(best, figure); }

// Rounds of the 4- and 256-port machines taken in turns.
constexpr int kSizeRounds = 3;

// The goals as one run measures them (each the best of several calls).
void BM_InventoryRatios(benchmark::State& state) {
    constexpr auto kKept = Delivery::Kept, kStreamed = Delivery::Streamed;
    // [delivery]: kept, streamed.
    double small[2] = {-1, -1}, large[2] = {-1, -1}, enum64[2] = {-1, -1}, post64[2] = {-1, -1}, get64 = -1;
    bool ready = true;
    for (auto _ : state) {
        // The two machines in turns, each loaded afresh per round: what else loads the machine's
        // shared caches, and where a new tree lands in memory, move the 256-port figure from
        // one moment (and one process) to the next; both sides see the same rounds.
        for (int round = 0; round < kSizeRounds && ready; ++round) {
            Bench& b4 = BenchFor(4);
            for (Delivery d : {kKept, kStreamed}) {
                const double s = b4.provider ? EnumerationPerInstance(b4, 4, 200, d) : -1;
                ready = ready && s > 0;
                KeepBest(small[int(d)], s);
            }
            Bench& b256 = BenchFor(256);
            for (Delivery d : {kKept, kStreamed}) {
                const double l = b256.provider ? EnumerationPerInstance(b256, 256, 30, d) : -1;
                ready = ready && l > 0;
                KeepBest(large[int(d)], l);
            }
        }
        Bench& b64 = BenchFor(64);
        Posting& posting = PostingFor(b64);
        ready = ready && b64.provider && posting.instances == 64;
        // Taken in turns, so that both run on the same state of the process's heap.
        for (int round = 0; round < 40 && ready; ++round)
            for (Delivery d : {kKept, kStreamed}) {
                const double e = EnumerationPerInstance(b64, 64, 1, d);
                const double p = PerInstance(*posting.provider, 64, 1, d);
                ready = ready && e > 0 && p > 0;
                KeepBest(enum64[int(d)], e);
                KeepBest(post64[int(d)], p);
            }
        if (ready) {
            const mihost::Args keys = {{"HostHandle", b64.key("HostHandle")},
                                       {"PhyPortHandle", b64.key("PhyPortHandle")}};
            get64 = Best(200, [&] { return b64.provider->get("VantorFC_Port", keys).instances.size() == 1; });
            ready = get64 > 0;
        }
    }
    if (!ready) {
        state.SkipWithError("a machine or the posting module was not ready");
        return;
    }
    const int k = int(kKept), st = int(kStreamed);
    // The goals, as the host's caller sees the enumeration (the reply kept).
    state.counters["per_instance_256_to_4"] = large[k] / small[k];                 // goal: at most 1.2
    state.counters["per_instance_64_to_posting"] = enum64[k] / post64[k];          // goal: at most 2
    state.counters["get_to_enumeration_64"] = get64 / (enum64[k] * 64);            // goal: at most 0.1
    // The same with the instances streamed: without the reply's storage.
    state.counters["streamed_per_instance_256_to_4"] = large[st] / small[st];
    state.counters["streamed_per_instance_64_to_posting"] = enum64[st] / post64[st];
    state.counters["enum_per_instance_4_us"] = small[k] * 1e6;
    state.counters["enum_per_instance_64_us"] = enum64[k] * 1e6;
    state.counters["enum_per_instance_256_us"] = large[k] * 1e6;
    state.counters["streamed_per_instance_4_us"] = small[st] * 1e6;
    state.counters["streamed_per_instance_256_us"] = large[st] * 1e6;
    state.counters["posting_per_instance_64_us"] = post64[k] * 1e6;
    state.counters["get_64_us"] = get64 * 1e6;
}

BENCHMARK(BM_EnumeratePorts)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostReadyMadePorts)->Arg(4)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPort)->Arg(4)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryRatios)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
