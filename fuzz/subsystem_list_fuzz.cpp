// The adapter subsystem list: "SSDID,SSVID,chip,description,supported[,f6[,f7]]" lines.
//
// Input: the file's content.
#include <cstdlib>
#include <cstring>

#include "OSSConsole.h"
#include "core/SubSystemList.h"
#include "fuzz_support.hpp"

namespace {

template <size_t N>
void CheckField(const char (&field)[N])
{
    // strnlen stops at N and returns N when the array holds no zero byte, so a field filled to its
    // last byte without a terminator aborts. For N = 8, seven characters pass and eight do not.
    if (::strnlen(field, N) >= N)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConsoleOutputOff = 1;
    const std::string path =
        vnfuzz::WriteScratch("adapters.properties", {reinterpret_cast<const char*>(data), size}).string();
    // A null list aborts below, so the builder has to return at least one entry for any content,
    // even an empty file.
    SubSystemEntry* list = BuildSubSystemListFromFile(path.c_str());
    if (list == nullptr)
        std::abort();
    for (const SubSystemEntry* e = list; e != nullptr; e = e->Next) {
        CheckField(e->SSDID);
        CheckField(e->SSVID);
        CheckField(e->Chip);
        CheckField(e->Description);
        CheckField(e->Supported);
        CheckField(e->Field6);
        CheckField(e->Field7);
    }
    FindSubSystemInSubSystemList(list, 0x1234, 0x10DF);
    DumpSubSystemList(list);
    // The head goes in by address because the call must also reset it to null.
    FreeSubSystemList(&list);
    if (list != nullptr)
        std::abort();
    return 0;
}
