// One walk serves the five readers of firmware-area .dat files: the readers differ only in the
// tables below (which kind checks and signature rules apply, what is stored) and in what they do
// after the last line (checksums, fallback signature).
#include "config/FwAreaReaders.h"

#include <cstring>
#include <span>
#include <string>

#include "CoreLog.h"
#include "config/FwAreaTables.h"
#include "config/MpiConfig.h"
#include "config/TemplateFiles.h"
#include "core/AdapterIdentity.h"
#include "core/CoreChip.h"
#include "core/PortModelText.h"

namespace {

using tmpl::Dialect;
using tmpl::Field;
using tmpl::LineKind;

constexpr uint32_t kFlagChecksum = 0x20, kFlagSsvid = 0x40, kFlagSsdid = 0x80, kFlagSignature = 0x100,
                   kFlagMajor = 0x400;

enum class Reader : uint8_t { Validate, Update, SerdesBoard, FcBoard, SaveWalk };
enum class Table : uint8_t { Preload, Serdes, Board, Other };

struct ReaderRow {
    const char* Name;
    const char* MissingFile;  // the log line of a file that does not open
    const char* Corrupted;    // ... of an empty file (a format of the path)
};
constexpr ReaderRow kReaders[] = {
    {"ValidateFirmwareDataFile", "File not found!", "input file is corrupted ('%s')!"},
    {"updateFwAreaBuffer", "Template file not found!", "dat file %s is corrupted!"},
    {"updateTorvaSerdesTableBuffer", "Template file not found!", "Input dat file %s is corrupted!"},
    {"updateTorvaFCBoardCfgBuffer", "Template file not found!", "Input dat file %s is corrupted!"},
    {"ValidateFwAreaBufferForSaveToFileOperation", "Template file not found!", "dat file %s is corrupted!"},
};
const ReaderRow& RowOf(Reader r) { return kReaders[static_cast<size_t>(r)]; }

bool IsBuilder(Reader r) { return r == Reader::SerdesBoard || r == Reader::FcBoard; }

Table TableOf(uint32_t region)
{
    switch (region) {
    case kFwPreloadRegion:
    case kFwPreloadRegionSet2: return Table::Preload;
    case kSerdesRegion: return Table::Serdes;
    case kFcBoardConfigRegion:
    case kFcBoardConfigRegionSet2: return Table::Board;
    default: return Table::Other;
    }
}

// The family's tests and the start of its board configuration's serdes section.
struct FamilyRow {
    uint32_t Chip;
    uint32_t (*Preload)(uint32_t);
    uint32_t (*Serdes)(uint32_t);  // the board configuration's serdes section
    uint32_t SerdesStart;
    uint32_t BoardSignature;  // 0: none checked at byte 0
    bool BothBuildersCheckHeader;  // the serdes builder checks byte 0 (and 256) too
};
constexpr uint32_t kTorvaBoardFieldSignature = 0x42434647;  // "GFCB"
constexpr uint32_t kMpiSectionSignature = 0x4D50493A;       // ":IPM"
constexpr uint32_t kMpiSectionAt = 256;
constexpr uint32_t kSerdesAltAt = 65532;
// The serdes checksum of chip types 25 and 27 covers this extent, whatever the file holds.
constexpr uint32_t kTamsoSerdesEnd = 0xEE00;
constexpr FamilyRow kFamilies[] = {
    {12, isFirmwarePreloadFCImage, nullptr, 0, 0, false},
    {15, isFirmwarePreloadFCoEImage, nullptr, 0, 0, false},
    {21, isTorvaFirmwarePreloadImage, isSerdesImage, 2048, 0, false},
    {24, isTorvaFirmwarePreloadImage, isSerdesImage, 2048, 0, false},
    {25, isTamsoFirmwarePreloadImage, isTamsoSerdesImage, 4608, 0xC4464243, true},
    {27, isTuroFirmwarePreloadImage, isTuroSerdesImage, 4608, 0xC1464243, false},
};
constexpr FamilyRow kNoFamily = {0, nullptr, nullptr, 0, 0, false};
const FamilyRow& FamilyOf(uint32_t chip)
{
    for (const FamilyRow& f : kFamilies)
        if (f.Chip == chip)
            return f;
    return kNoFamily;
}

bool Special(uint32_t id) { return id == 0 || id == 0xFFFF; }


void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Walk {
    Reader Kind;
    Table Tab;
    uint32_t Chip;
    uint16_t Revision;
    uint16_t HbaVendor, HbaDevice;
    const FamilyRow* Family;
    std::span<uint8_t> Buffer;
    bool Accepted = false;       // the signature-accepted flag
    uint32_t Checksums = 0;      // checksum fields met
    uint32_t FirstChecksum = 0, LastChecksum = 0;
    uint32_t FileChecksum = 0;
    uint32_t SerdesStart = 0;
    uint8_t Fallback[4] = {};
    bool FileVendorDiffers = false;

    const char* Name() const { return RowOf(Kind).Name; }

    uint32_t Signature(uint32_t at, uint32_t v)
    {
        switch (Tab) {
        case Table::Preload:
            if (Family->Preload != nullptr) {
                const bool ok = Family->Preload(v) != 0;
                // The older chips take each signature field anew; the others keep an accepted one.
                Accepted = Chip == 12 || Chip == 15 ? ok : Accepted || ok;
            }
            return 0;
        case Table::Serdes:
            if (isSerdesImage(v) != 0) {
                Accepted = true;
                return 0;
            }
            return Kind == Reader::SaveWalk ? 0 : kFwAreaBadSignature;
        case Table::Board: return BoardSignature(at, v);
        case Table::Other: return 0;
        }
        return 0;
    }

    uint32_t BoardSignature(uint32_t at, uint32_t v)
    {
        if (Family->Serdes == nullptr)
            return 0;
        const bool serdesAt = Family->SerdesStart == 2048 ? at == 2048 : at == 4608 || at == kSerdesAltAt;
        if (serdesAt)
            return Accept(Family->Serdes(v) != 0);
        if (!IsBuilder(Kind))
            return 0;
        if (Family->SerdesStart == 2048)  // GFCB fields pass without setting the flag
            return Kind == Reader::FcBoard && v != kTorvaBoardFieldSignature ? kFwAreaBadSignature : 0;
        const bool header = Kind == Reader::FcBoard || Family->BothBuildersCheckHeader;
        if (at == 0 && header)
            return Accept(v == Family->BoardSignature);
        if (at == kMpiSectionAt && Family->BothBuildersCheckHeader)
            return Accept(v == kMpiSectionSignature);
        return 0;
    }

    uint32_t Accept(bool ok)
    {
        if (!ok)
            return kFwAreaBadSignature;
        Accepted = true;
        return 0;
    }

    uint32_t VendorId(const Field& f, uint64_t* value)
    {
        const uint32_t v = static_cast<uint32_t>(*value & 0xFFFF);
        FileVendorDiffers = v != HbaVendor;
        if (v == HbaVendor)
            return 0;
        bool replace = false;
        switch (Kind) {
        case Reader::Validate:
            if (Tab == Table::Serdes || !Special(v))
                return Mismatch("ssvid of HBA does not match ssdid of input file!");
            ZLOG_DEBUG("%s: detected special case.", Name());
            return 0;
        case Reader::Update:
        case Reader::FcBoard: replace = Special(v); break;
        case Reader::SerdesBoard: replace = v == 0; break;
        case Reader::SaveWalk: return 0;
        }
        if (!replace)
            return Mismatch("ssvid of HBA does not match ssvid of input file!");
        ZLOG_DEBUG("%s: detected special case.", Name());
        *value = SubsystemIdFill(HbaVendor, f.WidthBits);
        return 0;
    }

    uint32_t DeviceId(const Field& f, uint64_t* value)
    {
        const uint32_t v = static_cast<uint32_t>(*value & 0xFFFF);
        if (v == HbaDevice)
            return 0;
        const char* what = Tab == Table::Serdes ? "ssdid of HBA does not match ssdid of serdes input file!"
                                                : "ssdid of HBA does not match ssdid of fw preload input file!";
        if (Kind == Reader::Validate) {
            const bool refused = Tab == Table::Serdes ? true
                                 : Tab == Table::Board ? FileVendorDiffers && !Special(v)
                                                       : !Special(v);
            return refused ? Mismatch(what) : 0;
        }
        if (Kind == Reader::SaveWalk)
            return 0;
        if (!Special(v))
            return Mismatch(what);
        ZLOG_DEBUG("%s: Detected SSDID special case.", Name());
        *value = SubsystemIdFill(HbaDevice, f.WidthBits);
        return 0;
    }

    uint32_t Mismatch(const char* what) const
    {
        ZLOG_DEBUG("%s: %s", Name(), what);
        return kFwAreaIdMismatch;
    }

    uint32_t Major(uint32_t v) const
    {
        ZLOG_DEBUG("%s: file version major=%u", Name(), v);
        if (Chip != 15 || Kind == Reader::FcBoard || Kind == Reader::SaveWalk)
            return 0;
        if ((Revision == 1 && v > 3) || (Revision == 2 && v == 3)) {
            ZLOG_DEBUG("%s: file major version %u is not allowed on chip revision %u", Name(), v, Revision);
            return kFwAreaMajorRefused;
        }
        return 0;
    }

    // The kind checks of a number field, its value possibly replaced.
    uint32_t Check(const Field& f, uint64_t* value)
    {
        const uint32_t v32 = static_cast<uint32_t>(*value);
        RecordFallback(f, *value);
        if ((f.Flags & kFlagSignature) != 0)
            return Signature(f.ByteOffset, v32);
        if ((f.Flags & kFlagSsvid) != 0)
            return VendorId(f, value);
        if ((f.Flags & kFlagSsdid) != 0)
            return DeviceId(f, value);
        if ((f.Flags & kFlagMajor) != 0)
            return Major(v32 & 0xFFFF);
        if ((f.Flags & kFlagChecksum) != 0) {
            if (Checksums++ == 0)
                FirstChecksum = f.ByteOffset;
            LastChecksum = f.ByteOffset;
            FileChecksum = v32;
        }
        return 0;
    }

    // The fallback signature's bytes: the last byte of each field that starts in its four bytes.
    void RecordFallback(const Field& f, uint64_t value)
    {
        const uint32_t base = Kind == Reader::Update ? 0 : IsBuilder(Kind) ? SerdesStart : UINT32_MAX;
        if (base == UINT32_MAX || f.ByteOffset < base || f.ByteOffset - base >= 4)
            return;
        const uint32_t bytes = (f.BitOffset + f.WidthBits + 7) / 8;
        Fallback[f.ByteOffset - base] = static_cast<uint8_t>(value >> (8 * (bytes > 0 ? bytes - 1 : 0)));
    }

    uint32_t FallbackSignature() const
    {
        return uint32_t{Fallback[0]} | uint32_t{Fallback[1]} << 8 | uint32_t{Fallback[2]} << 16 |
               uint32_t{Fallback[3]} << 24;
    }
};

Walk StartWalk(HXLDevice* device, Reader kind, uint32_t region, uint8_t* buffer, uint32_t size)
{
    Walk w{kind, TableOf(region), CoreGetRNXType(device), GetChipRevision(device), AdapterSubsystemVendor(device),
           AdapterSubsystemDevice(device), nullptr, std::span<uint8_t>(buffer, size)};
    w.Family = &FamilyOf(w.Chip);
    w.SerdesStart = w.Family->SerdesStart;
    return w;
}

// The file's whole text: 0, 1, 2, 13 with the reader's log lines.
uint32_t ReadReaderFile(Reader kind, const char* path, std::string* text)
{
    const uint32_t status = ReadWholeFile(path, text);
    if (status == kFwAreaFileMissing)
        ZLOG_DEBUG("%s: %s", RowOf(kind).Name, RowOf(kind).MissingFile);
    if (status == kFwAreaFileEmpty) {
        char line[kTemplatePathSize + 64];
        std::snprintf(line, sizeof line, RowOf(kind).Corrupted, path != nullptr ? path : "");
        ZLOG_DEBUG("%s: %s", RowOf(kind).Name, line);
    }
    return status;
}

// Packs the file into the walk's buffer with the kind checks; *stored the bytes its fields reach.
uint32_t PackFile(Walk& w, const char* path, uint32_t* stored)
{
    std::string text;
    if (const uint32_t status = ReadReaderFile(w.Kind, path, &text); status != 0)
        return status;
    uint64_t extent = 0;
    if (tmpl::MeasureLines(Dialect::FwArea, tmpl::TextLines(text), &extent) != tmpl::kOk || extent > w.Buffer.size()) {
        // Nothing of a file whose fields run past the region reaches the buffer.
        ZLOG_DEBUG("%s: %s has fields past the region's %zu bytes", w.Name(), path, w.Buffer.size());
        return kFwAreaBadLine;
    }
    *stored = static_cast<uint32_t>(extent);
    const uint32_t status = tmpl::PackLines(Dialect::FwArea, tmpl::TextLines(text), w.Buffer,
                                            [&](const Field& f, uint64_t* value) { return w.Check(f, value); });
    if (status == tmpl::kWriteFailed)
        return kFwAreaReadError;
    return status;
}

uint32_t Sum(std::span<const uint8_t> b, uint32_t from, uint32_t to)
{
    if (to > b.size())
        to = static_cast<uint32_t>(b.size());
    if (from >= to)
        return Compute32BitsChecksum(b.data(), 0);
    return Compute32BitsChecksum(b.data() + from, to - from, static_cast<uint32_t>(b.size()) - from);
}

// Zeroes the word at at and stores there the checksum of [from, to).
void Seal(std::span<uint8_t> b, uint32_t at, uint32_t from, uint32_t to)
{
    if (uint64_t{at} + 4 > b.size())
        return;
    PutLe32(b.data() + at, 0);
    PutLe32(b.data() + at, Sum(b, from, to));
}

uint32_t BuildBoard(HXLDevice* device, Reader kind, const char* file, uint8_t* buffer, uint32_t size)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    Walk w = StartWalk(device, kind, kFcBoardConfigRegion, buffer, size);
    uint32_t stored = 0;
    if (const uint32_t status = PackFile(w, file, &stored); status != 0)
        return status;
    if (w.Checksums < 2) {
        // Both checksums are needed: one written over a signature would corrupt the table.
        ZLOG_DEBUG("%s: %s lacks the board or serdes checksum field", w.Name(), file);
        return kFwAreaBadLine;
    }
    const uint32_t serdesEnd = w.Chip == 25 || w.Chip == 27 ? kTamsoSerdesEnd : stored;
    Seal(w.Buffer, w.FirstChecksum, 0, w.SerdesStart);
    Seal(w.Buffer, w.LastChecksum, w.SerdesStart, serdesEnd);
    if (!w.Accepted && w.Family->Serdes != nullptr) {
        if (w.Family->Serdes(w.FallbackSignature()) == 0) {
            ZLOG_DEBUG("%s: Incorrect file signature!", w.Name());
            return kFwAreaBadSignature;
        }
        ZLOG_DEBUG("%s: Alternate file signature OK", w.Name());
    }
    ZLOG_DEBUG("%s: return 0", w.Name());
    return 0;
}

}  // namespace

