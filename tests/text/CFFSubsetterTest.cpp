// Cutting CID-keyed CFF fonts down: small programs written byte by byte in CffFixture.h, and the
// installed Noto Sans CJK JP read back with FreeType, which knows nothing of our reader.
#include "CffFixture.h"
#include "FreeTypeFace.h"
#include "text/CFFSubsetter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace kestrilo {
namespace {

using testing::buildCff;
using testing::Bytes;
using testing::CffShape;
using testing::FtFace;
namespace Cff = CFFSubsetter;

CffShape shape(const std::function<void(CffShape&)>& set) {
    CffShape s;
    set(s);
    return s;
}

std::map<std::string, Bytes> tablesWith(const Bytes& cff) {
    Bytes hmtx{0x01, 0xF4, 0, 0, 0x02, 0x58, 0, 0, 0, 7};  // advances 500, 600, then one bearing
    return {{"CFF ", cff}, {"head", testing::headTable()}, {"hhea", testing::hheaTable(880, -120, 2)}, {"hmtx", hmtx}};
}

struct Parsed {
    std::vector<Cff::DictEntry> top;
    std::vector<Bytes> strings;
    std::vector<Bytes> charStrings;
    Bytes charset;
    std::vector<std::vector<Cff::DictEntry>> privates;
    std::vector<std::optional<Cff::Index>> localSubrs;
};

const Cff::DictEntry* entry(const std::vector<Cff::DictEntry>& dict, int op) {
    for (const auto& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

int64_t intAt(const std::vector<Cff::DictEntry>& dict, int op, size_t i = 0) {
    const Cff::DictEntry* e = entry(dict, op);
    return e && i < e->operands.size() ? e->operands[i].value : -1;
}

// Reads the subset back through the offsets it wrote.
Parsed parse(const Bytes& data) {
    Parsed p;
    const ByteView v(data);
    const Cff::Index names = Cff::readIndex(v, data.at(2)).value();
    const Cff::Index tops = Cff::readIndex(v, int64_t(names.end)).value();
    EXPECT_EQ(tops.items.size(), 1u);
    p.top = Cff::readDict(tops.items.at(0)).value();
    const Cff::Index strings = Cff::readIndex(v, int64_t(tops.end)).value();
    for (ByteView s : strings.items) p.strings.push_back(s.toVector());
    const Cff::Index charStrings = Cff::readIndex(v, intAt(p.top, 17)).value();
    for (ByteView s : charStrings.items) p.charStrings.push_back(s.toVector());
    const int64_t charsetAt = intAt(p.top, 15);
    p.charset.assign(data.begin() + charsetAt, data.begin() + intAt(p.top, 1237));
    const Cff::Index fdArray = Cff::readIndex(v, intAt(p.top, 1236)).value();
    for (ByteView fd : fdArray.items) {
        auto fontDict = Cff::readDict(fd).value();
        const int64_t size = intAt(fontDict, 18, 0), at = intAt(fontDict, 18, 1);
        p.privates.push_back(Cff::readDict(*v.slice(at, size)).value());
        const int64_t subrs = intAt(p.privates.back(), 19);
        p.localSubrs.push_back(subrs < 0 ? std::nullopt : Cff::readIndex(v, at + subrs));
    }
    return p;
}

TEST(CFFSubset, KeepsOnlyTheDrawnGlyphsEachUnderItsGlyphIdAsCid) {
    for (const bool cidCount : {true, false}) {
        SCOPED_TRACE(cidCount ? "with CIDCount" : "without CIDCount");
        const Bytes input = buildCff(shape([&](CffShape& s) { s.glyphs = 300; s.cidCount = cidCount; }));
        auto result = Cff::subset(tablesWith(input), {5, 400, 299});
        ASSERT_TRUE(result);
        const Parsed out = parse(result->fontData);
        const Parsed in = parse(input);  // the fixture has the same block order, so it reads alike
        ASSERT_EQ(out.charStrings.size(), 3u);  // 400 does not exist
        EXPECT_EQ(out.charStrings[0], in.charStrings[0]);
        EXPECT_EQ(out.charStrings[1], in.charStrings[5]);
        EXPECT_EQ(out.charStrings[2], in.charStrings[299]);
        EXPECT_EQ(out.charset, (Bytes{0x00, 0x00, 0x05, 0x01, 0x2B}));  // format 0: CIDs 5 and 299
        EXPECT_EQ(intAt(out.top, 1234), 300);  // CIDCount spans the CIDs, added when absent
        EXPECT_LT(result->fontData.size(), input.size() / 20);
    }
}

TEST(CFFSubset, RosBecomesAdobeIdentityAfterTheInputStrings) {
    // The fixture adds its own registry and ordering to the custom strings: 12 strings in all.
    const Bytes input = buildCff(shape([&](CffShape& s) { s.glyphs = 3; s.customStrings = 10; }));
    auto result = Cff::subset(tablesWith(input), {1});
    ASSERT_TRUE(result);
    const Parsed out = parse(result->fontData);
    const Cff::DictEntry* ros = entry(out.top, 1230);
    ASSERT_TRUE(ros);
    ASSERT_EQ(ros->operands.size(), 3u);
    EXPECT_EQ(ros->operands[0].value, 403);
    EXPECT_EQ(ros->operands[1].value, 404);
    EXPECT_EQ(ros->operands[2].value, 0);
    ASSERT_EQ(out.strings.size(), 14u);
    EXPECT_EQ(out.strings[12], (Bytes{'A', 'd', 'o', 'b', 'e'}));
    EXPECT_EQ(out.strings[13], (Bytes{'I', 'd', 'e', 'n', 't', 'i', 't', 'y'}));
    EXPECT_EQ(out.strings[0], parse(input).strings[0]);
}

TEST(CFFSubset, OneGlyphFontGetsTheOneByteCharset) {
    auto result = Cff::subset(tablesWith(buildCff(shape([&](CffShape& s) { s.charStrings = {Bytes{14}}; }))), {});
    ASSERT_TRUE(result);
    EXPECT_EQ(parse(result->fontData).charset, Bytes{0});
}

// A charstring that calls local subroutine n (bias 107) and ends.
Bytes callingLocal(int n, Bytes before = {}) {
    testing::pushNumber(before, n - 107);
    before.insert(before.end(), {10, 14});
    return before;
}

TEST(CFFSubset, SubroutineCallsAreWrittenOutInPlace) {
    // Hints of two stems, then a hint mask whose one byte is 0x0A, the callsubr operator's value:
    // read as an operator it would call with an empty stack.
    const Bytes maskPrefix{139, 149, 159, 169, 18, 19, 0x0A};
    const Bytes masked = callingLocal(2, maskPrefix);
    const Bytes computing = Bytes{139, 140, 12, 10, 14};  // 0 1 add: an operand the subsetter does not follow
    const Bytes input = buildCff(shape([&](CffShape& s) {
        s.charStrings = {Bytes{14}, callingLocal(2), callingLocal(4, Bytes{139, 21}), masked, computing};
        s.localSubrs = true, s.subroutines = 6;  // each a lone return
    }));
    const Parsed in = parse(input);

    auto flat = Cff::subset(tablesWith(input), {1, 2, 3});
    ASSERT_TRUE(flat);
    const Parsed out = parse(flat->fontData);
    ASSERT_EQ(out.charStrings.size(), 4u);
    EXPECT_EQ(out.charStrings[1], Bytes{14});  // the number and the call gone, the empty body in place
    EXPECT_EQ(out.charStrings[2], (Bytes{139, 21, 14}));  // the operands before the number stay
    Bytes maskedFlat = maskPrefix;
    maskedFlat.push_back(14);
    EXPECT_EQ(out.charStrings[3], maskedFlat);  // the mask byte copied, not taken for a call
    ASSERT_TRUE(out.localSubrs.at(0));
    EXPECT_EQ(out.localSubrs[0]->items.size(), 0u);

    // One charstring that cannot be flattened keeps them all as they are, with their subroutines.
    auto kept = Cff::subset(tablesWith(input), {1, 4});
    ASSERT_TRUE(kept);
    const Parsed whole = parse(kept->fontData);
    ASSERT_EQ(whole.charStrings.size(), 3u);
    EXPECT_EQ(whole.charStrings[1], in.charStrings[1]);
    EXPECT_EQ(whole.charStrings[2], in.charStrings[4]);
    ASSERT_TRUE(whole.localSubrs.at(0));
    EXPECT_EQ(whole.localSubrs[0]->items.size(), 6u);
}

TEST(CFFSubset, PrivateDictsKeepTheirEntriesAndLocalSubroutinesFollowThem) {
    for (bool subrs : {false, true}) {
        SCOPED_TRACE(subrs ? "with Subrs" : "without Subrs");
        const Bytes input = buildCff(shape([&](CffShape& s) { s.glyphs = 5; s.localSubrs = subrs; s.fdSelectFormat = 0; s.fdCount = 2; }));
        auto result = Cff::subset(tablesWith(input), {2, 3});  // font DICTs 0 (glyph 0) and 1
        ASSERT_TRUE(result);
        const Parsed in = parse(input), out = parse(result->fontData);
        ASSERT_EQ(out.privates.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(out.privates[i].size(), in.privates[i].size());
            EXPECT_EQ(*entry(out.privates[i], 20), *entry(in.privates[i], 20));
            EXPECT_EQ(*entry(out.privates[i], 1209), *entry(in.privates[i], 1209)) << "real kept byte for byte";
            if (!subrs) {
                EXPECT_FALSE(entry(out.privates[i], 19));
                continue;
            }
            // The Subrs operand is the Private DICT's own length: five bytes per integer. No glyph
            // calls the one subroutine, so the INDEX that follows is empty.
            EXPECT_EQ(intAt(out.privates[i], 19), int64_t(Cff::writeDict(out.privates[i]).size()));
            ASSERT_TRUE(out.localSubrs[i]);
            EXPECT_EQ(out.localSubrs[i]->items.size(), 0u);
        }
    }
}

TEST(CFFSubset, OnlyTheFontDictsOfKeptGlyphsAreWrittenAndEqualPrivateBlocksShareOne) {
    // 600 font DICTs naming one Private DICT with 2,000 local subroutines; glyphs 0, 1 and 2 use
    // the first three.
    const Bytes shared = buildCff(shape([](CffShape& s) {
        s.glyphs = 5, s.fdSelectFormat = 0, s.fdCount = 600, s.localSubrs = true, s.subroutines = 2000;
        s.sharedPrivate = true;
    }));
    auto result = Cff::subset(tablesWith(shared), {1, 2});
    ASSERT_TRUE(result);
    EXPECT_LT(result->fontData.size(), shared.size() / 3);  // 597 font DICTs fewer
    const Parsed out = parse(result->fontData);
    ASSERT_EQ(out.privates.size(), 3u);
    const Parsed in = parse(shared);
    for (size_t i = 0; i < out.privates.size(); ++i) {
        ASSERT_TRUE(out.localSubrs[i]);
        EXPECT_EQ(out.localSubrs[i]->items.size(), 0u) << "no glyph calls them";
        EXPECT_EQ(*entry(out.privates[i], 20), *entry(in.privates[0], 20));
    }

    // Equal blocks at different places of the input are shared too: the same subset length as when
    // every font DICT names one block.
    auto sizeOf = [](bool one) {
        const Bytes input = buildCff(shape([&](CffShape& s) {
            s.glyphs = 5, s.fdSelectFormat = 0, s.fdCount = 3, s.localSubrs = true, s.subroutines = 50;
            s.sharedPrivate = one;
        }));
        auto r = Cff::subset(tablesWith(input), {1});
        return r ? r->fontData.size() : 0;
    };
    EXPECT_GT(sizeOf(true), 0u);
    EXPECT_EQ(sizeOf(false), sizeOf(true));
}

TEST(CFFSubset, OverlappingPrivateDictsAreRefusedBeforeCopying) {
    // Each font DICT names other bytes of one region: together far more than the font holds.
    const auto overlapping = [](int fdCount) {
        return buildCff(shape([&](CffShape& s) {
            s.glyphs = 4, s.fdSelectFormat = 0, s.fdCount = fdCount, s.localSubrs = true, s.overlappingPrivates = 300;
        }));
    };
    EXPECT_TRUE(Cff::subset(tablesWith(overlapping(1)), {1})) << "one font DICT alone is a sound font";
    EXPECT_FALSE(Cff::subset(tablesWith(overlapping(300)), {1}));
}

TEST(CFFSubset, AccentedCompositeRefusedOnlyWhenKept) {
    Bytes composite;
    for (int v : {0, 100, 200, 65}) testing::pushNumber(composite, v);
    composite.push_back(14);
    const Bytes input = buildCff(shape([&](CffShape& s) { s.charStrings = {Bytes{14}, testing::squareGlyph(0, 50), composite}; }));
    EXPECT_FALSE(Cff::subset(tablesWith(input), {2}));
    EXPECT_TRUE(Cff::subset(tablesWith(input), {1}));
}

TEST(CFFSubset, ACompositeWhoseEndcharSitsInASubroutineIsRefusedToo) {
    Bytes accentTail;  // the last of the four numbers, then endchar
    testing::pushNumber(accentTail, 65);
    accentTail.push_back(14);
    Bytes calling;  // three numbers, then a call of subroutine 0
    for (int v : {0, 100, 200}) testing::pushNumber(calling, v);
    const Bytes glyph = callingLocal(0, calling);
    const Bytes computing = Bytes{139, 140, 12, 10, 14};  // cannot be written out
    const Bytes input = buildCff(shape([&](CffShape& s) {
        s.charStrings = {Bytes{14}, testing::squareGlyph(0, 50), computing, glyph};
        s.localSubrs = true, s.subroutineBodies = {accentTail};
    }));
    EXPECT_FALSE(Cff::subset(tablesWith(input), {3}));
    EXPECT_FALSE(Cff::subset(tablesWith(input), {2, 3})) << "also when the subset keeps its subroutines";
    EXPECT_TRUE(Cff::subset(tablesWith(input), {1, 2}));
}

TEST(CFFSubset, DamagedOrUnsuitableInputsGiveNoSubset) {
    struct Case {
        const char* what;
        CffShape shape;
    };
    const std::vector<Case> cases = {
        {"Encoding in the Top DICT", shape([&](CffShape& s) { s.encodingInTop = true; })},
        {"Private in the Top DICT", shape([&](CffShape& s) { s.privateInTop = true; })},
        {"no ROS (name-keyed)", shape([&](CffShape& s) { s.ros = false; })},
        {"two Top DICTs", shape([&](CffShape& s) { s.twoTopDicts = true; })},
        {"no charset entry", shape([&](CffShape& s) { s.charsetEntry = false; })},
        {"FDSelect format 1", shape([&](CffShape& s) { s.fdSelectFormat = 1; })},
        {"FDSelect sentinel off by one", shape([&](CffShape& s) { s.fdSelectSentinel = 3; })},
        {"Private DICT past the end", shape([&](CffShape& s) { s.privateOffsetShift = 1000; })},
        {"CharStrings offset into the charset", shape([&](CffShape& s) { s.charStringsOffsetShift = -3; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Cff::subset(tablesWith(buildCff(c.shape)), {1, 2}));
    }
    const Bytes good = buildCff(shape([&](CffShape& s) { s.localSubrs = true; }));
    ASSERT_TRUE(Cff::subset(tablesWith(good), {1}));
    // Every prefix loses at least the end of the last Private block.
    for (size_t n = 0; n < good.size(); ++n) {
        auto tables = tablesWith(Bytes(good.begin(), good.begin() + n));
        EXPECT_FALSE(Cff::subset(tables, {1})) << "prefix of " << n << " bytes";
    }
    // Bytes flipped one at a time must never crash; whatever comes out must read back.
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0xA5;
        if (auto r = Cff::subset(tablesWith(bad), {1, 2})) {
            EXPECT_TRUE(Cff::isCIDKeyed(r->fontData)) << i;
        }
    }
}

TEST(CFFSubset, MetricTablesAreCheckedAndRead) {
    const Bytes cff = buildCff({});
    std::map<std::string, Bytes> tables = tablesWith(cff);
    for (const char* tag : {"CFF ", "head", "hhea", "hmtx"}) {
        auto without = tables;
        without.erase(tag);
        EXPECT_FALSE(Cff::subset(without, {1})) << tag;
    }
    auto shortHead = tables;
    shortHead["head"].resize(19);
    EXPECT_FALSE(Cff::subset(shortHead, {1}));
    auto shortHhea = tables;
    shortHhea["hhea"].resize(35);
    EXPECT_FALSE(Cff::subset(shortHhea, {1}));
    auto zeroEm = tables;
    zeroEm["head"] = testing::headTable(0);
    EXPECT_FALSE(Cff::subset(zeroEm, {1}));

    auto r = Cff::subset(tables, {1});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->unitsPerEm, 1000);
    EXPECT_EQ(r->ascentEm, 880);
    EXPECT_EQ(r->descentEm, -120);
    EXPECT_EQ(r->advanceWidth(0), 500);
    EXPECT_EQ(r->advanceWidth(1), 600);
    EXPECT_EQ(r->advanceWidth(7), 600) << "beyond numberOfHMetrics: the last long record";

    auto noLong = tables;
    noLong["hhea"] = testing::hheaTable(880, -120, 0);
    EXPECT_EQ(Cff::subset(noLong, {1})->advanceWidth(9), 500) << "numberOfHMetrics 0: the first record";
    auto shortHmtx = tables;
    shortHmtx["hmtx"] = Bytes{0x01, 0xF4, 0, 0, 0x02};  // the second width is cut
    EXPECT_EQ(Cff::subset(shortHmtx, {1})->advanceWidth(1), 0) << "beyond the table";
}

TEST(CFFSubset, IsCIDKeyed) {
    EXPECT_FALSE(Cff::isCIDKeyed(Bytes{1, 0, 4}));
    EXPECT_FALSE(Cff::isCIDKeyed(Bytes{1, 0, 4, 1}));  // header size not below the length
    EXPECT_TRUE(Cff::isCIDKeyed(buildCff({})));
    EXPECT_FALSE(Cff::isCIDKeyed(buildCff(shape([&](CffShape& s) { s.ros = false; }))));
    EXPECT_FALSE(Cff::isCIDKeyed(Bytes{1, 0, 4, 1, 0, 0, 0, 0}));  // empty Name and Top DICT INDEXes
}

TEST(CFFReaders, DictOperandsAndOperators) {
    struct Case {
        Bytes bytes;
        std::optional<std::vector<Cff::DictEntry>> want;
    };
    using E = Cff::DictEntry;
    auto i = Cff::DictOperand::integer;
    Cff::DictOperand real{Cff::DictOperand::Kind::Real, 0, {0x1a, 0x5f}};
    const std::vector<Case> cases = {
        {{139, 17}, std::vector<E>{{17, {i(0)}}}},
        {{32, 246, 0}, std::vector<E>{{0, {i(-107), i(107)}}}},
        {{247, 0, 250, 255, 1}, std::vector<E>{{1, {i(108), i(1131)}}}},
        {{251, 0, 254, 255, 1}, std::vector<E>{{1, {i(-108), i(-1131)}}}},
        {{28, 0x80, 0x00, 2}, std::vector<E>{{2, {i(-32768)}}}},
        {{29, 0xFF, 0xFF, 0xFF, 0xFE, 3}, std::vector<E>{{3, {i(-2)}}}},
        {{30, 0x1a, 0x5f, 12, 9}, std::vector<E>{{1209, {real}}}},
        {{30, 0xf0, 5}, std::vector<E>{{5, {Cff::DictOperand{Cff::DictOperand::Kind::Real, 0, {0xf0}}}}}},
        {{139, 140, 12, 30, 141}, std::vector<E>{{1230, {i(0), i(1)}}}},  // left-over operand dropped
        {{}, std::vector<E>{}},
        {{30, 0x12, 0x34}, std::nullopt},  // real never ends
        {{30}, std::nullopt},
        {{139, 12}, std::nullopt},
        {{28, 1}, std::nullopt},
        {{29, 1, 2, 3}, std::nullopt},
        {{247}, std::nullopt},
        {{139, 22}, std::nullopt},
        {{139, 27}, std::nullopt},
        {{139, 31}, std::nullopt},
        {{255, 0, 0, 0, 0}, std::nullopt},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        EXPECT_EQ(Cff::readDict(cases[k].bytes), cases[k].want) << "case " << k;
        if (cases[k].want && !cases[k].want->empty()) {
            // Written back, it reads as the same entries.
            EXPECT_EQ(Cff::readDict(Cff::writeDict(*cases[k].want)), cases[k].want) << "case " << k;
        }
    }
}

TEST(CFFReaders, NumbersAreWrittenShortAndOffsetsInFiveBytes) {
    auto i = Cff::DictOperand::integer;
    using E = Cff::DictEntry;
    // A FontBBox (operator 5) in each of the integer forms, its corners negative as most are.
    const Bytes bbox = Cff::writeDict({E{5, {i(-430), i(-290), i(1417), i(1127)}}, E{1, {i(0), i(-107), i(40000), i(-40000)}}});
    EXPECT_EQ(bbox, (Bytes{252, 66, 251, 182, 28, 0x05, 0x89, 250, 251, 5, 139, 32, 29, 0, 0, 0x9C, 0x40, 29, 0xFF, 0xFF,
                           0x63, 0xC0, 1}));
    // Offsets and sizes the subset works out after measuring its DICTs keep one length whatever they are.
    for (const int op : {15, 16, 17, 19, 1236, 1237}) {
        EXPECT_EQ(Cff::writeDict({E{op, {i(0)}}}).size(), Cff::writeDict({E{op, {i(1 << 20)}}}).size()) << op;
    }
    EXPECT_EQ(Cff::writeDict({E{18, {i(0), i(0)}}}).size(), 11u);
}

TEST(CFFReaders, IndexBounds) {
    const Bytes good{0, 2, 1, 1, 2, 4, 'a', 'b', 'c', 0xEE};
    auto idx = Cff::readIndex(good, 0);
    ASSERT_TRUE(idx);
    ASSERT_EQ(idx->items.size(), 2u);
    EXPECT_EQ(idx->items[0].toVector(), Bytes{'a'});
    EXPECT_EQ(idx->items[1].toVector(), (Bytes{'b', 'c'}));
    EXPECT_EQ(idx->end, 9u);
    EXPECT_EQ(Cff::readIndex(Bytes{7, 0, 0}, 1)->end, 3u);  // count 0 ends after the count
    EXPECT_FALSE(Cff::readIndex(good, -1));
    EXPECT_FALSE(Cff::readIndex(Bytes{0}, 0));
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1}, 0));                    // no offSize
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1, 0, 1, 1}, 0));           // offSize 0
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1, 5, 1, 1}, 0));           // offSize 5
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 2, 1, 1, 3, 2, 'a', 'b'}, 0));  // offsets fall back
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1, 1, 1, 3, 'a'}, 0));      // item past the end
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1, 2, 0, 1}, 0));           // offsets cut
    EXPECT_FALSE(Cff::readIndex(Bytes{0, 1, 1, 0, 0, 0}, 0));        // offsets from 0: the item overlaps them
    EXPECT_FALSE(Cff::readIndex(good, int64_t(good.size())));

    // offSize follows the last offset: below 256 one byte, then two.
    EXPECT_EQ(Cff::writeIndex({}), (Bytes{0, 0}));
    const Bytes item254(254, 'x'), item255(255, 'x');
    EXPECT_EQ(Cff::writeIndex({ByteView(item254)})[2], 1);
    EXPECT_EQ(Cff::writeIndex({ByteView(item255)})[2], 2);
    const Bytes big(0xFFFFFE, 0);
    EXPECT_EQ(Cff::writeIndex({ByteView(big)})[2], 3);
    const Bytes bigger(0xFFFFFF, 0);
    EXPECT_EQ(Cff::writeIndex({ByteView(bigger)})[2], 4);
    const Bytes written = Cff::writeIndex({ByteView(item254), ByteView(good)});
    auto back = Cff::readIndex(written, 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items[1].toVector(), good);
    EXPECT_EQ(back->end, written.size());
}

