#include "config/TemplateEngine.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace tmpl {
namespace {

// How a dialect reads a range maximum and a value.
enum class MaximumRule : uint8_t {
    HexSuffix,          // "h" in the text: hexadecimal; else decimal, capped at 2147483647
    HexSuffixNegative,  // the same, a negative decimal counting as 0xFFFFFFFF
    DecimalAbsolute,    // decimal only, a negative by its absolute value
};

struct DialectRules {
    std::span<const KeyRow> Keys;
    bool CaseSensitive;
    MaximumRule Maximum;
    bool DecimalValues;
};

constexpr KeyRow kFwAreaKeys[] = {
    {"checksum", 0x20},
    {"serial number", 0x10},
    {"length (dwords)", 0x10},
    {"subsystem vendor id", 0x40},
    {"subsystem device id", 0x80},
    {"signature", 0x100},
    {"file version minor", 0x200},
    {"file version major", 0x400},
    {"file version subminor", 0x800},
    {"No of Serdes Entries", 0x1000},
    {"Training Optical Local FEC Enable", 0x2000},
    {"HostFECsupport", 0x2000},
    {"Training enable", 0x8000},
    {"16G Training enable", 0x8000},
    {"BB_SC_N enable", 0x4000},
    {"BB_SC_N", 0x10},
};
constexpr KeyRow kPepKeys[] = {
    {"checksum", 0x10},
    {"version", 0x20},
    {"feature_exclusive", 0x40},
    {"subsystem vendor ID", 0x1000},
    {"subsystem device id", 0x2000},
    {"Signature", 0x80},
};
constexpr KeyRow kMpiKeys[] = {
    {"Checksum", 0x2000},
    {"Signature", 0x20000},
    {"Version", 0x10000},
    {"subsystem vendor id", 0x4000},
    {"subsystem device id", 0x8000},
};
constexpr KeyRow kNvramKeys[] = {
    {"checksum", 0x20},
    {"serial number", 0x10},
    {"subsystem vendor ID", 0x40},
    {"subsystem device ID", 0x80},
};

constexpr DialectRules kRules[kDialectCount] = {
    {kFwAreaKeys, false, MaximumRule::HexSuffix, false},
    {kPepKeys, false, MaximumRule::HexSuffix, false},
    {kMpiKeys, false, MaximumRule::HexSuffixNegative, false},
    {kNvramKeys, true, MaximumRule::DecimalAbsolute, true},
};

const DialectRules& RulesOf(Dialect d) { return kRules[static_cast<size_t>(d)]; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c)
{
    if (IsDecimalDigit(c))
        return c - '0';
    return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::string_view SkipBlanks(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    return s.substr(i);
}
std::string_view TrimBlanks(std::string_view s)
{
    s = SkipBlanks(s);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

uint32_t BitLength(uint64_t v)
{
    uint32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Leading hexadecimal digits, as strtoul would take them; saturates at 32 bits.
uint32_t LeadingHex(std::string_view s)
{
    s = SkipBlanks(s);
    uint64_t v = 0;
    for (char c : s) {
        if (!IsHexDigit(c))
            break;
        v = std::min<uint64_t>(v * 16 + static_cast<uint64_t>(HexValue(c)), 0xFFFFFFFFull);
    }
    return static_cast<uint32_t>(v);
}

// A signed decimal as atoi reads it; the magnitude saturates.
int64_t LeadingDecimal(std::string_view s)
{
    s = SkipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    int64_t v = 0;
    for (char c : s) {
        if (!IsDecimalDigit(c))
            break;
        v = std::min<int64_t>(v * 10 + (c - '0'), 0xFFFFFFFFll);
    }
    return negative ? -v : v;
}

uint32_t ReadMaximum(MaximumRule rule, std::string_view text)
{
    text = TrimBlanks(text);
    // Only a lower-case "h" marks a hexadecimal maximum for the readers: "FFH" reads as decimal 0.
    if (rule != MaximumRule::DecimalAbsolute && text.find('h') != std::string_view::npos)
        return text.empty() ? 0 : LeadingHex(text.substr(0, text.size() - 1));
    const int64_t v = LeadingDecimal(text);
    switch (rule) {
    case MaximumRule::HexSuffix: return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 2147483647));
    case MaximumRule::HexSuffixNegative: return v < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::min<int64_t>(v, 2147483647));
    case MaximumRule::DecimalAbsolute: return static_cast<uint32_t>(std::min<int64_t>(v < 0 ? -v : v, 0xFFFFFFFFll));
    }
    return 0;
}

// The value after the "=": its digits (blanks between them ignored), then nothing but blanks and,
// for hexadecimal dialects, one "h". Anything else makes the value malformed.
void ReadValue(bool decimal, std::string_view text, Field* f)
{
    text = TrimBlanks(text);
    if (text.empty())
        return;
    f->HasValue = true;
    if (!decimal && (text.back() == 'h' || text.back() == 'H'))
        text = TrimBlanks(text.substr(0, text.size() - 1));
    uint64_t v = 0;
    size_t digits = 0;
    for (char c : text) {
        if (IsBlank(c))
            continue;
        const bool ok = decimal ? IsDecimalDigit(c) : IsHexDigit(c);
        if (!ok)
            return;
        v = v * (decimal ? 10 : 16) + static_cast<uint64_t>(HexValue(c));
        if (v > 0xFFFFFFFFull)
            return;
        ++digits;
    }
    if (digits == 0)
        return;
    f->Value = v;
    f->ValueWellFormed = true;
    f->ValueValid = BitLength(v) <= f->WidthBits;
}

char Fold(char c, bool caseSensitive)
{
    return caseSensitive ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool Contains(std::string_view text, std::string_view key, bool caseSensitive)
{
    if (key.size() > text.size())
        return false;
    for (size_t i = 0; i + key.size() <= text.size(); ++i) {
        size_t j = 0;
        while (j < key.size() && Fold(text[i + j], caseSensitive) == Fold(key[j], caseSensitive))
            ++j;
        if (j == key.size())
            return true;
    }
    return false;
}

// The text between the third and fourth quotation marks.
bool QuotedText(std::string_view line, std::string_view* text)
{
    size_t at = std::string_view::npos;
    for (int n = 0; n < 3; ++n) {
        at = line.find('"', at == std::string_view::npos ? 0 : at + 1);
        if (at == std::string_view::npos)
            return false;
    }
    const size_t end = line.find('"', at + 1);
    if (end == std::string_view::npos)
        return false;
    *text = line.substr(at + 1, end - at - 1);
    return true;
}

uint32_t StatusOfLineSource(int r) { return r == -2 ? kBadData : kWriteFailed; }

}  // namespace

bool ContainsNoCase(std::string_view text, std::string_view key) { return Contains(text, key, false); }

uint32_t MatchKey(std::span<const KeyRow> keys, std::string_view name, bool caseSensitive)
{
    for (const KeyRow& k : keys)
        if (Contains(name, k.Text, caseSensitive))
            return k.Flag;
    return 0;
}

bool ClassifyLine(Dialect dialect, std::string_view line, Field* f)
{
    const DialectRules& rules = RulesOf(dialect);
    *f = Field{};
    if (line.size() > kMaxLineLength)
        return false;
    line = SkipBlanks(line);
    if (line.empty() || line[0] == ';' || line.size() + 1 < kShortLine) {
        f->Kind = LineKind::Comment;
        return true;
    }
    const size_t open = line.find('[');
    if (open == std::string_view::npos) {
        f->Kind = LineKind::Other;
        f->Flags = MatchKey(rules.Keys, line, rules.CaseSensitive);
        return true;
    }
    f->Name = line.substr(0, open);
    f->Flags = MatchKey(rules.Keys, f->Name, rules.CaseSensitive);
    const size_t close = line.find(']', open);
    if (close == std::string_view::npos)
        return false;
    const size_t equals = line.find('=', close);
    f->Prefix = equals == std::string_view::npos ? line : line.substr(0, equals + 1);
    const std::string_view range = line.substr(open + 1, close - open - 1);
    const std::string_view value = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
    if (!SkipBlanks(range).empty() && SkipBlanks(range)[0] == '"') {
        f->Kind = LineKind::Quoted;
        const int64_t n = LeadingDecimal(SkipBlanks(range).substr(1));
        if (n < 0 || n > static_cast<int64_t>(kMaxLineLength))
            return false;
        f->Length = static_cast<uint32_t>(n);
        std::string_view text;
        f->HasValue = QuotedText(line, &text);
        f->Text = text;
        f->TextTaken = f->HasValue && text.size() == f->Length;
        return true;
    }
    f->Kind = LineKind::Number;
    const size_t dash = range.find('-');
    std::string_view low = range;
    if (dash != std::string_view::npos) {
        low = range.substr(0, dash);
        f->Maximum = ReadMaximum(rules.Maximum, range.substr(dash + 1));
    }
    // The minimum is hexadecimal digits only; anything else reads as 0.
    const std::string_view lowText = TrimBlanks(low);
    f->Minimum = std::all_of(lowText.begin(), lowText.end(), IsHexDigit) ? LeadingHex(lowText) : 0;
    f->WidthBits = BitLength(f->Maximum);
    if (equals != std::string_view::npos)
        ReadValue(rules.DecimalValues, value, f);
    return true;
}

int ReadLine(std::FILE* file, std::string* line)
{
    line->clear();
    bool any = false, tooLong = false;
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) {
            if (std::ferror(file) != 0)
                return -1;
            break;
        }
        any = true;
        if (c == '\n')
            break;
        if (line->size() >= kMaxLineLength)
            tooLong = true;
        else
            line->push_back(static_cast<char>(c));
    }
    if (!any)
        return 0;
    if (!line->empty() && line->back() == '\r')
        line->pop_back();
    return tooLong ? -2 : 1;
}

