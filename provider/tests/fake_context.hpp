// A request context that records what a handler posts, for tests that call handlers directly.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "mi/mi.h"

namespace tslytest {

// Plays the host's part in a request: it puts a function table into an MI_Context and stores or
// counts what comes back through it. Handlers are given the address of the context member, and the
// table functions that need the recorder cast it back to the Recorder around it. Construct keeps
// that same address in the instance, so Destruct, which receives no context, finds the recorder
// too. A test sets instanceSize before the first post.
struct Recorder {
    MI_Context context{};  // first: handlers see only this
    std::vector<MI_Result> results;
    std::vector<std::vector<uint8_t>> instances;  // bytes of each posted record
    MI_Result refuseUnload = MI_RESULT_OK;
    int failPostInstanceAt = 0;  // 1-based call that fails; 0 none
    int postInstanceCalls = 0;
    int constructed = 0;
    int destructed = 0;
    std::size_t instanceSize = 0;  // bytes kept of each posted record

    Recorder();
    static Recorder& Of(MI_Context* c) { return *reinterpret_cast<Recorder*>(c); }
    template <class T>
    const T& Posted(std::size_t i) const {
        // Throws when fewer than i + 1 records were posted. T must not be larger than
        // instanceSize, or the reference reaches past the copied bytes.
        return *reinterpret_cast<const T*>(instances.at(i).data());
    }
};

inline MI_Result Destruct(MI_Instance* self) {
    ++Recorder::Of(reinterpret_cast<MI_Context*>(self->reserved[0])).destructed;
    self->ft = nullptr;
    return MI_RESULT_OK;
}
inline MI_Result SetElementAt(MI_Instance*, MI_Uint32, const MI_Value*, MI_Type, MI_Uint32) { return MI_RESULT_OK; }
inline const MI_InstanceFT kInstanceFT = {Destruct, SetElementAt, nullptr, nullptr, nullptr, nullptr};

inline MI_Result PostResult(MI_Context* c, MI_Result r) {
    Recorder::Of(c).results.push_back(r);
    return MI_RESULT_OK;
}
inline MI_Result PostInstance(MI_Context* c, const MI_Instance* instance) {
    Recorder& rec = Recorder::Of(c);
    // Counted before the compare, so 1 fails the very first call and 0 matches none. A failed post
    // is counted but stores nothing.
    if (++rec.postInstanceCalls == rec.failPostInstanceAt) return MI_RESULT_FAILED;
    const auto* bytes = reinterpret_cast<const uint8_t*>(instance);
    // A flat copy: pointers inside the record still lead to the handler's own memory.
    rec.instances.emplace_back(bytes, bytes + rec.instanceSize);
    return MI_RESULT_OK;
}
inline MI_Result Construct(MI_Context* c, MI_Instance* instance) {
    ++Recorder::Of(c).constructed;
    instance->ft = &kInstanceFT;
    instance->reserved[0] = reinterpret_cast<ptrdiff_t>(c);
    return MI_RESULT_OK;
}
inline MI_Result ConstructInstance(MI_Context* c, const MI_ClassDecl*, MI_Instance* instance) { return Construct(c, instance); }
inline MI_Result ConstructParameters(MI_Context* c, const MI_MethodDecl*, MI_Instance* instance) { return Construct(c, instance); }
inline MI_Result RefuseUnload(MI_Context* c) { return Recorder::Of(c).refuseUnload; }
inline MI_Result WriteMessage(MI_Context*, MI_Uint32, const MI_Char*) { return MI_RESULT_OK; }
inline MI_Result PostError(MI_Context*, MI_Uint32, const MI_Char*, const MI_Char*) { return MI_RESULT_OK; }
// The entries are positional and must keep the member order of MI_ContextFT.
inline const MI_ContextFT kContextFT = {PostResult, PostInstance, ConstructInstance, ConstructParameters,
                                        RefuseUnload, WriteMessage, PostError};

inline Recorder::Recorder() { context.ft = &kContextFT; }

}  // namespace tslytest
