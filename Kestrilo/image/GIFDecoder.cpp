/*
 * Walks a GIF's blocks in file order until the first image block, unpacks that picture and paints
 * it onto a clear canvas of the screen's size. decode moves a single Reader through header, colour
 * tables and extensions, remembering the transparent index on the way; gatherData then joins the
 * picture's sub-blocks and decodeLZW turns them into colour indices. Damage before the picture
 * data gives no image, while damage inside it just yields fewer indices, and the pixels not
 * reached stay clear.
 */
#include "image/GIFDecoder.h"

#include <array>
#include <cstring>
#include <vector>

namespace kestrilo::GIFDecoder {

namespace {

struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    // u8 and u16 do not check the range, so callers ask has first. Subtracting from the size
    // avoids the overflow that at + n could have, and the first test keeps that subtraction from
    // wrapping.
    bool has(size_t n) const { return at <= bytes.size() && bytes.size() - at >= n; }
    uint8_t u8() { return bytes[at++]; }
    uint16_t u16() {
        // Low byte first: the bytes 0x40 0x01 give 320.
        const uint16_t v = uint16_t(bytes[at] | bytes[at + 1] << 8);
        at += 2;
        return v;
    }
    // Skips data sub-blocks up to and with the terminator; false when the file ends first.
    bool skipSubBlocks() {
        while (has(1)) {
            const uint8_t n = u8();
            if (n == 0) return true;
            if (!has(n)) return false;
            at += n;
        }
        return false;
    }
};

// The picture's LZW data gathered from its sub-blocks (a short file gives what is there).
std::vector<uint8_t> gatherData(Reader& r) {
    std::vector<uint8_t> data;
    while (r.has(1)) {
        const uint8_t n = r.u8();
        if (n == 0) break;
        const size_t take = std::min<size_t>(n, r.bytes.size() - r.at);
        data.insert(data.end(), r.bytes.begin() + std::ptrdiff_t(r.at), r.bytes.begin() + std::ptrdiff_t(r.at + take));
        r.at += take;
        if (take < n) break;
    }
    return data;
}

// Colour indices in the order the data gives them, at most `count`.
std::vector<uint8_t> decodeLZW(const std::vector<uint8_t>& data, int minCodeSize, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count);
    const int clear = 1 << minCodeSize, end = clear + 1;
    std::array<uint16_t, 4096> prefix{};
    std::array<uint8_t, 4096> suffix{};
    std::array<uint8_t, 4096> first{};
    std::array<uint8_t, 4097> stack{};
    for (int i = 0; i < clear; ++i) suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);
    // Codes below clear are colours, clear and end are control codes, and new strings start at end
    // + 1. With minCodeSize 2 that is clear 4, end 5, next 6 and codes of 3 bits; once entries 6
    // and 7 exist, next is 8 and the width grows to 4.
    int width = minCodeSize + 1, next = end + 1, previous = -1;
    uint32_t bits = 0;
    int held = 0;
    size_t at = 0;
    while (out.size() < count) {
        while (held < width && at < data.size()) {
            bits |= uint32_t(data[at++]) << held;
            held += 8;
        }
        if (held < width) break;
        const int code = int(bits & ((1u << width) - 1));
        bits >>= width;
        held -= width;
        if (code == clear) {
            width = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) break;
        if (previous < 0) {
            if (code >= clear) break;  // the first code after a clear must be a colour
            out.push_back(uint8_t(code));
            previous = code;
            continue;
        }
        if (code > next) break;
        // The string of the code (or, for the code not yet made, the previous one and its first byte).
        size_t depth = 0;
        int c = code;
        if (code == next) {
            stack[depth++] = first[size_t(previous)];
            c = previous;
        }
        // Walks from the string's last byte back to its first, hence the stack. A prefix is always
        // a smaller code than its entry, so the walk ends at a colour.
        while (c >= clear) {
            stack[depth++] = suffix[size_t(c)];
            c = prefix[size_t(c)];
        }
        stack[depth++] = uint8_t(c);
        const uint8_t head = uint8_t(c);
        while (depth > 0 && out.size() < count) out.push_back(stack[--depth]);
        // A full table takes no more entries and the width stays at 12, but codes keep being
        // decoded until a clear arrives.
        if (next < 4096) {
            prefix[size_t(next)] = uint16_t(previous);
            suffix[size_t(next)] = head;
            first[size_t(next)] = first[size_t(previous)];
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
        previous = code;
    }
    return out;
}

}  // namespace

