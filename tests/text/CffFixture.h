#pragma once
// Tiny CFF font programs written byte by byte for the tests, independently of the subsetter's writers.
#include <cstdint>
#include <string>
#include <vector>

namespace kestrilo::testing {

using Bytes = std::vector<uint8_t>;

// A Type 2 / DICT small integer (-1131...1131).
inline void pushNumber(Bytes& out, int v) {
    if (v >= -107 && v <= 107) {
        out.push_back(uint8_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
        v -= 108;
        out.push_back(uint8_t(247 + v / 256));
        out.push_back(uint8_t(v % 256));
    } else {
        v = -v - 108;
        out.push_back(uint8_t(251 + v / 256));
        out.push_back(uint8_t(v % 256));
    }
}

inline void push32(Bytes& out, int32_t v) {  // DICT five-byte integer
    out.push_back(29);
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(uint32_t(v) >> s));
}

// An INDEX with two-byte offsets.
inline Bytes index16(const std::vector<Bytes>& items) {
    Bytes out{uint8_t(items.size() >> 8), uint8_t(items.size())};
    if (items.empty()) return out;
    out.push_back(2);
    uint32_t off = 1;
    out.push_back(0);
    out.push_back(1);
    for (const Bytes& item : items) {
        off += uint32_t(item.size());
        out.push_back(uint8_t(off >> 8));
        out.push_back(uint8_t(off));
    }
    for (const Bytes& item : items) out.insert(out.end(), item.begin(), item.end());
    return out;
}

// A square of side s moved right by dx: an outline FreeType can draw.
inline Bytes squareGlyph(int dx, int s) {
    Bytes cs;
    pushNumber(cs, 500);  // width
    pushNumber(cs, dx);
    pushNumber(cs, 0);
    cs.push_back(21);  // rmoveto
    pushNumber(cs, s);
    pushNumber(cs, 0);
    cs.push_back(5);  // rlineto
    pushNumber(cs, 0);
    pushNumber(cs, s);
    cs.push_back(5);
    pushNumber(cs, -s);
    pushNumber(cs, 0);
    cs.push_back(5);
    cs.push_back(14);  // endchar
    return cs;
}

struct CffShape {
    int glyphs = 4;
    std::vector<Bytes> charStrings;  // empty: squares
    int customStrings = 0;
    bool ros = true;
    bool cidCount = true;
    bool encodingInTop = false;
    bool privateInTop = false;
    bool twoTopDicts = false;
    bool charsetEntry = true;
    bool localSubrs = false;
    int fdSelectFormat = 3;       // 0 or 3 (or anything else, to be refused)
    int fdSelectSentinel = -1;    // format 3: -1 writes the glyph count
    int fdCount = 1;
    int64_t privateOffsetShift = 0;  // added to the Private offset of every font DICT
    int64_t charStringsOffsetShift = 0;
    int subroutines = 1;          // local subroutines (each a lone return) when localSubrs is set
    std::vector<Bytes> subroutineBodies;  // with localSubrs: these instead, when given
    bool sharedPrivate = false;   // every font DICT names the one Private DICT written
    // With localSubrs: one Private DICT led by this many zero operands and followed by as many zero
    // bytes plus two; font DICT i names it from its i-th byte on, whose Subrs offset then lands on an
    // empty INDEX in the zeros. Every font DICT names different, overlapping bytes.
    int overlappingPrivates = 0;
    std::vector<uint16_t> cids;   // the CID of each glyph after glyph 0 (a format 0 charset); empty: its glyph id
};

// Header, Name, Top DICT, String and Global Subr INDEXes, charset, FDSelect, CharStrings, FDArray,
// then each font DICT's Private DICT with its local subroutines.
inline Bytes buildCff(const CffShape& shape) {
    std::vector<Bytes> charStrings = shape.charStrings;
    if (charStrings.empty())
        for (int g = 0; g < shape.glyphs; ++g) charStrings.push_back(g == 0 ? Bytes{14} : squareGlyph(10 * g, 100 + g));
    const int glyphs = int(charStrings.size());

    std::vector<Bytes> strings;
    for (int i = 0; i < shape.customStrings; ++i) strings.push_back(Bytes{'s', uint8_t('a' + i % 26)});
    strings.push_back(Bytes{'O', 'r', 'i', 'g'});  // ROS registry and ordering of the input
    strings.push_back(Bytes{'J', 'a', 'p', 'a', 'n', '1'});
    const int sidRegistry = 391 + shape.customStrings, sidOrdering = sidRegistry + 1;

    Bytes charset{2, 0, 1, uint8_t((glyphs - 2) >> 8), uint8_t(glyphs - 2)};
    if (!shape.cids.empty()) {
        charset = {0};
        for (uint16_t cid : shape.cids) charset.insert(charset.end(), {uint8_t(cid >> 8), uint8_t(cid)});
    }
    Bytes fdSelect;
    if (shape.fdSelectFormat == 0) {
        fdSelect.push_back(0);
        for (int g = 0; g < glyphs; ++g) fdSelect.push_back(uint8_t(g % shape.fdCount));
    } else {
        const int sentinel = shape.fdSelectSentinel < 0 ? glyphs : shape.fdSelectSentinel;
        fdSelect = {uint8_t(shape.fdSelectFormat), 0, 1, 0, 0, 0, uint8_t(sentinel >> 8), uint8_t(sentinel)};
    }
    const Bytes charStringsIndex = index16(charStrings);

    // Private DICT: defaultWidthX 500, BlueScale 0.039625 as a real, and Subrs at its own end.
    auto privateDict = [&](int32_t subrsAt) {
        Bytes p(size_t(shape.overlappingPrivates), 139);
        push32(p, 500);
        p.push_back(20);
        p.insert(p.end(), {30, 0x0a, 0x03, 0x96, 0x25, 0xff, 12, 9});
        if (shape.localSubrs) {
            push32(p, subrsAt);
            p.push_back(19);
        }
        return p;
    };
    const size_t privateLen = privateDict(0).size();
    const Bytes localSubrs = shape.overlappingPrivates > 0 ? Bytes(size_t(shape.overlappingPrivates) + 2, 0)
                                 : index16(!shape.subroutineBodies.empty()
                                               ? shape.subroutineBodies
                                               : std::vector<Bytes>(size_t(shape.subroutines), Bytes{11}));
    const size_t privateBlock = privateLen + (shape.localSubrs ? localSubrs.size() : 0);
    const bool onePrivate = shape.sharedPrivate || shape.overlappingPrivates > 0;

    auto fontDict = [&](int32_t privateAt, int shorter = 0) {
        Bytes d;
        push32(d, int32_t(privateLen) - shorter);
        push32(d, privateAt);
        d.push_back(18);
        return d;
    };
    auto topDict = [&](int32_t charsetAt, int32_t fdSelectAt, int32_t charStringsAt, int32_t fdArrayAt) {
        Bytes t;
        if (shape.ros) {
            push32(t, sidRegistry);
            push32(t, sidOrdering);
            push32(t, 2);
            t.insert(t.end(), {12, 30});
        }
        if (shape.cidCount) {
            push32(t, 9999);
            t.insert(t.end(), {12, 34});
        }
        if (shape.charsetEntry) {
            push32(t, charsetAt);
            t.push_back(15);
        }
        push32(t, charStringsAt);
        t.push_back(17);
        push32(t, fdArrayAt);
        t.insert(t.end(), {12, 36});
        push32(t, fdSelectAt);
        t.insert(t.end(), {12, 37});
        if (shape.encodingInTop) {
            push32(t, 0);
            t.push_back(16);
        }
        if (shape.privateInTop) {
            push32(t, 10);
            push32(t, 0);
            t.push_back(18);
        }
        return t;
    };

    const Bytes header{1, 0, 4, 2};
    const Bytes names = index16({Bytes{'T', 'i', 'n', 'y'}});
    const Bytes stringIndex = index16(strings);
    const Bytes gsubrs = index16({Bytes{11}});
    auto topIndex = [&](const Bytes& top) {
        return shape.twoTopDicts ? index16({top, top}) : index16({top});
    };
    const size_t topLen = topIndex(topDict(0, 0, 0, 0)).size();
    const size_t fdArrayLen = index16(std::vector<Bytes>(shape.fdCount, fontDict(0))).size();

    const size_t charsetAt = header.size() + names.size() + topLen + stringIndex.size() + gsubrs.size();
    const size_t fdSelectAt = charsetAt + charset.size();
    const size_t charStringsAt = fdSelectAt + fdSelect.size();
    const size_t fdArrayAt = charStringsAt + charStringsIndex.size();
    const size_t privateAt = fdArrayAt + fdArrayLen;

    std::vector<Bytes> fontDicts;
    for (int i = 0; i < shape.fdCount; ++i) {
        if (shape.overlappingPrivates > 0) fontDicts.push_back(fontDict(int32_t(privateAt + i), i));
        else fontDicts.push_back(fontDict(int32_t(privateAt + (onePrivate ? 0 : i) * privateBlock + shape.privateOffsetShift)));
    }

    Bytes out = header;
    auto add = [&](const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    add(names);
    add(topIndex(topDict(int32_t(charsetAt), int32_t(fdSelectAt),
                         int32_t(charStringsAt + shape.charStringsOffsetShift), int32_t(fdArrayAt))));
    add(stringIndex);
    add(gsubrs);
    add(charset);
    add(fdSelect);
    add(charStringsIndex);
    add(index16(fontDicts));
    for (int i = 0; i < (onePrivate ? 1 : shape.fdCount); ++i) {
        add(privateDict(int32_t(privateLen)));
        if (shape.localSubrs) add(localSubrs);
    }
    return out;
}

// "head", "hhea" and "hmtx" of a small font: 1000 units per em, ascender 880, descender -120,
// two long metrics (advances 500 and 600) and left side bearings after them.
inline Bytes headTable(uint16_t unitsPerEm = 1000) {
    Bytes head(54, 0);
    head[18] = uint8_t(unitsPerEm >> 8);
    head[19] = uint8_t(unitsPerEm);
    return head;
}
inline Bytes hheaTable(int16_t ascender, int16_t descender, uint16_t longMetrics) {
    Bytes hhea(36, 0);
    hhea[4] = uint8_t(uint16_t(ascender) >> 8);
    hhea[5] = uint8_t(ascender);
    hhea[6] = uint8_t(uint16_t(descender) >> 8);
    hhea[7] = uint8_t(descender);
    hhea[34] = uint8_t(longMetrics >> 8);
    hhea[35] = uint8_t(longMetrics);
    return hhea;
}

}  // namespace kestrilo::testing
