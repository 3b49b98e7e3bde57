#include "text/CFFSubsetter.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrilo::CFFSubsetter {

namespace {

constexpr int kOpCharset = 15;
constexpr int kOpEncoding = 16;
constexpr int kOpCharStrings = 17;
constexpr int kOpPrivate = 18;
constexpr int kOpSubrs = 19;
constexpr int kOpCharstringType = 1206;
constexpr int kOpROS = 1230;
constexpr int kOpCIDCount = 1234;
constexpr int kOpFDArray = 1236;
constexpr int kOpFDSelect = 1237;
constexpr uint8_t kEndChar = 14;
constexpr uint64_t kMaxIndexItems = 0xFFFF;
constexpr int64_t kStandardStrings = 391;

uint64_t readBE(ByteView data, uint64_t at, unsigned bytes) {  // caller proved the bytes are there
    uint64_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = v << 8 | data[at + i];
    return v;
}

void appendBE(std::vector<uint8_t>& out, uint64_t v, unsigned bytes) {
    for (unsigned i = bytes; i-- > 0;) out.push_back(uint8_t(v >> (8 * i)));
}

void append(std::vector<uint8_t>& out, ByteView bytes) { out.insert(out.end(), bytes.bytes.begin(), bytes.bytes.end()); }

// The last entry with the operator, as the DICT rules say repeated keys resolve.
const DictEntry* lastEntry(const std::vector<DictEntry>& dict, int op) {
    const DictEntry* found = nullptr;
    for (const DictEntry& e : dict)
        if (e.op == op) found = &e;
    return found;
}

bool hasEntry(const std::vector<DictEntry>& dict, int op) { return lastEntry(dict, op) != nullptr; }

std::optional<int64_t> firstIntOperand(const std::vector<DictEntry>& dict, int op) {
    const DictEntry* e = lastEntry(dict, op);
    if (!e || e->operands.empty() || !e->operands[0].isInt()) return std::nullopt;
    return e->operands[0].value;
}

void setOperands(std::vector<DictEntry>& dict, int op, const std::vector<DictOperand>& operands) {
    for (DictEntry& e : dict)
        if (e.op == op) e.operands = operands;
}

std::vector<DictOperand> ints(std::initializer_list<int64_t> values) {
    std::vector<DictOperand> out;
    for (int64_t v : values) out.push_back(DictOperand::integer(v));
    return out;
}

std::vector<uint8_t> oneItemIndex(const std::vector<uint8_t>& item) { return writeIndex({ByteView(item)}); }

// A Private DICT of the input with its local subroutines; font DICTs naming the same bytes share one.
struct PrivateInfo {
    std::vector<DictEntry> entries;
    std::optional<ByteView> localSubrsBytes;
    std::vector<ByteView> localSubrs;  // the items of localSubrsBytes
};

struct FDInfo {
    std::vector<DictEntry> fontDictEntries;
    size_t privateIndex = 0;
};

// A Private block of the output: the DICT as written, then the local subroutines.
struct PrivateBlock {
    std::vector<uint8_t> dict;
    std::vector<uint8_t> localSubrs;
};

struct TopBlocks {
    uint64_t headerSize = 0;
    Index names, topDicts, strings, globalSubrs;
    uint64_t namesAt = 0, globalSubrsAt = 0;
};

std::optional<TopBlocks> readTopBlocks(ByteView cff) {
    if (cff.size() < 4) return std::nullopt;
    TopBlocks b;
    b.headerSize = cff[2];
    if (b.headerSize >= cff.size()) return std::nullopt;
    b.namesAt = b.headerSize;
    auto names = readIndex(cff, int64_t(b.namesAt));
    if (!names) return std::nullopt;
    b.names = *names;
    auto tops = readIndex(cff, int64_t(b.names.end));
    if (!tops) return std::nullopt;
    b.topDicts = *tops;
    return b;
}

// The subroutine number bias of an INDEX of that many subroutines (Type 2 charstrings).
int64_t subrBias(size_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// A glyph's charstring with every subroutine call replaced by the subroutine's body, so the subset
// needs no subroutines: the call's number operand is taken out and the body (up to its return)
// written in its place. Hint masks are copied by the stems counted so far, as an interpreter reads
// them. A charstring that computes on its stack (the arithmetic and storage operators), calls a
// subroutine that does not exist, nests too deep or runs too long cannot be flattened: the caller
// then keeps the charstrings and every subroutine as they are.
class Flattener {
public:
    explicit Flattener(const std::vector<ByteView>& global) : global_(global) {}

    std::optional<std::vector<uint8_t>> flatten(ByteView charString, const std::vector<ByteView>* local) {
        local_ = local;
        stack_ = 0;
        stems_ = 0;
        ended_ = false;
        out_.clear();
        if (!walk(charString, 0)) return std::nullopt;
        return out_;
    }

private:
    static constexpr int kMaxDepth = 10;
    static constexpr size_t kMaxStack = 48;
    static constexpr int64_t kMaxSteps = int64_t(1) << 26;
    static constexpr size_t kMaxOutput = size_t(1) << 16;

    // An operand of `len` bytes at cs[i]: pushed, and copied out.
    bool operand(ByteView cs, uint64_t i, uint64_t len, int64_t value) {
        if (stack_ == kMaxStack) return false;
        writtenAt_[stack_] = out_.size();
        values_[stack_++] = value;
        out_.insert(out_.end(), cs.bytes.begin() + std::ptrdiff_t(i), cs.bytes.begin() + std::ptrdiff_t(i + len));
        return true;
    }
    void op(ByteView cs, uint64_t i, uint64_t len) {
        out_.insert(out_.end(), cs.bytes.begin() + std::ptrdiff_t(i), cs.bytes.begin() + std::ptrdiff_t(i + len));
    }

    bool walk(ByteView cs, int depth) {
        const uint64_t n = cs.size();
        for (uint64_t i = 0; i < n && !ended_;) {
            if (++steps_ > kMaxSteps || out_.size() > kMaxOutput) return false;
            const uint8_t b = cs[i];
            if (b >= 32 && b <= 246) {
                if (!operand(cs, i, 1, int64_t(b) - 139)) return false;
                i += 1;
            } else if (b >= 247 && b <= 254) {
                if (n - i < 2) return false;
                const int64_t w = cs[i + 1];
                if (!operand(cs, i, 2, b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108)) return false;
                i += 2;
            } else if (b == 28) {
                if (n - i < 3) return false;
                if (!operand(cs, i, 3, int16_t(readBE(cs, i + 1, 2)))) return false;
                i += 3;
            } else if (b == 255) {
                if (n - i < 5) return false;
                // 16.16 fixed: only its whole part could name a subroutine.
                if (!operand(cs, i, 5, int32_t(uint32_t(readBE(cs, i + 1, 4))) >> 16)) return false;
                i += 5;
            } else if (b == 1 || b == 3 || b == 18 || b == 23) {  // stem hints
                stems_ += int64_t(stack_ / 2);
                stack_ = 0;
                op(cs, i, 1);
                i += 1;
            } else if (b == 19 || b == 20) {  // hintmask, cntrmask: a vertical stem list may precede
                stems_ += int64_t(stack_ / 2);
                stack_ = 0;
                const uint64_t maskBytes = uint64_t(stems_ + 7) / 8;
                if (maskBytes > n - i - 1) return false;
                op(cs, i, 1 + maskBytes);
                i += 1 + maskBytes;
            } else if (b == 10 || b == 29) {  // callsubr, callgsubr
                const std::vector<ByteView>* subrs = b == 10 ? local_ : &global_;
                if (!subrs || stack_ == 0 || depth >= kMaxDepth) return false;
                --stack_;
                const int64_t number = values_[stack_] + subrBias(subrs->size());
                if (number < 0 || uint64_t(number) >= subrs->size()) return false;
                out_.resize(writtenAt_[stack_]);  // the number goes; the operands below it stay
                if (!walk((*subrs)[size_t(number)], depth + 1)) return false;
                i += 1;
            } else if (b == 11) {  // return
                return depth > 0;
            } else if (b == 14) {  // endchar
                op(cs, i, 1);
                ended_ = true;
                return true;
            } else if (b == 12) {
                if (n - i < 2) return false;
                const uint8_t escaped = cs[i + 1];
                if (escaped < 34 || escaped > 37) return false;  // only the flex operators draw; the rest compute
                stack_ = 0;
                op(cs, i, 2);
                i += 2;
            } else {  // a drawing operator (or a reserved one): it takes the stack
                stack_ = 0;
                op(cs, i, 1);
                i += 1;
            }
        }
        return true;
    }

    const std::vector<ByteView>& global_;
    const std::vector<ByteView>* local_ = nullptr;
    std::vector<uint8_t> out_;
    int64_t values_[kMaxStack] = {};
    size_t writtenAt_[kMaxStack] = {};  // where each operand's bytes begin in out_
    size_t stack_ = 0;
    int64_t stems_ = 0;
    bool ended_ = false;
    int64_t steps_ = 0;
};

// The font DICT of a glyph by an FDSelect already measured for the glyph count.
std::optional<size_t> fontDictOf(ByteView fdSelect, uint64_t glyph) {
    if (fdSelect[0] == 0) return fdSelect[1 + glyph];
    const uint64_t ranges = readBE(fdSelect, 1, 2);
    std::optional<size_t> fd;
    for (uint64_t r = 0; r < ranges; ++r) {
        const uint64_t first = readBE(fdSelect, 3 + 3 * r, 2);
        if (first > glyph) break;
        fd = fdSelect[3 + 3 * r + 2];
    }
    return fd;
}

std::optional<std::vector<uint8_t>> subsetCFF(ByteView cff, const std::set<uint16_t>& glyphIDs) {
    auto blocks = readTopBlocks(cff);
    if (!blocks || blocks->topDicts.items.size() != 1) return std::nullopt;
    auto strings = readIndex(cff, int64_t(blocks->topDicts.end));
    if (!strings) return std::nullopt;
    blocks->strings = *strings;
    blocks->globalSubrsAt = strings->end;
    auto gsubrs = readIndex(cff, int64_t(blocks->globalSubrsAt));
    if (!gsubrs) return std::nullopt;
    blocks->globalSubrs = *gsubrs;
    auto top = readDict(blocks->topDicts.items[0]);
    if (!top) return std::nullopt;

    // A name-keyed font (a Private DICT of its own, no ROS) becomes a CID-keyed one of one font
    // DICT naming that Private DICT.
    const bool nameKeyed = !hasEntry(*top, kOpROS) && hasEntry(*top, kOpPrivate);
    if (nameKeyed) {
        if (hasEntry(*top, kOpFDArray) || hasEntry(*top, kOpFDSelect)) return std::nullopt;
        const auto charstringType = firstIntOperand(*top, kOpCharstringType);
        if (hasEntry(*top, kOpCharstringType) && charstringType != 2) return std::nullopt;
    } else {
        if (hasEntry(*top, kOpPrivate) || hasEntry(*top, kOpEncoding)) return std::nullopt;
        if (!hasEntry(*top, kOpROS) || !hasEntry(*top, kOpCharset)) return std::nullopt;
    }
    const auto charStringsAt = firstIntOperand(*top, kOpCharStrings);
    if (!charStringsAt) return std::nullopt;

    auto charStrings = readIndex(cff, *charStringsAt);
    if (!charStrings || charStrings->items.empty()) return std::nullopt;
    const uint64_t glyphCount = charStrings->items.size();

    std::optional<ByteView> fdSelect;
    std::vector<std::vector<DictEntry>> fontDicts;
    if (nameKeyed) {
        fontDicts.push_back({*lastEntry(*top, kOpPrivate)});
    } else {
        const auto fdArrayAt = firstIntOperand(*top, kOpFDArray);
        const auto fdSelectAt = firstIntOperand(*top, kOpFDSelect);
        if (!fdArrayAt || !fdSelectAt) return std::nullopt;
        auto fdSelectLen = fdSelectLength(cff, *fdSelectAt, glyphCount);
        if (!fdSelectLen) return std::nullopt;
        fdSelect = *cff.slice(uint64_t(*fdSelectAt), *fdSelectLen);
        auto fdArray = readIndex(cff, *fdArrayAt);
        if (!fdArray || fdArray->items.empty()) return std::nullopt;
        for (ByteView fontDictBytes : fdArray->items) {
            auto fontDict = readDict(fontDictBytes);
            if (!fontDict || fontDict->empty()) return std::nullopt;
            fontDicts.push_back(std::move(*fontDict));
        }
    }
    // Font DICTs that name the same Private DICT or the same subroutines share them, and the sizes of
    // the distinct ones may add up to no more than the font's size: past that, a block is refused
    // before it is read, so a small font cannot make every font DICT copy (or parse) most of it.
    // Overlap itself is not checked; only the total copied is bounded.
    std::vector<FDInfo> fds;
    std::vector<PrivateInfo> privates;
    std::map<std::pair<uint64_t, uint64_t>, size_t> privateByRange;
    std::map<uint64_t, ByteView> subrsByOffset;
    uint64_t distinctBytes = 0;
    auto claim = [&](uint64_t bytes) {
        if (bytes > cff.size() - distinctBytes) return false;
        distinctBytes += bytes;
        return true;
    };
    fds.reserve(fontDicts.size());
    for (std::vector<DictEntry>& fontDict : fontDicts) {
        FDInfo fd;
        fd.fontDictEntries = std::move(fontDict);
        bool anyPrivate = false;
        for (const DictEntry& e : fd.fontDictEntries) {
            if (e.op != kOpPrivate) continue;
            anyPrivate = true;
            if (e.operands.size() != 2 || !e.operands[0].isInt() || !e.operands[1].isInt()) return std::nullopt;
            if (e.operands[0].value < 0 || e.operands[1].value < 0) return std::nullopt;
        }
        if (!anyPrivate) return std::nullopt;
        const DictEntry& priv = *lastEntry(fd.fontDictEntries, kOpPrivate);
        const uint64_t privSize = uint64_t(priv.operands[0].value), privAt = uint64_t(priv.operands[1].value);
        auto known = privateByRange.find({privAt, privSize});
        if (known != privateByRange.end()) {
            fd.privateIndex = known->second;
            fds.push_back(std::move(fd));
            continue;
        }
        auto privBytes = cff.slice(privAt, privSize);
        if (!privBytes || !claim(privSize)) return std::nullopt;
        auto privDict = readDict(*privBytes);
        if (!privDict) return std::nullopt;
        PrivateInfo info;
        info.entries = std::move(*privDict);
        if (const DictEntry* subrs = lastEntry(info.entries, kOpSubrs)) {
            if (subrs->operands.empty() || !subrs->operands[0].isInt()) return std::nullopt;
            const int64_t rel = subrs->operands[0].value;
            if (rel < 0 || uint64_t(rel) >= cff.size() - privAt) return std::nullopt;
            const uint64_t subrsAt = privAt + uint64_t(rel);
            auto seen = subrsByOffset.find(subrsAt);
            if (seen == subrsByOffset.end()) {
                auto local = readIndex(cff, int64_t(subrsAt));
                if (!local || !claim(local->end - subrsAt)) return std::nullopt;
                seen = subrsByOffset.emplace(subrsAt, *cff.slice(subrsAt, local->end - subrsAt)).first;
            }
            info.localSubrsBytes = seen->second;
            auto items = readIndex(seen->second, 0);
            if (!items) return std::nullopt;
            info.localSubrs = std::move(items->items);
        }
        fd.privateIndex = privates.size();
        privateByRange.emplace(std::pair{privAt, privSize}, privates.size());
        privates.push_back(std::move(info));
        fds.push_back(std::move(fd));
    }

    // Kept: glyph 0 and every requested glyph that exists. A seac-style composite names its
    // pieces by standard codes, which mean nothing in a CID font, so such a font is refused.
    std::vector<bool> kept(glyphCount, false);
    kept[0] = true;
    for (uint16_t g : glyphIDs)
        if (g < glyphCount) kept[g] = true;
    for (uint64_t g = 0; g < glyphCount; ++g)
        if (kept[g] && isAccentedComposite(charStrings->items[g])) return std::nullopt;

    // The kept glyphs in order, each with its font DICT; only the font DICTs they use are written,
    // renumbered in their input order.
    std::vector<uint64_t> keptGlyphs;
    std::vector<size_t> fdOfKept;
    std::vector<bool> fdUsed(fds.size(), false);
    for (uint64_t g = 0; g < glyphCount; ++g) {
        if (!kept[g]) continue;
        const std::optional<size_t> fd = fdSelect ? fontDictOf(*fdSelect, g) : std::optional<size_t>(0);
        if (!fd || *fd >= fds.size()) return std::nullopt;
        keptGlyphs.push_back(g);
        fdOfKept.push_back(*fd);
        fdUsed[*fd] = true;
    }
    std::vector<size_t> usedFds, newFdIndex(fds.size(), 0);
    for (size_t i = 0; i < fds.size(); ++i) {
        if (!fdUsed[i]) continue;
        newFdIndex[i] = usedFds.size();
        usedFds.push_back(i);
    }
    if (usedFds.size() > 255) return std::nullopt;  // FDSelect holds one byte per font DICT

    // The kept charstrings with their subroutines written in, so no subroutine is carried; the
    // charset maps each to its input glyph id as its CID, so the PDF's codes (CIDs) stay the glyph
    // ids it was drawn with. When some charstring cannot be flattened, all stay as they are, with
    // every subroutine.
    std::vector<std::vector<uint8_t>> flattened;
    flattened.reserve(keptGlyphs.size());
    {
        // Written out, the calls may not grow the charstrings past a few times the font's size
        // (nested calls can multiply a small font many times over).
        // Every kept glyph is followed, even once one cannot be: a composite whose endchar sits in
        // a subroutine shows only written out, and is refused whichever way the subset goes.
        const uint64_t budget = 4 * cff.size() + 65536;
        uint64_t total = 0;
        bool flattenedAll = true;
        Flattener flattener(blocks->globalSubrs.items);
        for (size_t k = 0; k < keptGlyphs.size(); ++k) {
            const PrivateInfo& priv = privates[fds[fdOfKept[k]].privateIndex];
            auto flat = flattener.flatten(charStrings->items[keptGlyphs[k]],
                                          priv.localSubrsBytes ? &priv.localSubrs : nullptr);
            if (!flat) {
                flattenedAll = false;
                continue;
            }
            if (isAccentedComposite(ByteView(*flat))) return std::nullopt;
            total += flat->size();
            if (total > budget) flattenedAll = false;
            if (flattenedAll) flattened.push_back(std::move(*flat));
        }
        if (!flattenedAll) flattened.clear();
    }
    const bool withoutSubrs = !flattened.empty();
    std::vector<ByteView> newCharStrings;
    newCharStrings.reserve(keptGlyphs.size());
    for (size_t k = 0; k < keptGlyphs.size(); ++k)
        newCharStrings.push_back(withoutSubrs ? ByteView(flattened[k]) : charStrings->items[keptGlyphs[k]]);
    const std::vector<uint8_t> charStringsIndex = writeIndex(newCharStrings);
    std::vector<uint8_t> charset{0};  // format 0: the CID of every glyph after glyph 0
    for (size_t k = 1; k < keptGlyphs.size(); ++k) appendBE(charset, keptGlyphs[k], 2);

    // Format 3: one range per run of kept glyphs in one font DICT.
    std::vector<uint8_t> newFdSelect{3, 0, 0};
    uint64_t ranges = 0;
    for (size_t k = 0; k < keptGlyphs.size(); ++k) {
        if (k > 0 && fdOfKept[k] == fdOfKept[k - 1]) continue;
        appendBE(newFdSelect, k, 2);
        newFdSelect.push_back(uint8_t(newFdIndex[fdOfKept[k]]));
        ++ranges;
    }
    appendBE(newFdSelect, keptGlyphs.size(), 2);
    newFdSelect[1] = uint8_t(ranges >> 8);
    newFdSelect[2] = uint8_t(ranges);

    // Private blocks of the font DICTs written: the local subroutines follow their Private DICT
    // directly. Equal blocks are written once and shared by their font DICTs.
    std::vector<bool> privateUsed(privates.size(), false);
    for (const size_t fd : usedFds) privateUsed[fds[fd].privateIndex] = true;
    std::vector<PrivateBlock> privateBlocks;
    std::vector<size_t> blockOfPrivate(privates.size(), 0);
    std::map<std::pair<std::string, std::string>, size_t> blockByContent;
    for (size_t pi = 0; pi < privates.size(); ++pi) {
        if (!privateUsed[pi]) continue;
        PrivateInfo& info = privates[pi];
        if (hasEntry(info.entries, kOpSubrs)) {
            // Measured with the one operand it will hold: a Subrs entry read with several operands
            // would otherwise shrink the DICT and leave the offset pointing past its subroutines.
            setOperands(info.entries, kOpSubrs, ints({0}));
            const int64_t len = int64_t(writeDict(info.entries).size());
            setOperands(info.entries, kOpSubrs, ints({len}));
        }
        PrivateBlock block{writeDict(info.entries), {}};
        if (info.localSubrsBytes)
            block.localSubrs = withoutSubrs ? writeIndex({}) : info.localSubrsBytes->toVector();
        const auto key = std::pair{std::string(ByteView(block.dict).asChars()), std::string(ByteView(block.localSubrs).asChars())};
        auto found = blockByContent.find(key);
        if (found == blockByContent.end()) {
            found = blockByContent.emplace(key, privateBlocks.size()).first;
            privateBlocks.push_back(std::move(block));
        }
        blockOfPrivate[pi] = found->second;
    }
    std::vector<size_t> blockOfFD;
    std::vector<int64_t> privateSizes;
    for (const size_t fd : usedFds) {
        blockOfFD.push_back(blockOfPrivate[fds[fd].privateIndex]);
        privateSizes.push_back(int64_t(privateBlocks[blockOfFD.back()].dict.size()));
    }

    auto fdArrayIndex = [&](const std::vector<uint64_t>& privateOffsets) {
        std::vector<std::vector<uint8_t>> dicts;
        for (size_t i = 0; i < usedFds.size(); ++i) {
            std::vector<DictEntry> entries = fds[usedFds[i]].fontDictEntries;
            setOperands(entries, kOpPrivate, ints({privateSizes[i], int64_t(privateOffsets[blockOfFD[i]])}));
            dicts.push_back(writeDict(entries));
        }
        std::vector<ByteView> views(dicts.begin(), dicts.end());
        return writeIndex(views);
    };
    const std::vector<uint8_t> fdArrayFirst = fdArrayIndex(std::vector<uint64_t>(privateBlocks.size(), 0));

    const uint64_t inputStrings = blocks->strings.items.size();
    if (inputStrings + 2 > kMaxIndexItems) return std::nullopt;
    std::vector<ByteView> stringItems = blocks->strings.items;
    stringItems.push_back(ByteView::of("Adobe"));
    stringItems.push_back(ByteView::of("Identity"));
    const std::vector<uint8_t> stringIndex = writeIndex(stringItems);
    const int64_t sidAdobe = int64_t(inputStrings) + kStandardStrings;
    const int64_t sidIdentity = sidAdobe + 1;

    std::vector<DictEntry> newTop;
    if (nameKeyed) {
        // ROS first, as a CID-keyed Top DICT has it; the entries a CID font places elsewhere go.
        newTop.push_back({kOpROS, ints({0, 0, 0})});
        for (const DictEntry& e : *top)
            if (e.op != kOpPrivate && e.op != kOpEncoding && e.op != kOpCharset) newTop.push_back(e);
        for (int op : {kOpCharset, kOpFDArray, kOpFDSelect}) newTop.push_back({op, ints({0})});
    } else {
        newTop = *top;
    }
    setOperands(newTop, kOpROS, ints({sidAdobe, sidIdentity, 0}));
    // CIDs reach the input's glyph count, past the default CIDCount of 8720 in a large font.
    if (hasEntry(newTop, kOpCIDCount)) setOperands(newTop, kOpCIDCount, ints({int64_t(glyphCount)}));
    else newTop.push_back({kOpCIDCount, ints({int64_t(glyphCount)})});
    for (int op : {kOpCharset, kOpCharStrings, kOpFDArray, kOpFDSelect}) setOperands(newTop, op, ints({0}));
    const uint64_t topIndexLen = oneItemIndex(writeDict(newTop)).size();

    const ByteView header = *cff.slice(0, blocks->headerSize);
    const ByteView nameIndex = *cff.slice(blocks->namesAt, blocks->names.end - blocks->namesAt);
    const std::vector<uint8_t> gsubrIndex =
        withoutSubrs ? writeIndex({})
                     : cff.slice(blocks->globalSubrsAt, blocks->globalSubrs.end - blocks->globalSubrsAt)->toVector();

    const uint64_t topAt = header.size() + nameIndex.size();
    const uint64_t charsetAt = topAt + topIndexLen + stringIndex.size() + gsubrIndex.size();
    const uint64_t newFdSelectAt = charsetAt + charset.size();
    const uint64_t newCharStringsAt = newFdSelectAt + newFdSelect.size();
    const uint64_t newFdArrayAt = newCharStringsAt + charStringsIndex.size();
    std::vector<uint64_t> privateOffsets;
    uint64_t at = newFdArrayAt + fdArrayFirst.size();
    for (const PrivateBlock& block : privateBlocks) {
        privateOffsets.push_back(at);
        at += block.dict.size() + block.localSubrs.size();
    }
    const uint64_t plannedLength = at;
    // Offsets are written as 32-bit integers.
    if (plannedLength > uint64_t(INT32_MAX)) return std::nullopt;

    const std::vector<uint8_t> fdArraySecond = fdArrayIndex(privateOffsets);
    if (fdArraySecond.size() != fdArrayFirst.size()) return std::nullopt;
    setOperands(newTop, kOpCharset, ints({int64_t(charsetAt)}));
    setOperands(newTop, kOpCharStrings, ints({int64_t(newCharStringsAt)}));
    setOperands(newTop, kOpFDArray, ints({int64_t(newFdArrayAt)}));
    setOperands(newTop, kOpFDSelect, ints({int64_t(newFdSelectAt)}));
    const std::vector<uint8_t> topIndex = oneItemIndex(writeDict(newTop));
    if (topIndex.size() != topIndexLen) return std::nullopt;

    std::vector<uint8_t> out;
    out.reserve(plannedLength);
    append(out, header);
    append(out, nameIndex);
    append(out, topIndex);
    append(out, stringIndex);
    append(out, gsubrIndex);
    append(out, charset);
    append(out, newFdSelect);
    append(out, charStringsIndex);
    append(out, fdArraySecond);
    for (const PrivateBlock& block : privateBlocks) {
        append(out, block.dict);
        append(out, block.localSubrs);
    }
    if (out.size() != plannedLength) return std::nullopt;
    return out;
}

}  // namespace

std::optional<Index> readIndex(ByteView data, int64_t at) {
    if (at < 0 || uint64_t(at) > data.size() || data.size() - uint64_t(at) < 2) return std::nullopt;
    const uint64_t start = uint64_t(at);
    const uint64_t count = readBE(data, start, 2);
    Index index;
    if (count == 0) {
        index.end = start + 2;
        return index;
    }
    if (start + 2 >= data.size()) return std::nullopt;
    const unsigned offSize = data[start + 2];
    if (offSize < 1 || offSize > 4) return std::nullopt;
    const uint64_t offsetsAt = start + 3;
    const uint64_t offsetsLen = (count + 1) * offSize;
    if (offsetsLen > data.size() - offsetsAt) return std::nullopt;
    const uint64_t base = offsetsAt + offsetsLen - 1;  // offsets count from the byte before the data
    index.items.reserve(count);
    uint64_t prev = readBE(data, offsetsAt, offSize);
    // Offsets start at 1: an item starting at 0 would lie in the offset array, and the INDEX would
    // end before its own last offset, so copying it as a byte range would cut it.
    if (prev < 1 || prev > data.size() - base) return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t next = readBE(data, offsetsAt + (i + 1) * offSize, offSize);
        if (next < prev || next > data.size() - base) return std::nullopt;
        index.items.push_back(*data.slice(base + prev, next - prev));
        prev = next;
    }
    index.end = base + prev;
    return index;
}

