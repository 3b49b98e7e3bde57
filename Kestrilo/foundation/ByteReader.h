#pragma once
// Checked access to bytes from outside: every file parser reads through these two types.
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

// A view of bytes owned elsewhere; never outlives its owner. Slices are bounds-checked.
struct ByteView {
    std::span<const uint8_t> bytes;

    ByteView() = default;
    ByteView(std::span<const uint8_t> b) : bytes(b) {}
    ByteView(const uint8_t* data, size_t size) : bytes(data, size) {}
    ByteView(const std::vector<uint8_t>& v) : bytes(v.data(), v.size()) {}
    static ByteView of(std::string_view text) {
        return ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }

    uint64_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    const uint8_t* data() const { return bytes.data(); }
    uint8_t operator[](uint64_t i) const { return bytes[i]; }  // caller proved i < size()

    // nullopt unless off <= size and len <= size - off (compared by subtraction: no overflow).
    std::optional<ByteView> slice(uint64_t off, uint64_t len) const {
        if (off > size() || len > size() - off) return std::nullopt;
        return ByteView(bytes.subspan(off, len));
    }
    // From off to the end; nullopt when off > size.
    std::optional<ByteView> from(uint64_t off) const {
        if (off > size()) return std::nullopt;
        return ByteView(bytes.subspan(off));
    }
    // At most the first n bytes.
    ByteView prefix(uint64_t n) const { return ByteView(bytes.first(n < size() ? n : size())); }
    bool startsWith(std::string_view text) const {
        return text.size() <= size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
    }
    std::string_view asChars() const {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::vector<uint8_t> toVector() const { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }
};

// A position over a ByteView. A read past the end yields zero (or empty) and sets a failure flag
// that stays set, so a run of reads is checked once with ok().
class ByteReader {
public:
    explicit ByteReader(ByteView view) : view_(view) {}

    bool ok() const { return !failed_; }
    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return view_.size() - pos_; }
    bool atEnd() const { return pos_ == view_.size(); }
    ByteView view() const { return view_; }

    uint8_t u8() { const uint8_t* p = take(1); return p ? p[0] : 0; }
    uint16_t u16be() { const uint8_t* p = take(2); return p ? uint16_t(p[0] << 8 | p[1]) : 0; }
    uint16_t u16le() { const uint8_t* p = take(2); return p ? uint16_t(p[1] << 8 | p[0]) : 0; }
    uint32_t u32be() { const uint8_t* p = take(4); return p ? load32be(p) : 0; }
    uint32_t u32le() { const uint8_t* p = take(4); return p ? load32le(p) : 0; }
    uint64_t u64be() { const uint8_t* p = take(8); return p ? (uint64_t(load32be(p)) << 32) | load32be(p + 4) : 0; }
    uint64_t u64le() { const uint8_t* p = take(8); return p ? (uint64_t(load32le(p + 4)) << 32) | load32le(p) : 0; }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16be() { return static_cast<int16_t>(u16be()); }
    int16_t i16le() { return static_cast<int16_t>(u16le()); }
    int32_t i32be() { return static_cast<int32_t>(u32be()); }
    int32_t i32le() { return static_cast<int32_t>(u32le()); }
    float f32be() { return bitCast<float>(u32be()); }
    float f32le() { return bitCast<float>(u32le()); }
    double f64be() { return bitCast<double>(u64be()); }
    double f64le() { return bitCast<double>(u64le()); }

    // n bytes as a view; empty view and failure when fewer remain.
    ByteView bytes(uint64_t n) {
        const uint8_t* p = take(n);
        return p ? ByteView(p, n) : ByteView();
    }
    // n bytes as text (no decoding).
    std::string text(uint64_t n) { return std::string(bytes(n).asChars()); }
    void skip(uint64_t n) { (void)take(n); }
    // Moves to an absolute offset; fails when it lies past the end.
    void seek(uint64_t off) {
        if (failed_ || off > view_.size()) { failed_ = true; return; }
        pos_ = off;
    }

private:
    template <class To, class From>
    static To bitCast(From v) { To out; std::memcpy(&out, &v, sizeof out); return out; }
    static uint32_t load32be(const uint8_t* p) {
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    static uint32_t load32le(const uint8_t* p) {
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[0]);
    }
    const uint8_t* take(uint64_t n) {  // invariant: pos_ <= size
        if (failed_ || n > view_.size() - pos_) { failed_ = true; return nullptr; }
        pos_ += n;
        return view_.data() + (pos_ - n);
    }

    ByteView view_;
    uint64_t pos_ = 0;
    bool failed_ = false;
};

// Overflow-checked arithmetic for sizes and offsets derived from file fields.
inline std::optional<uint64_t> checkedAdd(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}
inline std::optional<uint64_t> checkedMul(uint64_t a, uint64_t b) {
    uint64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

}  // namespace kestrilo
