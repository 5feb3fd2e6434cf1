// The steps the port configuration classes share: the file input and its path check, the key
// port's HBA-parameter node, the result texts and the posting of a method's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/Handlers.h"
#include "core/HBAParams.h"
#include "mi/mi.h"

constexpr std::size_t kTslyPathSize = 1024;

// A method's narrow message and its status.
struct TSLY_MethodResult {
    uint32_t status = 0;
    char message[128] = {};
    void Set(uint32_t s, const char* text);  // text cut to 127 characters
    // The message, or the status's text when there is none.
    const char* MessageOrStatusText();

private:
    char statusText[128] = {};
};

enum class TSLY_FileUse { Save, Set };

// The file input of a save or set method, converted and checked: true when the work may go on,
// else the result holds the refusal (an absent or unconvertible input, the path checker's
// status, an existing file to save to, a missing file to read).
bool TSLY_TakeConfigPath(const MI_ConstStringField& input, TSLY_FileUse use, char (&path)[kTslyPathSize],
                         TSLY_MethodResult* result);

// The key port's node of a fresh HBA-parameter list handed to work, on the served host of the
// key's host handle. No host handles: their status; the list not built: "Failed to retrieve HBA
// Parameters !!"; no such port: 114 (No HBA found).
void TSLY_WithPortParams(uint32_t hostKey, uint64_t portKey, int32_t isHBAParams, uint8_t bfsMode,
                         TSLY_MethodResult* result, const std::function<void(VNTR_ZELTA_PORT_HBA_PARAM&)>& work);

// After a change the library accepted: 0 with the reboot text.
void TSLY_SetChangedResult(TSLY_MethodResult* result);

// A status from the file layer as a method's result (the message as the file routine left it).
void TSLY_SetFileResult(TSLY_MethodResult* result, uint32_t status);

// MIReturn and ResultMessage (at element resultIndex) of a method with no other outputs,
// posted with the result of the posting.
template <class Out>
void TSLY_PostResultOnly(MI_Context* context, const MI_MethodDecl* decl, MI_Uint32 resultIndex, uint32_t status,
                         const char* message) {
    MI_Result r = TSLY_PostMethodOutput<Out>(context, decl, [&](Out& out) {
        out.MIReturn.value = status;
        out.MIReturn.exists = 1;
        return TSLY_SetText(&out.__instance, resultIndex, message);
    });
    MI_PostResult(context, r);
}
