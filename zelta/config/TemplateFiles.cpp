#include "config/TemplateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "AtomicFile.h"
#include "CoreLog.h"
#include "KCLIUtils.h"
#include "Messages.h"
#include "Paths.h"
#include "Preferences.h"

namespace {

using tmpl::Dialect;

// The firmware-area primitives serve the PEP reader too: the kind flags are those of the last of
// the two classifiers.
Dialect LastFwAreaDialect = Dialect::FwArea;

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// The template files of the firmware-area kinds; NULL where none exists.
constexpr const char* kFwAreaTemplates[] = {"fwarea.dat",          "arvenor_fwarea_a0.dat", "arvenor_fwarea.dat",
                                            "serdes_table.dat",    nullptr,                 "serdes_table_32.dat",
                                            "fwareaB0.dat",        "serdes_table_torva.dat", "pfwaC4xx.dat",
                                            "fbcC4xx.dat",         "fwaC1xx.dat",           "fbcC1xx.dat"};

constexpr uint32_t kMakerVendorId = 0xF72A;

bool Readable(const char* path)
{
    File f(OpenTemplateFile(path));
    return f != nullptr;
}

// The data directory's "nvramdefs" joined with the parts; false when the path does not fit.
bool TemplatePath(char* out, std::initializer_list<const char*> parts)
{
    char path[kTemplatePathSize];
    if (!JoinLibraryPath(GetDataDirectory(), "nvramdefs", path, sizeof path))
        return false;
    for (const char* part : parts) {
        char next[kTemplatePathSize];
        if (!JoinLibraryPath(path, part, next, sizeof next))
            return false;
        std::memcpy(path, next, sizeof path);
    }
    std::memcpy(out, path, sizeof path);
    return true;
}

}  // namespace

std::FILE* OpenTemplateFile(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const int fd = OpenRegularFile(MapCallerPath(path).c_str(), O_RDONLY, 0);
    if (fd < 0)
        return nullptr;
    // Reads block as usual once the file is open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr)
        ::close(fd);
    return f;
}

void StripLeadingBlanks(char* line) { tmpl::StripLeadingBlanks(line); }
int FindCharFrom(const char* text, char ch, int start) { return tmpl::FindCharFrom(text, ch, start); }

uint16_t parseFwAreaDataType(char* line)
{
    LastFwAreaDialect = Dialect::FwArea;
    return tmpl::ParseDataType(Dialect::FwArea, line);
}
uint16_t parsePEPBoardConfigDataType(char* line)
{
    LastFwAreaDialect = Dialect::Pep;
    return tmpl::ParseDataType(Dialect::Pep, line);
}
uint16_t getFwAreaDataType() { return static_cast<uint16_t>(tmpl::StateOf(LastFwAreaDialect).Kind); }
int GetQuotedFieldLength(const char* line, int index) { return tmpl::GetQuotedFieldLength(line, index); }
void CopyQuotedFieldValue(const char* line, int length, char* out) { tmpl::CopyQuotedFieldValue(line, length, out); }
int getFwAreaDataNumSize(const char* line, int index) { return tmpl::GetDataNumSize(Dialect::FwArea, line, index); }
int getFwAreaDataNumBufSize(const char* line, int widthBits, uint8_t carryByte, int carryBits)
{
    return tmpl::GetDataNumBufSize(Dialect::FwArea, line, widthBits, carryByte, carryBits);
}
int getFwAreaDataNumBufUsed() { return tmpl::GetDataNumBufUsed(Dialect::FwArea); }
void getFwAreaDataNum(uint8_t* out) { tmpl::GetDataNum(Dialect::FwArea, out); }

void ResetFwAreaOffset(FwAreaOffset* cursor)
{
    if (cursor != nullptr)
        *cursor = {};
}

uint32_t ReadTableBit(const uint8_t* table, const FwAreaOffset* walker, uint32_t i, uint32_t mode)
{
    const uint64_t p = uint64_t{walker->BitOffset} + i;
    const uint8_t byte = table[walker->ByteOffset + p / 8];
    const uint32_t bit = static_cast<uint32_t>(p % 8);
    return (byte >> (mode == 1 ? bit : 7 - bit)) & 1u;
}

void AdvanceTableOffset(uint32_t bytes, uint32_t bits, FwAreaOffset* walker)
{
    const uint32_t sum = walker->BitOffset + bits;
    walker->ByteOffset += bytes + sum / 8;
    walker->BitOffset = sum % 8;
}

char* BuildFwAreaPrefixStringFromFile(std::FILE* templateFile, std::FILE* output, uint32_t* bytesOut,
                                      uint32_t* bitsOut, uint16_t hbaSSDID, uint16_t hbaSSVID)
{
    tmpl::EngineState& state = tmpl::StateOf(Dialect::FwArea);
    state.Quoted = false;
    std::string line;
    for (;;) {
        const int r = tmpl::ReadLine(templateFile, &line);
        if (r == 0)
            return nullptr;
        tmpl::Field f;
        if (r < 0 || !tmpl::ClassifyLine(Dialect::FwArea, line, &f)) {
            state.Abort = true;
            return nullptr;
        }
        if (f.Kind == tmpl::LineKind::Comment || f.Kind == tmpl::LineKind::Other) {
            if (output != nullptr) {
                const size_t start = line.find_first_not_of(" \t");
                std::fprintf(output, "%s\n", start == std::string::npos ? "" : line.c_str() + start);
            }
            continue;
        }
        if ((f.Flags & 0xC0) != 0 && f.HasValue)
            ZLOG_DEBUG("BuildFwAreaPrefixStringFromFile:HBA SSDID=0x%04x File SSDID=0x%04x",
                       (f.Flags & 0x80) != 0 ? hbaSSDID : hbaSSVID, static_cast<unsigned>(f.Value));
        state.Quoted = f.Kind == tmpl::LineKind::Quoted;
        if (!state.Quoted && (!f.HasValue || f.Minimum >= f.Maximum)) {
            state.Abort = true;
            return nullptr;
        }
        std::snprintf(state.Line, sizeof state.Line, "%.*s ", static_cast<int>(f.Prefix.size()), f.Prefix.data());
        if (bytesOut != nullptr)
            *bytesOut = state.Quoted ? f.Length : f.WidthBits / 8;
        if (bitsOut != nullptr)
            *bitsOut = state.Quoted ? 0 : f.WidthBits % 8;
        return state.Line;
    }
}