uint64_t SubsystemIdFill(uint16_t id, uint32_t widthBits)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i * 8 < widthBits && i < 8; ++i)
        v |= uint64_t{i == 0 ? static_cast<uint8_t>(id) : static_cast<uint8_t>(id >> 8)} << (8 * i);
    return widthBits >= 64 ? v : v & ((uint64_t{1} << widthBits) - 1);
}

uint32_t ValidateFirmwareDataFile(HXLDevice* device, uint32_t region, const char* file, uint8_t* buffer, uint32_t size)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    Walk w = StartWalk(device, Reader::Validate, region, buffer, size);
    const PortModelText model(device);
    ZLOG_DEBUG("ValidateFirmwareDataFile: Instance=%d (%s) ispType=%d chipRev=%d", static_cast<int>(device->DeviceNumber),
               model.Text, static_cast<int>(w.Chip), static_cast<int>(w.Revision));
    uint32_t stored = 0;
    if (const uint32_t status = PackFile(w, file, &stored); status != 0)
        return status;
    const bool preload = w.Tab == Table::Preload;
    if (preload && w.Checksums == 0) {
        ZLOG_DEBUG("ValidateFirmwareDataFile: %s has no checksum field", file);
        return kFwAreaBadLine;
    }
    if (w.Checksums != 0 && uint64_t{w.LastChecksum} + 4 <= size)
        PutLe32(buffer + w.LastChecksum, 0);
    const uint32_t computed = Sum(w.Buffer, 0, stored);
    if (!w.Accepted) {
        ZLOG_DEBUG("ValidateFirmwareDataFile: Incorrect file signature!");
        return kFwAreaBadSignature;
    }
    if (preload && w.FileChecksum == 0) {
        ZLOG_DEBUG("ValidateFirmwareDataFile: Input file has check sum value 0!");
        return kFwAreaChecksumZero;
    }
    if (preload && w.FileChecksum != computed) {
        ZLOG_DEBUG("ValidateFirmwareDataFile: Checksum is mismatched!");
        return kFwAreaChecksumMismatch;
    }
    return 0;
}

