// The class VantorFC_Adapter_Operations: one instance per adapter, keys only, with the
// adapter-wide maintenance methods (flash memo block and update, configuration regions through
// files, firmware dumps, personality, adapter alias).
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/ClassHandlers.h"
#include "core/Operations.h"
#include "core/ProviderLists.h"
#include "core/StatusMessages.h"
#include "schema.h"

// Publishes one keys-only instance per adapter and carries out the maintenance methods invoked on
// it. The methods follow a common path: check for a refused unload, read the adapter key from the
// instance and the optional inputs, call the provider function, and answer with a result message
// and the numeric status in MIReturn. Methods that take a file check the path first and reach the
// adapter only if that check succeeds. The two configuration methods share ConfigMethod and differ
// in the functions and setters they hand to it. Failures of the provider call travel in MIReturn
// and the message, so a client has to read those.
TSLY_SHARED_CLASS_HANDLERS(VantorFC_Adapter_Operations)

namespace {

using Self = VantorFC_Adapter_Operations;

// SaveFirmwareDumpToFile compares this text with the message the path check writes. The two must
// stay identical to the character, or an existing file is no longer recognised as such.
constexpr const char* kAlreadyPresent = "Error !! The file provided is already present.";

// Only the two keys are set, since this class exists for its methods. A key that cannot be set is
// returned as a failure through fill.result(), whereas the fill function of VantorFC_Adapter
// answers MI_RESULT_OK even then.
const TSLY_ClassList<Self, VNTR_ZELTA_ADAPTER> kAdapters = {
    &VantorFC_Adapter_Operations_rtti,
    TSLY_ClassFamily::List,
    [](VNTR_ZELTA_ADAPTER** list, uint32_t* count) { return TSLY_FC_PRVDR_GetAdapterListOnHost(0, list, count); },
    TSLY_FC_PRVDR_FreeAdapterList,
    [](Self* instance, uint32_t host, const VNTR_ZELTA_ADAPTER* node) {
        TSLY_Fill<Self> fill(instance);
        fill.value(VantorFC_Adapter_Operations_Set_HostHandle, host)
            .value(VantorFC_Adapter_Operations_Set_AdapterHandle, node->AdapterHandle);
        return fill.result();
    },
};

// A call without an instance yields handle 0, which goes on to the provider function like any
// other handle and is answered with that function's status.
uint64_t AdapterKey(const Self* instanceName) { return instanceName != nullptr ? instanceName->AdapterHandle.value : 0; }
uint32_t HostKey(const Self* instanceName) { return instanceName != nullptr ? instanceName->HostHandle.value : 0; }

// The flag tells the helper whether the caller stops. Callers that pass true return at once when
// the answer is true; those that pass false ignore the answer and carry on.
bool Refused(MI_Context* context, const char* handler, bool stops) {
    return TSLY_RefusedUnload(context, handler, stops);
}

// Works on raw bytes, so one call can cover several neighbouring fields. A size of 0 counts as all
// zero.
bool AllZero(const void* bytes, size_t size) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i)
        if (b[i] != 0) return false;
    return true;
}

