#include "pdf_import/Inflate.h"

#include "foundation/DeflateTables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kestrilo {

namespace {

using namespace DeflateTables;

// Bits least significant first, 64 at a time; reads past the end see zeros but never count.
class BitReader {
public:
    BitReader(ByteView data, uint64_t offset) : p_(data.data()), size_(data.size()), next_(std::min(offset, data.size())) {}

    uint64_t available() const { return (size_ - next_) * 8 + count_; }
    uint32_t peek(int n) {
        refill();
        return static_cast<uint32_t>(buffer_ & ((uint64_t(1) << n) - 1));
    }
    bool have(int n) {
        refill();
        return count_ >= n;
    }
    void consume(int n) { buffer_ >>= n; count_ -= n; }  // caller checked have(n)
    bool bits(int n, uint32_t& out) {
        if (!have(n)) return false;
        out = static_cast<uint32_t>(buffer_ & ((uint64_t(1) << n) - 1));
        consume(n);
        return true;
    }
    // Drops the bits up to the next byte boundary and hands back the byte position.
    uint64_t alignedBytePosition() {
        consume(count_ % 8);
        const uint64_t pos = next_ - static_cast<uint64_t>(count_ / 8);
        buffer_ = 0;
        count_ = 0;
        next_ = pos;
        return pos;
    }
    void moveToByte(uint64_t pos) { next_ = pos; buffer_ = 0; count_ = 0; }

