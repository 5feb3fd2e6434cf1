// The image description: a small JSON document turned into image bytes by the format builders.
#include "description.hpp"

#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>

namespace vnimage {

namespace {

using imagefmt::Bytes;

std::runtime_error Error(const std::string& where, const std::string& what)
{
    return std::runtime_error(where + ": " + what);
}

// Every object names only the keys its kind knows.
void Keys(const json& object, const std::string& where, std::initializer_list<const char*> allowed)
{
    if (!object.is_object())
        throw Error(where, "an object is expected");
    const std::set<std::string> known(allowed.begin(), allowed.end());
    for (const auto& item : object.items())
        if (known.count(item.key()) == 0)
            throw Error(where + "." + item.key(), "unknown key");
}

// A number given as an integer or as a text ("0xC766", "42").
uint64_t Number(const json& object, const char* key, const std::string& where, uint64_t fallback, uint64_t max)
{
    if (!object.contains(key))
        return fallback;
    const json& value = object.at(key);
    uint64_t number = 0;
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        size_t used = 0;
        try {
            number = std::stoull(text, &used, 0);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != text.size())
            throw Error(where + "." + key, "not a number: " + text);
    } else {
        throw Error(where + "." + key, "a number is expected");
    }
    if (number > max)
        throw Error(where + "." + key, "out of range");
    return number;
}

uint8_t U8(const json& o, const char* k, const std::string& w, uint8_t d = 0) { return static_cast<uint8_t>(Number(o, k, w, d, 0xFF)); }
uint16_t U16(const json& o, const char* k, const std::string& w, uint16_t d = 0) { return static_cast<uint16_t>(Number(o, k, w, d, 0xFFFF)); }
uint32_t U32(const json& o, const char* k, const std::string& w, uint32_t d = 0) { return static_cast<uint32_t>(Number(o, k, w, d, 0xFFFFFFFF)); }
size_t Size(const json& o, const char* k, const std::string& w, size_t d) { return static_cast<size_t>(Number(o, k, w, d, 64u << 20)); }

std::vector<uint8_t> ByteList(const json& object, const char* key, const std::string& where, size_t count)
{
    std::vector<uint8_t> out(count, 0);
    if (!object.contains(key))
        return out;
    const json& list = object.at(key);
    if (!list.is_array() || list.size() != count)
        throw Error(where + "." + key, "a list of " + std::to_string(count) + " numbers is expected");
    for (size_t i = 0; i < count; ++i) {
        if (!list[i].is_number_unsigned() || list[i].get<uint64_t>() > 0xFF)
            throw Error(where + "." + key + "[" + std::to_string(i) + "]", "a byte is expected");
        out[i] = list[i].get<uint8_t>();
    }
    return out;
}

imagefmt::Version3 Version(const json& object, const std::string& where, imagefmt::Version3 fallback = {})
{
    if (!object.contains("version"))
        return fallback;
    const std::vector<uint8_t> v = ByteList(object, "version", where, 3);
    return {v[0], v[1], v[2]};
}

std::array<uint8_t, 4> Version4(const json& object, const std::string& where)
{
    const std::vector<uint8_t> v = ByteList(object, "version", where, 4);
    return {v[0], v[1], v[2], v[3]};
}

std::string Text(const json& object, const char* key, const std::string& where, const std::string& fallback)
{
    if (!object.contains(key))
        return fallback;
    if (!object.at(key).is_string())
        throw Error(where + "." + key, "a text is expected");
    return object.at(key).get<std::string>();
}

imagefmt::CodeType CodeTypeOf(const std::string& name, const std::string& where)
{
    if (name == "bios")
        return imagefmt::CodeType::Bios;
    if (name == "fcode")
        return imagefmt::CodeType::FCode;
    if (name == "pxe")
        return imagefmt::CodeType::Pxe;
    if (name == "efi")
        return imagefmt::CodeType::Efi;
    throw Error(where + ".code", "one of bios, fcode, pxe, efi is expected");
}

Bytes Chain(const json& d, const std::string& where)
{
    Keys(d, where, {"kind", "format", "images", "fltds", "size"});
    if (!d.contains("images") || !d.at("images").is_array() || d.at("images").empty())
        throw Error(where + ".images", "a list of images is expected");
    std::vector<imagefmt::PciImage> images;
    for (size_t i = 0; i < d.at("images").size(); ++i) {
        const json& m = d.at("images")[i];
        const std::string at = where + ".images[" + std::to_string(i) + "]";
        Keys(m, at, {"code", "vendor", "device", "revision", "size", "last", "svid", "common", "hardwareType",
                     "adapterTypeCode", "model", "defaultArea"});
        imagefmt::PciImage image;
        image.codeType = CodeTypeOf(Text(m, "code", at, "bios"), at);
        image.vendorId = U16(m, "vendor", at, imagefmt::kMakerVendorId);
        image.deviceId = U16(m, "device", at);
        const std::vector<uint8_t> revision = ByteList(m, "revision", at, 2);
        image.revisionMajor = revision[0];
        image.revisionMinor = revision[1];
        image.size = Size(m, "size", at, 2048);
        if (image.size % 512 != 0 || image.size == 0 || image.size > 255 * 512)
            throw Error(at + ".size", "a multiple of 512 up to 130560 is expected");
        if (m.contains("last"))
            image.last = m.at("last").get<bool>();
        if (m.contains("svid"))
            image.svid = U16(m, "svid", at);
        image.common = m.value("common", false);
        image.hardwareType = Text(m, "hardwareType", at, "");
        image.adapterTypeCode = U8(m, "adapterTypeCode", at);
        image.model = Text(m, "model", at, "");
        if (m.contains("defaultArea"))
            image.defaultArea = Bytes(512, U8(m, "defaultArea", at));
        images.push_back(image);
    }
    Bytes chain = imagefmt::BuildPciChain(images, d.value("fltds", true));
    // A whole option-ROM file: the chain padded with erased bytes to the file's size.
    if (d.contains("size")) {
        const size_t size = Size(d, "size", where, 0);
        if (size < chain.size())
            throw Error(where + ".size", "at least the chain's " + std::to_string(chain.size()) + " bytes are expected");
        chain.resize(size, 0xFF);
    }
    return chain;
}

imagefmt::BoardBlob Blob(const json& d, const std::string& where)
{
    return imagefmt::BoardBlob{Version4(d, where), U16(d, "ssvid", where), U16(d, "ssdid", where), Size(d, "size", where, 0)};
}

Bytes Component(const json& d, const std::string& where, imagefmt::Version3 regionVersion)
{
    if (!d.is_object() || !d.contains("format") || !d.at("format").is_string())
        throw Error(where + ".format", "a component format is expected");
    const std::string format = d.at("format").get<std::string>();
    // The formats with four version bytes read "version" themselves.
    const bool fourBytes = format == "pep" || format == "blob" || format == "fwPreload" || format == "fcBoardConfig" ||
                           format == "pepBoardConfig";
    const imagefmt::Version3 version = fourBytes ? imagefmt::Version3{} : Version(d, where, regionVersion);
    if (format == "risc") {
        Keys(d, where, {"format", "version", "attribute", "deviceSupport", "extendedAttribute", "chipText",
                        "segmentWords", "secondSegmentWords"});
        imagefmt::RiscFirmware firmware;
        firmware.version = version;
        firmware.attribute = U32(d, "attribute", where);
        firmware.deviceSupport = U32(d, "deviceSupport", where);
        firmware.extendedAttribute = U32(d, "extendedAttribute", where);
        firmware.chipText = Text(d, "chipText", where, firmware.chipText);
        firmware.segmentWords = U32(d, "segmentWords", where, firmware.segmentWords);
        firmware.secondSegmentWords = U32(d, "secondSegmentWords", where, firmware.secondSegmentWords);
        return imagefmt::BuildRiscFirmware(firmware);
    }
    if (format == "edc" || format == "convergedMpi") {
        Keys(d, where, {"format", "version", "attribute", "size"});
        const bool edc = format == "edc";
        return edc ? imagefmt::BuildEdcFirmware(version, U32(d, "attribute", where, 0x20000008), Size(d, "size", where, 256))
                   : imagefmt::BuildConvergedMpiFirmware(version, U32(d, "attribute", where, 0x10000008),
                                                         Size(d, "size", where, 256));
    }
    if (format == "mpiConfig") {
        Keys(d, where, {"format", "version", "ssvid", "ssdid", "size"});
        return imagefmt::BuildMpiConfig(version, U16(d, "ssvid", where), U16(d, "ssdid", where), Size(d, "size", where, 2048));
    }
    if (format == "bootloader" || format == "crbinit" || format == "pegtune") {
        Keys(d, where, {"format", "version", "size"});
        const uint32_t magic = format == "bootloader" ? imagefmt::kBootloaderMagic
                               : format == "crbinit"  ? imagefmt::kCRBinitMagic
                                                      : imagefmt::kPegtuneMagic;
        return imagefmt::BuildTrailerComponent(magic, version, Size(d, "size", where, format == "crbinit" ? 0x4000 : 0x20000));
    }
    if (format == "nicFirmware") {
        Keys(d, where, {"format", "version", "size"});
        return imagefmt::BuildNicFirmware(version, Size(d, "size", where, 512));
    }
    if (format == "mpiFirmware") {
        Keys(d, where, {"format", "version", "size"});
        return imagefmt::BuildMpiFirmware(version, Size(d, "size", where, 256));
    }
    if (format == "pep" || format == "blob") {
        Keys(d, where, {"format", "version", "size"});
        return format == "pep" ? imagefmt::BuildPepComponent(Version4(d, where), Size(d, "size", where, 256))
                               : imagefmt::BuildVersionedBlob(Version4(d, where), Size(d, "size", where, 64));
    }
    if (format == "fwPreload" || format == "fcBoardConfig" || format == "pepBoardConfig") {
        Keys(d, where, {"format", "version", "ssvid", "ssdid", "size"});
        const imagefmt::BoardBlob blob = Blob(d, where);
        return format == "fwPreload"       ? imagefmt::BuildFwPreload(blob)
               : format == "fcBoardConfig" ? imagefmt::BuildFcBoardConfig(blob)
                                           : imagefmt::BuildPepBoardConfig(blob);
    }
    if (format == "turoSignature") {
        Keys(d, where, {"format", "version", "signatures"});
        return imagefmt::BuildTuroSignatureRegion(version, d.value("signatures", true));
    }
    if (format == "chain")
        return Chain(d, where);
    if (format == "raw") {
        Keys(d, where, {"format", "size", "fill"});
        return Bytes(Size(d, "size", where, 16), U8(d, "fill", where));
    }
    throw Error(where + ".format", "unknown component format " + format);
}

Bytes Ilt(const json& d, const std::string& where)
{
    Keys(d, where, {"kind", "signature", "tableVersion", "mbi", "build", "ffv", "activationLevel", "regions", "cardLists"});
    imagefmt::IltImage image;
    image.signature = Text(d, "signature", where, "VFIM");
    if (image.signature.size() != 4)
        throw Error(where + ".signature", "four characters are expected");
    image.tableVersion = U16(d, "tableVersion", where, 5);
    const std::vector<uint8_t> mbi = ByteList(d, "mbi", where, 3);
    image.mbi = {mbi[0], mbi[1], mbi[2]};
    if (d.contains("build")) {
        const json& b = d.at("build");
        Keys(b, where + ".build", {"year", "month", "day"});
        image.buildYear = U16(b, "year", where + ".build", 2024);
        image.buildMonth = U8(b, "month", where + ".build", 1);
        image.buildDay = U8(b, "day", where + ".build", 1);
    }
    const std::vector<uint8_t> ffv = ByteList(d, "ffv", where, 4);
    std::copy(ffv.begin(), ffv.end(), image.ffv.begin());
    image.activationLevel = U8(d, "activationLevel", where);
    const json regions = d.value("regions", json::array());
    for (size_t i = 0; i < regions.size(); ++i) {
        const json& r = regions[i];
        const std::string at = where + ".regions[" + std::to_string(i) + "]";
        Keys(r, at, {"type", "verLen", "version", "cardTypeMask", "chipRev", "component", "offset", "length"});
        imagefmt::IltRegion region;
        region.type = U16(r, "type", at);
        region.verLen = U8(r, "verLen", at, 3);
        region.version = Version(r, at);
        region.cardTypeMask = U16(r, "cardTypeMask", at);
        region.chipRev = U16(r, "chipRev", at);
        if (r.contains("component"))
            region.data = Component(r.at("component"), at + ".component", region.version);
        if (r.contains("offset"))
            region.offset = U32(r, "offset", at);
        if (r.contains("length"))
            region.length = U32(r, "length", at);
        image.regions.push_back(std::move(region));
    }
    const json lists = d.value("cardLists", json::array());
    for (size_t i = 0; i < lists.size(); ++i) {
        const json& l = lists[i];
        const std::string at = where + ".cardLists[" + std::to_string(i) + "]";
        Keys(l, at, {"cardType", "entries"});
        imagefmt::IltCardList list;
        list.cardType = U16(l, "cardType", at);
        const json entries = l.value("entries", json::array());
        for (size_t k = 0; k < entries.size(); ++k) {
            const std::string e = at + ".entries[" + std::to_string(k) + "]";
            Keys(entries[k], e, {"vendor", "device", "ssvid", "ssdid"});
            list.entries.push_back({U16(entries[k], "vendor", e, imagefmt::kMakerVendorId), U16(entries[k], "device", e),
                                    U16(entries[k], "ssvid", e), U16(entries[k], "ssdid", e)});
        }
        image.cardLists.push_back(std::move(list));
    }
    return imagefmt::BuildIltImage(image);
}

}  // namespace

