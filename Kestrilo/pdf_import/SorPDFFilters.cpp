/*
 * Each decoder walks its input once and appends to a vector that is returned whole or, on bad
 * input, not at all. An end marker stops the walk and what follows it is ignored, while input that
 * ends without a marker is still accepted if its last unit is complete enough to decode. The
 * capped decoders compare each addition with the room left before growing the output, so the
 * subtraction from the cap cannot wrap.
 */
#include "pdf_import/SorPDFFilters.h"

#include "pdf_import/PDFLexer.h"

#include <algorithm>

namespace kestrilo::SorPDFFilters {

namespace {

uint64_t reserveFor(uint64_t size, uint64_t num, uint64_t den, uint64_t cap) {
    // An overflowing product falls back to the cap. The result only sizes the first allocation, so
    // a poor estimate costs a reallocation or some memory and leaves the decoded bytes unchanged.
    const uint64_t want = checkedMul(size, num).value_or(cap) / den;
    return std::min(want, cap);
}

// An LZW string is its prefix entry plus one byte; strings are written backwards from their end.
struct LzwEntry {
    uint16_t prefix;
    uint8_t last;
    // Kept in each entry so that the first byte of a long string is known without walking its
    // prefixes.
    uint8_t first;
    // Bytes in the whole string. Each learnt entry is one longer than its prefix, so a table of at
    // most 4096 entries keeps this within 16 bits.
    uint16_t length;
};

}  // namespace

std::optional<std::vector<uint8_t>> lzwDecode(ByteView data, int64_t earlyChange, uint64_t maxOutputBytes) {
    const int early = earlyChange != 0 ? 1 : 0;  // the only two meanings; also keeps the sum below from overflowing
    std::vector<uint8_t> out;
    out.reserve(reserveFor(data.size(), 4, 1, maxOutputBytes));
    std::vector<LzwEntry> table;
    table.reserve(4096);
    const auto reset = [&] {
        table.resize(258);
        for (int b = 0; b < 256; ++b) table[b] = {0, uint8_t(b), uint8_t(b), 1};
        // Placeholders for the clear and end codes, so that learnt strings start at 258. Both
        // codes are handled before any table lookup.
        table[256] = table[257] = {0, 0, 0, 0};
    };
    reset();
    const uint64_t totalBits = data.size() * 8;
    uint64_t bitPos = 0;
    int width = 9;
    int previous = -1;
    const auto readCode = [&](int n) {
        uint32_t v = 0;
        // Codes are packed from the highest bit of each byte down. There is no bounds check here:
        // the loop condition below makes sure that enough bits remain.
        for (int k = 0; k < n; ++k, ++bitPos) v = v << 1 | ((data[bitPos >> 3] >> (7 - (bitPos & 7))) & 1);
        return v;
    };
    // Fewer bits left than one code are padding, so they end the data without an error.
    while (totalBits - bitPos >= static_cast<uint64_t>(width)) {
        const uint32_t code = readCode(width);
        if (code == 256) {
            reset();
            // The first code after a clear has no string before it and adds no entry.
            previous = -1;
            width = 9;
            continue;
        }
        if (code == 257) break;
        LzwEntry entry{};
        if (code < table.size()) {
            entry = table[code];
        } else if (code == table.size()) {
            // This code names the entry about to be added, which is the previous string plus that
            // string's own first byte. Codes 97, 258 show it: 258 equals the table size, so it
            // extends "a" to "aa". With no previous string there is nothing to extend.
            if (previous < 0) return std::nullopt;
            const LzwEntry& prev = table[previous];
            entry = {static_cast<uint16_t>(previous), prev.first, prev.first, static_cast<uint16_t>(prev.length + 1)};
        } else {
            return std::nullopt;
        }
        if (entry.length > maxOutputBytes - out.size()) return std::nullopt;
        const size_t start = out.size();
        out.resize(start + entry.length);
        // Walk back through the prefixes; a new entry refers to its prefix, which is already in the table.
        size_t at = start + entry.length;
        out[--at] = entry.last;
        uint16_t link = entry.prefix;
        for (uint16_t k = 1; k < entry.length; ++k) {
            const LzwEntry& e = table[link];
            out[--at] = e.last;
            link = e.prefix;
        }
        if (previous >= 0 && table.size() <= 4095) {
            const LzwEntry& prev = table[previous];
            // The new entry is the previous string plus the first byte of the one just written.
            // Once the table holds 4096 entries it stops growing, and decoding goes on with the
            // entries it has until a clear code.
            table.push_back({static_cast<uint16_t>(previous), out[start], prev.first, static_cast<uint16_t>(prev.length + 1)});
        }
        previous = static_cast<int>(code);
        // With early change the width grows one entry sooner: at 511 entries n is 512 and the next
        // code has 10 bits, while without it that happens at 512 entries.
        const int64_t n = static_cast<int64_t>(table.size()) + early;
        if (width == 9 && n >= 512) width = 10;
        else if (width == 10 && n >= 1024) width = 11;
        else if (width == 11 && n >= 2048) width = 12;
    }
    return out;
}

std::optional<std::vector<uint8_t>> ascii85Decode(ByteView data, uint64_t maxOutputBytes) {
    std::vector<uint8_t> out;
    out.reserve(reserveFor(data.size(), 4, 5, maxOutputBytes));
    uint64_t i = 0;
    if (data.size() >= 2 && data[0] == '<' && data[1] == '~') i = 2;
    uint32_t digits[5];
    int count = 0;
    // Turns five base-85 digits into a 32-bit value and writes its leading bytes, high byte first.
    // Digits 24, 73, 80, 78, 61 give 0x4D616E20, the text "Man ".
    const auto emit = [&](int bytes) {
        if (uint64_t(bytes) > maxOutputBytes - out.size()) return false;
        uint32_t value = 0;
        for (int k = 0; k < 5; ++k) value = value * 85u + digits[k];  // modulo 2^32 by unsigned wrap
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(value >> (24 - 8 * k)));
        return true;
    };
    for (; i < data.size(); ++i) {
        const uint8_t b = data[i];
        if (PDFBytes::isWhitespace(b)) continue;
        if (b == '~') break;
        if (b == 'z') {
            // The shorthand for four zero bytes may only stand between groups, not inside one.
            if (count != 0 || 4 > maxOutputBytes - out.size()) return std::nullopt;
            out.insert(out.end(), 4, 0);
            continue;
        }
        if (b < '!' || b > 'u') return std::nullopt;
        digits[count++] = b - 33u;
        if (count == 5) {
            if (!emit(4)) return std::nullopt;
            count = 0;
        }
    }
    // A single left-over digit cannot describe even one byte.
    if (count == 1) return std::nullopt;
    if (count > 1) {
        // A short group of n digits yields n - 1 bytes and is filled up with the highest digit,
        // 84. Digits 24, 63 then give 77, the letter "M"; filling with zeros would round down to
        // 76.
        const int kept = count;
        while (count < 5) digits[count++] = 84;
        if (!emit(kept - 1)) return std::nullopt;
    }
    return out;
}

