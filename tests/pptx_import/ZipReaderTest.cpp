#include "PptxFixture.h"
#include "pptx_import/PPTXMiniZip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pdf_import/Inflate.h"
#include "support/TestSupport.h"

namespace zip_reader_test {
using namespace kestrilo;
using namespace pptx_fixture;

PPTXMiniZip open(std::vector<uint8_t> bytes) {
    return PPTXMiniZip(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
}

std::vector<uint8_t> emptyEndRecord() {
    return {0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Bits of a DEFLATE stream, least significant first.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t bitCount = 0;
    void put(uint32_t value, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (bitCount % 8 == 0) out.push_back(0);
            if ((value >> i) & 1) out.back() |= uint8_t(1 << (bitCount % 8));
            ++bitCount;
        }
    }
    void putCode(uint32_t code, int bits) {  // Huffman codes go most significant bit first
        for (int i = bits - 1; i >= 0; --i) put((code >> i) & 1, 1);
    }
};

// One dynamic block: a space, then `matches` copies of 258 bytes at distance 1, two bits each.
std::vector<uint8_t> spacesBomb(uint64_t matches) {
    BitWriter w;
    w.put(1, 1);          // final block
    w.put(2, 2);          // dynamic Huffman
    w.put(286 - 257, 5);  // HLIT: literal/length codes 0..285
    w.put(2 - 1, 5);      // HDIST: two distance codes
    w.put(19 - 4, 4);     // HCLEN: all code-length codes
    // Code-length alphabet: lengths 0, 1, 2 and 18 (runs of zeros) get 2 bits each.
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int clen[19] = {};
    clen[0] = 2; clen[1] = 2; clen[2] = 2; clen[18] = 2;
    for (int i = 0; i < 19; ++i) w.put(uint32_t(clen[order[i]]), 3);
    // Canonical codes: 0→00, 1→01, 2→10, 18→11.
    auto sym = [&](int s) { w.putCode(s == 0 ? 0 : s == 1 ? 1 : s == 2 ? 2 : 3, 2); };
    auto zeros = [&](int count) {  // runs of 11..138 zeros through symbol 18
        while (count >= 11) { const int run = count > 138 ? 138 : count; sym(18); w.put(uint32_t(run - 11), 7); count -= run; }
        while (count-- > 0) sym(0);
    };
    // Literal/length lengths: ' ' (32) 2 bits, end of block (256) 2 bits, length 258 (285) 1 bit.
    zeros(32); sym(2); zeros(256 - 33); sym(2); zeros(285 - 257); sym(1);
    sym(1); sym(1);  // distance codes 0 and 1, one bit each
    // Literal codes, canonical: 285 → 0, 32 → 10, 256 → 11.
    w.putCode(2, 2);
    for (uint64_t i = 0; i < matches; ++i) { w.putCode(0, 1); w.putCode(0, 1); }
    w.putCode(3, 2);
    return w.out;
}

TEST(PptxZipDirectory, OpensOnlyArchivesWithEntries) {
    EXPECT_FALSE(open(emptyEndRecord()).readCentralDirectory()) << "22 bytes";
    std::vector<uint8_t> junk = {0x41};
    for (uint8_t b : emptyEndRecord()) junk.push_back(b);
    EXPECT_FALSE(open(junk).readCentralDirectory()) << "23 bytes, no entries";
    EXPECT_FALSE(open({}).readCentralDirectory());
    EXPECT_FALSE(open(bytesOf(std::string(200, 'x'))).readCentralDirectory());

    PPTXMiniZip withComment = open(buildZip({textPart("a.xml", "<a/>")}, std::string(1000, 'c')));
    ASSERT_TRUE(withComment.readCentralDirectory());
    EXPECT_EQ(withComment.entries().size(), 1u);
}

TEST(PptxZipDirectory, EndRecordBeyondTheSearchWindowIsNotFound) {
    std::vector<uint8_t> bytes = buildZip({textPart("a.xml", "<a/>")});
    std::vector<uint8_t> padded = bytes;
    padded.insert(padded.end(), 65558 - 22 + 1, uint8_t(0));  // end record starts 65559 from the end
    EXPECT_FALSE(open(padded).readCentralDirectory());
    std::vector<uint8_t> inside = bytes;
    inside.insert(inside.end(), 65558 - 22, uint8_t(0));  // exactly at the window's edge
    EXPECT_TRUE(open(inside).readCentralDirectory());
}

TEST(PptxZipDirectory, DamagedRecordsEndOrSkip) {
    std::vector<uint8_t> bytes =
        buildZip({textPart("one.xml", "1"), textPart("two.xml", "2"), textPart("three.xml", "3"), textPart("four.xml", "4")});
    // Break the third directory record's signature.
    size_t found = 0, hits = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 1 && bytes[i + 3] == 2 && ++hits == 3) found = i;
    ASSERT_GT(found, 0u);
    bytes[found] = 0;
    PPTXMiniZip zip = open(bytes);
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_EQ(zip.entries().size(), 2u);
    EXPECT_TRUE(zip.entries().count("one.xml") && zip.entries().count("two.xml"));

    ZipPart bad = textPart("bad\xff\xfe.xml", "x");
    PPTXMiniZip skipping = open(buildZip({textPart("a.xml", "a"), bad, textPart("c.xml", "c")}));
    ASSERT_TRUE(skipping.readCentralDirectory());
    EXPECT_EQ(skipping.entries().size(), 2u);
    EXPECT_TRUE(skipping.entries().count("c.xml")) << "records after an invalid name are read";
}

TEST(PptxZipEntries, StoredDeflatedAndOtherMethods) {
    std::vector<uint8_t> binary;
    for (int i = 0; i < 5000; ++i) binary.push_back(uint8_t((i * 7919) >> 3));
    ZipPart stored = textPart("s.bin", "", 0);
    stored.data = binary;
    std::string longText(10000, 'q');
    longText.append("tail");
    ZipPart deflated = textPart("d.xml", longText);
    ZipPart method12 = textPart("m.bin", "abc", 0);
    method12.method = 12;
    method12.rawPayload = bytesOf("abc");
    ZipPart described = textPart("dd.xml", "<described/>");
    described.zeroLocalSizes = true;
    ZipPart encrypted = textPart("e.xml", "<secret/>", 0);
    encrypted.flags = 1;
    PPTXMiniZip zip = open(buildZip({stored, deflated, method12, described, encrypted}));
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_EQ(zip.entryData("s.bin"), binary);
    EXPECT_EQ(zip.entryData("d.xml"), deflated.data);
    EXPECT_FALSE(zip.entryData("m.bin"));
    EXPECT_EQ(zip.entryData("dd.xml"), described.data) << "sizes come from the central directory";
    EXPECT_FALSE(zip.entryData("e.xml")) << "encrypted entries are never handed out";
    EXPECT_FALSE(zip.entryData("D.xml")) << "names compare exactly";
    EXPECT_FALSE(zip.entryData("missing"));
}

TEST(PptxZipEntries, OffsetsAndSizesFromTheFileAreChecked) {
    std::vector<uint8_t> bytes = buildZip({textPart("a.xml", "<a>hello</a>", 0)});
    // Directory record: compressed size at +20, local offset at +42.
    size_t record = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 1 && bytes[i + 3] == 2) record = i;
    struct Damage { size_t field; uint32_t value; };  // +20 compressed size, +42 local offset
    const Damage rows[] = {{20, 0xFFFFFFFFu}, {20, 0xFFFFFFF0u}, {20, 1000u},
                           {42, 0xFFFFFFFFu}, {42, 0xFFFFFFE0u}, {42, 7u}};
    for (const Damage& row : rows) {
        std::vector<uint8_t> damaged = bytes;
        for (int k = 0; k < 4; ++k) damaged[record + row.field + k] = uint8_t(row.value >> (8 * k));
        PPTXMiniZip zip = open(damaged);
        ASSERT_TRUE(zip.readCentralDirectory());
        EXPECT_FALSE(zip.entryData("a.xml")) << row.field << " " << row.value;
    }
    EXPECT_EQ(PPTXMiniZip::readUInt32LE(0xFFFFFFFFFFFFFFFEull, ByteView(bytes)), 0u);
    EXPECT_EQ(PPTXMiniZip::readUInt32LE(bytes.size() - 3, ByteView(bytes)), 0u);
}

