// The one shape every port-level export follows: profiler bracket, the file test, the lines
// around the operation, exactly one operation call, the result line.
#pragma once

#include <cstdint>
#include <type_traits>

#include "FCHelper/FCStatus.h"
#include "core/Devices.h"
#include "CoreLog.h"

enum ExportMark : unsigned {
    kExportPlain = 0,
    kExportFile = 1u << 0,          // the file argument must exist: 3 otherwise, nothing else done
    kExportBeforeAfter = 1u << 1,   // debug lines before and after the operation
    kExportNoResultLine = 1u << 2,  // no "returning with" line
    // Reads only: writes no flash region, NVRAM or boot setting and leaves the device records as
    // they are, so settings the library kept from an earlier read stay valid across it.
    kExportReadOnly = 1u << 3,
};

class ExportProfilerScope {
public:
    explicit ExportProfilerScope(const char* name) : name_(name) { ProfilerEnter(name_); }
    ~ExportProfilerScope() { ProfilerExit(name_); }
    ExportProfilerScope(const ExportProfilerScope&) = delete;
    ExportProfilerScope& operator=(const ExportProfilerScope&) = delete;

private:
    const char* name_;
};

// True when the path names an existing file or directory; no access right is asked.
bool ExportFileExists(const char* path);

// Steps 2 to 6 of the shape; the caller holds the profiler bracket.
template <typename Call>
auto RunExportSteps(const char* name, const char* operation, unsigned marks, const char* file, Call&& call)
    -> decltype(call())
{
    using Result = decltype(call());
    static_assert(std::is_void_v<Result> || std::is_integral_v<Result> || std::is_pointer_v<Result> ||
                  std::is_class_v<Result>);
    // Before and after: a read inside the operation and one after it both see the change.
    struct SettingsChange {
        bool writes;
        explicit SettingsChange(bool w) : writes(w) { Note(); }
        ~SettingsChange() { Note(); }
        void Note() const
        {
            if (writes)
                ForgetAdapterSettingsReads();
        }
    } change((marks & kExportReadOnly) == 0);
    if constexpr (std::is_void_v<Result>) {
        if ((marks & kExportBeforeAfter) != 0)
            ZLOG_DEBUG("%s(): Before calling %s()", name, operation);
        call();
        if ((marks & kExportBeforeAfter) != 0)
            ZLOG_DEBUG("%s(): After calling %s()", name, operation);
    } else {
        Result result{};
        bool fileMissing = false;
        if constexpr (std::is_same_v<Result, uint32_t>)
            fileMissing = (marks & kExportFile) != 0 && !ExportFileExists(file);
        if (fileMissing) {
            if constexpr (std::is_same_v<Result, uint32_t>)
                result = kStatusFileMissing;
        } else {
            if ((marks & kExportBeforeAfter) != 0)
                ZLOG_DEBUG("%s(): Before calling %s()", name, operation);
            result = call();
        }
        // A missing file skips only the line before and the call.
        if ((marks & kExportBeforeAfter) != 0)
            ZLOG_DEBUG("%s(): After calling %s()", name, operation);
        if constexpr (std::is_integral_v<Result>)
            if ((marks & kExportNoResultLine) == 0)
                ZLOG_DEBUG("%s(): returning with %d", name, static_cast<int32_t>(result));
        return result;
    }
}

template <typename Call>
auto RunExport(const char* name, const char* operation, unsigned marks, const char* file, Call&& call)
    -> decltype(call())
{
    ExportProfilerScope scope(name);
    return RunExportSteps(name, operation, marks, file, static_cast<Call&&>(call));
}

// An export that only answers a fixed status.
inline uint32_t RunStubExport(const char* name, uint32_t status)
{
    ExportProfilerScope scope(name);
    return status;
}