// The result is cut at 63 characters, and the longest format used here, the update time, needs 19
// with a four-digit year. The arguments pass through a C variadic call, so they must be plain
// numbers or characters that match the format.
template <class... Args>
std::string Formatted(const char* format, Args... args) {
    char text[64] = {};
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// One text per output property of GetFlashMemoBlock, either a formatted value or "N/A".
struct MemoTexts {
    std::string familyFirmware, mbi, buildDate, toolId, lastUpdate, toolVersion;
};

// Turns the raw block into display texts, judging every field by itself. A block that is still all
// zero, as after a read that stored nothing, comes out as "N/A" throughout, so the caller need not
// treat a failed read separately.
MemoTexts FormatMemoBlock(const SFlashMemoBlock& b) {
    const std::string na = kTslyNotApplicable;
    MemoTexts t;
    const uint8_t* f = b.FfvVersion;
    t.familyFirmware = AllZero(f, 4) ? na : Formatted("%02u.%02u.%02u.%02u", f[0], f[1], f[2], f[3]);
    const uint8_t* m = b.MbiVersion;
    t.mbi = AllZero(m, 3) ? na : Formatted("%02u.%02u.%02u", m[0], m[1], m[2]);
    const char* d = b.BuildDate;
    // The date is eight characters without separators, printed one by one because the field need
    // not end in a zero: 20240131 becomes "2024-01-31".
    t.buildDate = AllZero(d, 8) ? na : Formatted("%c%c%c%c-%c%c-%c%c", d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    // A blank tool ID is no tool: it stays "N/A" rather than the table's name for an unknown one.
    if (AllZero(b.ToolId, 4)) {
        t.toolId = na;
    } else {
        // The four characters are copied into a terminated string, because the lookup takes a C
        // string.
        const std::string tool = Formatted("%c%c%c%c", b.ToolId[0], b.ToolId[1], b.ToolId[2], b.ToolId[3]);
        // Zeroed first, so a lookup that writes nothing leaves an empty text and not leftover
        // stack content.
        char name[64] = {};
        TSLY_FC_PRVDR_Mapp_FlashToolId(tool.c_str(), nullptr, name);
        t.toolId = name;
    }
    // The check reads 7 bytes starting at UpdateYear. It covers the month through the second only
    // while those fields follow the year directly, so a change to the layout must be matched here.
    t.lastUpdate = AllZero(&b.UpdateYear, 7) ? na
                                              : Formatted("%04u-%02u-%02u %02u:%02u:%02u", b.UpdateYear, b.UpdateMonth,
                                                          b.UpdateDay, b.UpdateHour, b.UpdateMinute, b.UpdateSecond);
    const uint8_t* v = b.ToolVersion;
    t.toolVersion = AllZero(v, 4) ? na : Formatted("%02u.%02u.%02u.%02u", v[0], v[1], v[2], v[3]);
    return t;
}

// ConfigType 0 the SERDES region, 1 the firmware table; any other is refused with 2.
using ConfigCall = uint32_t (*)(uint32_t, uint64_t, const char*);
// A missing type is refused just like an unknown one. The caller passes 0 as the value in that
// case, so without the exists flag a forgotten input would act on the SERDES region.
uint32_t ConfigOperation(bool exists, uint32_t type, ConfigCall serdes, ConfigCall table, uint64_t adapter,
                         const char* file, TSLY_FileUse use) {
    if (!exists || (type != 0 && type != 1)) {
        // The kind of file use only selects which method the log line names: Create stands for
        // saving and Read for updating. The returned status is the same.
        if (use == TSLY_FileUse::Create)
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Invalid Config Type - ADAPTER_CONFIG_TYPE_INVALID !!! ",
                                     "VantorFC_Adapter_Operations_Invoke_SaveAdapterConfigToFile", __LINE__);
        else
            TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Invalid Config Type -- ADAPTER_CONFIG_TYPE_INVALID !!! ",
                                     "VantorFC_Adapter_Operations_Invoke_UpdateAdapterConfigFromFile", __LINE__);
        return kPrvdrBadInput;
    }
    // Both operations have the same signature, so the type just picks one: 0 calls serdes and 1
    // calls table.
    return (type == 0 ? serdes : table)(0, adapter, file);
}

// Values other than 0 and 1 give an empty text. Callers have to sort those out first, as both
// personality methods do.
const char* PersonalityName(uint8_t personality) {
    return personality == 0 ? "FC" : personality == 1 ? "CNA" : "";
}

}  // namespace

// The property set, keys-only flag and filter are not consulted; the instances hold nothing but
// keys anyway.
extern "C" void MI_CALL VantorFC_Adapter_Operations_EnumerateInstances(VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*,
                                                                       const MI_Char*, const MI_PropertySet*,
                                                                       MI_Boolean, const MI_Filter*) {
    TSLY_EnumerateInstances(context, kAdapters, "VantorFC_Adapter_Operations_EnumerateInstances");
}

