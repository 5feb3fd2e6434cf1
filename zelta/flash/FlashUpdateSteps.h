// The steps every multi-boot update procedure shares: owned buffers, the image file read (with a
// package wrapper dropped), the request region, the adapter's subsystem IDs, the flash-update
// session bracket, and a region write with its read-back.
#pragma once

#include <cstdint>
#include <memory>

#include "CoreLog.h"
#include "core/HXLDevice.h"
#include "flash/FlashRegionIO.h"
#include "flash/ImageView.h"
#include "flash/UpdateMessage.h"

struct FlashBufferFree {
    void operator()(uint8_t* b) const { FreeFlashBuffer(b); }
};
using FlashBuffer = std::unique_ptr<uint8_t, FlashBufferFree>;
// A buffer of size bytes, each set to fill; NULL without memory.
FlashBuffer NewFlashBuffer(uint32_t size, uint8_t fill = 0);

struct FlashLayoutFree {
    void operator()(SFlashLayoutTable* t) const { FreeFlashBuffer(t); }
};
using FlashLayout = std::unique_ptr<SFlashLayoutTable, FlashLayoutFree>;

// The region the option-ROM request names; 0 (an option-ROM file) counts as every region.
uint32_t RequestRegion();
// A subsystem ID from NVRAM; an unreadable one gives the PCI configuration's.
constexpr uint32_t kVariableSsvid = 127, kVariableSsdid = 128;
uint16_t NvramSubsystemId(const HXLDevice* device, uint32_t variable, uint16_t pciValue);

// The whole image file. Status 0, 1 cannot be opened, 33 cannot be sized, 115 no memory, 6 short
// read, 34 a package header that leaves no image; the message is set for each failure.
struct ImageFile {
    FlashBuffer bytes;
    uint32_t size = 0;
    ImageView view() const { return ImageView(bytes.get(), size); }
};
uint32_t ReadMultiBootImageFile(const char* fileName, ImageFile* image, UpdateMessage& message);

// The API's flash-update session of one run. Start answers 525 when another session is open
// (any other failed start is only logged); End closes it once and answers the API's status.
class FlashUpdateSession {
public:
    explicit FlashUpdateSession(HXLDevice* device) : device_(device) {}
    uint32_t Start(UpdateMessage& message, const char* caller);
    uint32_t End(const char* caller);

private:
    HXLDevice* device_;
    uint32_t session_ = 0;
};
constexpr uint32_t kSessionInProgress = 525;

// One region write of a procedure: the buffer written with the caller's disable-reset word, the
// wait after every attempt, and the read-back when asked.
enum class RegionWrite { Written, WriteFailed, ReadBackFailed };
struct RegionWriteResult {
    RegionWrite outcome = RegionWrite::WriteFailed;
    uint32_t apiStatus = 0;
};
RegionWriteResult WriteAndVerifyRegion(HXLDevice* device, const uint8_t* buffer, uint32_t region, uint32_t size,
                                       uint32_t* disableReset, uint32_t waitSeconds, bool readBack);
