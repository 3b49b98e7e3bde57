#pragma once
// Cuts a CID-keyed CFF font program down to the glyphs a PDF draws. Only the kept charstrings are
// written, and the charset gives each its input glyph id as its CID, so the PDF names glyphs by
// their ids; only the font DICTs the kept glyphs use are written. A name-keyed font comes out
// CID-keyed, its Private DICT under one font DICT. The kept charstrings get their
// subroutine calls written out in place, so no subroutine is carried (a charstring that computes
// its operands leaves every charstring and subroutine as it is). Font DICTs with equal Private
// DICTs share one copy; distinct ones that overlap in the input are refused.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrilo::CFFSubsetter {

struct Result {
    std::vector<uint8_t> fontData;  // a bare CFF
    int64_t unitsPerEm = 0;
    double ascentEm = 0;            // hhea ascender, design units
    double descentEm = 0;           // hhea descender, design units (normally negative)
    std::function<double(uint16_t)> advanceWidth;  // hmtx, design units
};

struct DictOperand {
    enum class Kind { Int, Real };
    Kind kind = Kind::Int;
    int64_t value = 0;          // Int
    std::vector<uint8_t> real;  // Real: the bytes after the prefix 30, up to the nibble 0xF, kept as read

    static DictOperand integer(int64_t v) { return {Kind::Int, v, {}}; }
    bool isInt() const { return kind == Kind::Int; }
    bool operator==(const DictOperand&) const = default;
};

struct DictEntry {
    int op = 0;  // one-byte operators as they are; 12 b as 1200 + b
    std::vector<DictOperand> operands;
    bool operator==(const DictEntry&) const = default;
};

struct Index {
    std::vector<ByteView> items;  // views into the data read
    uint64_t end = 0;             // offset just after the INDEX
};

// The tables by tag: "CFF ", "head", "hhea" and "hmtx" are needed. None on any failure.
std::optional<Result> subset(const std::map<std::string, std::vector<uint8_t>>& tables,
                             const std::set<uint16_t>& glyphIDs);
// Whether the bytes are a CFF whose first Top DICT has a ROS entry.
bool isCIDKeyed(ByteView cffData);
// Whether the first Top DICT has a Private DICT of its own and no ROS: a name-keyed font, which a
// subset turns into a CID-keyed one of one font DICT.
bool isNameKeyed(ByteView cffData);

std::optional<Index> readIndex(ByteView data, int64_t at);
std::optional<std::vector<DictEntry>> readDict(ByteView data);
std::optional<uint64_t> fdSelectLength(ByteView data, int64_t at, uint64_t glyphCount);
bool isAccentedComposite(ByteView charstring);
// At most 65,535 items (the count is 16 bits); the caller keeps to it.
std::vector<uint8_t> writeIndex(const std::vector<ByteView>& items);
std::vector<uint8_t> writeDict(const std::vector<DictEntry>& entries);

}  // namespace kestrilo::CFFSubsetter
