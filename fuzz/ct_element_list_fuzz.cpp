// A fabric's interconnect-element list reply of any size: the element count and the pick of
// the principal switch (without a device, so no element answers a domain ID query).
//
// Input: the reply's bytes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Fabric.h"
#include "OSSConsole.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ConsoleOutputOff = 1;
    const auto replySize = static_cast<uint32_t>(std::min<size_t>(size, sizeof(CtElementListReply)));
    auto bytes = std::make_unique<uint8_t[]>(replySize + (replySize == 0 ? 1 : 0));
    if (replySize > 0)
        std::memcpy(bytes.get(), data, replySize);
    auto* reply = reinterpret_cast<CtElementListReply*>(bytes.get());

    const uint32_t count = CtElementCount(reply, replySize);
    const uint32_t room = replySize < offsetof(CtElementListReply, Elements)
                              ? 0
                              : (replySize - offsetof(CtElementListReply, Elements)) / sizeof(CtInterconnectElement);
    if (count > room || count > kCtElementListMax)
        std::abort();

    // The pick is one of the listed names, or zero for an empty list.
    std::vector<std::vector<uint8_t>> names;
    for (uint32_t i = 0; i < count; ++i)
        names.emplace_back(reply->Elements[i].Name, reply->Elements[i].Name + 8);
    uint8_t name[8];
    CorePickPrincipalFabricWWN(nullptr, reply, replySize, name);
    const std::vector<uint8_t> picked(name, name + 8);
    if (count == 0 ? picked != std::vector<uint8_t>(8, 0) : std::find(names.begin(), names.end(), picked) == names.end())
        std::abort();
    return 0;
}
