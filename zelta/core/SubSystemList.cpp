// Adapter subsystem list: "SSDID,SSVID,chip,description,supported[,f6[,f7]]" lines.
#include "core/SubSystemList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Paths.h"
#include "CoreLog.h"

namespace {

constexpr size_t kLineSize = 2048;      // lines of up to 2047 characters
constexpr size_t kCommaWindow = 255;    // commas are counted in this many leading characters
constexpr size_t kMinimumCommas = 4;    // "more than three"
constexpr size_t kCheckBlock = 256;

template <size_t N>
void CopyField(char (&field)[N], std::string_view text)
{
    size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

size_t CommasBeforeNewline(const char* line)
{
    size_t commas = 0;
    for (size_t i = 0; i < kCommaWindow && line[i] != '\0' && line[i] != '\n'; ++i)
        commas += line[i] == ',' ? 1 : 0;
    return commas;
}

// Fields end at the next comma only (the last keeps the newline); runs of commas are one.
std::vector<std::string_view> SplitAtCommas(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t start = line.find_first_not_of(',', pos);
        if (start == std::string_view::npos)
            break;
        size_t end = line.find(',', start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        pos = end == std::string_view::npos ? line.size() : end;
    }
    return fields;
}

// A read error shows before anything is built.
bool ReadsThrough(FILE* file)
{
    char block[kCheckBlock];
    while (std::fread(block, 1, sizeof block, file) == sizeof block) {
    }
    bool ok = std::ferror(file) == 0;
    std::rewind(file);
    return ok;
}

}  // namespace

SubSystemEntry* AllocSubSystemEntry()
{
    return static_cast<SubSystemEntry*>(CoreMallocZero(sizeof(SubSystemEntry)));
}

SubSystemEntry* BuildSubSystemListFromFile(const char* path)
{
    FILE* file = path != nullptr ? std::fopen(MapLibraryPath(path).c_str(), "r") : nullptr;
    if (file == nullptr) {
        CoreLogMessage(LOG_LEVEL_DEBUG, "BuildSubSystemListFromFile: Cannot open the adapter properties file %s !",
                       path != nullptr ? path : "<NULL>");
        return nullptr;
    }
    if (!ReadsThrough(file)) {
        CoreLogMessage(LOG_LEVEL_ERROR, "BuildSubSystemListFromFile: Failed to read the %s file!", path);
        std::fclose(file);
        return nullptr;
    }
    SubSystemEntry* head = AllocSubSystemEntry();
    if (head == nullptr) {
        std::fclose(file);
        return nullptr;
    }
    SubSystemEntry* last = head;
    char line[kLineSize];
    for (int32_t number = 1; std::fgets(line, sizeof line, file) != nullptr; ++number) {
        if (CommasBeforeNewline(line) < kMinimumCommas)
            continue;
        std::vector<std::string_view> fields = SplitAtCommas(line);
        if (fields.size() < 5) {
            CoreLogMessage(LOG_LEVEL_DEBUG,
                           "BuildSubSystemListFromFile: Failed to build adapter subsystem list from file %s line %d!",
                           path, number);
            continue;
        }
        SubSystemEntry* entry = AllocSubSystemEntry();
        if (entry == nullptr)
            continue;
        CopyField(entry->SSDID, fields[0]);
        CopyField(entry->SSVID, fields[1]);
        CopyField(entry->Chip, fields[2]);
        CopyField(entry->Description, fields[3]);
        CopyField(entry->Supported, fields[4]);
        CopyField(entry->Field6, fields.size() > 5 ? fields[5] : "FALSE");
        CopyField(entry->Field7, fields.size() > 6 ? fields[6] : "FALSE");
        last->Next = entry;
        last = entry;
    }
    std::fclose(file);
    return head;
}

SubSystemEntry* FindSubSystemInSubSystemList(SubSystemEntry* list, uint32_t subsystemDeviceId,
                                             uint32_t subsystemVendorId)
{
    char ssdid[20];
    char ssvid[20];
    std::snprintf(ssdid, sizeof ssdid, "0x%04lX", static_cast<unsigned long>(subsystemDeviceId));
    std::snprintf(ssvid, sizeof ssvid, "0x%04lX", static_cast<unsigned long>(subsystemVendorId));
    for (SubSystemEntry* entry = list; entry != nullptr; entry = entry->Next) {
        if (std::strcmp(entry->SSDID, ssdid) == 0 && std::strcmp(entry->SSVID, ssvid) == 0) {
            CoreLogMessage(LOG_LEVEL_DEBUG, "FindSubSystemInSubSystemList: Found SSVID: %s SSDID %s.", entry->SSVID,
                           entry->SSDID);
            return entry;
        }
    }
    return nullptr;
}

void DumpSubSystemList(const SubSystemEntry* list)
{
    int32_t number = 0;
    for (const SubSystemEntry* entry = list; entry != nullptr; entry = entry->Next, ++number)
        CoreLogMessage(LOG_LEVEL_DEBUG, "Entry %d: %s %s %s %s %s %s", number, entry->SSDID, entry->SSVID,
                       entry->Chip, entry->Description, entry->Supported, entry->Field6);
}

void FreeSubSystemList(SubSystemEntry** head)
{
    if (head == nullptr)
        return;
    SubSystemEntry* entry = *head;
    while (entry != nullptr) {
        SubSystemEntry* next = entry->Next;
        CoreFree(entry);
        entry = next;
    }
    *head = nullptr;
}