TEST(CFFReaders, FDSelectLength) {
    EXPECT_EQ(Cff::fdSelectLength(Bytes{0, 0, 0, 0}, 0, 3), 4u);
    EXPECT_FALSE(Cff::fdSelectLength(Bytes{0, 0, 0}, 0, 3));
    const Bytes three{3, 0, 1, 0, 0, 0, 0, 9};
    EXPECT_EQ(Cff::fdSelectLength(three, 0, 9), 8u);
    EXPECT_FALSE(Cff::fdSelectLength(three, 0, 8));  // sentinel differs
    EXPECT_FALSE(Cff::fdSelectLength(Bytes{3, 0, 2, 0, 0, 0, 0, 9}, 0, 9));  // ranges past the end
    EXPECT_FALSE(Cff::fdSelectLength(Bytes{3, 0}, 0, 9));
    EXPECT_FALSE(Cff::fdSelectLength(Bytes{1, 0, 0}, 0, 1));
    EXPECT_FALSE(Cff::fdSelectLength(three, 8, 9));
    EXPECT_FALSE(Cff::fdSelectLength(three, -1, 9));
}

TEST(CFFReaders, AccentedComposite) {
    struct Case {
        Bytes cs;
        bool want;
    };
    const std::vector<Case> cases = {
        {{139, 139, 139, 139, 14}, true},
        {{139, 28, 0, 1, 247, 0, 255, 0, 0, 0, 1, 14}, true},  // every operand width
        {{139, 139, 139, 139, 139, 14}, true},
        {{139, 139, 139, 14}, false},       // three operands: a plain width and endchar
        {{139, 139, 139, 139, 14, 14}, false},  // endchar not last
        {{139, 139, 139, 139, 21}, false},  // first operator not endchar
        {{139, 139, 139, 139, 28, 0}, false},  // runs past the end
        {{14}, false},
        {{}, false},
    };
    for (size_t k = 0; k < cases.size(); ++k) EXPECT_EQ(Cff::isAccentedComposite(cases[k].cs), cases[k].want) << k;
}

