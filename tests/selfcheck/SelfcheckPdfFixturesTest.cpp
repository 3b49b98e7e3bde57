/*
 * Checks the hand-built PDF samples at three levels: their exact bytes, how the application's own
 * reader sees them, and what qpdf says when it is installed. One table of fixtures holds each
 * sample's bytes beside its expected size, object offsets, cross-reference position and page
 * count, and the byte, reader and qpdf tests loop over it. The offsets are written out as literal
 * numbers, so a change of even one byte in a builder shows up here and the table has to be updated
 * with it.
 */
#include "selfcheck/PdfFixtures.h"

#include "pdf_import/SorPDFDocument.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fx = sorvane::selfcheck::PdfFixtures;
namespace fs = std::filesystem;

namespace {

// One sample with the layout expected of it. Offsets are byte positions from the start of the
// file, and offsets[i] belongs to object i + 1 because PDF object numbers start at 1 here.
struct Fixture {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t size;
    std::vector<int64_t> offsets;  // objects 1 to N
    int64_t xref;
    bool lineFeedAfterEOF;
    int64_t pages;
};

// Two of the builders return an optional. An empty result becomes an empty vector, so a refusal
// shows up as a size mismatch under the fixture's name and does not throw while the table is being
// built.
std::vector<Fixture> fixtures() {
    std::vector<Fixture> all;
    all.push_back({"A", fx::twoPageLines().value_or(std::vector<uint8_t>{}), 662, {9, 58, 121, 208, 290, 377}, 459, true, 2});
    all.push_back({"B", fx::emptyFirstPage().value_or(std::vector<uint8_t>{}), 630, {9, 58, 121, 208, 257, 344}, 427, true, 2});
    all.push_back({"C", fx::stitchedGradient(), 1017, {9, 58, 115, 245, 374, 450, 558, 666}, 775, false, 1});
    all.push_back({"D", fx::basicRectangle(), 455, {9, 58, 115, 210}, 293, false, 1});
    all.push_back({"E", fx::cropBox(), 488, {9, 58, 115, 243}, 326, false, 1});
    return all;
}

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

TEST(SelfcheckPdfFixtures, BytesOffsetsAndCrossReferenceAsLaidDown) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const std::string pdf = text(f.bytes);
        // Must hold before the rest runs, since substr throws when its start lies beyond the end.
        ASSERT_EQ(pdf.size(), f.size);
        EXPECT_TRUE(pdf.starts_with("%PDF-1.4\n"));
        EXPECT_EQ(pdf.find('\r'), std::string::npos);
        // The cast matters: where char is signed, a byte of 0x80 or more is negative and would
        // pass the comparison.
        for (const char c : pdf) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
        // Each object's header line starts at its offset.
        for (size_t i = 0; i < f.offsets.size(); ++i) {
            const std::string header = std::to_string(i + 1) + " 0 obj\n";
            EXPECT_EQ(pdf.substr(size_t(f.offsets[i]), header.size()), header) << "object " << i + 1;
        }
        // startxref names the "x" of "xref"; the table lists the same offsets in 20-byte entries.
        const std::string_view tail = f.lineFeedAfterEOF ? "%%EOF\n" : "%%EOF";
        EXPECT_TRUE(pdf.ends_with(tail));
        EXPECT_EQ(pdf.ends_with("\n"), f.lineFeedAfterEOF);
        EXPECT_NE(pdf.find("startxref\n" + std::to_string(f.xref) + "\n%%EOF"), std::string::npos);
        ASSERT_EQ(pdf.compare(size_t(f.xref), 5, "xref\n"), 0);
        const std::string count = std::to_string(f.offsets.size() + 1);
        // Skips "xref\n" (5), "0 " (2), the digits of the count and a line feed (1). For fixture A
        // that is 459 + 5 + 2 + 1 + 1 = 468.
        const size_t entries = size_t(f.xref) + 5 + 2 + count.size() + 1;
        ASSERT_EQ(pdf.substr(size_t(f.xref) + 5, entries - size_t(f.xref) - 5), "0 " + count + "\n");
        // Entry 0 is the head of the free list and belongs to no object, which is why the count is
        // one more than the number of objects.
        EXPECT_EQ(pdf.substr(entries, 20), "0000000000 65535 f \n");
        for (size_t i = 0; i < f.offsets.size(); ++i) {
            std::string expected = std::to_string(f.offsets[i]);
            // Padded to ten digits, 58 becomes 0000000058. The space before the line feed brings
            // the entry to 20 bytes, so a reader can reach entry n by multiplication.
            expected.insert(0, 10 - expected.size(), '0');
            EXPECT_EQ(pdf.substr(entries + 20 * (i + 1), 20), expected + " 00000 n \n") << "entry " << i + 1;
        }
        // The trailer follows the last entry with no gap.
        EXPECT_EQ(pdf.compare(entries + 20 * (f.offsets.size() + 1), 17, "trailer\n<< /Size "), 0);
        EXPECT_NE(pdf.find("<< /Size " + count + " /Root 1 0 R >>"), std::string::npos);
    }
}