// Uses the same list description as the enumeration, so an instance fetched by key has the same
// content as an enumerated one.
extern "C" void MI_CALL VantorFC_Adapter_Operations_GetInstance(VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*,
                                                                const MI_Char*, const Self* instanceName,
                                                                const MI_PropertySet*) {
    TSLY_GetAdapterKeyedInstance(context, kAdapters, instanceName, "VantorFC_Adapter_Operations_GetInstance");
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_GetFlashMemoBlock(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_GetFlashMemoBlock*) {
    using Out = VantorFC_Adapter_Operations_GetFlashMemoBlock;
    TSLY_MethodScope scope(__func__);
    // With true, a refusal ends the call before the adapter is read.
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    // Zeroed so that fields the read does not fill are formatted as "N/A".
    SFlashMemoBlock block{};
    // The status is not tested here. The texts are formatted in either case, and a failure shows
    // in ResultMessage and MIReturn beside them.
    const uint32_t status = TSLY_FC_PRVDR_GetAdapterFlashMemoBlock(0, AdapterKey(instanceName), &block);
    const MemoTexts t = FormatMemoBlock(block);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_GetFlashMemoBlock_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_FamilyFWVersion, t.familyFirmware)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_MBIVersion, t.mbi)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_MBIBuildDate, t.buildDate)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_FlashToolID, t.toolId)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_LastUpdateTime, t.lastUpdate)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_FlashToolVersion, t.toolVersion)
            .text(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_ResultMessage, TSLY_StatusText(status))
            .value(VantorFC_Adapter_Operations_GetFlashMemoBlock_Set_MIReturn, status);
    });
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_UpdateFlashFromFile(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_UpdateFlashFromFile* in) {
    using Out = VantorFC_Adapter_Operations_UpdateFlashFromFile;
    TSLY_MethodScope scope(__func__);
    // Here the answer is ignored and the update goes ahead; the same holds for the other methods
    // that pass false.
    TSLY_RefusedUnload(context, __func__, false);
    const TSLY_NarrowInput<256> file(in, &Out::FileName);
    // Missing input or missing flags count as 0.
    const int32_t flags = in != nullptr && in->FlashUpdateFlags.exists ? in->FlashUpdateFlags.value : 0;
    char message[128] = {};
    // The path is checked before the adapter is touched. A failed check supplies both the status
    // and the message, and the update is then skipped so that both reach the client unchanged.
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Read, message);
    if (status == kPrvdrSuccess) {
        // The cast keeps the bits of the signed input: -1 arrives as 0xFFFFFFFF.
        status = TSLY_FC_PRVDR_UpdateFlashFromFile(0, AdapterKey(instanceName), file.text, static_cast<uint32_t>(flags));
        // kPrvdrRebootNeeded gets a success text of its own, but MIReturn still carries that code
        // and not kPrvdrSuccess. A client must not take every other code for a failure.
        std::snprintf(message, sizeof message, "%s",
                      status == kPrvdrRebootNeeded ? "Operation successful !! Reboot the server !!"
                                                   : TSLY_StatusText(status).c_str());
    }
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_UpdateFlashFromFile_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_UpdateFlashFromFile_Set_ResultMessage, message)
            .value(VantorFC_Adapter_Operations_UpdateFlashFromFile_Set_MIReturn, status);
    });
}