TEST(PptxZipEntries, BombsGiveNothingAtOnce) {
    // About 2 GiB of spaces in 2 MB of DEFLATE.
    const uint64_t matches = (uint64_t(2) << 30) / 258;
    const std::vector<uint8_t> bomb = spacesBomb(matches);
    ASSERT_LT(bomb.size(), 3u << 20);

    ZipPart truthful = textPart("truthful.xml", "");
    truthful.rawPayload = bomb;
    truthful.recordedUncomp = uint32_t(1 + matches * 258);
    ZipPart lying = textPart("lying.xml", "");
    lying.rawPayload = bomb;
    lying.recordedUncomp = 100;
    ZipPart small = textPart("small.xml", "");
    small.rawPayload = spacesBomb(3);
    small.recordedUncomp = 1 + 3 * 258;
    PPTXMiniZip zip = open(buildZip({truthful, lying, small}));
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_FALSE(zip.entryData("truthful.xml")) << "beyond the ceiling of a part";
    EXPECT_FALSE(zip.entryData("lying.xml")) << "stops at the recorded size";
    const auto spaces = zip.entryData("small.xml");
    ASSERT_TRUE(spaces) << "the hand-made stream itself is valid";
    EXPECT_EQ(*spaces, std::vector<uint8_t>(1 + 3 * 258, ' '));
}

