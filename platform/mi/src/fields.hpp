// Reading and writing the field records of instance and parameter structs by declared type.
#pragma once

#include <string>
#include <vector>

#include "mi/host.hpp"

namespace mihost::detail {

// Storage the host owns for one element: the copied text, texts or array elements.
struct Owned {
    std::u16string text;
    std::vector<std::u16string> texts;
    std::vector<const MI_Char*> pointers;
    std::vector<unsigned char> bytes;
    void clear() { *this = Owned{}; }
};

bool IsArray(MI_Type type);
MI_Type ScalarOf(MI_Type type);
// Types whose values the host converts (everything but datetime, references and instances).
bool Supported(MI_Type type);

// Bytes of the value part of a field record (what precedes exists).
size_t FieldValueSize(MI_Type type);
// The field record at field (value, then exists and flags) as a Value.
Value ReadField(const void* field, MI_Type type);
// The MI_Value member for type as a Value (exists = true).
Value FromMiValue(const MI_Value& value, MI_Type type);
// Writes value into the field record (exists = 1, flags = 0), keeping texts and arrays in owned
// (moved out of value: the host's copy is the only one made).
void StoreField(void* field, MI_Type type, Value&& value, Owned& owned);
// Marks the field absent and drops what owned held for it.
void ClearField(void* field, MI_Type type, Owned& owned);

}  // namespace mihost::detail
