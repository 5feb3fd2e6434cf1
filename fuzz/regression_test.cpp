// Every fuzz target over its seed corpus, and over each truncation of each seed, so that the
// harnesses and the parsers' handling of cut-short input run in every build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#define VN_FUZZ_TARGET(name) extern "C" int VnFuzz_##name(const uint8_t* data, size_t size);
#include "fuzz_targets.inc"
#undef VN_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* name;
    int (*run)(const uint8_t* data, size_t size);
};

const Target kTargets[] = {
#define VN_FUZZ_TARGET(name) {#name, VnFuzz_##name},
#include "fuzz_targets.inc"
#undef VN_FUZZ_TARGET
};

// Test names and failure lines show the target's name, not its bytes.
void PrintTo(const Target& target, std::ostream* out)
{
    *out << target.name;
}

std::vector<uint8_t> ReadSeed(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FuzzRegression : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, SeedsAndTheirTruncationsRunClean)
{
    const fs::path dir = fs::path(VN_FUZZ_CORPUS) / GetParam().name;
    ASSERT_TRUE(fs::is_directory(dir)) << dir;
    size_t seeds = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::vector<uint8_t> seed = ReadSeed(entry.path());
        for (size_t length = 0; length <= seed.size(); ++length) {
            // An input of its exact length on the heap, as the fuzzer hands it over.
            std::vector<uint8_t> input(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(length));
            input.shrink_to_fit();
            const uint8_t none = 0;
            ASSERT_EQ(GetParam().run(input.empty() ? &none : input.data(), length), 0)
                << entry.path().filename() << " cut to " << length;
        }
        ++seeds;
    }
    EXPECT_GE(seeds, 2u);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& target) { return std::string(target.param.name); });

}  // namespace
