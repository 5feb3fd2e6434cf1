// Answers of the operations whose adapter work has not landed: each keeps its profiler bracket,
// says so in the debug log and answers "not applicable" (NULL or 0 where the operation returns a
// list or a byte), leaving the caller's buffers as they were.
#include "FCHelper/FCPendingOperations.h"

#include "FCHelper/FCOperation.h"
#include "CoreLog.h"

namespace {

uint32_t FCNotLanded(const char* operation)
{
    FCOperationScope scope(operation);
    ZLOG_DEBUG("%s: not available in this build", operation);
    return kStatusNotApplicable;
}

}  // namespace

uint32_t FC_GetFlashComponentVersion(ZELTAHXLDevice*, ZELTA_FLASH_COMPONENT_VERSIONS*)
{
    return FCNotLanded("FC_GetFlashComponentVersion");
}
