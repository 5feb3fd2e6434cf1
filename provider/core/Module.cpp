// The MI module: what MI_Main hands the management service.
#include "core/EntryGuard.h"
#include "core/Handlers.h"
#include "schema.h"

extern "C" {

void MI_CALL VantorFC_Module_Load(MI_Module_Self** self, MI_Context* context) {
    if (self) *self = nullptr;
    TSLY_GuardedEntry(context, __func__, [](MI_Context* guarded) { MI_PostResult(guarded, MI_RESULT_OK); });
}

void MI_CALL VantorFC_Module_Unload(MI_Module_Self*, MI_Context* context) {
    TSLY_GuardedEntry(context, __func__, [](MI_Context* guarded) { MI_PostResult(guarded, MI_RESULT_OK); });
}

MI_EXPORT MI_Module* MI_MAIN_CALL MI_Main(MI_Server*) {
    static MI_Module module = {
        MI_VERSION,
        MI_VERSION,
        MI_MODULE_FLAG_DESCRIPTIONS | MI_MODULE_FLAG_VALUES | MI_MODULE_FLAG_BOOLEANS,
        sizeof(MI_Char),
        &schemaDecl,
        VantorFC_Module_Load,
        VantorFC_Module_Unload,
        nullptr,
    };
    return TSLY_GuardedExport(__func__, static_cast<MI_Module*>(nullptr), [] { return &module; });
}

}  // extern "C"
