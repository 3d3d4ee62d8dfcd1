// The input of a fuzz target that reads a list of operations: bytes and little-endian words off
// the input (zeros once it runs out), counted byte runs, and buffers filled from it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t Word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    // Up to `limit` bytes (the count first), copied into a buffer of exactly that size.
    std::vector<uint8_t> Bytes(size_t limit)
    {
        const size_t asked = Word() % (limit + 1);
        const size_t want = std::min<size_t>(asked, size_ - std::min(pos_, size_));
        std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + want);
        pos_ += want;
        return out;
    }
    // `bytes` bytes from the input, zeros after its end.
    void Fill(uint8_t* out, size_t bytes)
    {
        const size_t have = std::min(bytes, size_ - std::min(pos_, size_));
        if (have > 0) std::memcpy(out, data_ + pos_, have);
        std::memset(out + have, 0, bytes - have);
        pos_ += have;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};
