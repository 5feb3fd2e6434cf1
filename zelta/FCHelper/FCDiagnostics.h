// The diagnostic entries of the operation layer: each finds the live port of the caller's view,
// applies its own refusals, marks the diagnostic state and runs one test.
#pragma once

#include <cstdint>

#include "diag/DiagServices.h"
#include "zelta.h"

LoopbackTestResult FC_DiagnosticsLoopBackTest(ZELTAHXLDevice* view, ZELTA_LOOPBACK_PARAMS* request);
uint32_t FC_CheckAdapterDPortOption(ZELTAHXLDevice* view);
uint32_t FC_ConfigureAdapterDPortSettings(ZELTAHXLDevice* view, int32_t enable, int32_t allPorts);
ZELTA_DPORT_RESULT FC_DiagnosticsDPortTest(ZELTAHXLDevice* view, const void* parameters);
uint32_t FC_DiagnosticsDPortTestEX(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_EX* result);
uint32_t FC_DiagnosticsDPortTestV2(ZELTAHXLDevice* view, ZELTA_DPORT_RESULT_V2* result);
uint32_t FC_DiagnosticsFCPingTest(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError,
                                  uint32_t* elapsedMs, char* text, int32_t textSize);
uint32_t FC_DiagnosticsCTCommand(ZELTAHXLDevice* view, const char* targetWwpn, int32_t count, int32_t stopOnError,
                                 uint32_t* elapsedMs, char* text, int32_t textSize, int32_t type);
uint32_t FC_DiagnosticsRDPTest(ZELTAHXLDevice* view, uint8_t* buffer, uint32_t* size);
uint32_t FC_DiagnosticsEchoElsTest(ZELTAHXLDevice* view, const char* name, int32_t count, int32_t stopOnError,
                                   int32_t addressType, ZELTA_ECHO_RESULT* result);
ZELTA_RWBUFFER_RESULT* FC_DiagnosticsReadWriteBufferTest(ZELTAHXLDevice* view, ZELTA_RWBUFFER_PARAMS* request);
ZELTA_DIAG_DEFAULTS FC_ResetToDefaultSettings(ZELTAHXLDevice* view, int32_t option);
// Asks the test running on the view's port, in any process of the machine, to stop at its next
// round: 0 when the request was placed, 114 for a port the library does not know, 0xFFFFFFFF
// when it could not be stored.
uint32_t FC_AbortDiagTest(ZELTAHXLDevice* view, uint32_t reserved);
// Frees a list the library handed out and has not freed yet; anything else is ignored.
void FC_FreeRWBufferTestResultList(ZELTA_RWBUFFER_RESULT* list);
