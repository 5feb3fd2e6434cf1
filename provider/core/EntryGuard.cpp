#include "core/EntryGuard.h"

#include <exception>
#include <new>

#include "core/DebugLog.h"

namespace {

TSLY_GuardedContext* GuardOf(MI_Context* context) { return reinterpret_cast<TSLY_GuardedContext*>(context); }
MI_Context* OuterOf(MI_Context* context) { return GuardOf(context)->outer; }

MI_Result MI_CALL GuardedPostResult(MI_Context* context, MI_Result result) {
    // Posted once, whatever the answer: a second post could only make two results.
    GuardOf(context)->resultPosted = true;
    return MI_Context_PostResult(OuterOf(context), result);
}
MI_Result MI_CALL GuardedPostInstance(MI_Context* context, const MI_Instance* instance) {
    return MI_Context_PostInstance(OuterOf(context), instance);
}
MI_Result MI_CALL GuardedConstructInstance(MI_Context* context, const MI_ClassDecl* classDecl, MI_Instance* instance) {
    return MI_Context_ConstructInstance(OuterOf(context), classDecl, instance);
}
MI_Result MI_CALL GuardedConstructParameters(MI_Context* context, const MI_MethodDecl* methodDecl,
                                             MI_Instance* instance) {
    return MI_Context_ConstructParameters(OuterOf(context), methodDecl, instance);
}
MI_Result MI_CALL GuardedRefuseUnload(MI_Context* context) { return MI_Context_RefuseUnload(OuterOf(context)); }
MI_Result MI_CALL GuardedWriteMessage(MI_Context* context, MI_Uint32 channel, const MI_Char* message) {
    return MI_Context_WriteMessage(OuterOf(context), channel, message);
}
MI_Result MI_CALL GuardedPostError(MI_Context* context, MI_Uint32 result, const MI_Char* type, const MI_Char* message) {
    return MI_Context_PostError(OuterOf(context), result, type, message);
}

const MI_ContextFT kGuardedFT = {GuardedPostResult,   GuardedPostInstance, GuardedConstructInstance,
                                 GuardedConstructParameters, GuardedRefuseUnload, GuardedWriteMessage,
                                 GuardedPostError};

}  // namespace

MI_Context* TSLY_GuardContext(TSLY_GuardedContext* guarded, MI_Context* outer) noexcept {
    guarded->base = MI_Context{};
    guarded->outer = outer;
    guarded->resultPosted = false;
    if (outer == nullptr || outer->ft == nullptr) return outer;
    guarded->base.ft = &kGuardedFT;
    return &guarded->base;
}

void TSLY_LogEntryException(const char* entry) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", entry, __LINE__);
    } catch (const std::exception& e) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: exception caught: %s", entry, __LINE__, e.what());
    } catch (...) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: exception caught", entry, __LINE__);
    }
}

void TSLY_EntryFailed(const TSLY_GuardedContext& guarded, const char* handler) noexcept {
    TSLY_LogEntryException(handler);
    if (!guarded.resultPosted) MI_Context_PostResult(guarded.outer, MI_RESULT_FAILED);
}