std::optional<std::vector<DictEntry>> readDict(ByteView data) {
    std::vector<DictEntry> entries;
    std::vector<DictOperand> operands;
    const uint64_t n = data.size();
    uint64_t i = 0;
    while (i < n) {
        const uint8_t b = data[i];
        if (b == 28) {
            if (n - i < 3) return std::nullopt;
            operands.push_back(DictOperand::integer(int16_t(readBE(data, i + 1, 2))));
            i += 3;
        } else if (b == 29) {
            if (n - i < 5) return std::nullopt;
            operands.push_back(DictOperand::integer(int32_t(uint32_t(readBE(data, i + 1, 4)))));
            i += 5;
        } else if (b >= 32 && b <= 246) {
            operands.push_back(DictOperand::integer(int64_t(b) - 139));
            i += 1;
        } else if (b >= 247 && b <= 254) {
            if (n - i < 2) return std::nullopt;
            const int64_t w = data[i + 1];
            operands.push_back(DictOperand::integer(b <= 250 ? (b - 247) * 256 + w + 108 : -(b - 251) * 256 - w - 108));
            i += 2;
        } else if (b == 30) {
            DictOperand real;
            real.kind = DictOperand::Kind::Real;
            uint64_t j = i + 1;
            bool closed = false;
            while (j < n) {
                const uint8_t nb = data[j++];
                real.real.push_back(nb);
                if ((nb & 0x0F) == 0x0F || nb > 239) {
                    closed = true;
                    break;
                }
            }
            if (!closed) return std::nullopt;
            operands.push_back(std::move(real));
            i = j;
        } else if (b == 12) {
            if (n - i < 2) return std::nullopt;
            entries.push_back({1200 + data[i + 1], std::move(operands)});
            operands.clear();
            i += 2;
        } else if (b <= 21) {
            entries.push_back({b, std::move(operands)});
            operands.clear();
            i += 1;
        } else {
            return std::nullopt;  // 22...27, 31, 255: reserved
        }
    }
    return entries;
}