    // The quick way, while eight bytes remain: one load tops the buffer up to at least 56 bits,
    // every one of them from the input. The bits above the count are the input's next ones or zero
    // (after a byte-by-byte top-up), so a later top-up of either kind writes the same values there.
    bool canRefillQuickly() const { return size_ - next_ >= 8; }
    void refillQuickly() {
        if (count_ >= 56) return;  // the byte-by-byte top-up can leave up to 64
        uint64_t word;
        std::memcpy(&word, p_ + next_, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        buffer_ |= word << count_;
        next_ += static_cast<uint64_t>(63 - count_) >> 3;
        count_ |= 56;
    }
    // The low `n` bits without a top-up: the caller refilled quickly and takes at most 56 bits.
    uint32_t peekRefilled(int n) const { return static_cast<uint32_t>(buffer_ & ((uint64_t(1) << n) - 1)); }
    const uint8_t* bytesAt(uint64_t pos) const { return p_ + pos; }
    uint64_t size() const { return size_; }

private:
    void refill() {
        while (count_ <= 56 && next_ < size_) {
            buffer_ |= uint64_t(p_[next_++]) << count_;
            count_ += 8;
        }
    }
    const uint8_t* p_;
    uint64_t size_;
    uint64_t next_;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// A canonical code as counts per length and symbols in code order. Incomplete and over-subscribed
// codes are accepted; the fast table answers every code of up to kFastBits bits exactly as the
// bit-by-bit walk would, and anything longer takes that walk.
class HuffmanTable {
public:
    static constexpr int kFastBits = 10;

    explicit HuffmanTable(const uint8_t* lengths, size_t n) {
        counts_.fill(0);
        for (size_t s = 0; s < n; ++s) ++counts_[lengths[s]];
        counts_[0] = 0;
        uint16_t total = 0;
        for (int len = 1; len < 16; ++len) total = static_cast<uint16_t>(total + counts_[len]);
        symbols_.assign(std::max<uint16_t>(total, 1), 0);
        std::array<uint16_t, 16> next{};
        uint16_t running = 0;
        for (int len = 1; len < 16; ++len) { next[len] = running; running = static_cast<uint16_t>(running + counts_[len]); }
        for (size_t s = 0; s < n; ++s) {
            if (lengths[s] != 0) symbols_[next[lengths[s]]++] = static_cast<uint16_t>(s);
        }
        // The walk below takes a code of `len` bits when it lies in [first, first + count) of that
        // length, and every code of `len` bits from `first` on passed all the shorter lengths; so
        // each such code, reversed into reading order, answers every pattern it begins.
        fast_.fill(0);
        int first = 0, index = 0;
        for (int len = 1; len <= kFastBits; ++len) {
            const int count = counts_[len];
            const int end = std::min(first + count, 1 << len);
            for (int code = first; code < end; ++code) {
                uint32_t reversed = 0;
                for (int bit = 0; bit < len; ++bit) reversed |= static_cast<uint32_t>((code >> bit) & 1) << (len - 1 - bit);
                const uint32_t entry = static_cast<uint32_t>(len) << 16 | symbols_[index + (code - first)];
                for (uint32_t pattern = reversed; pattern < (1u << kFastBits); pattern += 1u << len) fast_[pattern] = entry;
            }
            index += count;
            first = (first + count) << 1;
        }
    }

    // The length (high half) and symbol of the code the low kFastBits bits begin; 0 when none
    // that short does.
    uint32_t fastEntry(uint32_t bits) const { return fast_[bits]; }

    int decode(BitReader& in) const {
        const uint32_t entry = fast_[in.peek(kFastBits)];
        if (entry != 0 && in.have(static_cast<int>(entry >> 16))) {
            in.consume(static_cast<int>(entry >> 16));
            return static_cast<int>(entry & 0xFFFF);
        }
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; ++len) {
            uint32_t bit = 0;
            if (!in.bits(1, bit)) return -1;
            code |= static_cast<int>(bit);
            const int count = counts_[len];
            if (code - count < first) return symbols_[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::array<uint16_t, 16> counts_;
    std::vector<uint16_t> symbols_;
    std::array<uint32_t, 1u << kFastBits> fast_;
};

const HuffmanTable& fixedLiteralTable() {
    static const HuffmanTable table = [] {
        std::array<uint8_t, 288> lengths{};
        for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        return HuffmanTable(lengths.data(), lengths.size());
    }();
    return table;
}

const HuffmanTable& fixedDistanceTable() {
    static const HuffmanTable table = [] {
        std::array<uint8_t, 30> lengths;
        lengths.fill(5);
        return HuffmanTable(lengths.data(), lengths.size());
    }();
    return table;
}

// The output, written in place into storage grown by doubling (zeroed once, never per byte), within
// the caller's cap. Past kHeldBytes a measuring output keeps only the window a match may reach back
// into and counts the rest: a stream that passes the cap is refused while holding no more than
// that, and one that does not is decoded again into storage of its exact size.
class Output {
public:
    // The window of the format (32 KiB) and room for the longest match beyond it, rounded up.
    static constexpr uint64_t kWindowBytes = uint64_t(64) << 10;
    static constexpr uint64_t kHeldBytes = uint64_t(64) << 20;
    static constexpr uint64_t kFirstBytes = uint64_t(4) << 20;

    // `first`: the storage to start with, at most the cap.
    Output(uint64_t cap, uint64_t first, bool measure) : cap_(cap), measure_(measure && cap > kHeldBytes) {
        bytes_.resize(std::min(first, cap));
        settle();
    }
    bool put(uint8_t b) {
        if (size_ == end_ && !grow(1)) return false;
        bytes_[size_++] = b;
        return true;
    }
    bool append(const uint8_t* src, uint64_t n) {
        if (n > end_ - size_ && !grow(n)) return false;
        if (n > 0) std::memcpy(bytes_.data() + size_, src, n);
        size_ += n;
        return true;
    }
    // `length` bytes from `distance` back; false when that reaches before the start or past the cap.
    bool repeat(uint64_t distance, uint64_t length) {
        if (distance > size_) return false;
        if (length > end_ - size_ && !grow(length)) return false;
        uint8_t* dst = bytes_.data() + size_;
        const uint8_t* src = dst - distance;
        if (distance >= length) {
            std::memcpy(dst, src, length);
        } else {
            for (uint64_t k = 0; k < length; ++k) dst[k] = src[k];  // overlapping: repeats what it writes
        }
        size_ += length;
        return true;
    }
    // At least `n` bytes writable past the end without a check, when the cap allows them.
    bool makeRoom(uint64_t n) { return n <= end_ - size_ || grow(n); }
    // The storage and its usable end, for a writer that keeps its own cursor and hands back the size.
    uint8_t* data() { return bytes_.data(); }
    uint8_t* storageEnd() { return bytes_.data() + end_; }
    // Bytes held: the output so far, unless some were counted and let go.
    uint64_t size() const { return size_; }
    void setSize(uint64_t n) { size_ = n; }  // n <= the usable end
    // Whether bytes were let go (the output must then be decoded again), and the whole length.
    bool dropped() const { return dropped_ > 0; }
    uint64_t length() const { return dropped_ + size_; }
    uint64_t peakStorage() const { return peak_; }
    std::vector<uint8_t> take() {
        bytes_.resize(size_);
        return std::move(bytes_);
    }

private:
    bool grow(uint64_t n) {
        if (n > cap_ - length()) return false;
        if (measure_ && bytes_.size() >= kHeldBytes && size_ >= kWindowBytes) {
            // Slide: the window moves to the front, what lay before it is counted.
            std::memmove(bytes_.data(), bytes_.data() + size_ - kWindowBytes, kWindowBytes);
            dropped_ += size_ - kWindowBytes;
            size_ = kWindowBytes;
            settle();
            if (n <= end_ - size_) return true;
        }
        const uint64_t room = cap_ - dropped_;
        const uint64_t doubled = bytes_.size() > room / 2 ? room : std::max<uint64_t>(bytes_.size() * 2, 4096);
        const uint64_t held = measure_ ? std::max(kHeldBytes, size_ + n) : room;
        const uint64_t next = std::max(size_ + n, std::min({doubled, room, held}));
        if (next > bytes_.size()) {
            // Storage of exactly that size: resize() alone may give up to twice the storage asked.
            std::vector<uint8_t> grown;
            grown.reserve(next);
            grown.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_));
            grown.resize(next);
            bytes_ = std::move(grown);
        }
        settle();
        return true;
    }
    // The usable end: never past what the cap leaves, so a writer's room is within it too.
    void settle() {
        end_ = std::min<uint64_t>(bytes_.size(), cap_ - dropped_);
        peak_ = std::max<uint64_t>(peak_, bytes_.capacity());
    }
    std::vector<uint8_t> bytes_;
    uint64_t size_ = 0;
    uint64_t end_ = 0;
    uint64_t dropped_ = 0;
    uint64_t cap_;
    bool measure_;
    uint64_t peak_ = 0;
};

// One symbol (a literal, the end or a match) read bit-checked: near the end of the input or of the room.
// 1 for the end of the block, 0 to go on, -1 on damage.
int inflateSymbolCarefully(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances, Output& out) {
    const int sym = literals.decode(in);
    if (sym < 0) return -1;
    if (sym < 256) return out.put(static_cast<uint8_t>(sym)) ? 0 : -1;
    if (sym == 256) return 1;
    if (sym > 285) return -1;
    uint32_t extra = 0;
    if (!in.bits(kLengthExtra[sym - 257], extra)) return -1;
    const uint64_t length = kLengthBase[sym - 257] + extra;
    const int dsym = distances.decode(in);
    if (dsym < 0 || dsym > 29) return -1;
    if (!in.bits(kDistExtra[dsym], extra)) return -1;
    const uint64_t distance = kDistBase[dsym] + extra;
    return out.repeat(distance, length) ? 0 : -1;
}

// While eight input bytes remain and the output has room, a symbol with its extra bits and a
// distance code with its own (38 bits at most) come from one top-up, all of them real input: the
// same symbols as the careful reading gives. The reader and the output's cursor are copies held in
// registers here, since every byte written could otherwise alias them and force their reload.
// 1 at the end of the block, -1 on damage, 0 where the careful reading takes over.
int inflateCodesQuickly(BitReader& reader, const HuffmanTable& literals, const HuffmanTable& distances, Output& out) {
    // The longest match and the 8 bytes its copy may write beyond (two literals fit too).
    constexpr uint64_t kRoom = 258 + 8;
    BitReader in = reader;
    uint8_t* base = out.data();
    uint8_t* dst = base + out.size();
    uint8_t* roomEnd = out.storageEnd();
    int result = 0;
    while (in.canRefillQuickly()) {
        if (static_cast<uint64_t>(roomEnd - dst) < kRoom) {
            out.setSize(static_cast<uint64_t>(dst - base));
            if (!out.makeRoom(kRoom)) break;
            base = out.data();
            dst = base + out.size();
            roomEnd = out.storageEnd();
        }
        in.refillQuickly();
        uint32_t entry = literals.fastEntry(in.peekRefilled(HuffmanTable::kFastBits));
        if (entry == 0) break;  // a longer code: the careful reading takes this symbol whole
        in.consume(static_cast<int>(entry >> 16));
        const uint32_t sym = entry & 0xFFFF;
        if (sym < 256) {
            *dst++ = static_cast<uint8_t>(sym);
            // At least 46 bits are left of the top-up: a second literal, nearly as common, comes
            // from them without another turn.
            const uint32_t next = literals.fastEntry(in.peekRefilled(HuffmanTable::kFastBits));
            if (next != 0 && (next & 0xFFFF) < 256) {
                in.consume(static_cast<int>(next >> 16));
                *dst++ = static_cast<uint8_t>(next & 0xFFFF);
            }
            continue;
        }
        if (sym == 256) {
            result = 1;
            break;
        }
        if (sym > 285) {
            result = -1;
            break;
        }
        const int lengthBits = kLengthExtra[sym - 257];
        const uint64_t length = kLengthBase[sym - 257] + in.peekRefilled(lengthBits);
        in.consume(lengthBits);
        entry = distances.fastEntry(in.peekRefilled(HuffmanTable::kFastBits));
        uint32_t dsym;
        uint32_t distanceExtra;
        if (entry != 0) {
            in.consume(static_cast<int>(entry >> 16));
            dsym = entry & 0xFFFF;
            if (dsym > 29) {
                result = -1;
                break;
            }
            distanceExtra = in.peekRefilled(kDistExtra[dsym]);
            in.consume(kDistExtra[dsym]);
        } else {
            // A longer code, read bit-checked with its extra bits (on the reader itself, so this
            // copy's address never escapes).
            reader = in;
            const int longer = distances.decode(reader);
            const bool read = longer >= 0 && longer <= 29 && reader.bits(kDistExtra[longer], distanceExtra);
            in = reader;
            if (!read) {
                result = -1;
                break;
            }
            dsym = static_cast<uint32_t>(longer);
        }
        // A match within the room made and 8 bytes more: eight at a time when the distance allows
        // (each read then lies in bytes already final), byte by byte when the copy overlaps closer.
        const uint64_t distance = kDistBase[dsym] + distanceExtra;
        if (distance > static_cast<uint64_t>(dst - base)) {
            result = -1;
            break;
        }
        const uint8_t* src = dst - distance;
        if (distance >= 8) {
            for (uint64_t k = 0; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (distance == 1) {
            std::memset(dst, *src, length);
        } else {
            for (uint64_t k = 0; k < length; ++k) dst[k] = src[k];
        }
        dst += length;
    }
    reader = in;
    out.setSize(static_cast<uint64_t>(dst - base));
    return result;
}

bool inflateCodes(BitReader& in, const HuffmanTable& literals, const HuffmanTable& distances, Output& out) {
    for (;;) {
        if (const int quick = inflateCodesQuickly(in, literals, distances, out); quick != 0) return quick > 0;
        const int step = inflateSymbolCarefully(in, literals, distances, out);
        if (step != 0) return step > 0;
    }
}

bool inflateStored(BitReader& in, Output& out) {
    const uint64_t pos = in.alignedBytePosition();
    if (in.size() - pos < 4) return false;
    const uint8_t* header = in.bytesAt(pos);
    const uint64_t len = uint64_t(header[0]) | uint64_t(header[1]) << 8;  // NLEN is not compared
    if (in.size() - pos - 4 < len || !out.append(in.bytesAt(pos + 4), len)) return false;
    in.moveToByte(pos + 4 + len);
    return true;
}

bool inflateDynamic(BitReader& in, Output& out) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::array<uint8_t, 19> codeLengthLengths{};
    for (uint32_t k = 0; k < hclen; ++k) {
        uint32_t v = 0;
        if (!in.bits(3, v)) return false;
        codeLengthLengths[kCodeLengthOrder[k]] = static_cast<uint8_t>(v);
    }
    const HuffmanTable codeLengths(codeLengthLengths.data(), codeLengthLengths.size());
    const uint32_t needed = hlit + hdist;
    std::vector<uint8_t> lengths;
    lengths.reserve(needed + 138);
    while (lengths.size() < needed) {
        const int sym = codeLengths.decode(in);
        if (sym < 0) return false;
        if (sym < 16) {
            lengths.push_back(static_cast<uint8_t>(sym));
            continue;
        }
        uint32_t extra = 0;
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (sym == 16) {
            if (!in.bits(2, extra)) return false;
            value = lengths.empty() ? 0 : lengths.back();
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!in.bits(3, extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!in.bits(7, extra)) return false;
            repeat = 11 + extra;
        }
        lengths.insert(lengths.end(), repeat, value);
    }
    const HuffmanTable literals(lengths.data(), hlit);
    const HuffmanTable distances(lengths.data() + hlit, hdist);
    return inflateCodes(in, literals, distances, out);
}

}  // namespace

namespace {

// One pass over the blocks; false on damage or when the output would pass the cap.
bool inflateBlocks(ByteView data, uint64_t offset, Output& out) {
    BitReader in(data, offset);
    for (;;) {
        if (in.available() == 0) return true;
        uint32_t final = 0, type = 0;
        if (!in.bits(1, final) || !in.bits(2, type)) return false;
        bool ok = false;
        switch (type) {
        case 0: ok = inflateStored(in, out); break;
        case 1: ok = inflateCodes(in, fixedLiteralTable(), fixedDistanceTable(), out); break;
        case 2: ok = inflateDynamic(in, out); break;
        default: ok = false; break;
        }
        if (!ok) return false;
        if (final) return true;
    }
}

}  // namespace

std::optional<std::vector<uint8_t>> inflate(ByteView data, uint64_t offset, InflateLimits limits) {
    // Content streams deflate about five to one: room for six holds most of them without a
    // regrowth (a copy and a second zeroing); the first room stays within kFirstBytes.
    const uint64_t reserve = checkedMul(data.size(), 6).value_or(limits.maxOutputBytes);
    Output out(limits.maxOutputBytes, std::min(reserve, Output::kFirstBytes), true);
    const bool whole = inflateBlocks(data, offset, out);
    uint64_t peak = out.peakStorage();
    const auto report = [&] {
        if (limits.peakStorage) *limits.peakStorage = peak;
    };
    if (!whole) {
        report();
        return std::nullopt;
    }
    if (!out.dropped()) {
        report();
        return out.take();
    }
    // Within the cap after all: decoded again into storage of the length now known.
    const uint64_t length = out.length();
    out = Output(length, length, false);
    const bool again = inflateBlocks(data, offset, out);
    peak = std::max(peak, out.peakStorage());
    report();
    if (!again) return std::nullopt;
    return out.take();
}

std::optional<std::vector<uint8_t>> inflateAllowingZlibHeader(ByteView data, InflateLimits limits) {
    if (data.empty()) return std::vector<uint8_t>{};
    if (data.size() == 1) return inflate(data, 0, limits);
    const uint8_t cmf = data[0], flg = data[1];
    const bool zlibHeader = (cmf & 0x0F) == 8 && (uint32_t(cmf) * 256 + flg) % 31 == 0;
    return inflate(data, zlibHeader ? 2 : 0, limits);
}

}  // namespace kestrilo