uint32_t BuildFwAreaBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size, uint32_t region,
                           FwAreaBuildOutcome* outcome)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    Walk w = StartWalk(device, Reader::Update, region, buffer, size);
    uint32_t stored = 0;
    if (const uint32_t status = PackFile(w, file, &stored); status != 0)
        return status;
    if (w.Tab == Table::Preload) {
        if (w.Checksums == 0) {
            ZLOG_DEBUG("updateFwAreaBuffer: %s has no checksum field", file);
            return kFwAreaBadLine;
        }
        Seal(w.Buffer, w.LastChecksum, 0, stored);
    }
    if (!w.Accepted) {
        const uint32_t signature = w.FallbackSignature();
        const bool ok = w.Tab == Table::Preload  ? w.Family->Preload != nullptr && w.Family->Preload(signature) != 0
                        : w.Tab == Table::Serdes ? isSerdesImage(signature) != 0
                                                 : false;
        if (!ok) {
            ZLOG_DEBUG("updateFwAreaBuffer: Incorrect file signature!");
            return kFwAreaBadSignature;
        }
        ZLOG_DEBUG("updateFwAreaBuffer: Alternate file signature OK");
    }
    if (outcome != nullptr) {
        outcome->ChecksumAt = w.LastChecksum;
        outcome->HasChecksum = w.Checksums != 0;
        outcome->Stored = stored;
    }
    ZLOG_DEBUG("updateFwAreaBuffer: return 0");
    return 0;
}