LineSource FileLines(std::FILE* file)
{
    return [file](std::string* line) { return ReadLine(file, line); };
}

LineSource TextLines(std::string_view text)
{
    return [text, at = size_t{0}](std::string* line) mutable {
        if (at >= text.size())
            return 0;
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view l = text.substr(at, end - at);
        at = end + 1;
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        if (l.size() > kMaxLineLength)
            return -2;
        line->assign(l);
        return 1;
    };
}

bool TableView::fits(uint32_t byteOffset, uint32_t bitOffset, uint64_t bits) const
{
    const uint64_t end = uint64_t{byteOffset} * 8 + bitOffset + bits;
    return end <= uint64_t{bytes_.size()} * 8;
}

uint64_t TableView::readBits(uint32_t byteOffset, uint32_t bitOffset, uint32_t width) const
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t p = uint64_t{bitOffset} + i;
        const uint8_t byte = bytes_[byteOffset + p / 8];
        v |= uint64_t{(byte >> (p % 8)) & 1u} << i;
    }
    return v;
}

void TableView::writeBits(uint32_t byteOffset, uint32_t bitOffset, uint32_t width, uint64_t value)
{
    for (uint32_t i = 0; i < width; ++i) {
        const uint64_t p = uint64_t{bitOffset} + i;
        uint8_t& byte = bytes_[byteOffset + p / 8];
        const uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
        byte = static_cast<uint8_t>(((value >> i) & 1u) != 0 ? byte | mask : byte & ~mask);
    }
}

