// vnimage: builds flash image files from a short description and shows what an image holds.
// A test and debug aid: `show` prints layout, components, versions and card types, and says
// nothing about whether an image fits an adapter.
//
//   vnimage build DESCRIPTION.json OUT
//   vnimage show FILE
//
// Exit status: 0 done, 1 failed (the message names the file and field), 2 usage error.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include <CLI/CLI.hpp>

#include "description.hpp"
#include "flash/ImageComponents.h"
#include "flash/ImageLayout.h"
#include "flash/ImageValidation.h"
#include "flash/PciExpansionRom.h"

namespace {

using imagefmt::Bytes;

const char* CodeName(uint8_t code)
{
    static const char* const kNames[] = {"BIOS", "FCode", "PXE", "EFI"};
    // The bound matches the last index of the table, so code 3 gives "EFI" and a code of 4 or more
    // gives "?" instead of reading past the end.
    return code <= 3 ? kNames[code] : "?";
}

// Prints each image while the walk is still going on, so the images in front of a break in the
// chain are already shown when the walk ends early. The indent goes in front of each line, which
// lets the same output serve a whole file and a component nested under a region entry.
void ShowChain(ImageView chain, const char* indent)
{
    const PciChainEnd end = WalkPciChain(chain, [&](const PciChainImage& image) {
        std::printf("%simage %u at 0x%zX: %s device %04X vendor %04X revision %u.%u, %u bytes%s\n", indent,
                    image.index, image.offset, CodeName(image.codeType), image.deviceId, image.vendorId,
                    image.revisionMajor, image.revisionMinor, image.length, image.last ? ", last" : "");
        return true;
    });
    // Without a last image there is no end to look behind, so the search for the locator is
    // skipped.
    if (end != PciChainEnd::LastImage) {
        std::printf("%schain ends without a last image\n", indent);
        return;
    }
    // The locator is looked for in the 16 bytes that start where the chain ends. The end is
    // optional, and the test of it comes first in the condition below, so it is read only when it
    // was found.
    const std::optional<size_t> behind = FindPciImageChainEnd(chain);
    std::printf("%slayout table locator: %s\n", indent,
                behind && ValidateFLTLocator(chain.Sub(*behind, 16)) != 0 ? "present" : "none");
}

// Each group of region types keeps its version at a place and in a byte order of its own, so the
// type decides how the bytes are read. ShowIlt passes the type of the region entry; Show passes 1
// for the firmware inside a legacy image. A type without a case here prints nothing unless its
// data starts a PCI image chain.
void ShowComponentVersion(ImageView component, uint16_t type)
{
    uint8_t v[3] = {};
    // Needed for the types whose version is counted back from the end of the component.
    const size_t n = component.size();
    switch (type) {
    case 1:
    case 164:
        if (GetRiscFirmwareVersion(component, v))
            std::printf("      firmware %u.%u.%u, attribute %u\n", v[0], v[1], v[2], component.BE32(32));
        return;
    case 112:
    case 114:
    case 115:
        // The trailer is the last 32 bytes, so a shorter component must be kept out: n is unsigned
        // and n - 32 would wrap to a huge offset. With n = 4096 the magic is read at 4064 and the
        // version at 4068, 4069 and 4070.
        if (n >= 32)
            std::printf("      trailer magic 0x%08X version %u.%u.%u\n", component.LE32(n - 32), component.U8(n - 28),
                        component.U8(n - 27), component.U8(n - 26));
        return;
    case 116:
    case 151:
        std::printf("      NIC firmware %u.%u.%u\n", component.U8(4), component.U8(5), component.U8(6));
        return;
    case 158:
        // The version is printed only behind the expected signature; other content in this region
        // prints no line.
        if (component.LE32(0) == imagefmt::kTuroSignature)
            std::printf("      signature record version %u.%u.%u\n", component.U8(7), component.U8(6), component.U8(5));
        return;
    case 64:
    case 69:
        std::printf("      version %u.%u.%u, attribute 0x%08X\n", component.U8(17), component.U8(18), component.U8(19),
                    component.BE32(32));
        return;
    case 65:
        std::printf("      configuration version %u.%u.%u, signature 0x%08X\n", component.U8(30), component.U8(29),
                    component.U8(28), component.LE32(0));
        return;
    case 209:
    case 210:
        // The highest part has the highest address, so the bytes are read downwards: 04 03 02 01
        // at 76 to 79 prints as 1.2.3.4.
        std::printf("      version %u.%u.%u.%u\n", component.U8(79), component.U8(78), component.U8(77), component.U8(76));
        return;
    case 19:
    case 186:
    case 207:
    case 258:
        std::printf("      version %u.%u.%u.%u, signature 0x%08X\n", component.U8(7), component.U8(6), component.U8(5),
                    component.U8(4), component.LE32(0));
        return;
    case 211:
    case 225:
    case 257:
        // Each part fills a big-endian 32-bit word of which only the low byte is printed, so the
        // three values come from the bytes at 35, 39 and 43.
        std::printf("      version %u.%u.%u\n", component.BE32(32) & 0xFF, component.BE32(36) & 0xFF,
                    component.BE32(40) & 0xFF);
        return;
    default:
        // Region types that are not listed may still hold boot code, so the content decides: a
        // chain is walked with a deeper indent.
        if (IsThisPciImage(component) != 0)
            ShowChain(component, "      ");
        return;
    }
}

// Expects an image whose layout table signature Show has already matched. The counts of regions
// and lists come from the image itself, so each lookup can fail, and the first one that does ends
// its loop.
void ShowIlt(ImageView image)
{
    char version[16];
    // The signature has no terminating zero in the image; the precision of 4 keeps printf from
    // reading on.
    std::printf("layout table %.4s version %u, length %u, checksum 0x%04X\n", reinterpret_cast<const char*>(image.data()),
                ILT_Header_GetTableVersion(image), ILT_Header_GetTableLength(image), ILT_Header_GetTableChecksum(image));
    std::printf("image version %s, build %02u/%02u/%04u, FFV %u.%u.%u.%u, activation level %u\n",
                ILT_Header_GetImageVersionString(image, version, sizeof version), image.U8(16), image.U8(17),
                image.LE16(18), image.U8(21), image.U8(22), image.U8(23), image.U8(24), image.U8(25));
    // The stored count is one higher than the number of regions: 13 means entries 0 to 12 - 1 =
    // 11. A stored 0 gives -1, which is why the result is signed; it prints as 0 and the loop does
    // not run.
    const int32_t entries = static_cast<int32_t>(ILT_Header_GetNumOfRegionEntries(image)) - 1;
    std::printf("%d region entries\n", entries < 0 ? 0 : entries);
    for (int32_t i = 0; i < entries; ++i) {
        const std::optional<ILT_Region_t> entry = ILT_Region_GetRegionByIndex(image, static_cast<int16_t>(i));
        if (!entry) {
            std::printf("  entry %d lies outside the file\n", i);
            break;
        }
        std::printf("  region %u (0x%X) version %u.%u.%u at 0x%X, %u bytes, card types 0x%04X, chip revision 0x%X\n",
                    entry->regionType, entry->regionType, entry->regionVerMajor, entry->regionVerMinor,
                    entry->regionVerSubMinor, entry->Offset(), entry->Length(), entry->swapModeCardType, entry->chipRev);
        // An entry can be readable while the range it points to is not, so this is a separate
        // test. It only costs the version line; the loop goes on with the next entry.
        const ImageView component = GetImageComponent(image, *entry);
        if (component.empty())
            std::printf("      component lies outside the file\n");
        else
            ShowComponentVersion(component, entry->regionType);
    }
    const uint16_t lists = ILT_CardTypeHeader_GetNumOfLists(image);
    std::printf("%u card-type lists\n", lists);
    for (uint16_t k = 0; k < lists; ++k) {
        const std::optional<CardTypeListView> list = ILT_CardTypeHeader_GetList(image, k);
        if (!list) {
            std::printf("  list %u lies outside the file\n", k);
            break;
        }
        // Card type 0 marks the default list.
        std::printf("  card type %u%s: %u entries\n", list->header.cardType, list->header.cardType == 0 ? " (default)" : "",
                    list->header.noEntriesInList);
        for (uint32_t e = 0; e < list->header.noEntriesInList; ++e) {
            const ILT_CardTypeList_Entry_t item = list->Entry(e);
            std::printf("    vendor %04X device %04X ssvid %04X ssdid %04X\n", item.vendorID, item.deviceID, item.ssvid,
                        item.ssdid);
        }
    }
}

// Picks the format by content, and the order of the tests matters. A PLDM package is unwrapped
// first, then the remaining bytes go through the same tests as a bare file, from the most specific
// layout to the least.
void Show(ImageView image)
{
    if (CoreIsPLDMFwImage(image) != 0) {
        const uint32_t header = CoreGetPLDMFwImageHeaderSize(image);
        // The length byte at 35 is cut to what the file holds behind offset 36, where the text
        // starts. In a file of 50 bytes a length of 40 becomes 14.
        const size_t length = std::min<size_t>(image.U8(35), image.size() - 36);
        std::printf("PLDM package, format %u, header %u bytes, version %.*s\n", image.U8(16), header,
                    static_cast<int>(length), reinterpret_cast<const char*>(image.data() + 36));
        // From here on offsets count from the payload, so the tests below need not know about the
        // package.
        image = image.From(header);
    }
    if (ILT_Header_CompareSignature(image) != 0) {
        // The minimum size covers the block at 0xC0000 and its 16 bytes, and with them the
        // firmware offset 0x80000 used below.
        ShowIlt(image);
    } else if (image.size() >= 0xC0010 && (image.Equals(0xC0000, "VMBV") || image.Equals(0xC0000, "VEDC"))) {
        std::printf("legacy image, %zu bytes, block %.4s at 0xC0000", image.size(),
                    reinterpret_cast<const char*>(image.data() + 0xC0000));
        // Only this one of the two blocks has its version printed.
        if (image.Equals(0xC0000, "VMBV"))
            std::printf(", multi-boot version %u.%u.%u", image.U8(0xC0004), image.U8(0xC0005), image.U8(0xC0006));
        std::printf("\n");
        ShowChain(image, "  ");
        std::printf("  firmware at 0x80000\n");
        ShowComponentVersion(image.From(0x80000), 1);
    } else if (IsThisPciImage(image) != 0) {
        // Tested after the legacy image, which is also walked as a chain from offset 0; the other
        // way round, a legacy image that opens with a chain would be shown as a chain only.
        std::printf("boot-code chain\n");
        ShowChain(image, "  ");
    } else if (image.Equals(85, "Firmware")) {
        // Starts as zeros because the result of the call is not looked at and the three values are
        // printed either way.
        uint8_t v[3] = {};
        GetRiscFirmwareVersion(image, v);
        std::printf("firmware file, %zu bytes, version %u.%u.%u, attribute %u\n", image.size(), v[0], v[1], v[2],
                    image.BE32(32));
    } else {
        std::printf("unrecognised file, %zu bytes\n", image.size());
    }
}

// Replaces whatever out held. A file that opens but is empty gives true and an empty buffer.
bool ReadFile(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vnimage: build and show flash image files"};
    app.require_subcommand(1);
    std::string description, out, file;
    CLI::App* build = app.add_subcommand("build", "make an image from a JSON description");
    build->add_option("DESCRIPTION", description, "the description")->required();
    build->add_option("OUT", out, "the image file to write")->required();
    CLI::App* show = app.add_subcommand("show", "print what an image holds");
    show->add_option("FILE", file, "the image file")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports a request for help as a ParseError too, with code 0, so only the other
        // codes become the usage status 2.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    if (*build) {
        Bytes image;
        // Covers both the JSON parser and Build: either one's exception is printed behind the name
        // of the description, and nothing has been written yet.
        try {
            std::ifstream in(description);
            if (!in) {
                std::fprintf(stderr, "%s: cannot be read\n", description.c_str());
                return 1;
            }
            image = vnimage::Build(vnimage::json::parse(in));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", description.c_str(), e.what());
            return 1;
        }
        // Written beside the target and renamed, so a failure leaves no half-written file.
        const std::string temporary = out + ".tmp";
        std::ofstream file_out(temporary, std::ios::binary | std::ios::trunc);
        file_out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Closed before the test below, since closing flushes the buffer and a full disk may show
        // only then.
        file_out.close();
        // The rename runs only after a good write. On failure the temporary file is removed and
        // the target stays as it was.
        if (!file_out || std::rename(temporary.c_str(), out.c_str()) != 0) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "%s: cannot be written\n", out.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", out.c_str(), image.size());
        return 0;
    }
    Bytes image;
    if (!ReadFile(file, image)) {
        std::fprintf(stderr, "%s: cannot be read\n", file.c_str());
        return 1;
    }
    // Exactly one subcommand is required and build has returned, so this is show. The buffer lives
    // in main and stays in place while Show reads it.
    Show(ImageView(image.data(), image.size()));
    return 0;
}
