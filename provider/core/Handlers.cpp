#include "core/Handlers.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "core/TextHelpers.h"

void VantorFC_ClassLoad(void** self, MI_Context* context, const char* handler, const char* failed, bool withStatus) {
    if (self) *self = nullptr;
    TSLY_FC_PRVDR_InitDebugLog();
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    if (const uint32_t status = TSLY_FC_PRVDR_LoadZeltaLibrary(); status != 0) {
        if (withStatus)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s | status[%u].", handler, __LINE__, failed, status);
        else
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s", handler, __LINE__, failed);
        MI_PostResult(context, MI_RESULT_FAILED);
        return;
    }
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
    MI_PostResult(context, MI_RESULT_OK);
}

void VantorFC_ClassUnload(MI_Context* context, const char* handler) {
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
    MI_PostResult(context, MI_RESULT_OK);
}

void VantorFC_PostNotSupported(MI_Context* context) { MI_PostResult(context, MI_RESULT_NOT_SUPPORTED); }

void VantorFC_RefuseOwn(MI_Context* context, const char* handler) {
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    MI_PostResult(context, MI_RESULT_NOT_SUPPORTED);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
}

bool TSLY_IsServedHost(uint32_t index, uint32_t count) { return index + 1 == count; }

MI_Result TSLY_SetText(MI_Instance* instance, MI_Uint32 index, const char* text) {
    std::u16string wide = TSLY_FC_PRVDR_ToWide(text);
    MI_Value value;
    value.string = wide.data();
    return MI_Instance_SetElementAt(instance, index, &value, MI_STRING, 0);
}

namespace {
std::u16string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::u16string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return TSLY_FC_PRVDR_ToWide(text);
}
}  // namespace

