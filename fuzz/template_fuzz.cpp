// The text template readers and writer of every dialect.
//
// Input: flags byte (dialect in the low two bits, table size from the rest), then the file's
// text. Besides staying in bounds, a table written as text and read back must come out equal
// where the text can carry it: number fields only, every field line long enough not to be
// taken for a comment.
#include <cstdlib>
#include <string>
#include <vector>

#include "config/TemplateEngine.h"
#include "fuzz_support.hpp"

namespace {

bool CarriesEverything(std::string_view text, std::string_view written)
{
    if (text.find('"') != std::string_view::npos)
        return false;
    size_t at = 0;
    while (at < written.size()) {
        size_t end = written.find('\n', at);
        if (end == std::string_view::npos)
            end = written.size();
        const std::string_view line = written.substr(at, end - at);
        if (line.find('[') != std::string_view::npos && line.size() + 1 < tmpl::kShortLine)
            return false;
        at = end + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vnfuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const auto dialect = static_cast<tmpl::Dialect>(flags & 3);
    const std::string text(in.rest());
    std::vector<uint8_t> table(static_cast<size_t>(flags >> 2) * 97 + 1, 0xA5);
    const uint32_t packed = tmpl::PackLines(dialect, tmpl::TextLines(text), table);
    if (packed != tmpl::kOk && packed != tmpl::kBadData)
        std::abort();

    std::string written;
    const uint32_t status = tmpl::WriteTableLines(dialect, tmpl::TextLines(text), table, [&](std::string_view line) {
        written.append(line);
        return true;
    });
    if (status != tmpl::kOk && status != tmpl::kBadData && status != tmpl::kTemplateError)
        std::abort();
    if (packed != tmpl::kOk || status != tmpl::kOk || !CarriesEverything(text, written))
        return 0;
    std::vector<uint8_t> again = table;
    if (tmpl::PackLines(dialect, tmpl::TextLines(written), again) != tmpl::kOk || again != table)
        std::abort();
    return 0;
}
