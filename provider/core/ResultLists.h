// The per-target results of the link status query and the read/write buffer test: the library's
// lists copied into provider lists of the same shape, the library's freed at once.
#pragma once

#include <cstdint>

#include "zelta.h"

// The status block of a result node: a status, its text, a time stamp text and 12 bytes.
struct VNTR_ZELTA_STATUS_BLOCK {
    int32_t iStatus;
    char acStatus[256];
    char acReservedStatus[64];
    uint8_t Reserved[12];
};
static_assert(sizeof(VNTR_ZELTA_STATUS_BLOCK) == 336);

struct VNTR_ZELTA_LINK_STATUS_RESULT {
    uint64_t PhyPortHandle;
    int32_t iLinkStatus;
    char acLinkStatusMessage[64];
    uint32_t iLoopID;
    uint8_t acPortID[3];
    uint8_t acNodeWWN[8];
    uint8_t acPortWWN[8];
    char acDevType[16];
    uint32_t lControllerErrorCount;
    uint32_t lDeviceErrorCount;
    uint32_t lIOCount;
    uint32_t lMegabyteCount;
    uint32_t lLipResetCount;
    uint32_t lInterruptCount;
    uint32_t lLinkFailureCount;
    uint32_t lLossOfSyncCount;
    uint32_t lLossOfSignalCount;
    uint32_t lPrimitiveSeqProtocolErrorCount;
    uint32_t lInvalidTranmissionWordCount;
    uint32_t lInvalidCRCCount;
    VNTR_ZELTA_STATUS_BLOCK Status;
    VNTR_ZELTA_LINK_STATUS_RESULT* next;
};

// A field-for-field copy of a library read/write buffer node.
struct VNTR_ZELTA_RW_BUFFER_RESULT {
    ZELTA_RWBUFFER_RESULT Result;
    VNTR_ZELTA_RW_BUFFER_RESULT* next;
};

// 0 with the list (never empty: a port without entries gives one node of its own) or 114 and no
// list; 150 when the port is in maintenance mode; 40 when a node cannot be allocated.
uint32_t TSLY_FC_PRVDR_LinkStatus_DiagTest(uint32_t host, uint64_t port, VNTR_ZELTA_LINK_STATUS_RESULT** list,
                                           char linkState[64], uint32_t* count);
uint32_t TSLY_FC_PRVDR_UpdateLinkStatusResultList(ZELTAHXLDevice* view, uint64_t port,
                                                  VNTR_ZELTA_LINK_STATUS_RESULT** list,
                                                  const ZELTA_LINK_STATUS_RESULT* library, char linkState[64],
                                                  uint32_t* count);
void TSLY_FC_PRVDR_FreeLinkStatusResultList(VNTR_ZELTA_LINK_STATUS_RESULT* list);

// 0 with the list (null when nothing was tested), the resolution's status, 150 in maintenance
// mode, 40 when a node cannot be allocated.
uint32_t TSLY_FC_PRVDR_DiagnosticsReadWriteBufferTest(uint32_t host, uint64_t port, VNTR_ZELTA_RW_BUFFER_RESULT** list,
                                                      ZELTA_RWBUFFER_PARAMS* params);
uint32_t TSLY_FC_PRVDR_UpdateReadWriteBufferResultList(VNTR_ZELTA_RW_BUFFER_RESULT** list,
                                                       const ZELTA_RWBUFFER_RESULT* library);
void TSLY_FC_PRVDR_FreeReadWriteBufferResultList(VNTR_ZELTA_RW_BUFFER_RESULT* list);