std::u16string TSLY_AdapterReference(uint32_t host, uint64_t adapter) {
    return Format("[TSLYFC_Adapter.HostHandle=%u,AdapterHandle=%" PRIu64 "]", host, adapter);
}
std::u16string TSLY_PortReference(uint32_t portNumber, uint32_t host, uint64_t port) {
    return Format("[TSLYFC_Port#%u, HostHandle=%u, PhyPortHandle=%" PRIu64 "]", portNumber, host, port);
}
namespace {
// The decimal digits of value appended to text ("%u" widened): each enumerated port names its
// targets in these.
void AppendDecimal(std::u16string& text, uint64_t value) {
    char16_t reversed[20];
    int n = 0;
    do {
        reversed[n++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) text.push_back(reversed[--n]);
}
}  // namespace

std::u16string TSLY_TargetReference(uint32_t host, uint32_t target) {
    std::u16string text;
    text.reserve(64);  // the whole reference, without growing
    text = u"[TSLYFC_PortTarget.HostHandle=";
    AppendDecimal(text, host);
    text += u",FCTargetHandle=";
    AppendDecimal(text, target);
    text += u']';
    return text;
}

bool TSLY_PortTargetReferences(uint32_t host, uint64_t portHandle, std::vector<std::u16string>* info,
                               std::vector<std::u16string>* handles) {
    std::vector<uint32_t> targets;
    if (TSLY_FC_PRVDR_GetTargetHandlesOnPort(portHandle, &targets) != 0) return false;
    for (uint32_t target : targets) {
        info->push_back(TSLY_TargetReference(host, target));
        handles->emplace_back();
        AppendDecimal(handles->back(), target);
    }
    if (info->empty()) {
        const std::u16string none = TSLY_FC_PRVDR_ToWide(kTslyNotApplicable);
        info->push_back(none);
        handles->push_back(none);
    }
    return true;
}
std::u16string TSLY_LunReference(uint32_t host, uint64_t port, uint32_t target, uint32_t lun) {
    return Format("[TSLYFC_PortTargetLun.HostHandle=%u, PortHandle=%" PRIu64 ", Targethandle=%u, LunHandle=%u]", host,
                  port, target, lun);
}

std::string TSLY_HexId(uint32_t id) {
    static const char kDigits[] = "0123456789ABCDEF";
    char text[16] = "0x";
    char* end = text + 2;
    int shift = 28;
    while (shift > 0 && ((id >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) *end++ = kDigits[(id >> shift) & 0xF];
    return std::string(text, end);
}

// Written without formatting: each enumerated port carries several of these.
TSLY_WwnChars TSLY_WwnCharsOf(const uint8_t wwn[8]) {
    TSLY_WwnChars chars;
    TSLY_HexPairs(wwn, 8, ':', chars.text);
    return chars;
}

TSLY_WwnChars TSLY_FabricWwnCharsOf(const uint8_t wwn[8]) {
    static const uint8_t kZero[8] = {};
    if (std::memcmp(wwn, kZero, sizeof kZero) != 0) return TSLY_WwnCharsOf(wwn);
    TSLY_WwnChars chars;
    std::memcpy(chars.text, "Not connected", sizeof "Not connected");
    return chars;
}

std::string TSLY_WwnText(const uint8_t wwn[8]) { return TSLY_WwnCharsOf(wwn).text; }

std::string TSLY_FabricWwnText(const uint8_t wwn[8]) { return TSLY_FabricWwnCharsOf(wwn).text; }

std::string TSLY_PortIdText(const uint8_t id[3]) {
    char text[12];
    TSLY_HexPairs(id, 3, ':', text);
    return text;
}

void TSLY_LogConstructFailed(const MI_MethodDecl* decl) {
    char cls[128] = {}, method[128] = {};
    if (decl != nullptr) {
        if (decl->origin != nullptr) TSLY_FC_PRVDR_ToNarrow(decl->origin, cls, sizeof cls);
        if (decl->name != nullptr) TSLY_FC_PRVDR_ToNarrow(decl->name, method, sizeof method);
    }
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s_%s_Construct failed !!!", TSLY_HandlerName::Get(), __LINE__,
                             cls, method);
}

void TSLY_LogSetFailed(const char* setter) {
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: %s failed !!!", TSLY_HandlerName::Get(), __LINE__, setter);
}

std::string TSLY_StatusText(uint32_t status) {
    char text[128] = {};
    TSLY_FC_PRVDR_GetErrorString(status, text, sizeof text);
    return text;
}

bool TSLY_RefusedUnload(MI_Context* context, const char* handler, bool stops, const char* source) {
    const MI_Result refused = MI_RefuseUnload(context);
    if (refused != MI_RESULT_OK && source != nullptr)
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "[%s] %s() <%d>: MI_Context_RefuseUnload call failed. | result[%u].",
                                 source, handler, __LINE__, static_cast<unsigned>(refused));
    else
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", handler, __LINE__, int{refused});
    if (refused == MI_RESULT_OK || !stops) return false;
    MI_PostResult(context, refused);
    return true;
}

uint32_t TSLY_UpdateAliasFromInput(const MI_Char* alias, uint32_t host, uint64_t handle, uint8_t type,
                                   uint32_t failed, const char* subject, std::string* message,
                                   uint64_t virtualPortHandle) {
    constexpr size_t kAliasLimit = 255;
    uint32_t status = failed;
    message->clear();
    if (alias == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Invalid input arguments.", __func__, __LINE__);
    } else if (const size_t length = std::char_traits<char16_t>::length(alias); length > kAliasLimit) {
        char text[128] = {};
        TSLY_FC_PRVDR_FormatString(text, sizeof text, 127,
                                   "%s Alias update failed. Input Alias length[%lld] must be less than or equal to "
                                   "allowed Alias length[%d].",
                                   subject, static_cast<long long>(length), static_cast<int>(kAliasLimit));
        *message = text;
    } else {
        char narrow[256] = {};
        if (TSLY_FC_PRVDR_ToNarrow(alias, narrow, sizeof narrow))
            status = TSLY_FC_PRVDR_UpdateAlias(host, handle, virtualPortHandle, type, narrow);
    }
    if (message->empty()) *message = TSLY_StatusText(status);
    return status;
}