bool isNameKeyed(ByteView cffData) {
    auto blocks = readTopBlocks(cffData);
    if (!blocks || blocks->topDicts.items.empty()) return false;
    auto top = readDict(blocks->topDicts.items[0]);
    return top && !hasEntry(*top, kOpROS) && hasEntry(*top, kOpPrivate);
}

bool isCIDKeyed(ByteView cffData) {
    auto blocks = readTopBlocks(cffData);
    if (!blocks || blocks->topDicts.items.empty()) return false;
    auto top = readDict(blocks->topDicts.items[0]);
    return top && hasEntry(*top, kOpROS);
}

std::optional<uint64_t> fdSelectLength(ByteView data, int64_t at, uint64_t glyphCount) {
    if (at < 0 || uint64_t(at) >= data.size()) return std::nullopt;
    const uint64_t start = uint64_t(at);
    const uint64_t room = data.size() - start;
    const uint8_t format = data[start];
    if (format == 0) {
        if (glyphCount >= room) return std::nullopt;
        return 1 + glyphCount;
    }
    if (format == 3) {
        if (room < 3) return std::nullopt;
        const uint64_t ranges = readBE(data, start + 1, 2);
        const uint64_t len = 3 * ranges + 5;
        if (len > room) return std::nullopt;
        if (readBE(data, start + len - 2, 2) != glyphCount) return std::nullopt;
        return len;
    }
    return std::nullopt;
}

