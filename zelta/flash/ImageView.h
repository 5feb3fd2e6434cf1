// A bounded view of an image buffer. Every read and copy of image bytes goes through it, so a
// length, offset or count taken from an image can never reach outside the buffer: a read past
// the end answers false (or 0 from the plain getters) and a copy past it is refused.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "image records are read in place as little-endian");

class ImageView {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr ImageView() = default;
    ImageView(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? size : 0)
    {
    }

    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr || size_ == 0; }
    bool present() const { return data_ != nullptr; }

    // True when [offset, offset + length) lies inside the buffer.
    bool Contains(size_t offset, size_t length) const
    {
        return data_ != nullptr && offset <= size_ && length <= size_ - offset;
    }

    // The bytes [offset, offset + length); an empty view when they are not all inside.
    ImageView Sub(size_t offset, size_t length) const
    {
        return Contains(offset, length) ? ImageView(data_ + offset, length) : ImageView();
    }
    // From offset to the end; an empty view past the end.
    ImageView From(size_t offset) const
    {
        return data_ != nullptr && offset <= size_ ? ImageView(data_ + offset, size_ - offset) : ImageView();
    }

    bool ReadU8(size_t offset, uint8_t& out) const { return Read(offset, &out, 1); }
    bool ReadLE16(size_t offset, uint16_t& out) const { return Read(offset, &out, 2); }
    bool ReadLE32(size_t offset, uint32_t& out) const { return Read(offset, &out, 4); }
    bool ReadBE32(size_t offset, uint32_t& out) const
    {
        uint32_t raw = 0;
        if (!Read(offset, &raw, 4))
            return false;
        out = __builtin_bswap32(raw);
        return true;
    }

    // Plain getters: 0 for a field outside the buffer.
    uint8_t U8(size_t offset) const { return Get<uint8_t>(offset); }
    uint16_t LE16(size_t offset) const { return Get<uint16_t>(offset); }
    uint32_t LE32(size_t offset) const { return Get<uint32_t>(offset); }
    uint32_t BE32(size_t offset) const
    {
        uint32_t value = 0;
        ReadBE32(offset, value);
        return value;
    }

    // A packed record at offset, copied out.
    template <class Record>
    bool ReadRecord(size_t offset, Record& out) const
    {
        static_assert(std::is_trivially_copyable_v<Record>);
        return Read(offset, &out, sizeof(Record));
    }

    // Copies length bytes at offset into a destination of destSize bytes; refused (false, nothing
    // written) when either side is too short.
    bool Copy(size_t offset, size_t length, void* dest, size_t destSize) const
    {
        if (dest == nullptr || length > destSize || !Contains(offset, length))
            return false;
        if (length != 0)
            std::memcpy(dest, data_ + offset, length);
        return true;
    }

    bool Equals(size_t offset, std::string_view text) const
    {
        return Contains(offset, text.size()) && std::memcmp(data_ + offset, text.data(), text.size()) == 0;
    }

    // The first position at or after from where text starts, or npos.
    size_t Find(std::string_view text, size_t from = 0) const
    {
        if (data_ == nullptr || text.empty() || text.size() > size_)
            return npos;
        for (size_t at = from; at + text.size() <= size_; ++at)
            if (std::memcmp(data_ + at, text.data(), text.size()) == 0)
                return at;
        return npos;
    }

private:
    bool Read(size_t offset, void* out, size_t length) const
    {
        if (!Contains(offset, length))
            return false;
        std::memcpy(out, data_ + offset, length);
        return true;
    }
    template <class T>
    T Get(size_t offset) const
    {
        T value{};
        Read(offset, &value, sizeof(T));
        return value;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The same bounds for a buffer the routines patch.
class MutableImageView : public ImageView {
public:
    constexpr MutableImageView() = default;
    MutableImageView(void* data, size_t size) : ImageView(data, size), mutable_(static_cast<uint8_t*>(data)) {}

    uint8_t* mutable_data() const { return mutable_; }

    MutableImageView Sub(size_t offset, size_t length) const
    {
        return Contains(offset, length) ? MutableImageView(mutable_ + offset, length) : MutableImageView();
    }
    MutableImageView From(size_t offset) const
    {
        return present() && offset <= size() ? MutableImageView(mutable_ + offset, size() - offset)
                                             : MutableImageView();
    }

    bool Write(size_t offset, const void* source, size_t length) const
    {
        if (source == nullptr || !Contains(offset, length))
            return false;
        if (length != 0)
            std::memmove(mutable_ + offset, source, length);
        return true;
    }
    bool PutU8(size_t offset, uint8_t value) const { return Write(offset, &value, 1); }
    bool PutLE16(size_t offset, uint16_t value) const { return Write(offset, &value, 2); }
    bool PutLE32(size_t offset, uint32_t value) const { return Write(offset, &value, 4); }
    template <class Record>
    bool WriteRecord(size_t offset, const Record& record) const
    {
        static_assert(std::is_trivially_copyable_v<Record>);
        return Write(offset, &record, sizeof(Record));
    }

private:
    uint8_t* mutable_ = nullptr;
};