uint32_t WalkLines(Dialect dialect, const LineSource& lines, const FieldVisit& visit, const LineVisit& onOther,
                   uint32_t quotedCap)
{
    uint64_t bit = 0;  // the cursor
    std::string line;
    for (;;) {
        const int r = lines(&line);
        if (r == 0)
            return kOk;
        if (r < 0)
            return StatusOfLineSource(r);
        Field f;
        if (!ClassifyLine(dialect, line, &f))
            return kBadData;
        if (f.Kind == LineKind::Comment || f.Kind == LineKind::Other) {
            if (onOther)
                if (const uint32_t s = onOther(SkipBlanks(line), f.Kind); s != kOk)
                    return s;
            continue;
        }
        if (f.Kind == LineKind::Quoted && bit % 8 != 0)
            return kBadData;
        if (f.Kind == LineKind::Quoted && f.Length > quotedCap) {
            f.Length = quotedCap;
            f.TextTaken = f.HasValue && f.Text.size() == f.Length;
        }
        if (bit / 8 > 0xFFFFFFFFull)
            return kBadData;
        f.ByteOffset = static_cast<uint32_t>(bit / 8);
        f.BitOffset = static_cast<uint32_t>(bit % 8);
        if (const uint32_t s = visit(f); s != kOk)
            return s;
        bit += f.Kind == LineKind::Quoted ? uint64_t{f.Length} * 8 : f.WidthBits;
    }
}