std::optional<std::vector<uint8_t>> asciiHexDecode(ByteView data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() / 2);
    int high = -1;
    for (uint64_t i = 0; i < data.size(); ++i) {
        const uint8_t b = data[i];
        if (PDFBytes::isWhitespace(b)) continue;
        if (b == '>') break;
        const int v = PDFBytes::hexValue(b);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd last digit counts as the high half of a byte, so a final "4" gives 0x40.
    if (high >= 0) out.push_back(static_cast<uint8_t>(high << 4));
    return out;
}

std::optional<std::vector<uint8_t>> runLengthDecode(ByteView data, uint64_t maxOutputBytes) {
    std::vector<uint8_t> out;
    out.reserve(reserveFor(data.size(), 2, 1, maxOutputBytes));
    uint64_t i = 0;
    while (i < data.size()) {
        const uint8_t length = data[i++];
        if (length == 128) break;
        if (length < 128) {
            // Lengths 0 to 127 copy the next 1 to 128 bytes as they are; a copy reaching past the
            // input fails the whole decode.
            const uint64_t n = uint64_t(length) + 1;
            if (data.size() - i < n || n > maxOutputBytes - out.size()) return std::nullopt;
            out.insert(out.end(), data.data() + i, data.data() + i + n);
            i += n;
        } else {
            // Lengths 129 to 255 repeat one byte 128 down to 2 times: 254 gives 257 - 254 = 3
            // copies.
            const uint64_t n = 257 - uint64_t(length);
            if (i >= data.size() || n > maxOutputBytes - out.size()) return std::nullopt;
            out.insert(out.end(), n, data[i++]);
        }
    }
    return out;
}

}  // namespace kestrilo::SorPDFFilters