Bytes Build(const json& d, const std::string& where)
{
    if (!d.is_object() || !d.contains("kind") || !d.at("kind").is_string())
        throw Error(where + ".kind", "one of ilt, converged, arvenor, chain, legacy, firmware, component, pldm, sbus is expected");
    const std::string kind = d.at("kind").get<std::string>();
    if (kind == "ilt")
        return Ilt(d, where);
    if (kind == "chain")
        return Chain(d, where);
    if (kind == "firmware") {
        json component = d;
        component.erase("kind");
        component["format"] = "risc";
        return Component(component, where, {});
    }
    if (kind == "component") {
        json component = d;
        component.erase("kind");
        return Component(component, where, {});
    }
    if (kind == "legacy") {
        Keys(d, where, {"kind", "bootCode", "firmware", "multiBootVersion", "edc", "size"});
        imagefmt::LegacyImage image;
        if (d.contains("bootCode"))
            image.bootCode = Build(d.at("bootCode"), where + ".bootCode");
        if (d.contains("firmware"))
            image.firmware = Build(d.at("firmware"), where + ".firmware");
        if (d.contains("multiBootVersion")) {
            const std::vector<uint8_t> v = ByteList(d, "multiBootVersion", where, 3);
            image.multiBootVersion = imagefmt::Version3{v[0], v[1], v[2]};
        }
        if (d.contains("edc")) {
            if (!d.at("edc").is_object())
                throw Error(where + ".edc", "an object with the EDC firmware's version is expected");
            if (d.contains("multiBootVersion"))
                throw Error(where + ".edc", "an image holds a multi-boot version block or EDC firmware, not both");
            const std::vector<uint8_t> v = ByteList(d.at("edc"), "version", where + ".edc", 3);
            image.edc = imagefmt::BuildEdcFirmware({v[0], v[1], v[2]}, 0x20000008,
                                                   Size(d.at("edc"), "size", where + ".edc", 0x20000));
        }
        image.size = Size(d, "size", where, 0x100000);
        if (image.bootCode.size() > 0x80000 || image.firmware.size() > 0x40000 || image.size < 0xC0010 ||
            0xC0000 + image.edc.size() > image.size)
            throw Error(where, "the parts do not fit the image");
        return imagefmt::BuildLegacyImage(image);
    }
    if (kind == "converged") {
        Keys(d, where, {"kind", "family", "mbi"});
        static const std::pair<const char*, imagefmt::ConvergedFamily> kFamilies[] = {
            {"T5R", imagefmt::ConvergedFamily::T5R},
            {"Torva", imagefmt::ConvergedFamily::Torva},
            {"Ombra", imagefmt::ConvergedFamily::Ombra},
            {"Arvenor", imagefmt::ConvergedFamily::Arvenor}};
        const std::string family = Text(d, "family", where, "");
        for (const auto& [name, value] : kFamilies)
            if (family == name) {
                imagefmt::Version3 mbi{4, 2, 10};
                if (d.contains("mbi")) {
                    const std::vector<uint8_t> v = ByteList(d, "mbi", where, 3);
                    mbi = {v[0], v[1], v[2]};
                }
                return imagefmt::BuildIltImage(imagefmt::ConvergedImage(value, mbi));
            }
        throw Error(where + ".family", "one of T5R, Torva, Ombra, Arvenor is expected");
    }
    if (kind == "arvenor") {
        Keys(d, where, {"kind", "mbi"});
        imagefmt::Version3 mbi{4, 2, 10};
        if (d.contains("mbi")) {
            const std::vector<uint8_t> v = ByteList(d, "mbi", where, 3);
            mbi = {v[0], v[1], v[2]};
        }
        return imagefmt::BuildIltImage(imagefmt::ArvenorMultiBootImage(mbi));
    }
    if (kind == "pldm") {
        Keys(d, where, {"kind", "format", "version", "payload"});
        const uint8_t format = U8(d, "format", where, 2);
        if (format != 1 && format != 2)
            throw Error(where + ".format", "1 or 2 is expected");
        if (!d.contains("payload"))
            throw Error(where + ".payload", "a payload description is expected");
        return imagefmt::BuildPldmPackage(format, Build(d.at("payload"), where + ".payload"),
                                          Text(d, "version", where, "1.0.0"));
    }
    if (kind == "sbus") {
        Keys(d, where, {"kind", "type"});
        const std::string type = Text(d, "type", where, "23");
        if (type.size() != 2)
            throw Error(where + ".type", "two characters are expected");
        return imagefmt::BuildSbusFCode(type[0], type[1]);
    }
    throw Error(where + ".kind", "unknown kind " + kind);
}

}  // namespace vnimage