uint32_t updateFwAreaBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size, uint32_t region)
{
    return BuildFwAreaBuffer(device, file, buffer, size, region, nullptr);
}

uint32_t updateTorvaSerdesTableBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size)
{
    return BuildBoard(device, Reader::SerdesBoard, file, buffer, size);
}

uint32_t updateTorvaFCBoardCfgBuffer(HXLDevice* device, const char* file, uint8_t* buffer, uint32_t size)
{
    return BuildBoard(device, Reader::FcBoard, file, buffer, size);
}

uint32_t ValidateFwAreaBufferForSaveToFileOperation(HXLDevice* device, const char* templatePath, uint8_t* buffer,
                                                    uint32_t size, uint32_t region)
{
    if (device == nullptr)
        return kFwAreaNoDevice;
    Walk w = StartWalk(device, Reader::SaveWalk, region, buffer, size);
    std::string text;
    if (const uint32_t status = ReadReaderFile(Reader::SaveWalk, templatePath, &text); status != 0)
        return status;
    const tmpl::TableView view(w.Buffer);
    // The adapter's bytes are what the file shows: the template's values only count bytes.
    const uint32_t status = tmpl::WalkLines(Dialect::FwArea, tmpl::TextLines(text), [&](const Field& f) -> uint32_t {
        if (f.Kind == LineKind::Quoted)
            return view.fits(f.ByteOffset, 0, uint64_t{f.Length} * 8) ? 0 : kFwAreaBadLine;
        if (!f.HasValue || !f.ValueValid || !view.fits(f.ByteOffset, f.BitOffset, f.WidthBits))
            return kFwAreaBadLine;
        return (f.Flags & kFlagSignature) != 0 ? w.Signature(f.ByteOffset, static_cast<uint32_t>(f.Value)) : 0;
    });
    if (status != 0)
        return status == tmpl::kWriteFailed ? kFwAreaReadError : status;
    if (!w.Accepted) {
        ZLOG_DEBUG("ValidateFwAreaBufferForSaveToFileOperation: Incorrect file signature!");
        return kFwAreaBadSignature;
    }
    return 0;
}