uint32_t MeasureLines(Dialect dialect, const LineSource& lines, uint64_t* bytes)
{
    uint64_t end = 0;
    const uint32_t status = WalkLines(dialect, lines, [&](const Field& f) -> uint32_t {
        const uint64_t bits = f.Kind == LineKind::Quoted ? uint64_t{f.Length} * 8 : f.WidthBits;
        end = std::max<uint64_t>(end, (uint64_t{f.ByteOffset} * 8 + f.BitOffset + bits + 7) / 8);
        return kOk;
    });
    *bytes = end;
    return status;
}

uint32_t PackLines(Dialect dialect, const LineSource& lines, std::span<uint8_t> table, const ValueHook& hook)
{
    TableView view(table);
    return WalkLines(dialect, lines, [&](const Field& f) -> uint32_t {
        if (f.Kind == LineKind::Quoted) {
            if (!view.fits(f.ByteOffset, 0, uint64_t{f.Length} * 8))
                return kBadData;
            uint8_t* at = table.data() + f.ByteOffset;
            if (f.TextTaken)
                std::memcpy(at, f.Text.data(), f.Length);
            else
                std::memset(at, 0, f.Length);
            return kOk;
        }
        if (!f.HasValue || !f.ValueValid)
            return kBadData;
        uint64_t value = f.Value;
        if (hook)
            if (const uint32_t s = hook(f, &value); s != kOk)
                return s;
        if (BitLength(value) > f.WidthBits || !view.fits(f.ByteOffset, f.BitOffset, f.WidthBits))
            return kBadData;
        view.writeBits(f.ByteOffset, f.BitOffset, f.WidthBits, value);
        return kOk;
    });
}

std::string FormatValue(Dialect dialect, uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, RulesOf(dialect).DecimalValues ? "%llu" : "%llX",
                  static_cast<unsigned long long>(value));
    return text;
}

uint32_t WriteTableLines(Dialect dialect, const LineSource& lines, std::span<const uint8_t> table, const LineSink& out)
{
    // The view only reads here.
    const TableView view(std::span<uint8_t>(const_cast<uint8_t*>(table.data()), table.size()));
    EngineState& state = StateOf(dialect);
    state.Abort = false;
    std::string text;
    const uint32_t status = WalkLines(
        dialect, lines,
        [&](const Field& f) -> uint32_t {
            text.assign(f.Prefix);
            text += ' ';
            state.Quoted = f.Kind == LineKind::Quoted;
            if (f.Kind == LineKind::Quoted) {
                if (!view.fits(f.ByteOffset, 0, uint64_t{f.Length} * 8))
                    return kBadData;
                const uint8_t* at = table.data() + f.ByteOffset;
                text += '"';
                for (uint32_t i = 0; i < f.Length; ++i) {
                    // A byte the line cannot carry is shown as a blank.
                    const uint8_t c = at[0] == 0 ? uint8_t{' '} : at[i];
                    text += c < 0x20 || c == '"' ? ' ' : static_cast<char>(c);
                }
                text += '"';
            } else {
                if (!f.HasValue || f.Minimum >= f.Maximum) {
                    state.Abort = true;
                    state.AbortByte = f.ByteOffset;
                    state.AbortBit = f.BitOffset;
                    return kTemplateError;
                }
                if (!view.fits(f.ByteOffset, f.BitOffset, f.WidthBits))
                    return kBadData;
                text += FormatValue(dialect, view.readBits(f.ByteOffset, f.BitOffset, f.WidthBits));
            }
            text += '\n';
            return out(text) ? kOk : kWriteFailed;
        },
        [&](std::string_view line, LineKind) -> uint32_t {
            text.assign(line);
            text += '\n';
            return out(text) ? kOk : kWriteFailed;
        });
    return status;
}

// --- primitives --------------------------------------------------------------------------------------