bool isAccentedComposite(ByteView charstring) {
    uint64_t i = 0, operands = 0;
    const uint64_t n = charstring.size();
    while (i < n) {
        const uint8_t b = charstring[i];
        uint64_t len = 0;
        if (b == 28) len = 3;
        else if (b >= 32 && b <= 246) len = 1;
        else if (b >= 247 && b <= 254) len = 2;
        else if (b == 255) len = 5;
        else return b == kEndChar && i == n - 1 && operands > 3;
        if (len > n - i) return false;
        i += len;
        ++operands;
    }
    return false;
}

std::vector<uint8_t> writeIndex(const std::vector<ByteView>& items) {
    assert(items.size() <= kMaxIndexItems && "writeIndex: more items than a CFF INDEX holds");
    std::vector<uint8_t> out;
    appendBE(out, items.size(), 2);
    if (items.empty()) return out;
    uint64_t last = 1;
    for (const ByteView& item : items) last += item.size();
    const unsigned offSize = last < 0x100 ? 1 : last < 0x10000 ? 2 : last <= 0xFFFFFF ? 3 : 4;
    out.reserve(3 + (items.size() + 1) * offSize + (last - 1));
    out.push_back(uint8_t(offSize));
    uint64_t offset = 1;
    appendBE(out, offset, offSize);
    for (const ByteView& item : items) {
        offset += item.size();
        appendBE(out, offset, offSize);
    }
    for (const ByteView& item : items) append(out, item);
    return out;
}

