/*
 * Exercises ZipWriter from the empty archive up to its limits. Entries go in through add, finalize
 * turns them into the archive bytes, and the tests compare these with hand-computed sizes and
 * offsets or read them back with a separate reader. The failure tests also check that a refused
 * add makes the later finalize fail and that failure() reports the reason.
 */
#include "pptx_svg/ZipWriter.h"

#include "PackageCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrilo {
namespace {

// The span only borrows the string's bytes, so the string must outlive its use. A temporary
// argument lasts just to the end of the full expression.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord) {
    ZipWriter zip;
    auto archive = zip.finalize();
    ASSERT_TRUE(archive);
    // The four signature bytes, then 18 zeros: counts, directory size and offset, and comment
    // length are all zero.
    const std::vector<uint8_t> expected{0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(*archive, expected);
}

TEST(ZipWriter, CrcMatchesTheStandardCheckValue) {
    EXPECT_EQ(ZipWriter::crc32(bytesOf("123456789")), 0xCBF43926u);
    EXPECT_EQ(ZipWriter::crc32({}), 0u);
}

TEST(ZipWriter, EntriesArePackedAndReadBackByAnIndependentReader) {
    ZipWriter zip;
    const std::vector<std::string> names{"a.txt", "ppt/médias/ü.xml", "empty"};
    const std::vector<std::string> datas{"hello", std::string(1000, 'x'), ""};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(zip.add(names[i], bytesOf(datas[i])));
    // Offsets: 0, then 30 + previous name bytes + previous stored bytes each time. Deflating "hello"
    // or nothing would not make it smaller, so those are stored.
    ASSERT_EQ(zip.entries().size(), 3u);
    EXPECT_EQ(zip.entries()[0].method, 0);
    EXPECT_EQ(zip.entries()[0].storedSize, 5u);
    EXPECT_EQ(zip.entries()[1].method, 8);
    EXPECT_LT(zip.entries()[1].storedSize, 20u);
    EXPECT_EQ(zip.entries()[1].size, 1000u);
    EXPECT_EQ(zip.entries()[2].method, 0);
    EXPECT_EQ(zip.entries()[0].localHeaderOffset, 0u);
    EXPECT_EQ(zip.entries()[1].localHeaderOffset, 30u + 5 + 5);
    // 40 is where the second entry starts: 30 header bytes + 5 name bytes + 5 data bytes of the
    // first.
    EXPECT_EQ(zip.entries()[2].localHeaderOffset, 40u + 30 + names[1].size() + zip.entries()[1].storedSize);
    EXPECT_EQ(names[1].size(), 18u);  // the name length counts UTF-8 bytes
    auto archive = zip.finalize();
    ASSERT_TRUE(archive);
    std::string why;
    auto read = testing::readZip(*archive, &why);
    ASSERT_TRUE(read) << why;
    ASSERT_EQ(read->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*read)[i].name, names[i]);
        EXPECT_EQ((*read)[i].data, datas[i]);
        EXPECT_EQ((*read)[i].method, zip.entries()[size_t(i)].method);
    }
    // The skip comes last so that the checks above still run on machines without the tool.
    if (!testing::haveTool("unzip")) GTEST_SKIP() << "unzip is not installed; archive checked by the own reader only";
    EXPECT_EQ(testing::unzipProblems(*archive), "");
}

TEST(ZipWriter, PastTheEntryLimitTheArchiveFails) {
    ZipWriter zip;
    // 65535 is the largest count the end record's 16-bit field can hold, so the last add here must
    // still succeed.
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(zip.add("f" + std::to_string(i), std::string_view("")));
    EXPECT_FALSE(zip.add("one-too-many", std::string_view("")));
    EXPECT_EQ(zip.failure(), ZipWriter::Failure::TooManyEntries);
    EXPECT_FALSE(zip.finalize());
}

TEST(ZipWriter, PastTheSizeLimitTheArchiveFails) {
    // The 4 GiB limit scaled down: the same checks guard both.
    struct Case {
        uint64_t limit;
        size_t dataBytes;
        bool addOk;
        bool finalizeOk;
        bool repetitive = false;  // deflates to a few bytes; else distinct bytes, stored
    };
    // For the first row, the local header, name and data take 41 bytes, the directory entry 47 and
    // the end record 22, 110 in all. The third row allows 40, one short of the 41 the entry needs.
    const Case cases[] = {
        {30 + 1 + 10 + 46 + 1 + 22, 10, true, true},   // exactly fits, directory included
        {30 + 1 + 10 + 46 + 1 + 21, 10, true, false},  // the directory no longer fits
        {30 + 1 + 9, 10, false, false},                // the entry itself does not fit
        {30 + 1 + 100 + 46 + 1 + 22, 1000, true, true, true},  // the limit counts deflated bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        ZipWriter zip(ZipWriter::Limits{c.limit, 0xFFFF});
        std::string data(c.dataBytes, 'd');
        // Ten data bytes become "0123456789", which deflate cannot shrink, so the stored size
        // stays 10 and the sums in the table hold exactly.
        if (!c.repetitive)
            for (size_t i = 0; i < data.size(); ++i) data[i] = char('0' + i % 75);
        EXPECT_EQ(zip.add("n", data), c.addOk);
        auto archive = zip.finalize();
        EXPECT_EQ(archive.has_value(), c.finalizeOk);
        if (!c.finalizeOk) {
            EXPECT_EQ(zip.failure(), ZipWriter::Failure::TooLarge);
        }
        // A deflated size depends on the compressor, so only stored data can be held to an exact
        // archive length.
        if (archive && !c.repetitive) {
            EXPECT_EQ(archive->size(), c.limit);
        }
    }
    ZipWriter longName;
    // One byte more than the 16-bit name length field can express.
    EXPECT_FALSE(longName.add(std::string(65536, 'n'), std::string_view("")));
    EXPECT_EQ(longName.failure(), ZipWriter::Failure::NameTooLong);
}

}  // namespace
}  // namespace kestrilo