namespace {

// The two configuration methods: the path check of their kind, then the operation of the type.
template <class Out>
void ConfigMethod(MI_Context* context, const char* handler, const MI_MethodDecl* decl, const Self* instanceName,
                  const Out* in, TSLY_FileUse use, ConfigCall serdes, ConfigCall table,
                  MI_Result (*setMessage)(Out*, const MI_Char*), MI_Result (*setReturn)(Out*, MI_Uint32)) {
    // The entry point passes in its own name, because __func__ inside this template would name
    // ConfigMethod in the records instead.
    TSLY_MethodScope scope(handler);
    TSLY_RefusedUnload(context, handler, false);
    // Both method types must have members called ConfigFileName and ConfigType, since the template
    // reads them by name.
    const TSLY_NarrowInput<128> file(in, &Out::ConfigFileName);
    char message[128] = {};
    // The check depends on the direction: saving asks for a file to create, updating for one to
    // read.
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, use, message);
    if (status == kPrvdrSuccess) {
        // Presence and value travel separately. A missing type becomes (false, 0) and is refused,
        // while an explicit 0 becomes (true, 0) and selects the SERDES region.
        const bool typed = in != nullptr && in->ConfigType.exists;
        status = ConfigOperation(typed, typed ? in->ConfigType.value : 0, serdes, table, AdapterKey(instanceName),
                                 file.text, use);
        // This runs only after a successful path check, so the more specific message of a failed
        // check is not overwritten.
        std::snprintf(message, sizeof message, "%s", TSLY_StatusText(status).c_str());
    }
    // The setters come in as function pointers because their names differ between the two methods,
    // although they do the same job.
    TSLY_AnswerMethod<Out>(context, decl, [&](TSLY_Fill<Out>& fill) {
        fill.text(setMessage, message).value(setReturn, status);
    });
}

}  // namespace

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_SaveAdapterConfigToFile(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_SaveAdapterConfigToFile* in) {
    // The order of the two functions matters: the SERDES operation comes first, the firmware table
    // second. They have the same type, so swapping them would still compile but would save the
    // wrong region.
    ConfigMethod(context, __func__, &VantorFC_Adapter_Operations_SaveAdapterConfigToFile_rtti, instanceName, in,
                 TSLY_FileUse::Create, TSLY_FC_PRVDR_SaveAdapterConfigSerdesRegionToFile,
                 TSLY_FC_PRVDR_SaveAdapterConfigFirmwareTableToFile,
                 VantorFC_Adapter_Operations_SaveAdapterConfigToFile_Set_ResultMessage,
                 VantorFC_Adapter_Operations_SaveAdapterConfigToFile_Set_MIReturn);
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_UpdateAdapterConfigFromFile(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_UpdateAdapterConfigFromFile* in) {
    // Type 0 leads to the adapter-specific flash region here, the counterpart of the SERDES save
    // above, and type 1 to the firmware table. As there, the compiler would not notice a swap.
    ConfigMethod(context, __func__, &VantorFC_Adapter_Operations_UpdateAdapterConfigFromFile_rtti, instanceName, in,
                 TSLY_FileUse::Read, TSLY_FC_PRVDR_UpdateAdapterSpecificFlashRegionFromFile,
                 TSLY_FC_PRVDR_UpdateAdapterConfigFirmwareTableFromFile,
                 VantorFC_Adapter_Operations_UpdateAdapterConfigFromFile_Set_ResultMessage,
                 VantorFC_Adapter_Operations_UpdateAdapterConfigFromFile_Set_MIReturn);
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_SaveFirmwareDumpToFile(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_SaveFirmwareDumpToFile* in) {
    using Out = VantorFC_Adapter_Operations_SaveFirmwareDumpToFile;
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    const TSLY_NarrowInput<256> file(in, &Out::FirmwareDumpFile);
    char message[128] = {};
    uint32_t status = TSLY_FC_PRVDR_CheckFileArgument(file.text, TSLY_FileUse::Create, message);
    // The status alone is not enough, as a rejected path can carry it with a different message.
    // The text tells an existing file apart from the rest.
    bool present = status == kPrvdrBadInput && std::strcmp(message, kAlreadyPresent) == 0;
    VNTR_ZELTA_FWDUMP_RESULT* nodes = nullptr;
    // Declared before the operation runs, so the list is released on every way out. It captures
    // nodes by reference and therefore sees the pointer the operation stores later, or null if it
    // stores none.
    const TSLY_OnExit freeNodes([&] { TSLY_FC_PRVDR_FreeFwDumpResults(nodes); });
    // Needed for the call only; the loop below follows the next pointers to the end of the list
    // instead.
    uint16_t count = 0;
    if (status == kPrvdrSuccess) {
        status = TSLY_FC_PRVDR_SaveFirmwareDumpToFile(0, AdapterKey(instanceName), file.text, &nodes, &count);
        // 2 from the operation: a file that appeared at the path after the check.
        present = status == kPrvdrBadInput;
        // Both ways of finding an existing file, before and during the operation, end in the same
        // message for the client.
        std::snprintf(message, sizeof message, "%s", present ? kAlreadyPresent : TSLY_StatusText(status).c_str());
    }
    // The two arrays grow together, so entry i of each belongs to the same port. The texts are
    // copied out of the list before it is freed.
    std::vector<std::u16string> handles, results;
    for (const VNTR_ZELTA_FWDUMP_RESULT* n = nodes; n != nullptr; n = n->next) {
        handles.push_back(TSLY_FC_PRVDR_ToWide(std::to_string(n->PhyPortHandle).c_str()));
        results.push_back(TSLY_FC_PRVDR_ToWide(TSLY_StatusText(n->Status).c_str()));
    }
    // Without a single port result, both arrays still get one entry so that they stay paired. An
    // existing file is reported first, then the path format status; everything else, a path
    // rejected for another reason included, reads "No PhysicalPort Found".
    if (handles.empty()) {
        handles.push_back(u"N/A");
        results.push_back(TSLY_FC_PRVDR_ToWide(present                  ? kAlreadyPresent
                                               : status == TSLY_STATUS_PATH_FORMAT ? "Error !! Could not save RISC Firmware Dump !!"
                                                                           : "No PhysicalPort Found"));
    }
    // ResultMessage and MIReturn describe the operation as a whole. A single port may have a
    // different outcome, which stands in ResultPerPort.
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_SaveFirmwareDumpToFile_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_SaveFirmwareDumpToFile_Set_ResultMessage, message)
            .texts(VantorFC_Adapter_Operations_SaveFirmwareDumpToFile_Set_ResultPerPort, results)
            .texts(VantorFC_Adapter_Operations_SaveFirmwareDumpToFile_Set_PhyPortHandles, handles)
            .value(VantorFC_Adapter_Operations_SaveFirmwareDumpToFile_Set_MIReturn, status);
    });
}