std::optional<SorPDFImport::RGBAImage> decode(std::span<const uint8_t> bytes, uint64_t maxPixels) {
    Reader r{bytes};
    if (!r.has(13) || std::memcmp(bytes.data(), "GIF", 3) != 0) return std::nullopt;
    r.at = 6;
    const uint16_t screenW = r.u16(), screenH = r.u16();
    const uint8_t screenFlags = r.u8();
    r.at += 2;  // background index, aspect
    if (screenW == 0 || screenH == 0 || uint64_t(screenW) * screenH > maxPixels) return std::nullopt;
    std::vector<uint8_t> globalTable;
    if (screenFlags & 0x80) {
        // The low three bits give the table size: 7 means 3 << 8 = 768 bytes, 256 colours of three
        // bytes.
        const size_t n = size_t(3) << ((screenFlags & 7) + 1);
        if (!r.has(n)) return std::nullopt;
        globalTable.assign(bytes.begin() + std::ptrdiff_t(r.at), bytes.begin() + std::ptrdiff_t(r.at + n));
        r.at += n;
    }
    int transparent = -1;
    while (r.has(1)) {
        const uint8_t block = r.u8();
        if (block == 0x3B) return std::nullopt;  // the file ends without a picture
        if (block == 0x21) {
            if (!r.has(1)) return std::nullopt;
            const uint8_t label = r.u8();
            // The block is only peeked at: r.at stays on its length byte, so that skipSubBlocks
            // below can walk over it like any other extension. A later block of this kind before
            // the picture replaces the index.
            if (label == 0xF9 && r.has(6) && bytes[r.at] == 4) {
                const uint8_t flags = bytes[r.at + 1];
                transparent = (flags & 1) ? bytes[r.at + 4] : -1;
            }
            if (!r.skipSubBlocks()) return std::nullopt;
            continue;
        }
        if (block != 0x2C || !r.has(9)) return std::nullopt;
        const int left = r.u16(), top = r.u16(), w = r.u16(), h = r.u16();
        const uint8_t flags = r.u8();
        std::vector<uint8_t> table = globalTable;
        if (flags & 0x80) {
            const size_t n = size_t(3) << ((flags & 7) + 1);
            if (!r.has(n)) return std::nullopt;
            table.assign(bytes.begin() + std::ptrdiff_t(r.at), bytes.begin() + std::ptrdiff_t(r.at + n));
            r.at += n;
        }
        if (!r.has(1)) return std::nullopt;
        const int minCodeSize = r.u8();
        if (minCodeSize < 1 || minCodeSize > 11) return std::nullopt;
        // The frame's own size is 16 bits a side: one larger than the limit is refused before its
        // indices are allocated, as the screen is.
        if (uint64_t(w) * uint64_t(h) > maxPixels) return std::nullopt;
        const std::vector<uint8_t> indices = decodeLZW(gatherData(r), minCodeSize, size_t(w) * size_t(h));

        SorPDFImport::RGBAImage image;
        image.width = screenW;
        image.height = screenH;
        image.bytes.assign(size_t(screenW) * screenH * 4, 0);
        // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
        std::vector<int> rowOrder;
        rowOrder.reserve(size_t(h));
        if (flags & 0x40) {
            for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
                for (int y = start; y < h; y += step) rowOrder.push_back(y);
        } else {
            for (int y = 0; y < h; ++y) rowOrder.push_back(y);
        }
        // indices may be shorter than the frame. -1 matches no index, so without a transparent
        // colour only indices beyond the table are passed over here; with no table at all the
        // whole picture stays clear.
        for (size_t i = 0; i < indices.size(); ++i) {
            const int index = indices[i];
            if (index == transparent || size_t(index) * 3 + 2 >= table.size()) continue;
            // For w = 10, i = 23 is column 3 of the third row delivered, which in an interlaced
            // frame taller than 16 is row 16. A frame may reach past the screen; the check below
            // cuts those pixels off.
            const int x = left + int(i % size_t(w)), y = top + rowOrder[i / size_t(w)];
            if (x >= screenW || y >= screenH) continue;
            uint8_t* p = &image.bytes[(size_t(y) * screenW + size_t(x)) * 4];
            std::memcpy(p, &table[size_t(index) * 3], 3);
            p[3] = 255;
        }
        return image;
    }
    return std::nullopt;
}

}  // namespace kestrilo::GIFDecoder
