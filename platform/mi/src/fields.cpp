#include "fields.hpp"

#include <cstddef>
#include <cstring>

namespace mihost::detail {

namespace {

size_t ElementSize(MI_Type scalar) {
    switch (scalar) {
        case MI_BOOLEAN: case MI_UINT8: case MI_SINT8: return 1;
        case MI_UINT16: case MI_SINT16: case MI_CHAR16: return 2;
        case MI_UINT32: case MI_SINT32: case MI_REAL32: return 4;
        case MI_UINT64: case MI_SINT64: case MI_REAL64: return 8;
        case MI_DATETIME: return sizeof(MI_Datetime);
        default: return sizeof(void*);
    }
}

// Where the exists byte of a field record of this type lies.
size_t ExistsOffset(MI_Type type) {
    if (IsArray(type)) return offsetof(MI_ConstUint32AField, exists);
    switch (type) {
        case MI_BOOLEAN: return offsetof(MI_BooleanField, exists);
        case MI_UINT8: return offsetof(MI_Uint8Field, exists);
        case MI_SINT8: return offsetof(MI_Sint8Field, exists);
        case MI_UINT16: return offsetof(MI_Uint16Field, exists);
        case MI_SINT16: return offsetof(MI_Sint16Field, exists);
        case MI_UINT32: return offsetof(MI_Uint32Field, exists);
        case MI_SINT32: return offsetof(MI_Sint32Field, exists);
        case MI_UINT64: return offsetof(MI_Uint64Field, exists);
        case MI_SINT64: return offsetof(MI_Sint64Field, exists);
        case MI_REAL32: return offsetof(MI_Real32Field, exists);
        case MI_REAL64: return offsetof(MI_Real64Field, exists);
        case MI_CHAR16: return offsetof(MI_Char16Field, exists);
        case MI_DATETIME: return offsetof(MI_DatetimeField, exists);
        default: return offsetof(MI_ConstStringField, exists);
    }
}

template <class T>
T Load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void Put(void* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

std::u16string Text(const MI_Char* s) { return s ? std::u16string(s) : std::u16string(); }

// One scalar of the given type stored at p.
Scalar ReadScalar(const void* p, MI_Type scalar) {
    switch (scalar) {
        case MI_BOOLEAN: return Load<MI_Boolean>(p) != 0;
        case MI_UINT8: return uint64_t{Load<MI_Uint8>(p)};
        case MI_SINT8: return int64_t{Load<MI_Sint8>(p)};
        case MI_UINT16: return uint64_t{Load<MI_Uint16>(p)};
        case MI_SINT16: return int64_t{Load<MI_Sint16>(p)};
        case MI_UINT32: return uint64_t{Load<MI_Uint32>(p)};
        case MI_SINT32: return int64_t{Load<MI_Sint32>(p)};
        case MI_UINT64: return uint64_t{Load<MI_Uint64>(p)};
        case MI_SINT64: return int64_t{Load<MI_Sint64>(p)};
        case MI_REAL32: return double{Load<MI_Real32>(p)};
        case MI_REAL64: return Load<MI_Real64>(p);
        case MI_CHAR16: return uint64_t{Load<MI_Char16>(p)};
        case MI_STRING: return Text(Load<const MI_Char*>(p));
        default: return std::u16string();
    }
}

void WriteScalar(void* p, MI_Type scalar, const Scalar& v) {
    auto u = [&] { return std::holds_alternative<uint64_t>(v) ? std::get<uint64_t>(v)
                          : std::holds_alternative<int64_t>(v) ? static_cast<uint64_t>(std::get<int64_t>(v))
                          : std::holds_alternative<bool>(v) ? uint64_t{std::get<bool>(v)} : 0; };
    auto d = [&] { return std::holds_alternative<double>(v) ? std::get<double>(v) : static_cast<double>(u()); };
    switch (scalar) {
        case MI_BOOLEAN: Put<MI_Boolean>(p, u() != 0); break;
        case MI_UINT8: Put(p, static_cast<MI_Uint8>(u())); break;
        case MI_SINT8: Put(p, static_cast<MI_Sint8>(u())); break;
        case MI_UINT16: Put(p, static_cast<MI_Uint16>(u())); break;
        case MI_SINT16: Put(p, static_cast<MI_Sint16>(u())); break;
        case MI_UINT32: Put(p, static_cast<MI_Uint32>(u())); break;
        case MI_SINT32: Put(p, static_cast<MI_Sint32>(u())); break;
        case MI_UINT64: Put(p, static_cast<MI_Uint64>(u())); break;
        case MI_SINT64: Put(p, static_cast<MI_Sint64>(u())); break;
        case MI_REAL32: Put(p, static_cast<MI_Real32>(d())); break;
        case MI_REAL64: Put(p, d()); break;
        case MI_CHAR16: Put(p, static_cast<MI_Char16>(u())); break;
        default: break;
    }
}

Value ReadArray(const void* data, MI_Uint32 size, MI_Type type) {
    Value v;
    v.type = type;
    v.exists = true;
    MI_Type scalar = ScalarOf(type);
    if (!data) return v;
    const auto* p = static_cast<const unsigned char*>(data);
    v.items.reserve(size);
    for (MI_Uint32 i = 0; i < size; ++i) v.items.push_back(ReadScalar(p + i * ElementSize(scalar), scalar));
    return v;
}

}  // namespace

size_t FieldValueSize(MI_Type type) { return ExistsOffset(type); }
bool IsArray(MI_Type type) { return (type & MI_ARRAY) != 0; }
MI_Type ScalarOf(MI_Type type) { return static_cast<MI_Type>(type & ~MI_ARRAY); }
bool Supported(MI_Type type) {
    MI_Type s = ScalarOf(type);
    return s != MI_DATETIME && s != MI_REFERENCE && s != MI_INSTANCE && type <= MI_INSTANCEA;
}

Value ReadField(const void* field, MI_Type type) {
    const auto* f = static_cast<const unsigned char*>(field);
    Value v;
    v.type = type;
    v.exists = f[ExistsOffset(type)] != 0;
    if (!v.exists || !Supported(type)) return v;
    if (IsArray(type)) {
        auto arr = Load<MI_ConstUint8A>(f);  // every array is {data, size}
        v = ReadArray(arr.data, arr.size, type);
        return v;
    }
    v.scalar = ReadScalar(f, type);
    return v;
}

Value FromMiValue(const MI_Value& value, MI_Type type) {
    if (IsArray(type)) {
        // Every array member of the union is {data, size}; read through the one of this type.
        switch (ScalarOf(type)) {
            case MI_STRING: return ReadArray(value.stringa.data, value.stringa.size, type);
            case MI_BOOLEAN: return ReadArray(value.booleana.data, value.booleana.size, type);
            case MI_UINT8: return ReadArray(value.uint8a.data, value.uint8a.size, type);
            case MI_SINT8: return ReadArray(value.sint8a.data, value.sint8a.size, type);
            case MI_UINT16: return ReadArray(value.uint16a.data, value.uint16a.size, type);
            case MI_SINT16: return ReadArray(value.sint16a.data, value.sint16a.size, type);
            case MI_UINT32: return ReadArray(value.uint32a.data, value.uint32a.size, type);
            case MI_SINT32: return ReadArray(value.sint32a.data, value.sint32a.size, type);
            case MI_UINT64: return ReadArray(value.uint64a.data, value.uint64a.size, type);
            case MI_SINT64: return ReadArray(value.sint64a.data, value.sint64a.size, type);
            case MI_REAL32: return ReadArray(value.real32a.data, value.real32a.size, type);
            case MI_REAL64: return ReadArray(value.real64a.data, value.real64a.size, type);
            case MI_CHAR16: return ReadArray(value.char16a.data, value.char16a.size, type);
            default: break;
        }
        Value v;
        v.type = type;
        v.exists = true;
        return v;
    }
    Value v;
    v.type = type;
    v.exists = true;
    switch (type) {
        case MI_BOOLEAN: v.scalar = value.boolean != 0; break;
        case MI_UINT8: v.scalar = uint64_t{value.uint8}; break;
        case MI_SINT8: v.scalar = int64_t{value.sint8}; break;
        case MI_UINT16: v.scalar = uint64_t{value.uint16}; break;
        case MI_SINT16: v.scalar = int64_t{value.sint16}; break;
        case MI_UINT32: v.scalar = uint64_t{value.uint32}; break;
        case MI_SINT32: v.scalar = int64_t{value.sint32}; break;
        case MI_UINT64: v.scalar = value.uint64; break;
        case MI_SINT64: v.scalar = value.sint64; break;
        case MI_REAL32: v.scalar = double{value.real32}; break;
        case MI_REAL64: v.scalar = value.real64; break;
        case MI_CHAR16: v.scalar = uint64_t{value.char16}; break;
        case MI_STRING: v.scalar = Text(value.string); break;
        default: break;
    }
    return v;
}

void StoreField(void* field, MI_Type type, Value&& value, Owned& owned) {
    auto* f = static_cast<unsigned char*>(field);
    owned.clear();
    if (IsArray(type)) {
        MI_Type scalar = ScalarOf(type);
        MI_ConstUint8A arr{nullptr, static_cast<MI_Uint32>(value.items.size())};
        if (scalar == MI_STRING) {
            owned.texts.reserve(value.items.size());
            for (auto& item : value.items)
                owned.texts.push_back(std::holds_alternative<std::u16string>(item)
                                          ? std::move(std::get<std::u16string>(item))
                                          : std::u16string());
            owned.pointers.reserve(owned.texts.size());
            for (const auto& t : owned.texts) owned.pointers.push_back(t.c_str());
            arr.data = reinterpret_cast<const MI_Uint8*>(owned.pointers.data());
        } else {
            size_t size = ElementSize(scalar);
            owned.bytes.resize(value.items.size() * size);
            for (size_t i = 0; i < value.items.size(); ++i) WriteScalar(owned.bytes.data() + i * size, scalar, value.items[i]);
            arr.data = owned.bytes.data();
        }
        if (value.items.empty()) arr.data = nullptr;
        Put(f, arr);
    } else if (type == MI_STRING) {
        owned.text = std::holds_alternative<std::u16string>(value.scalar)
                         ? std::move(std::get<std::u16string>(value.scalar))
                         : std::u16string();
        Put<const MI_Char*>(f, owned.text.c_str());
    } else {
        WriteScalar(f, type, value.scalar);
    }
    f[ExistsOffset(type)] = 1;
    f[ExistsOffset(type) + 1] = 0;
}

void ClearField(void* field, MI_Type type, Owned& owned) {
    auto* f = static_cast<unsigned char*>(field);
    std::memset(f, 0, ExistsOffset(type) + 2);
    owned.clear();
}

}  // namespace mihost::detail
