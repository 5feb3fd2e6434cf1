// The machine's one clock. Virtual mode keeps its time in state/clock.json, so that it advances
// only by sleeps (and by tests and tools) and every process of the machine sees the same time.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <algorithm>
#include <stdexcept>
#include <string>

#include "internal.hpp"

namespace winplat {
namespace {

constexpr int64_t kDefaultVirtualStartMs = 1767225600000;  // 2026-01-01T00:00:00Z
constexpr int64_t kLatestMs = 253402300799999;              // 9999-12-31T23:59:59.999Z
constexpr uint64_t kMaxTickMs = uint64_t(1) << 62;

constexpr schema::Field kClockFile[] = {
    {.path = "", .type = schema::Type::Object},
    {.path = "nowMs", .type = schema::Type::Integer, .required = true, .min = 0, .max = kLatestMs},
    {.path = "tickMs", .type = schema::Type::Integer, .required = true, .min = 0, .max = kMaxTickMs},
};

int64_t Clamped(double ms) {
    if (!(ms >= 0)) return 0;
    return ms > double(kLatestMs) ? kLatestMs : static_cast<int64_t>(ms);
}

int64_t ParseStart(const json& value) {
    if (value.is_number()) return Clamped(value.get<double>());
    if (!value.is_string()) return kDefaultVirtualStartMs;
    std::tm tm{};
    const std::string s = value.get<std::string>();
    if (std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec) < 3)
        return kDefaultVirtualStartMs;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return Clamped(static_cast<double>(::timegm(&tm)) * 1000.0);
}

struct ClockState {
    bool isVirtual = false;
    int64_t startMs = kDefaultVirtualStartMs;
    int32_t zoneMinutes = 0;
    std::unique_ptr<SharedJsonFile> file;  // virtual mode only
};

std::mutex gClockMutex;
std::unique_ptr<ClockState> gClock;

ClockState& State() {
    std::lock_guard lock(gClockMutex);
    if (!gClock) {
        static bool hooked = [] {
            OnMachineChange([] {
                std::lock_guard l(gClockMutex);
                gClock.reset();
            });
            return true;
        }();
        (void)hooked;
        auto st = std::make_unique<ClockState>();
        const Machine& m = CurrentMachine();
        const json& spec = m.spec();
        std::string mode = "real";
        json clock = spec.value("clock", json::object());
        if (clock.is_string()) mode = clock.get<std::string>();
        else if (clock.is_object()) mode = clock.value("mode", "real");
        if (const char* env = std::getenv(kClockEnv); env && *env) mode = env;
        st->isVirtual = mode == "virtual";
        if (clock.is_object() && clock.contains("start")) st->startMs = ParseStart(clock["start"]);
        st->zoneMinutes = static_cast<int32_t>(
            m.section("windows").value("timeZoneOffsetMinutes", 0));
        if (st->isVirtual)
            st->file = std::make_unique<SharedJsonFile>(
                m.stateDir() / "clock.json", json{{"nowMs", st->startMs}, {"tickMs", 0}}, kClockFile,
                SharedJsonFile::Writers::Counted);
        gClock = std::move(st);
    }
    return *gClock;
}

int64_t RealNowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint64_t RealTickMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

void CheckClockState() {
    ClockState& st = State();
    if (st.isVirtual) (void)st.file->read();
}

bool ClockIsVirtual() { return State().isVirtual; }

void ClockAdvance(uint64_t milliseconds) {
    if (milliseconds > kClockMaxAdvanceMs)
        throw std::invalid_argument("a clock step of at most " + std::to_string(kClockMaxAdvanceMs / 1000) + " seconds");
    ClockState& st = State();
    if (!st.isVirtual || milliseconds == 0) return;
    st.file->update([&](json& j) {
        // Both counts saturate: the clock stops at its latest time rather than wrap.
        int64_t now = j.value("nowMs", st.startMs);
        uint64_t tick = j.value("tickMs", uint64_t(0));
        j["nowMs"] = now + std::min<int64_t>(static_cast<int64_t>(milliseconds), kLatestMs - now);
        j["tickMs"] = tick + std::min<uint64_t>(milliseconds, kMaxTickMs - tick);
        return true;
    });
}

int64_t ClockNowMs() {
    ClockState& st = State();
    if (!st.isVirtual) return RealNowMs();
    return st.file->snapshot()->value("nowMs", st.startMs);
}

uint64_t ClockTickMs() {
    ClockState& st = State();
    if (!st.isVirtual) return RealTickMs();
    return st.file->snapshot()->value("tickMs", uint64_t(0));
}

}  // namespace winplat

using namespace winplat;

extern "C" {

void WinSleep(uint32_t milliseconds) {
    Entry([&] {
        if (ClockIsVirtual()) {
            ClockAdvance(milliseconds);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    });
}

uint64_t WinGetTickCount64(void) {
    return Entry(uint64_t(0), [&]() -> uint64_t {
        return ClockTickMs();
    });
}
uint32_t WinGetTickCount(void) {
    return Entry(uint32_t(0), [&]() -> uint32_t {
        return static_cast<uint32_t>(ClockTickMs());
    });
}

int64_t WinTime(void) {
    return Entry(int64_t(0), [&]() -> int64_t {
        return ClockNowMs() / 1000;
    });
}

WinBool WinLocalTime(int64_t seconds, struct tm* out) {
    return Entry(WinBool(0), [&]() -> WinBool {
        if (!out) return 0;
        time_t t = static_cast<time_t>(seconds);
        ClockState& st = State();
        if (st.isVirtual) {
            t += static_cast<time_t>(st.zoneMinutes) * 60;
            return ::gmtime_r(&t, out) ? 1 : 0;
        }
        return ::localtime_r(&t, out) ? 1 : 0;
    });
}

void WinGetLocalTime(WinSystemTime* out) {
    Entry([&] {
        if (!out) return;
        int64_t ms = ClockNowMs();
        struct tm tm {};
        WinLocalTime(ms / 1000, &tm);
        out->Year = static_cast<uint16_t>(tm.tm_year + 1900);
        out->Month = static_cast<uint16_t>(tm.tm_mon + 1);
        out->DayOfWeek = static_cast<uint16_t>(tm.tm_wday);
        out->Day = static_cast<uint16_t>(tm.tm_mday);
        out->Hour = static_cast<uint16_t>(tm.tm_hour);
        out->Minute = static_cast<uint16_t>(tm.tm_min);
        out->Second = static_cast<uint16_t>(tm.tm_sec);
        out->Milliseconds = static_cast<uint16_t>(ms % 1000);
    });
}

}  // extern "C"