// The feature is not offered: answered as not supported, never as a success.
extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_SaveMPIFirmwareDumpToFile(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self*,
    const VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile*) {
    using Out = VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile;
    TSLY_MethodScope scope(__func__);
    TSLY_RefusedUnload(context, __func__, false);
    // The arrays keep the shape of the other dump method, one result beside one "N/A" handle, so a
    // client can read both answers alike. The input is not looked at and no file is created.
    const std::vector<std::u16string> results{u"Feature not supported on Windows"}, handles{u"N/A"};
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile_rtti,
                           [&](TSLY_Fill<Out>& fill) {
                               fill.text(VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile_Set_ResultMessage,
                                         std::string("Feature not supported on Windows !!"))
                                   .texts(VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile_Set_ResultPerPort, results)
                                   .texts(VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile_Set_PhyPortHandles, handles)
                                   .value(VantorFC_Adapter_Operations_SaveMPIFirmwareDumpToFile_Set_MIReturn,
                                          kPrvdrNotSupported);
                           });
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_GetPersonalityType(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_GetPersonalityType*) {
    using Out = VantorFC_Adapter_Operations_GetPersonalityType;
    TSLY_MethodScope scope(__func__);
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    uint8_t personality = 0;
    const uint32_t status = TSLY_FC_PRVDR_GetPersonalityType(0, AdapterKey(instanceName), &personality);
    // Success with 0 gives "FC", with 1 "CNA" and with, say, 5 the unknown text, so the empty name
    // for odd values does not reach the client. An unsupported adapter is reported as not
    // applicable, and other failures get a fixed text while the exact reason stands in
    // ResultMessage.
    const char* text = status == kPrvdrSuccess         ? (personality <= 1 ? PersonalityName(personality) : kTslyUnknown)
                       : status == kPrvdrUnsupportedHBA ? kTslyNotApplicable
                                                        : "Failed to get Personality Type";
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_GetPersonalityType_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_GetPersonalityType_Set_PersonalityType, std::string(text))
            .text(VantorFC_Adapter_Operations_GetPersonalityType_Set_ResultMessage, TSLY_StatusText(status))
            .value(VantorFC_Adapter_Operations_GetPersonalityType_Set_MIReturn, status);
    });
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_UpdatePersonalityType(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_UpdatePersonalityType* in) {
    using Out = VantorFC_Adapter_Operations_UpdatePersonalityType;
    TSLY_MethodScope scope(__func__);
    // Unlike the methods that take a file, this change is abandoned when the unload is refused.
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    // Missing input counts as 0 and is handled as a request for FC.
    const uint8_t wanted = in != nullptr && in->PersonalityType.exists ? in->PersonalityType.value : 0;
    char message[128] = {};
    // The preset covers the two branches that do not reach the adapter's set call: a value out of
    // range and a personality that is already active.
    uint32_t status = kPrvdrBadInput;
    if (wanted > 1) {
        // Only FC and CNA exist: anything else would reach the adapter's configuration as is.
        TSLY_FC_PRVDR_FormatString(message, sizeof message, 127, "%s", TSLY_StatusText(status).c_str());
    } else {
        uint8_t current = 0;
        const uint32_t read = TSLY_FC_PRVDR_GetPersonalityType(0, AdapterKey(instanceName), &current);
        // After a failed read the current personality counts as 0. A request for 0 then gets the
        // "same as current" answer, and a request for 1 goes on to the status test below.
        if (read != kPrvdrSuccess) current = 0;
        if (wanted == current) {
            TSLY_FC_PRVDR_FormatString(message, sizeof message, 127,
                                       "Error !! Input personality '%s' is same as current personality.",
                                       PersonalityName(current));
        } else {
            // If the read already failed with kPrvdrBadInput, that status is returned and nothing
            // is written. After other read failures the change is still attempted, and its own
            // status is the one reported.
            status = read == kPrvdrBadInput ? read : TSLY_FC_PRVDR_SetPersonalityType(0, AdapterKey(instanceName), wanted);
            // The success text is 123 characters long and the buffer takes 127 plus the
            // terminator, so a longer wording needs a larger buffer.
            TSLY_FC_PRVDR_FormatString(message, sizeof message, 127, "%s",
                                       status == kPrvdrSuccess
                                           ? "Operation Successful. Apply power cycle to the machine. Make sure to "
                                             "change the SFP module to compatible one before reboot."
                                           : TSLY_StatusText(status).c_str());
        }
    }
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_UpdatePersonalityType_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_UpdatePersonalityType_Set_ResultMessage, message)
            .value(VantorFC_Adapter_Operations_UpdatePersonalityType_Set_MIReturn, status);
    });
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_GetHBAAlias(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_GetHBAAlias*) {
    using Out = VantorFC_Adapter_Operations_GetHBAAlias;
    TSLY_MethodScope scope(__func__);
    // A missing instance is rejected here with an MI error and no method answer. The key helpers
    // would otherwise turn it into host 0 and adapter 0 and ask for the alias of those.
    if (instanceName == nullptr) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: instanceName is NULL.", __func__, __LINE__);
        MI_PostResult(context, MI_RESULT_INVALID_PARAMETER);
        return;
    }
    if (TSLY_RefusedUnload(context, __func__, true)) return;
    char alias[256] = {};
    const uint32_t status = TSLY_FC_PRVDR_GetAlias(nullptr, HostKey(instanceName), AdapterKey(instanceName), 0, 0, alias);
    // A failed call may have left part of a text behind; clearing the buffer makes AliasName empty
    // whenever the status is not success.
    if (status != kPrvdrSuccess) std::memset(alias, 0, sizeof alias);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_GetHBAAlias_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_GetHBAAlias_Set_AliasName, alias)
            .text(VantorFC_Adapter_Operations_GetHBAAlias_Set_ResultMessage, TSLY_StatusText(status))
            .value(VantorFC_Adapter_Operations_GetHBAAlias_Set_MIReturn, status);
    });
}

