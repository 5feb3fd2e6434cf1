#include "config/NvramFiles.h"

#include "CoreLog.h"
#include "config/TemplateEngine.h"

int32_t isValidGlobalNVRAMSignature(const void* image, uint32_t)
{
    constexpr int32_t kNoImage = 27;
    if (image == nullptr)
        return kNoImage;
    const auto* p = static_cast<const uint8_t*>(image);
    const uint32_t signature = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    ZLOG_DEBUG("isValidGlobalNVRAMSignature: signatureid = 0x%x", signature);
    if (signature != kGlobalNvramSignature) {
        ZLOG_DEBUG("isValidGlobalNVRAMSignature: Invalid signature!");
        return 0;
    }
    return 1;
}

uint16_t parseDataType(char* line) { return tmpl::ParseDataType(tmpl::Dialect::Nvram, line); }
uint16_t getDataType() { return static_cast<uint16_t>(tmpl::StateOf(tmpl::Dialect::Nvram).Kind); }
int getDataNumSize(const char* line, int index) { return tmpl::GetDataNumSize(tmpl::Dialect::Nvram, line, index); }
int getDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits)
{
    return tmpl::GetDataNumBufSize(tmpl::Dialect::Nvram, line, widthBits, carryByte, carryBits);
}
int getDataNumBufUsed() { return tmpl::GetDataNumBufUsed(tmpl::Dialect::Nvram); }
void getDataNum(uint8_t* out) { tmpl::GetDataNum(tmpl::Dialect::Nvram, out); }
