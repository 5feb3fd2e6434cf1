// The text template engine: one grammar for the .dat files that describe the packed tables of
// the flash (firmware area, PEP board configuration, MPI configuration, NVRAM), one dialect per
// table family. The readers (packing a file into a table) and the writer (a table back into a
// file) share one line classification and one bit order, so a table saved and loaded back is
// byte-identical.
//
// Only the standard library is used here: the build-time table packer links this file alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace tmpl {

enum class Dialect : uint8_t { FwArea, Pep, Mpi, Nvram };
constexpr size_t kDialectCount = 4;

// Statuses of the walks.
constexpr uint32_t kOk = 0;
constexpr uint32_t kWriteFailed = 2;
constexpr uint32_t kTemplateError = 11;  // the writer met a bad template line
constexpr uint32_t kBadData = 15;        // malformed line, value too wide, field past the table

// Lines longer than this are malformed.
constexpr size_t kMaxLineLength = 4096;
// Lines of fewer characters (the line end counted) are comments.
constexpr size_t kShortLine = 11;

// Kind bits the classifier adds to the name flags.
constexpr uint32_t kKindComment = 1, kKindQuoted = 2, kKindNumber = 4;

enum class LineKind : uint8_t { Comment, Number, Quoted, Other };

struct KeyRow {
    const char* Text;
    uint32_t Flag;
};

// The flags of the first key whose text the name holds (case as the dialect says), 0 for none.
uint32_t MatchKey(std::span<const KeyRow> keys, std::string_view name, bool caseSensitive);
bool ContainsNoCase(std::string_view text, std::string_view key);

struct Field {
    LineKind Kind = LineKind::Other;
    uint32_t Flags = 0;        // the dialect's name flags
    std::string_view Name;     // the text before the "["
    std::string_view Prefix;   // the text through the "=" after the range
    uint32_t Minimum = 0;      // number fields: the range minimum (hexadecimal)
    uint32_t Maximum = 0;      // number fields: the range maximum as the dialect reads it
    uint32_t WidthBits = 0;    // number fields: bit length of the maximum
    uint32_t Length = 0;       // quoted fields: the declared byte count
    bool HasValue = false;     // a value follows the "="
    bool ValueWellFormed = false;  // ... made of digits only
    bool ValueValid = false;   // ... and fits the width
    uint64_t Value = 0;        // number fields
    std::string_view Text;     // quoted fields: the text between the third and fourth quotation marks
    bool TextTaken = false;    // the text has exactly Length characters
    // The cursor at the field's start.
    uint32_t ByteOffset = 0;
    uint32_t BitOffset = 0;
};

// Classifies one line (without its line end; leading blanks and tabs are skipped) in a dialect.
// False when the line is malformed: a range without its "]", a line over kMaxLineLength.
bool ClassifyLine(Dialect dialect, std::string_view line, Field* field);

// Reads a line of a file whole, without its line end. 1 a line, 0 the end, -1 a read error,
// -2 a line longer than kMaxLineLength (the rest of it is skipped).
int ReadLine(std::FILE* file, std::string* line);
using LineSource = std::function<int(std::string*)>;
LineSource FileLines(std::FILE* file);
LineSource TextLines(std::string_view text);

// A bit cursor over a table, bounded by it.
class TableView {
public:
    explicit TableView(std::span<uint8_t> bytes) : bytes_(bytes) {}
    size_t size() const { return bytes_.size(); }
    bool fits(uint32_t byteOffset, uint32_t bitOffset, uint64_t bits) const;
    // width bits of a little-endian bit stream, least significant bit first.
    uint64_t readBits(uint32_t byteOffset, uint32_t bitOffset, uint32_t width) const;
    void writeBits(uint32_t byteOffset, uint32_t bitOffset, uint32_t width, uint64_t value);
    std::span<uint8_t> bytes() const { return bytes_; }

private:
    std::span<uint8_t> bytes_;
};

// Walks the lines of a template or data file in a dialect, calling visit for every number and
// quoted field with the cursor at the field's start; the cursor then moves past the field.
// A quoted field must start on a byte boundary. Returns kOk at the end of the lines, kBadData for a
// malformed line, a line source error as kBadData (too long) or kWriteFailed (unreadable), or the
// first status other than kOk that visit returns. onOther sees every comment and other line.
using FieldVisit = std::function<uint32_t(const Field&)>;
using LineVisit = std::function<uint32_t(std::string_view line, LineKind kind)>;
// quotedCap: the readers that cut a quoted field's length take the cut length as its size, so the
// cursor moves by what was taken.
uint32_t WalkLines(Dialect dialect, const LineSource& lines, const FieldVisit& visit, const LineVisit& onOther = {},
                   uint32_t quotedCap = UINT32_MAX);

// The bytes the fields of the lines reach (a partial last byte counted) into *bytes; the walk's
// status.
uint32_t MeasureLines(Dialect dialect, const LineSource& lines, uint64_t* bytes);

// The readers' packing: every field of the lines at its place in the table. hook may change a
// number field's value before it is stored (or refuse it with a status). Fields reaching past the
// table, malformed values and values wider than their field give kBadData.
using ValueHook = std::function<uint32_t(const Field&, uint64_t* value)>;
uint32_t PackLines(Dialect dialect, const LineSource& lines, std::span<uint8_t> table, const ValueHook& hook = {});

// The writer: comment and other lines copied, each field line as its prefix, one blank and the
// table's value at the field's place. kTemplateError for a number field whose minimum is not below
// its maximum or that has no value; kBadData for a field past the table; kWriteFailed when out
// fails.
using LineSink = std::function<bool(std::string_view)>;
uint32_t WriteTableLines(Dialect dialect, const LineSource& lines, std::span<const uint8_t> table, const LineSink& out);

// The value text of a field as the writer shows it.
std::string FormatValue(Dialect dialect, uint64_t value);

// --- the engine's primitives, one state per dialect --------------------------------------------------

struct EngineState {
    uint32_t Kind = 0;          // the kind flags of the last classified line
    uint8_t Result[8] = {};     // the bytes of the last number field
    int32_t ResultCount = 0;
    uint32_t CarryBits = 0;
    char Line[256] = {};        // the writer's line buffer
    bool Quoted = false;
    bool Abort = false;
    uint32_t AbortByte = 0, AbortBit = 0;  // the writer's cursor at the field that aborted it
};
EngineState& StateOf(Dialect dialect);

void StripLeadingBlanks(char* line);
int FindCharFrom(const char* text, char ch, int start);
// The kind flags set; the index of the first non-blank character after the "[", 0 for a comment,
// a short line or a line without "[".
uint16_t ParseDataType(Dialect dialect, char* line);
int GetQuotedFieldLength(const char* line, int index);
void CopyQuotedFieldValue(const char* line, int length, char* out);
// Width in bits (the "-" searched from index); 0 without a range.
int GetDataNumSize(Dialect dialect, const char* line, int index);
// Bytes placed in the dialect's result buffer (the carry byte first in the low bits), -1 when the
// line has no value or a malformed or too wide one.
int GetDataNumBufSize(Dialect dialect, const char* line, int widthBits, uint8_t carryByte, int carryBits);
int GetDataNumBufUsed(Dialect dialect);
void GetDataNum(Dialect dialect, uint8_t* out);

}  // namespace tmpl
