// The handlers every class defines alike, spelled once. A class file names its class and its
// methods; handlers built later replace the pending ones one by one.
#pragma once

#include "core/Handlers.h"

// Load, Unload and the never-supported CreateInstance, ModifyInstance and DeleteInstance.
#define TSLY_SHARED_CLASS_HANDLERS(C)                                                                            \
    extern "C" void MI_CALL C##_Load(C##_Self** self, MI_Module_Self*, MI_Context* context) {                    \
        VantorFC_ClassLoad(self, context, #C "_Load");                                                           \
    }                                                                                                            \
    TSLY_CLASS_UNLOAD_AND_REFUSALS(C)

// Unload and the never-supported intrinsic operations, for a class with a Load of its own.
#define TSLY_CLASS_UNLOAD_AND_REFUSALS(C)                                                                        \
    extern "C" void MI_CALL C##_Unload(C##_Self*, MI_Context* context) { VantorFC_ClassUnload(context, #C "_Unload"); } \
    extern "C" void MI_CALL C##_CreateInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* newInstance) {                 \
        VantorFC_PostNotSupported(self, context, nameSpace, className, newInstance);                            \
    }                                                                                                            \
    extern "C" void MI_CALL C##_ModifyInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* modifiedInstance,              \
                                               const MI_PropertySet* propertySet) {                              \
        VantorFC_PostNotSupported(self, context, nameSpace, className, modifiedInstance, propertySet);          \
    }                                                                                                            \
    extern "C" void MI_CALL C##_DeleteInstance(C##_Self* self, MI_Context* context, const MI_Char* nameSpace,    \
                                               const MI_Char* className, const C* instanceName) {                \
        VantorFC_PostNotSupported(self, context, nameSpace, className, instanceName);                           \
    }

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
