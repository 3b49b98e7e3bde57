#pragma once
// Fuzz input read as small fields: bytes, numbers (mostly small, sometimes any 64-bit pattern, NaN
// and infinities included), optional values and short texts. Past the end every read gives zero.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace kestrilo::fuzz {

class FieldInput {
public:
    FieldInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    double number() {
        const uint8_t kind = byte();
        if (kind < 200) return double(int(byte()) - 128) * (kind % 7 + 1) * 0.5;
        double v = 0;
        uint8_t raw[8] = {};
        for (uint8_t& b : raw) b = byte();
        std::memcpy(&v, raw, 8);
        return v;
    }
    std::optional<double> maybe() { return byte() & 1 ? std::optional<double>(number()) : std::nullopt; }
    std::string text() {
        const size_t n = byte() % 24;
        std::string out;
        for (size_t i = 0; i < n && pos_ < size_; ++i) out += char(data_[pos_++]);
        return out;
    }
    std::optional<std::string> maybeText() { return byte() & 1 ? std::optional<std::string>(text()) : std::nullopt; }
    // The bytes not read yet.
    ByteView rest() const { return pos_ < size_ ? ByteView(data_ + pos_, size_ - pos_) : ByteView(); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace kestrilo::fuzz
