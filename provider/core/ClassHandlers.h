// The handlers every class defines alike, spelled once. A class file names its class and its
// methods; handlers built later replace the pending ones one by one.
#pragma once

#include "core/Handlers.h"

// Load, Unload and the never-supported CreateInstance, ModifyInstance and DeleteInstance. Each of
// the three refuses either as a handler of the class's own (VantorFC_RefuseOwn: Enter and Exit
// logged) or through the shared VantorFC_RefuseShared.
#define TSLY_CLASS_HANDLERS_AS(C, CREATE, MODIFY, DELETE)                                                        \
    extern "C" void MI_CALL C##_Load(C##_Self** self, MI_Module_Self*, MI_Context* context) {                    \
        VantorFC_ClassLoad(self, context, #C "_Load");                                                           \
    }                                                                                                            \
    TSLY_CLASS_UNLOAD_AND_REFUSALS_AS(C, CREATE, MODIFY, DELETE)

#define TSLY_SHARED_CLASS_HANDLERS(C) \
    TSLY_CLASS_HANDLERS_AS(C, VantorFC_RefuseShared, VantorFC_RefuseShared, VantorFC_RefuseShared)
#define TSLY_OWN_REFUSALS_CLASS_HANDLERS(C) \
    TSLY_CLASS_HANDLERS_AS(C, VantorFC_RefuseOwn, VantorFC_RefuseOwn, VantorFC_RefuseOwn)

// Unload and the never-supported intrinsic operations, for a class with a Load of its own.
#define TSLY_CLASS_UNLOAD_AND_REFUSALS_AS(C, CREATE, MODIFY, DELETE)                                             \
    extern "C" void MI_CALL C##_Unload(C##_Self*, MI_Context* context) { VantorFC_ClassUnload(context, #C "_Unload"); } \
    extern "C" void MI_CALL C##_CreateInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* newInstance) {                 \
        CREATE(#C "_CreateInstance", self, context, nameSpace, className, newInstance);                          \
    }                                                                                                            \
    extern "C" void MI_CALL C##_ModifyInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* modifiedInstance,              \
                                               const MI_PropertySet* propertySet) {                              \
        MODIFY(#C "_ModifyInstance", self, context, nameSpace, className, modifiedInstance, propertySet);        \
    }                                                                                                            \
    extern "C" void MI_CALL C##_DeleteInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* instanceName) {                \
        DELETE(#C "_DeleteInstance", self, context, nameSpace, className, instanceName);                         \
    }

#define TSLY_CLASS_UNLOAD_AND_REFUSALS(C) \
    TSLY_CLASS_UNLOAD_AND_REFUSALS_AS(C, VantorFC_RefuseShared, VantorFC_RefuseShared, VantorFC_RefuseShared)
#define TSLY_CLASS_UNLOAD_AND_OWN_REFUSALS(C) \
    TSLY_CLASS_UNLOAD_AND_REFUSALS_AS(C, VantorFC_RefuseOwn, VantorFC_RefuseOwn, VantorFC_RefuseOwn)

// Enumeration and lookup of a class whose list builder is not there yet.
#define TSLY_PENDING_INSTANCE_HANDLERS(C)                                                                        \
    extern "C" void MI_CALL C##_EnumerateInstances(C##_Self* self, MI_Context* context, const MI_Char* nameSpace, \
                                                   const MI_Char* className, const MI_PropertySet* propertySet,   \
                                                   MI_Boolean keysOnly, const MI_Filter* filter) {               \
        VantorFC_PostNotSupported(self, context, nameSpace, className, propertySet, keysOnly, filter);          \
    }                                                                                                            \
    extern "C" void MI_CALL C##_GetInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,       \
                                            const MI_Char* className, const C* instanceName,                     \
                                            const MI_PropertySet* propertySet) {                                 \
        VantorFC_PostNotSupported(self, context, nameSpace, className, instanceName, propertySet);              \
    }

// A method whose operation is not there yet.
#define TSLY_PENDING_METHOD(C, M)                                                                                \
    extern "C" void MI_CALL C##_Invoke_##M(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,        \
                                           const MI_Char* className, const MI_Char* methodName,                  \
                                           const C* instanceName, const C##_##M* in) {                           \
        VantorFC_PostNotSupported(self, context, nameSpace, className, methodName, instanceName, in);           \
    }

// Enumeration and lookup of a class keyed by HostHandle and PhyPortHandle alone, one instance per
// node of a list whose nodes carry PhyPortHandle; the lookup compares the handle at full width.
// Further arguments are designated initializers of the list's other fields.
#define TSLY_PORT_KEY_INSTANCE_HANDLERS(C, NODE, FAMILY, BUILD, RELEASE, ...)                                    \
    namespace {                                                                                                  \
    const TSLY_ClassList<C, NODE> k##C##Ports = {                                                                \
        .decl = &C##_rtti,                                                                                       \
        .family = FAMILY,                                                                                        \
        .build = BUILD,                                                                                          \
        .release = RELEASE,                                                                                      \
        .fill = [](C* instance, uint32_t host, const NODE* node) {                                               \
            TSLY_Fill<C> fill(instance);                                                                         \
            fill.value(C##_Set_HostHandle, host).value(C##_Set_PhyPortHandle, node->PhyPortHandle);              \
            return fill.result();                                                                                \
        } __VA_OPT__(, ) __VA_ARGS__};                                                                           \
    }                                                                                                            \
    extern "C" void MI_CALL C##_EnumerateInstances(C##_Self*, MI_Context* context, const MI_Char*,             \
                                                   const MI_Char*, const MI_PropertySet*, MI_Boolean,           \
                                                   const MI_Filter*) {                                           \
        TSLY_EnumerateInstances(context, k##C##Ports, "[classes\\" #C "] " #C "_EnumerateInstances");            \
    }                                                                                                            \
    extern "C" void MI_CALL C##_GetInstance(C##_Self*, MI_Context* context, const MI_Char*, const MI_Char*,    \
                                            const C* instanceName, const MI_PropertySet*) {                      \
        const bool keys = instanceName && instanceName->HostHandle.exists && instanceName->PhyPortHandle.exists; \
        const uint64_t wanted = keys ? instanceName->PhyPortHandle.value : 0;                                    \
        TSLY_GetInstance(                                                                                        \
            context, k##C##Ports, keys, keys ? instanceName->HostHandle.value : 0,                               \
            [wanted](const NODE& node) { return node.PhyPortHandle == wanted; },                                 \
            "[classes\\" #C "] " #C "_GetInstance");                                                             \
    }