TEST(SelfcheckPdfFixtures, StreamsAndNumbersAsWritten) {
    const std::string b = text(fx::emptyFirstPage().value());
    // /Length counts only the body, not the line feed before endstream, so an empty stream still
    // shows a blank line.
    EXPECT_NE(b.find("4 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n"), std::string::npos);
    const std::string d = text(fx::basicRectangle());
    EXPECT_NE(d.find("/MediaBox [0.0 0.0 200.0 200.0] /Contents 4 0 R >>"), std::string::npos);
    // 9 bytes for the colour line with its line feed and 24 for the rectangle give 33.
    EXPECT_NE(d.find("<< /Length 33 >>\nstream\n1 0 0 rg\n10.0 10.0 50.0 30.0 re f\nendstream"), std::string::npos);
    const std::string e = text(fx::cropBox());
    EXPECT_NE(e.find("/CropBox [20.0 20.0 120.0 120.0] /Contents 4 0 R >>"), std::string::npos);
    const std::string c = text(fx::stitchedGradient());
    EXPECT_NE(c.find("<< /Length 26 >>\nstream\n0 0 100 100 re W n\n/Sh1 sh\nendstream"), std::string::npos);
    EXPECT_EQ(fx::streamBody("abc"), "<< /Length 3 >>\nstream\nabc\nendstream");
}

TEST(SelfcheckPdfFixtures, Latin1ConversionRefusesWhatItCannotHold) {
    // The two UTF-8 bytes of é become the single Latin-1 byte E9. A character above U+00FF has no
    // such byte, so the whole text is refused.
    EXPECT_EQ(fx::latin1Bytes("A\xC3\xA9"), (std::vector<uint8_t>{'A', 0xE9}));
    EXPECT_FALSE(fx::latin1Bytes("\xE6\x97\xA5"));  // 日
    EXPECT_FALSE(fx::latin1Bytes("\xC3"));          // cut short
}

TEST(SelfcheckPdfFixtures, OurReaderOpensEveryPage) {
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<kestrilo::SorPDFDocument> doc = kestrilo::SorPDFDocument::open(kestrilo::ByteView(f.bytes));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), f.pages);
        for (int64_t page = 0; page < f.pages; ++page) EXPECT_TRUE(doc->payload(page, 0, 0, nullptr)) << "page " << page;
    }
    // The crop box, not the media box, is the page's size.
    std::vector<uint8_t> e = fx::cropBox();
    // The bytes are held in a named vector because a ByteView needs storage that outlives the
    // call.
    const auto cropped = kestrilo::SorPDFDocument::open(kestrilo::ByteView(e))->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(cropped);
    // The crop box runs from 20 to 120 in both directions, so each side is 100.
    EXPECT_EQ(cropped->width, 100.0);
    EXPECT_EQ(cropped->height, 100.0);
    // The stitched shading reads as one gradient of three stops.
    std::vector<uint8_t> c = fx::stitchedGradient();
    const auto shaded = kestrilo::SorPDFDocument::open(kestrilo::ByteView(c))->payload(0, 0, 0, nullptr);
    ASSERT_TRUE(shaded);
    std::vector<size_t> stopCounts;
    for (const kestrilo::JSONValue& annot : shaded->annots)
        if (const kestrilo::JSONValue* gradient = annot["fillGradient"])
            if (const kestrilo::JSONValue* stops = (*gradient)["stops"]; stops && stops->asArray())
                stopCounts.push_back(stops->asArray()->size());
    // Comparing the whole list checks two things at once: exactly one annotation carries a
    // gradient with stops, and it has three. The braces make a list holding the value 3, not three
    // elements.
    EXPECT_EQ(stopCounts, std::vector<size_t>{3});
}

TEST(SelfcheckPdfFixtures, QpdfFindsNothingWrong) {
    // qpdf is an optional tool, so its absence skips the test and does not fail it.
    if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
    std::string folder = (fs::temp_directory_path() / "selfcheck-pdf-XXXXXX").string();
    // mkdtemp writes the real name over the XXXXXX in place, so it needs the string's own writable
    // buffer, and folder holds the final path afterwards.
    ASSERT_TRUE(::mkdtemp(folder.data()));
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        const fs::path file = fs::path(folder) / (std::string(f.name) + ".pdf");
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before qpdf opens the file.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(f.bytes.data()), std::streamsize(f.bytes.size()));
        // Status 0: no errors and no warnings (3 would be warnings, such as a repaired table).
        EXPECT_EQ(std::system(("qpdf --check '" + file.string() + "' >/dev/null 2>&1").c_str()), 0);
    }
    fs::remove_all(folder);
}