namespace {

// Operators whose operands are offsets or sizes worked out after the DICT is measured.
bool offsetOperator(int op) {
    return op == kOpCharset || op == kOpEncoding || op == kOpCharStrings || op == kOpPrivate || op == kOpSubrs ||
           op == kOpFDArray || op == kOpFDSelect;
}

// An integer in the shortest of the DICT's forms.
void appendDictInt(std::vector<uint8_t>& out, int64_t v) {
    if (v >= -107 && v <= 107) {
        out.push_back(uint8_t(v + 139));
    } else if (v >= 108 && v <= 1131) {
        out.push_back(uint8_t(((v - 108) >> 8) + 247));
        out.push_back(uint8_t((v - 108) & 0xFF));
    } else if (v >= -1131 && v <= -108) {
        out.push_back(uint8_t(((-v - 108) >> 8) + 251));
        out.push_back(uint8_t((-v - 108) & 0xFF));
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        out.push_back(28);
        appendBE(out, uint16_t(int16_t(v)), 2);
    } else {
        out.push_back(29);
        appendBE(out, uint32_t(int32_t(v)), 4);
    }
}

}  // namespace

std::vector<uint8_t> writeDict(const std::vector<DictEntry>& entries) {
    std::vector<uint8_t> out;
    for (const DictEntry& e : entries) {
        for (const DictOperand& operand : e.operands) {
            if (operand.isInt() && offsetOperator(e.op)) {
                // Five bytes, so a DICT's length does not depend on the offsets it holds.
                out.push_back(29);
                appendBE(out, uint32_t(int32_t(operand.value)), 4);
            } else if (operand.isInt()) {
                // Other numbers as short as they go: some readers take a negative five-byte
                // integer (a FontBBox's corner, a blue zone) for a huge positive one.
                appendDictInt(out, operand.value);
            } else {
                out.push_back(30);
                out.insert(out.end(), operand.real.begin(), operand.real.end());
            }
        }
        if (e.op >= 1200) {
            out.push_back(12);
            out.push_back(uint8_t(e.op - 1200));
        } else {
            out.push_back(uint8_t(e.op));
        }
    }
    return out;
}

