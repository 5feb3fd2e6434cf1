// The steps the port configuration classes share: the file input and its path check, the key
// port's HBA-parameter node, the result texts and the posting of a method's outputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/Handlers.h"
#include "core/HBAParams.h"
#include "core/PortMethodClass.h"
#include "core/ProviderLists.h"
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

// The file input of a save (Create) or set (Read) method, converted and checked: true when the
// work may go on, else the result holds the refusal (an absent or unconvertible input, the path
// checker's status, an existing file to save to, a missing file to read: "File not found !!").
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

// The get methods of the boot classes: the key port's node read in the class's boot mode is
// handed to fill(out, node, result), which sets the texts and may change the result; without a
// node the status is 2. The message, or the status's text, goes to element resultIndex.
template <class Out, class Keys, class Fill>
void TSLY_InvokeBootGet(MI_Context* context, const MI_MethodDecl* decl, const char* handler, const Keys* keys,
                        uint8_t bfsMode, MI_Uint32 resultIndex, Fill fill) {
    TSLY_PortMethod(context, keys, handler, TSLY_Refusal::Logged, [&](uint64_t portKey) {
        VNTR_ZELTA_PORT_HBA_PARAM* list = nullptr;
        const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreePortHBAParameter(list); });
        uint32_t count = 0;
        const uint32_t built = TSLY_FC_PRVDR_GetPortHBAParameter(0, &list, &count, 0, bfsMode);
        const VNTR_ZELTA_PORT_HBA_PARAM* node =
            built == kPrvdrNoMemory ? nullptr : TSLY_FindPortHBAParameter(list, portKey);
        TSLY_MethodResult result;
        result.status = node == nullptr ? kPrvdrBadInput : 0;
        const MI_Result r = TSLY_PostMethodOutput<Out>(context, decl, [&](Out& out) {
            if (node != nullptr) fill(out, *node, &result);
            out.MIReturn.value = result.status;
            out.MIReturn.exists = 1;
            return TSLY_SetText(&out.__instance, resultIndex, result.MessageOrStatusText());
        });
        return r;
    });
}

// Sets each of the elements to text; the first that fails ends the filling (its result).
MI_Result TSLY_SetTexts(MI_Instance* instance, std::initializer_list<std::pair<MI_Uint32, std::string>> texts);

// Applies a record read from a file (HBA parameters, or boot settings in mode 1, 2 or 4): the
// reboot text when the write was taken, else its status with its message or the class's fallback.
void TSLY_ApplyChange(const VNTR_ZELTA_PORT_HBA_PARAM& node, int32_t isHBAParams, uint8_t bfsMode,
                      const char* fallback, TSLY_MethodResult* result);

// The save and set methods: the file input checked, then work(host, port, path, result), then
// MIReturn and ResultMessage (element 2) posted; with emptyIsStatusText an empty message takes
// the status's text.
using TSLY_FileWork = std::function<void(uint32_t host, uint64_t port, const char* path, TSLY_MethodResult* result)>;
template <class Out, class Keys>
void TSLY_InvokeFileMethod(MI_Context* context, const MI_MethodDecl* decl, const char* handler, const Keys* keys,
                           const MI_ConstStringField* file, TSLY_FileUse use, bool emptyIsStatusText,
                           const TSLY_FileWork& work) {
    TSLY_MethodScope scope(handler);
    TSLY_MethodResult result;
    char path[kTslyPathSize];
    if (keys == nullptr || file == nullptr) result.Set(kPrvdrBadInput, "");
    else if (TSLY_TakeConfigPath(*file, use, path, &result))
        work(keys->HostHandle.value, keys->PhyPortHandle.value, path, &result);
    TSLY_PostResultOnly<Out>(context, decl, 2, result.status,
                             emptyIsStatusText ? result.MessageOrStatusText() : result.message);
}

// The key port's node (TSLY_WithPortParams) when its read succeeded and, with image, its adapter
// holds that boot image (else 2 with noImage).
void TSLY_WithReadNode(uint32_t host, uint64_t port, int32_t isHBAParams, uint8_t bfsMode,
                       uint8_t VNTR_ZELTA_PORT_HBA_PARAM::*image, const char* noImage, TSLY_MethodResult* result,
                       const std::function<void(VNTR_ZELTA_PORT_HBA_PARAM&)>& work);

using TSLY_FileWriter = uint32_t (*)(const char*, const VNTR_ZELTA_PORT_HBA_PARAM*, void*, char*, std::size_t);
using TSLY_FileReader = uint32_t (*)(const char*, VNTR_ZELTA_PORT_HBA_PARAM*, void*, char*, std::size_t);

// Writes the node's file: success gives status 0 with success; a failure the writer's text with
// failed, or the file layer's status when failed is 0.
void TSLY_SaveNode(const VNTR_ZELTA_PORT_HBA_PARAM& node, const char* path, TSLY_FileWriter writer,
                   const char* success, uint32_t failed, TSLY_MethodResult* result);
// Reads the file into the node and applies it (TSLY_ApplyChange); a refused file applies nothing.
void TSLY_ReadAndApply(VNTR_ZELTA_PORT_HBA_PARAM& node, const char* path, TSLY_FileReader reader, int32_t isHBAParams,
                       uint8_t bfsMode, const char* fallback, TSLY_MethodResult* result);
