// The port method classes: one instance per physical port (keys HostHandle and PhyPortHandle),
// and the frame of their method handlers.
#pragma once

#include <cstdint>
#include <new>

#include "core/ClassHandlers.h"
#include "core/ProviderLists.h"

uint32_t TSLY_BuildPhyPortHandles(VNTR_ZELTA_PHYPORT_HANDLE** list, uint32_t* count);

// Enumeration and lookup over TSLY_FC_PRVDR_GetPhyPorts.
#define TSLY_PORT_METHOD_INSTANCE_HANDLERS(C)                                                                    \
    TSLY_PORT_KEY_INSTANCE_HANDLERS(C, VNTR_ZELTA_PHYPORT_HANDLE, TSLY_ClassFamily::PortMethod,                  \
                                    TSLY_BuildPhyPortHandles, TSLY_FC_PRVDR_FreePhyPortsList)

// How a method reacts to a failed RefuseUnload.
enum class TSLY_Refusal {
    Logged,  // the method goes on
    Ends,    // nothing runs; the refusal's result is posted
};

// The frame of a port method: g_lock, Enter and Exit, RefuseUnload, the key port handle (0 when
// absent: no port has it). body(port) builds, posts and destructs the out record and returns the
// result of the last context or instance call, which is posted.
// A body that runs out of memory posts MI_RESULT_FAILED: no exception leaves the handler.
template <class Body>
MI_Result TSLY_RunPortMethodBody(const char* handler, Body& body, uint64_t port) {
    try {
        return body(port);
    } catch (const std::bad_alloc&) {
        TSLY_FC_PRVDR_LogMessage(TSLY_LOG_ERROR, "%s() <%d>: Failed to alloc memory  !!!", handler, __LINE__);
        return MI_RESULT_FAILED;
    }
}

template <class Instance, class Body>
void TSLY_PortMethod(MI_Context* context, const Instance* instanceName, const char* handler, TSLY_Refusal refusal,
                     Body body) {
    TSLY_REQUEST_LOCK();
    PrvdrRequestScope request;
    const TSLY_HandlerName name(handler);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    const MI_Result refused = MI_RefuseUnload(context);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", handler, __LINE__, int{refused});
    MI_Result result = refused;
    if (refused == MI_RESULT_OK || refusal == TSLY_Refusal::Logged) {
        const uint64_t port =
            instanceName != nullptr && instanceName->PhyPortHandle.exists ? instanceName->PhyPortHandle.value : 0;
        result = TSLY_RunPortMethodBody(handler, body, port);
    }
    MI_PostResult(context, result);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
}

// The same frame without g_lock, for a request that must reach a test another request runs.
template <class Instance, class Body>
void TSLY_PortMethodUnlocked(MI_Context* context, const Instance* instanceName, const char* handler, Body body) {
    const TSLY_HandlerName name(handler);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Enter %s", handler, __LINE__, handler);
    const MI_Result refused = MI_RefuseUnload(context);
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_INFO, "%s() <%d>: RefuseUnload result %d", handler, __LINE__, int{refused});
    const uint64_t port =
        instanceName != nullptr && instanceName->PhyPortHandle.exists ? instanceName->PhyPortHandle.value : 0;
    MI_PostResult(context, TSLY_RunPortMethodBody(handler, body, port));
    TSLY_FC_PRVDR_LogMessage(TSLY_LOG_DEBUG, "%s() <%d> :Exit %s", handler, __LINE__, handler);
}
