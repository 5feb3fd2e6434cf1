// The boundary between the provider and its callers: the MI function tables (every thunk of the
// generated schema runs its handler through TSLY_GuardedEntry) and the module's C exports.
// Nothing a handler throws goes further; the request still gets exactly one result.
#pragma once

#include "mi/mi.h"

// The context a guarded handler works with: each call goes on to the request's own context, and
// a posted result is noted, so a handler that fails after posting its result gets no second.
struct TSLY_GuardedContext {
    MI_Context base;  // first: the handler sees only this
    MI_Context* outer;
    bool resultPosted;
};

// Makes guarded stand for outer and returns what the handler is to get (outer itself when it is
// missing or has no table: its calls then fail as they would have).
MI_Context* TSLY_GuardContext(TSLY_GuardedContext* guarded, MI_Context* outer) noexcept;

// In a catch block: logs the exception at the error level and posts MI_RESULT_FAILED unless the
// handler had posted its result.
void TSLY_EntryFailed(const TSLY_GuardedContext& guarded, const char* handler) noexcept;
// In a catch block: logs the exception at the error level.
void TSLY_LogEntryException(const char* entry) noexcept;

template <class Call>
void TSLY_GuardedEntry(MI_Context* context, const char* handler, Call&& call) noexcept {
    TSLY_GuardedContext guarded;
    MI_Context* inner = TSLY_GuardContext(&guarded, context);
    try {
        call(inner);
    } catch (...) {
        TSLY_EntryFailed(guarded, handler);
    }
}

// A C export: what call answers, or failure when it throws.
template <class R, class Call>
R TSLY_GuardedExport(const char* entry, R failure, Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        TSLY_LogEntryException(entry);
        return failure;
    }
}