extern "C" void MI_CALL VantorFC_Adapter_Operations_Invoke_UpdateHBAAlias(
    VantorFC_Adapter_Operations_Self*, MI_Context* context, const MI_Char*, const MI_Char*, const MI_Char*, const Self* instanceName,
    const VantorFC_Adapter_Operations_UpdateHBAAlias* in) {
    using Out = VantorFC_Adapter_Operations_UpdateHBAAlias;
    TSLY_MethodScope scope(__func__);
    if (Refused(context, __func__, true)) return;
    // The alias is null if the instance, the input or the property is missing. Dropping it for a
    // missing instance keeps a given alias from being stored under the fallback keys of 0.
    const MI_Char* alias =
        instanceName != nullptr && in != nullptr && in->AliasName.exists ? in->AliasName.value : nullptr;
    std::string message;
    // The shared helper judges the alias, a null one included, and writes the message itself, so
    // no status text is chosen here as it is in the other methods.
    const uint32_t status =
        TSLY_UpdateAliasFromInput(alias, HostKey(instanceName), AdapterKey(instanceName), 0, 148, "HBA", &message);
    TSLY_AnswerMethod<Out>(context, &VantorFC_Adapter_Operations_UpdateHBAAlias_rtti, [&](TSLY_Fill<Out>& fill) {
        fill.text(VantorFC_Adapter_Operations_UpdateHBAAlias_Set_ResultMessage, message)
            .value(VantorFC_Adapter_Operations_UpdateHBAAlias_Set_MIReturn, status);
    });
}
