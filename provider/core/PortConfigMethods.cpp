#include "core/PortConfigMethods.h"

#include <cstdlib>

#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"

void TSLY_MethodResult::Set(uint32_t s, const char* text) {
    status = s;
    TSLY_FC_PRVDR_FormatString(message, sizeof message, 127, "%s", text != nullptr ? text : "");
}

const char* TSLY_MethodResult::MessageOrStatusText() {
    if (message[0] != '\0') return message;
    TSLY_FC_PRVDR_GetErrorString(status, statusText, sizeof statusText);
    return statusText;
}

bool TSLY_TakeConfigPath(const MI_ConstStringField& input, TSLY_FileUse use, char (&path)[kTslyPathSize],
                         TSLY_MethodResult* result) {
    path[0] = '\0';
    if (!input.exists || input.value == nullptr || input.value[0] == u'\0' ||
        !TSLY_FC_PRVDR_ToNarrow(input.value, path, sizeof path)) {
        result->Set(kPrvdrBadInput, "Invalid parameter");
        return false;
    }
    char message[128] = {};
    if (use == TSLY_FileUse::Create) {
        const uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(path, use, message);
        if (status != 0) result->Set(status, message);
        return status == 0;
    }
    uint32_t exists = 0;
    const uint32_t status = TSLY_FC_PRVDR_CheckIfFileAlreadyPresent(path, &exists);
    if (status != 0) {
        TSLY_FC_PRVDR_GetErrorString(status, message, sizeof message);
        result->Set(status, message);
        return false;
    }
    // What is there but is no regular file is left to the reader, which names it.
    if (exists == 0) {
        result->Set(kPrvdrBadInput, "File not found !!");
        return false;
    }
    return true;
}

void TSLY_WithPortParams(uint32_t hostKey, uint64_t portKey, int32_t isHBAParams, uint8_t bfsMode,
                         TSLY_MethodResult* result, const std::function<void(VNTR_ZELTA_PORT_HBA_PARAM&)>& work) {
    uint32_t count = 0;
    uint32_t* hosts = nullptr;
    const TSLY_OnExit freeHosts([&] { std::free(hosts); });
    const int32_t hostStatus = TSLY_FC_PRVDR_GetHosts(&count, &hosts);
    if (hostStatus != 0) {
        result->Set(static_cast<uint32_t>(hostStatus), "");
        return;
    }
    bool found = false;
    for (uint32_t i = 0; hosts != nullptr && i < count && !found; ++i) {
        if (hosts[i] != hostKey || !TSLY_IsServedHost(i, count)) continue;
        VNTR_ZELTA_PORT_HBA_PARAM* list = nullptr;
        const TSLY_OnExit freeList([&] { TSLY_FC_PRVDR_FreePortHBAParameter(list); });
        uint32_t nodes = 0;
        const uint32_t status = TSLY_FC_PRVDR_GetPortHBAParameter(0, &list, &nodes, isHBAParams, bfsMode);
        VNTR_ZELTA_PORT_HBA_PARAM* node = TSLY_FindPortHBAParameter(list, portKey);
        // In a boot mode the list's status is that of its last port; the key port's own read
        // is what counts here.
        if (isHBAParams != 0 ? status != 0 : node == nullptr && status != 0) {
            result->Set(status, "Failed to retrieve HBA Parameters !!");
            found = true;
        } else if (node != nullptr) {
            found = true;
            work(*node);
        }
    }
    if (!found) result->Set(kPrvdrNoHBA, "");
}

void TSLY_SetChangedResult(TSLY_MethodResult* result) { result->Set(0, TSLY_RebootText()); }

void TSLY_SetFileResult(TSLY_MethodResult* result, uint32_t status) { result->status = status; }

MI_Result TSLY_SetTexts(MI_Instance* instance, std::initializer_list<std::pair<MI_Uint32, std::string>> texts) {
    for (const auto& [element, text] : texts) {
        const MI_Result r = TSLY_SetText(instance, element, text.c_str());
        if (r != MI_RESULT_OK) return r;
    }
    return MI_RESULT_OK;
}

void TSLY_ApplyChange(const VNTR_ZELTA_PORT_HBA_PARAM& node, int32_t isHBAParams, uint8_t bfsMode,
                      const char* fallback, TSLY_MethodResult* result) {
    char message[128] = {};
    const uint32_t status = TSLY_FC_PRVDR_SetPortHBAParameter(0, &node, isHBAParams, message, nullptr, bfsMode);
    if (status == 0) TSLY_SetChangedResult(result);
    else result->Set(status, message[0] != '\0' ? message : fallback);
}

void TSLY_WithReadNode(uint32_t host, uint64_t port, int32_t isHBAParams, uint8_t bfsMode,
                       uint8_t VNTR_ZELTA_PORT_HBA_PARAM::*image, const char* noImage, TSLY_MethodResult* result,
                       const std::function<void(VNTR_ZELTA_PORT_HBA_PARAM&)>& work) {
    TSLY_WithPortParams(host, port, isHBAParams, bfsMode, result, [&](VNTR_ZELTA_PORT_HBA_PARAM& node) {
        if (node.ReadStatus != 0)
            return result->Set(node.ReadStatus, isHBAParams != 0 ? "" : "Failed to retrieve HBA Parameters !!");
        if (image != nullptr && node.*image != 1) return result->Set(kPrvdrBadInput, noImage);
        work(node);
    });
}

void TSLY_SaveNode(const VNTR_ZELTA_PORT_HBA_PARAM& node, const char* path, TSLY_FileWriter writer,
                   const char* success, uint32_t failed, TSLY_MethodResult* result) {
    const uint32_t status = writer(path, &node, nullptr, result->message, sizeof result->message);
    if (status == 0) result->Set(0, success);
    else result->status = failed != 0 ? failed : status;
}

void TSLY_ReadAndApply(VNTR_ZELTA_PORT_HBA_PARAM& node, const char* path, TSLY_FileReader reader, int32_t isHBAParams,
                       uint8_t bfsMode, const char* fallback, TSLY_MethodResult* result) {
    const uint32_t read = reader(path, &node, nullptr, result->message, sizeof result->message);
    if (read != 0) {
        result->status = read;
        return;
    }
    TSLY_ApplyChange(node, isHBAParams, bfsMode, fallback, result);
}
