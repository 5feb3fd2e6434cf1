// A stack of function entries; exits out of order are reported and the stack repaired.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CoreLog.h"
#include "winplat/winplat.h"

namespace {

constexpr size_t kNameSize = 128;
constexpr size_t kLineSize = 256;

struct ProfilerRecord {
    char name[kNameSize];
    int32_t start;
    ProfilerRecord* next;
};

ProfilerRecord* g_profilerTop = nullptr;

int32_t ProfilerClock() { return static_cast<int32_t>(WinGetTickCount()); }

// The clock is read only while the trace is written: a record entered before the log file was
// set up takes its start when the set-up happens (within the same initialisation).
bool g_startsPending = false;

void ProfileLine(const char* format, const char* a, const char* b = nullptr)
{
    if (!LogFileTakesLines())
        return;
    char text[kLineSize];
    std::snprintf(text, sizeof text, format, a, b);
    WriteLogFileLine(LOG_LEVEL_PROFILE, text);
}

// name cut to what a record holds, as snprintf "%s" would cut it, without its formatting cost
// (two of these run per library call).
void KeepName(char (&out)[kNameSize], const char* name)
{
    const size_t n = ::strnlen(name, kNameSize - 1);
    std::memcpy(out, name, n);
    out[n] = '\0';
}

// Popped records wait here for the next entries (two of each per library call): no allocation
// while the stack stays shallow.
constexpr size_t kSpareRecords = 32;
ProfilerRecord* g_spareRecords = nullptr;
size_t g_spareCount = 0;

ProfilerRecord* NewRecord()
{
    if (g_spareRecords == nullptr)
        return static_cast<ProfilerRecord*>(std::malloc(sizeof(ProfilerRecord)));
    ProfilerRecord* record = g_spareRecords;
    g_spareRecords = record->next;
    --g_spareCount;
    return record;
}

void Pop()
{
    ProfilerRecord* top = g_profilerTop;
    g_profilerTop = top->next;
    if (g_spareCount < kSpareRecords) {
        top->next = g_spareRecords;
        g_spareRecords = top;
        ++g_spareCount;
    } else {
        std::free(top);
    }
}

// The kept name equals name cut to what a record holds.
bool SameKeptName(const char* kept, const char* name)
{
    return std::strncmp(kept, name, kNameSize - 1) == 0;
}

}  // namespace

void ProfilerEnter(const char* name)
{
    if (name == nullptr)
        name = "";
    ProfileLine("PROFILER ENTER FUNCTION %s", name);
    // Without memory the entry is not kept; its exit then reports it as not found.
    ProfilerRecord* record = NewRecord();
    if (record == nullptr)
        return;
    KeepName(record->name, name);
    if (LogFileTakesLines()) {
        record->start = ProfilerClock();
    } else {
        record->start = 0;
        g_startsPending = true;
    }
    record->next = g_profilerTop;
    g_profilerTop = record;
}

void ProfilerExit(const char* name)
{
    if (name == nullptr)
        name = "";
    // Records hold at most 127 characters of a name; compare what was kept.
    bool reported = false;
    while (g_profilerTop != nullptr) {
        if (SameKeptName(g_profilerTop->name, name)) {
            if (!LogFileTakesLines()) {
                Pop();
                return;
            }
            char text[kLineSize];
            int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(ProfilerClock()) -
                                                   static_cast<uint32_t>(g_profilerTop->start));
            std::snprintf(text, sizeof text, "PROFILER EXIT FUNCTION %s %d ms", name, elapsed);
            WriteLogFileLine(LOG_LEVEL_PROFILE, text);
            Pop();
            return;
        }
        if (!reported) {
            ProfileLine("PROFILER ERROR - %s expected at top of stack, %s found instead", name,
                        g_profilerTop->name);
            reported = true;
        }
        Pop();
    }
    ProfileLine("PROFILER ERROR - %s not found in stack", name);
}

void ProfilerLogFileSetUp()
{
    if (!g_startsPending || !LogFileTakesLines())
        return;
    const int32_t now = ProfilerClock();
    for (ProfilerRecord* r = g_profilerTop; r != nullptr; r = r->next)
        r->start = now;
    g_startsPending = false;
}

uint32_t ProfilerDepth()
{
    uint32_t depth = 0;
    for (ProfilerRecord* r = g_profilerTop; r != nullptr; r = r->next)
        ++depth;
    return depth;
}
