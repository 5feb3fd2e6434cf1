// A module of the provider's schema that posts ready-made VantorFC_Port instances: the host's own
// cost of constructing, setting and posting instances with the provider's property values, which
// the enumeration of the real provider is measured against. The benchmark hands it the values.
#include <cstring>
#include <string>
#include <vector>

#include "mi/host.hpp"
#include "schema.h"

namespace {

// One element's value in the shape MI_Instance_SetElementAt takes, with the storage it points at.
struct ReadyValue {
    MI_Uint32 index = 0;
    MI_Type type = MI_BOOLEAN;
    MI_Value value{};
    std::u16string text;
    std::vector<std::u16string> texts;
    std::vector<const MI_Char*> pointers;
    std::vector<MI_Uint64> numbers;  // the unsigned scalars of an array, widened
};

std::vector<std::vector<ReadyValue>> g_instances;

bool Prepare(const mihost::Element& element, ReadyValue* out) {
    const MI_ClassDecl& decl = VantorFC_Port_rtti;
    for (MI_Uint32 i = 0; i < decl.numProperties; ++i) {
        if (mihost::ToUtf8(decl.properties[i]->name) != element.name) continue;
        out->index = i;
        out->type = element.value.type;
        const mihost::Value& v = element.value;
        switch (v.type) {
        case MI_BOOLEAN: out->value.boolean = std::get<bool>(v.scalar) ? 1 : 0; return true;
        case MI_UINT8: out->value.uint8 = static_cast<MI_Uint8>(std::get<uint64_t>(v.scalar)); return true;
        case MI_UINT16: out->value.uint16 = static_cast<MI_Uint16>(std::get<uint64_t>(v.scalar)); return true;
        case MI_UINT32: out->value.uint32 = static_cast<MI_Uint32>(std::get<uint64_t>(v.scalar)); return true;
        case MI_UINT64: out->value.uint64 = std::get<uint64_t>(v.scalar); return true;
        case MI_STRING:
            out->text = std::get<std::u16string>(v.scalar);
            return true;
        case MI_STRINGA:
            for (const mihost::Scalar& item : v.items) out->texts.push_back(std::get<std::u16string>(item));
            return true;
        default: return false;
        }
    }
    return false;
}

// Points the values at their storage once they stay where they are.
void Anchor(ReadyValue* v) {
    if (v->type == MI_STRING) v->value.string = const_cast<MI_Char*>(v->text.c_str());
    if (v->type == MI_STRINGA) {
        for (const std::u16string& t : v->texts) v->pointers.push_back(t.c_str());
        v->value.stringa.data = const_cast<MI_Char**>(v->pointers.data());
        v->value.stringa.size = static_cast<MI_Uint32>(v->pointers.size());
    }
}

}  // namespace

// The values to post, one record per instance; false when an element has a type not handled.
extern "C" bool BenchPosting_SetInstances(const mihost::Instance* instances, size_t count) {
    g_instances.clear();
    g_instances.resize(count);
    for (size_t i = 0; i < count; ++i) {
        for (const mihost::Element& element : instances[i].elements) {
            if (!element.value.exists) continue;
            ReadyValue v;
            if (!Prepare(element, &v)) return false;
            g_instances[i].push_back(std::move(v));
        }
        for (ReadyValue& v : g_instances[i]) Anchor(&v);
    }
    return true;
}

extern "C" void MI_CALL VantorFC_Port_EnumerateInstances(VantorFC_Port_Self*, MI_Context* context, const MI_Char*,
                                                         const MI_Char*, const MI_PropertySet*, MI_Boolean,
                                                         const MI_Filter*) {
    MI_Result result = MI_RESULT_OK;
    for (const std::vector<ReadyValue>& values : g_instances) {
        VantorFC_Port instance;
        result = MI_Context_ConstructInstance(context, &VantorFC_Port_rtti, &instance.__instance);
        if (result != MI_RESULT_OK) break;
        for (const ReadyValue& v : values)
            if (result == MI_RESULT_OK)
                result = MI_Instance_SetElementAt(&instance.__instance, v.index, &v.value, v.type, 0);
        if (result == MI_RESULT_OK) result = MI_Context_PostInstance(context, &instance.__instance);
        MI_Instance_Destruct(&instance.__instance);
        if (result != MI_RESULT_OK) break;
    }
    MI_Context_PostResult(context, result);
}

extern "C" {

static void MI_CALL PostingModuleLoad(MI_Module_Self** self, MI_Context* context) {
    if (self) *self = nullptr;
    MI_Context_PostResult(context, MI_RESULT_OK);
}

static void MI_CALL PostingModuleUnload(MI_Module_Self*, MI_Context* context) {
    MI_Context_PostResult(context, MI_RESULT_OK);
}

MI_EXPORT MI_Module* MI_MAIN_CALL MI_Main(MI_Server*) {
    static MI_Module module = {
        MI_VERSION, MI_VERSION, MI_MODULE_FLAG_DESCRIPTIONS | MI_MODULE_FLAG_VALUES | MI_MODULE_FLAG_BOOLEANS,
        sizeof(MI_Char), &schemaDecl, PostingModuleLoad, PostingModuleUnload, nullptr,
    };
    return &module;
}

}  // extern "C"