// Parts read again and again (one large part behind many references) stop at the package's budget.
TEST(PptxZipEntries, RepeatedReadsStopAtThePackageBudget) {
    const std::string text(1000, 'x');
    for (const uint16_t method : {uint16_t(0), uint16_t(8)}) {
        PPTXMiniZip zip(std::make_shared<const std::vector<uint8_t>>(buildZip({textPart("big.xml", text, method)})),
                        3500);
        ASSERT_TRUE(zip.readCentralDirectory());
        for (int read = 0; read < 3; ++read) {
            const auto bytes = zip.entryData("big.xml");
            ASSERT_TRUE(bytes) << "read " << read << ", method " << method;
            EXPECT_EQ(bytes->size(), text.size());
        }
        EXPECT_FALSE(zip.entryData("big.xml")) << "a fourth read is beyond 3,500 bytes, method " << method;
        EXPECT_EQ(zip.bytesHandedOut(), 3000u);
    }
}

// More entries than the classic end record can count: the ZIP64 end record has them all, whatever
// the classic record claims (0xFFFF, or the count cut to 16 bits).
TEST(PptxZip64, EveryEntryOfALargeDirectoryIsRead) {
    std::vector<ZipPart> parts;
    for (int i = 0; i < 70000; ++i) parts.push_back(textPart("p/" + std::to_string(i), std::to_string(i * 3), 0));
    parts.push_back(textPart("last.xml", "<last/>"));
    for (const uint16_t classic : {uint16_t(0xFFFF), uint16_t(70001 & 0xFFFF)}) {
        PPTXMiniZip zip = open(buildZip64(parts, {.classicCount = classic}));
        ASSERT_TRUE(zip.readCentralDirectory());
        EXPECT_EQ(zip.entries().size(), 70001u) << classic;
        EXPECT_EQ(zip.entryData("p/69999"), bytesOf(std::to_string(69999 * 3)));
        EXPECT_EQ(zip.entryData("last.xml"), bytesOf("<last/>"));
    }
}