EngineState& StateOf(Dialect dialect)
{
    static std::array<EngineState, kDialectCount> states;
    return states[static_cast<size_t>(dialect)];
}

void StripLeadingBlanks(char* line)
{
    if (line == nullptr)
        return;
    size_t n = 0;
    while (IsBlank(line[n]))
        ++n;
    if (n > 0)
        std::memmove(line, line + n, std::strlen(line + n) + 1);
}

int FindCharFrom(const char* text, char ch, int start)
{
    if (text == nullptr || start < 0)
        return -1;
    const size_t length = std::strlen(text);
    if (static_cast<size_t>(start) > length)
        return -1;
    const char* at = std::strchr(text + start, ch);
    return at == nullptr || ch == '\0' ? -1 : static_cast<int>(at - text);
}

uint16_t ParseDataType(Dialect dialect, char* line)
{
    EngineState& state = StateOf(dialect);
    StripLeadingBlanks(line);
    Field f;
    if (line == nullptr || !ClassifyLine(dialect, line, &f) || f.Kind == LineKind::Comment) {
        state.Kind = kKindComment;
        return 0;
    }
    state.Kind = f.Flags;
    if (f.Kind == LineKind::Other)
        return 0;
    state.Kind |= f.Kind == LineKind::Quoted ? kKindQuoted : kKindNumber;
    int i = FindCharFrom(line, '[', 0) + 1;
    while (IsBlank(line[i]))
        ++i;
    return static_cast<uint16_t>(std::min(i, 0xFFFF));
}

int GetQuotedFieldLength(const char* line, int index)
{
    if (line == nullptr || index < 0 || static_cast<size_t>(index) >= std::strlen(line))
        return 0;
    const int64_t n = LeadingDecimal(std::string_view(line + index + 1));
    return n < 0 ? 0 : static_cast<int>(std::min<int64_t>(n, static_cast<int64_t>(kMaxLineLength)));
}

void CopyQuotedFieldValue(const char* line, int length, char* out)
{
    std::string_view text;
    if (line == nullptr || out == nullptr || length < 0 || !QuotedText(line, &text) ||
        text.size() != static_cast<size_t>(length))
        return;
    std::memcpy(out, text.data(), text.size());
}

int GetDataNumSize(Dialect dialect, const char* line, int)
{
    Field f;
    if (line == nullptr || !ClassifyLine(dialect, line, &f))
        return 0;
    return static_cast<int>(f.WidthBits);
}

int GetDataNumBufSize(Dialect dialect, const char* line, int widthBits, uint8_t carryByte, int carryBits)
{
    EngineState& state = StateOf(dialect);
    state.ResultCount = 0;
    state.CarryBits = static_cast<uint32_t>(std::clamp(carryBits, 0, 7));
    Field f;
    if (line == nullptr || widthBits < 0 || widthBits > 32 || !ClassifyLine(dialect, line, &f) || !f.HasValue ||
        f.Kind != LineKind::Number)
        return -1;
    if (!f.ValueWellFormed || BitLength(f.Value) > static_cast<uint32_t>(widthBits))
        return -1;
    uint64_t v = f.Value;
    uint32_t bytes = static_cast<uint32_t>(widthBits) / 8, bits = static_cast<uint32_t>(widthBits) % 8;
    const uint32_t k = state.CarryBits;
    if (k > 0) {
        bits += k;
        v = (v << k) | (carryByte & ((1u << k) - 1));
        if (bits >= 8) {
            bits -= 8;
            bytes += 1;
        }
    }
    if (bits > 0)
        bytes += 1;
    state.CarryBits = bits;
    for (uint32_t i = 0; i < bytes; ++i)
        state.Result[i] = static_cast<uint8_t>(v >> (8 * i));
    state.ResultCount = static_cast<int32_t>(bytes);
    return static_cast<int>(bytes);
}

int GetDataNumBufUsed(Dialect dialect) { return static_cast<int>(StateOf(dialect).CarryBits); }

void GetDataNum(Dialect dialect, uint8_t* out)
{
    const EngineState& state = StateOf(dialect);
    if (out != nullptr)
        std::memcpy(out, state.Result, static_cast<size_t>(state.ResultCount));
}

}  // namespace tmpl