std::optional<Result> subset(const std::map<std::string, std::vector<uint8_t>>& tables,
                             const std::set<uint16_t>& glyphIDs) {
    auto table = [&](const char* tag) -> const std::vector<uint8_t>* {
        auto it = tables.find(tag);
        return it == tables.end() ? nullptr : &it->second;
    };
    const std::vector<uint8_t>* cff = table("CFF ");
    const std::vector<uint8_t>* head = table("head");
    const std::vector<uint8_t>* hhea = table("hhea");
    const std::vector<uint8_t>* hmtx = table("hmtx");
    if (!cff || !head || !hhea || !hmtx) return std::nullopt;
    if (head->size() < 20 || hhea->size() < 36) return std::nullopt;
    const int64_t unitsPerEm = int64_t(readBE(*head, 18, 2));
    if (unitsPerEm == 0) return std::nullopt;
    const double ascender = int16_t(readBE(*hhea, 4, 2));
    const double descender = int16_t(readBE(*hhea, 6, 2));
    const uint64_t longMetrics = readBE(*hhea, 34, 2);

    auto data = subsetCFF(ByteView(*cff), glyphIDs);
    if (!data) return std::nullopt;

    Result result;
    result.fontData = std::move(*data);
    result.unitsPerEm = unitsPerEm;
    result.ascentEm = ascender;
    result.descentEm = descender;
    result.advanceWidth = [metrics = std::make_shared<const std::vector<uint8_t>>(*hmtx),
                           longMetrics](uint16_t glyph) -> double {
        const uint64_t record = longMetrics == 0 ? 0 : std::min<uint64_t>(glyph, longMetrics - 1);
        const uint64_t at = 4 * record;
        if (at + 1 >= metrics->size()) return 0;
        return double(readBE(ByteView(*metrics), at, 2));
    };
    return result;
}

}  // namespace kestrilo::CFFSubsetter