// --- FreeType as the reader of the result ----------------------------------------------------------

TEST(CFFSubsetFreeType, SmallFontLoadsWithItsKeptSquares) {
    const Bytes input = buildCff(shape([&](CffShape& s) { s.glyphs = 6; s.localSubrs = true; }));
    auto result = Cff::subset(tablesWith(input), {2, 4});
    ASSERT_TRUE(result);
    FtFace in(input), out(result->fontData);
    ASSERT_TRUE(in.get() && out.get());
    // FreeType takes a glyph index of a CID-keyed font as a CID: the input's glyph ids.
    for (unsigned g = 1; g < 6; ++g) {
        auto a = in.outline(g), b = out.outline(g);
        ASSERT_TRUE(a) << g;
        if (g == 2 || g == 4) {
            ASSERT_TRUE(b) << g;
            EXPECT_EQ(a->points.size(), 4u);
            EXPECT_TRUE(*a == *b) << g;
        } else {
            EXPECT_TRUE(!b || b->points.empty()) << g;
        }
    }
}

TEST(CFFSubsetFreeType, NotoSansCjkJapaneseKeepsTheOutlinesOfItsGlyphs) {
    const std::string file = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
    FtFace font(file, 0);
    ASSERT_TRUE(font.get());
    ASSERT_STREQ(font.get()->family_name, "Noto Sans CJK JP");
    std::map<std::string, Bytes> tables;
    for (const char* tag : {"CFF ", "head", "hhea", "hmtx"}) tables[tag] = font.table(tag);
    ASSERT_TRUE(Cff::isCIDKeyed(tables["CFF "]));

    std::set<uint16_t> keep;
    for (char32_t c : std::u32string(U"Flow cytometry 日本語のテキスト、蛍光。")) keep.insert(uint16_t(FT_Get_Char_Index(font.get(), c)));
    const std::vector<char32_t> dropped = {U'漢', U'Q', U'ß'};
    for (char32_t c : dropped) ASSERT_FALSE(keep.count(uint16_t(FT_Get_Char_Index(font.get(), c))));

    auto result = Cff::subset(tables, keep);
    ASSERT_TRUE(result);
    // A label's worth of glyphs, not the font's 15 MB of charstrings and subroutines.
    EXPECT_LT(result->fontData.size(), 32u * 1024) << result->fontData.size();
    FtFace out(result->fontData);
    ASSERT_TRUE(out.get()) << "FreeType refuses the subset";
    for (uint16_t g : keep) {
        auto a = font.outline(g), b = out.outline(g);
        ASSERT_TRUE(a && b) << g;
        EXPECT_TRUE(*a == *b) << "glyph " << g;
    }
    for (char32_t c : dropped) {
        const unsigned g = FT_Get_Char_Index(font.get(), c);
        ASSERT_FALSE(font.outline(g)->points.empty());
        auto b = out.outline(g);
        EXPECT_TRUE(!b || b->points.empty()) << "glyph " << g;
    }

    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(font.get(), FT_SFNT_HHEA));
    EXPECT_EQ(result->unitsPerEm, font.get()->units_per_EM);
    EXPECT_EQ(result->ascentEm, hhea->Ascender);
    EXPECT_EQ(result->descentEm, hhea->Descender);
    const uint16_t g = uint16_t(FT_Get_Char_Index(font.get(), U'日'));
    FT_Load_Glyph(font.get(), g, FT_LOAD_NO_SCALE);
    EXPECT_EQ(result->advanceWidth(g), double(font.get()->glyph->metrics.horiAdvance));
}