TEST(PptxZip64, ExtraFieldsGiveSizesAndOffsets) {
    const ZipPart stored = textPart("s.xml", "<stored/>", 0);
    const ZipPart deflated = textPart("d.xml", std::string(5000, 'd'));
    const std::vector<uint8_t> bytes = buildZip64({stored, deflated}, {.classicCount = 2});
    PPTXMiniZip zip = open(bytes);
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_EQ(zip.entryData("s.xml"), stored.data);
    EXPECT_EQ(zip.entryData("d.xml"), deflated.data);
    EXPECT_EQ(zip.entries().at("d.xml").uncomp, 5000u);

    // A damaged ZIP64 record or locator: the classic record's 0xFFFFFFFF offset leads nowhere.
    for (const uint32_t signature : {0x06064b50u, 0x07064b50u}) {
        std::vector<uint8_t> damaged = bytes;
        for (size_t i = damaged.size() - 4; i-- > 0;) {
            if (PPTXMiniZip::readUInt32LE(i, ByteView(damaged)) == signature) {
                damaged[i] ^= 0xFF;
                break;
            }
        }
        EXPECT_FALSE(open(damaged).readCentralDirectory()) << std::hex << signature;
    }
    // An extra field too short for the values it must hold: that entry gives nothing.
    std::vector<uint8_t> shortExtra = bytes;
    for (size_t i = 0; i + 4 <= shortExtra.size(); ++i) {
        if (PPTXMiniZip::readUInt32LE(i, ByteView(shortExtra)) == 0x00180001u) {  // id 1, length 24
            shortExtra[i + 2] = 8;
            break;
        }
    }
    PPTXMiniZip cut = open(shortExtra);
    ASSERT_TRUE(cut.readCentralDirectory());
    EXPECT_FALSE(cut.entryData("s.xml"));
    EXPECT_EQ(cut.entryData("d.xml"), deflated.data);
}

// Made by another writer: Python's zipfile switches to ZIP64 past 65,535 entries by itself.
TEST(PptxZip64, ArchiveOfAnotherWriterWithManyEntries) {
    if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    kestrilo::testing::TempDir dir;
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "    for i in range(66034): z.writestr('ppt/slides/slide%d.xml' % i, '<s n=\"%d\"/>' % i)\n";
    kestrilo::testing::writeFileText(dir / "make.py", script);
    const std::string command = "python3 '" + (dir / "make.py").string() + "' '" + (dir / "deck.zip").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    PPTXMiniZip zip = open(kestrilo::testing::readFileBytes(dir / "deck.zip"));
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_EQ(zip.entries().size(), 66034u);
    EXPECT_EQ(zip.entryData("ppt/slides/slide66033.xml"), bytesOf("<s n=\"66033\"/>"));
}

// A part may inflate to a multiple of the package's own size (or the floor), not to the fixed
// ceiling: a small package cannot ask for hundreds of megabytes.
TEST(PptxZipEntries, PartsInflateInProportionToThePackage) {
    const uint64_t floor = kInflationFloorBytes;
    const uint64_t matches = (floor + (8u << 20)) / 258;   // a little beyond the floor
    ZipPart big = textPart("big.xml", "");
    big.rawPayload = spacesBomb(matches);
    big.recordedUncomp = uint32_t(1 + matches * 258);
    ZipPart within = textPart("within.xml", "");
    within.rawPayload = spacesBomb((floor - 4096) / 258);
    within.recordedUncomp = uint32_t(1 + (floor - 4096) / 258 * 258);
    PPTXMiniZip zip = open(buildZip({big, within}));
    ASSERT_LT(zip.bytes().size() * kInflationPerFileByte, floor);
    ASSERT_TRUE(zip.readCentralDirectory());
    EXPECT_FALSE(zip.entryData("big.xml")) << "beyond the floor of a small package";
    const auto inside = zip.entryData("within.xml");
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->size(), within.recordedUncomp.value());
}

}  // namespace zip_reader_test
