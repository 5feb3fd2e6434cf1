// Steps the flash-image utility routines share among their own files.
#pragma once

#include <cstdint>

#include "flash/vnfu/Vnfu.h"

namespace vnfu {

// The families these routines tell apart, by PCI device ID.
enum class VnfuFamily { None, Arvenor, T5R, Torva, Ombra };
VnfuFamily vnfuFamilyOf(uint32_t deviceId);
const char* vnfuFamilyName(VnfuFamily family);

// The component an ILT entry (32 bytes) names: offset and length from their 16-bit halves; an
// empty view when it does not lie inside the image.
ImageView vnfuEntryComponent(ImageView image, ImageView entry);

// A boot-code version text, written only when one of its bytes is nonzero: "%c.0.%c.%x" (the two
// characters of the major printed "%.2x", then the minor) or "%u.%u".
void vnfuBootVersionText(char (&text)[VNFU_VERSION_TEXT_SIZE], VNFUBootVersion version, bool pxeForm);
// Every boot-code text of the record from the work record.
void vnfuBootTexts(VNFUFlashVersions* out, const VNFUImageVersions& versions);

}  // namespace vnfu