uint32_t WriteTableToDatFile(Dialect dialect, const char* caller, const uint8_t* buffer, uint32_t size,
                             const char* templatePath, const char* outputPath)
{
    // The NVRAM dump tells its user which file it could not open; the other writers log it only.
    const bool tellUser = dialect == Dialect::Nvram;
    File in(OpenTemplateFile(templatePath));
    if (in == nullptr) {
        ZLOG_DEBUG("%s: Unable to open template file %s", caller, templatePath != nullptr ? templatePath : "");
        if (tellUser)
            PrintMessageF("Unable to open file '%s' for reading!", templatePath != nullptr ? templatePath : "");
        return kTemplateCannotOpen;
    }
    const std::string target = outputPath != nullptr ? MapCallerPath(outputPath) : std::string();
    auto out = target.empty() ? nullptr : std::make_unique<TempBeside>(target);
    if (out == nullptr || out->stream() == nullptr) {
        ZLOG_DEBUG("%s: Unable to open output file %s", caller, outputPath != nullptr ? outputPath : "");
        if (tellUser)
            PrintMessageF("Unable to open file '%s' for writing!", outputPath != nullptr ? outputPath : "");
        return kTemplateCannotOpen;
    }
    if (buffer == nullptr) {
        ZLOG_DEBUG("%s: Unable to allocated memory for buffer (pFwAreaOffset)!", caller);
        return kTemplateNoMemory;
    }
    uint32_t status = tmpl::WriteTableLines(dialect, tmpl::FileLines(in.get()), std::span<const uint8_t>(buffer, size),
                                            [&](std::string_view text) { return out->write(text); });
    if (status == tmpl::kTemplateError) {
        const tmpl::EngineState& state = tmpl::StateOf(dialect);
        ZLOG_DEBUG("%s: Aborting at byte offset %d bit offset=%d", caller, static_cast<int>(state.AbortByte),
                   static_cast<int>(state.AbortBit));
    }
    if (status == tmpl::kOk) {
        struct stat info{};
        const mode_t mode = ::stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
        if (!out->finish(mode) || !out->renameTo(target))
            status = kTemplateWriteFailed;
    }
    ZLOG_DEBUG("%s: returns (%d).", caller, static_cast<int>(status));
    return status;
}

uint32_t WriteFwAreaBufferToFile(const uint8_t* buffer, uint32_t size, const char* templatePath,
                                 const char* outputPath, uint16_t, uint16_t)
{
    return WriteTableToDatFile(Dialect::FwArea, "WriteFwAreaBufferToFile", buffer, size, templatePath, outputPath);
}

uint32_t FindFWAreaTemplateDir(char* pathOut, uint32_t ssdid, uint32_t ssvid, uint32_t kind)
{
    const char* name = kind < std::size(kFwAreaTemplates) ? kFwAreaTemplates[kind] : nullptr;
    if (pathOut == nullptr || name == nullptr) {
        ZLOG_DEBUG("FindFWAreaTemplateDir: Missing template file (kind %u)", kind);
        return kTemplateMissing;
    }
    char vendor[8], device[8];
    std::snprintf(vendor, sizeof vendor, "x%04x", ssvid & 0xFFFF);
    std::snprintf(device, sizeof device, "x%04x", ssdid & 0xFFFF);
    char path[kTemplatePathSize] = {};
    const bool built = (ssvid & 0xFFFF) == kMakerVendorId ? TemplatePath(path, {device, name})
                                                          : TemplatePath(path, {vendor, device, name});
    if (built)
        ZLOG_DEBUG("FindFWAreaTemplateDir: template file=%s", path);
    if (!built || !Readable(path)) {
        if (!TemplatePath(path, {name}) || !Readable(path)) {
            ZLOG_DEBUG("FindFWAreaTemplateDir: Missing template file (%s)", path);
            return kTemplateMissing;
        }
    }
    std::memcpy(pathOut, path, sizeof path);
    return 0;
}

uint32_t FindMpiTemplateDir(char* pathOut, uint32_t, uint32_t, uint32_t chipType)
{
    const char* name = chipType == 15 ? "mpicfg1.dat" : chipType == 17 ? "t5rcfg1.dat" : "torvacfg1.dat";
    char path[kTemplatePathSize] = {};
    if (pathOut == nullptr || !TemplatePath(path, {name}) || !Readable(path)) {
        ZLOG_DEBUG("FindMpiTemplateDir: Missing template file (%s)", path);
        return kTemplateMissing;
    }
    std::memcpy(pathOut, path, sizeof path);
    return 0;
}