TEST(CFFSubsetFreeType, ANameKeyedFontComesOutCidKeyedWithItsOutlines) {
    const std::string file = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    FtFace font(file, 0);
    ASSERT_TRUE(font.get());
    std::map<std::string, Bytes> tables;
    for (const char* tag : {"CFF ", "head", "hhea", "hmtx"}) tables[tag] = font.table(tag);
    ASSERT_TRUE(Cff::isNameKeyed(tables["CFF "]));
    ASSERT_FALSE(Cff::isCIDKeyed(tables["CFF "]));

    std::set<uint16_t> keep;
    for (char32_t c : std::u32string(U"Flow cytometry CD45+ 12%")) keep.insert(uint16_t(FT_Get_Char_Index(font.get(), c)));
    auto result = Cff::subset(tables, keep);
    ASSERT_TRUE(result);
    EXPECT_TRUE(Cff::isCIDKeyed(result->fontData));
    EXPECT_FALSE(Cff::isNameKeyed(result->fontData));
    EXPECT_LT(result->fontData.size(), tables["CFF "].size() / 4);
    const Parsed out = parse(result->fontData);
    EXPECT_EQ(entry(out.top, 1230), &out.top.front()) << "ROS leads the Top DICT";
    EXPECT_FALSE(entry(out.top, 18));
    EXPECT_FALSE(entry(out.top, 16));
    ASSERT_EQ(out.privates.size(), 1u);
    FtFace cut(result->fontData);
    ASSERT_TRUE(cut.get()) << "FreeType refuses the subset";
    // The box FreeType reads from the subset's Top DICT is the input's: renderers size their glyph
    // caches and choose fractional placement by it.
    FtFace bare(tables["CFF "]);
    ASSERT_TRUE(bare.get());
    ASSERT_LT(bare.get()->bbox.xMin, 0);
    EXPECT_EQ(cut.get()->bbox.xMin, bare.get()->bbox.xMin);
    EXPECT_EQ(cut.get()->bbox.yMin, bare.get()->bbox.yMin);
    EXPECT_EQ(cut.get()->bbox.xMax, bare.get()->bbox.xMax);
    EXPECT_EQ(cut.get()->bbox.yMax, bare.get()->bbox.yMax);
    for (uint16_t g : keep) {
        auto a = font.outline(g), b = cut.outline(g);
        ASSERT_TRUE(a && b) << g;
        EXPECT_TRUE(*a == *b) << "glyph " << g;
    }
}

}  // namespace
}  // namespace kestrilo
