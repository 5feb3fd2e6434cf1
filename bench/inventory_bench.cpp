// Enumerating VantorFC_Port and getting one port through the management service's host, on
// generated machines of 4, 16 and 64 ports. An enumeration must cost linearly in ports (time per
// posted instance flat), and a get no more than one enumeration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "mi/host.hpp"
#include "test_machine.hpp"
#include "zelta.h"

namespace {

using json = nlohmann::json;

// ports physical ports, two per Tamso adapter, each seeing two targets of two LUNs.
json GeneratedMachine(int ports) {
    json spec = vntest::TestMachine::Minimal();
    spec["adapters"] = json::array();
    for (int a = 0; a < (ports + 1) / 2; ++a) {
        json adapter = {{"deviceId", "0xC726"}, {"ssvid", "0xF72A"}, {"ssdid", "0x02E1"}, {"serialNumber", 7000 + a},
                        {"pciBus", 16 + a}, {"model", "VN2772-32G"}, {"driver", "9.4.6.20"},
                        {"ports", json::array()}};
        for (int p = 0; p < 2 && a * 2 + p < ports; ++p) {
            char wwpn[32], wwnn[32], portId[16];
            std::snprintf(wwpn, sizeof wwpn, "21:00:00:00:00:01:%02x:%02x", a, p);
            std::snprintf(wwnn, sizeof wwnn, "20:00:00:00:00:01:%02x:%02x", a, p);
            std::snprintf(portId, sizeof portId, "0x01%02x%02x", a, p);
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
        if (!first.ok() || first.instances.size() != static_cast<size_t>(ports)) provider.reset();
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

BENCHMARK(BM_EnumeratePorts)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetPort)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
