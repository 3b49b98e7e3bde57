// The entry points: Illustrator sniffing, the canonical stretch of a file, failure reasons, page counts.
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <string>

using namespace kestrilo;
using kestrilo::testing::PdfFixtureWriter;

namespace sor_pdf_import_test {

std::string onePage(const std::string& content) {
    PdfFixtureWriter w;
    w.addPages({content});
    return w.writeText();
}

std::string str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A newer revision of page content appended as an incremental update.
std::string withEditedPage(const std::string& base) {
    const size_t prev = std::stoul(base.substr(base.rfind("startxref") + 10));
    std::string out = base;
    const size_t at = out.size();
    out += "3 0 obj\n<< /Length 6 >>\nstream\nEDITED\nendstream\nendobj\n";
    const size_t start = out.size();
    const std::string off = std::to_string(at);
    out += "xref\n3 1\n" + std::string(10 - off.size(), '0') + off + " 00000 n \ntrailer\n<< /Size 5 /Root 1 0 R /Prev " +
           std::to_string(prev) + " >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return out;
}

TEST(SorPDFImport, AiFileKind) {
    EXPECT_EQ(SorPDFImport::aiFileKind(ByteView::of("%!PS-Adobe-3.0\n")), SorPDFImport::AIFileKind::legacyPostScript);
    EXPECT_EQ(SorPDFImport::aiFileKind(ByteView::of(std::string(4000, ' ') + "%PDF-1.5")), SorPDFImport::AIFileKind::pdfCompatible);
    EXPECT_EQ(SorPDFImport::aiFileKind(ByteView::of(std::string(5000, ' ') + "%PDF-1.5")), SorPDFImport::AIFileKind::unknown);
    EXPECT_EQ(SorPDFImport::aiFileKind(ByteView::of("%!PS" + std::string(5000, ' ') + "%PDF")), SorPDFImport::AIFileKind::legacyPostScript);
}

TEST(SorPDFImport, CanonicalStretch) {
    const std::string pdf = onePage("0 0 m 1 1 l S");
    const std::string wrapped = "MAC HEADER BYTES\n" + pdf + "trailing resource fork";
    const auto canonical = SorPDFImport::canonicalPDFData(ByteView::of(wrapped));
    ASSERT_TRUE(canonical);
    EXPECT_EQ(str(*canonical), pdf.substr(0, pdf.rfind("%%EOF") + 5));
    // No "%PDF" but objects that a rebuild finds: the data itself.
    const std::string headless = pdf.substr(pdf.find('\n') + 1);
    std::string noMarker = headless;
    EXPECT_EQ(SorPDFImport::canonicalPDFData(ByteView::of(noMarker)).value(), std::vector<uint8_t>(noMarker.begin(), noMarker.end()));
    EXPECT_FALSE(SorPDFImport::canonicalPDFData(ByteView::of("nothing at all")));
}

TEST(SorPDFImport, IncrementalUpdateImportsTheNewestRevision) {
    const std::string updated = withEditedPage(onePage("ORIGINAL"));
    const auto canonical = SorPDFImport::canonicalPDFData(ByteView::of(updated));
    ASSERT_TRUE(canonical);
    auto doc = SorPDFDocument::open(ByteView(*canonical));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), 1);
    EXPECT_EQ(str(doc->doc().contentBytes(doc->pages()[0])), "EDITED\n");
}

TEST(SorPDFImport, CanonicalAttemptsAreBounded) {
    // Hundreds of "%PDF" and "%%EOF" markers around a file that never opens with pages.
    std::string crafted;
    for (int k = 0; k < 300; ++k) crafted += "%PDF-1.4 %%EOF 7 0 obj << >> endobj\n";
    int attempts = 0;
    (void)SorPDFImport::canonicalPDFData(ByteView::of(crafted), &attempts);
    EXPECT_LE(attempts, SorPDFImport::kMaxCanonicalAttempts);
    EXPECT_GE(attempts, 2);
}

TEST(SorPDFImport, FailureReasonsAndPageCounts) {
    const std::string pdf = onePage("x");
    EXPECT_FALSE(SorPDFImport::openFailureReason(ByteView::of(pdf)));
    EXPECT_EQ(SorPDFImport::pageCount(ByteView::of(pdf)), 1);
    PdfFixtureWriter w;
    w.addPages({"x"});
    w.setTrailerExtra("/Encrypt << /Filter /Standard >>");
    const std::vector<uint8_t> encrypted = w.write();
    EXPECT_EQ(SorPDFImport::openFailureReason(ByteView(encrypted)), PDFOpenFailure::encrypted);
    EXPECT_EQ(SorPDFImport::pageCount(ByteView(encrypted)), 0);
    EXPECT_FALSE(SorPDFDocument::open(ByteView(encrypted)));
    EXPECT_EQ(SorPDFImport::openFailureReason(ByteView::of("%PDF-1.7 garbage")), PDFOpenFailure::corrupt);
}

TEST(SorPDFImport, DamagedFilesSaySoAndWhy) {
    const std::string pdf = onePage("0 0 m 10 10 l S");
    // Cut inside the page tree: the objects before it still open by rebuilding, with no page.
    const std::string cut = pdf.substr(0, pdf.find("/Type /Pages"));
    // Whole, but the catalogue points at no page tree.
    std::string pageless = pdf;
    pageless.replace(pageless.find("/Pages 2 0 R"), 12, "/Pages 9 0 R");
    struct Case {
        std::string name, data;
        std::optional<SorPDFImport::PDFDamage> damage;
    };
    for (const Case& c : {Case{"whole", pdf, std::nullopt}, Case{"cut", cut, SorPDFImport::PDFDamage::cutShort},
                          Case{"pageless", pageless, SorPDFImport::PDFDamage::noPages},
                          Case{"objectless", "%PDF-1.7 garbage %%EOF", SorPDFImport::PDFDamage::noObjects},
                          Case{"text", "just some words", SorPDFImport::PDFDamage::notPDF}}) {
        SCOPED_TRACE(c.name);
        const ByteView data = ByteView::of(c.data);
        EXPECT_EQ(SorPDFImport::damageOf(data), c.damage);
        if (!c.damage) {
            EXPECT_FALSE(SorPDFImport::openFailureReason(data));
            continue;
        }
        // The front end's path: no stretch to import, and the reason is a damaged file.
        EXPECT_FALSE(SorPDFImport::canonicalPDFData(data));
        EXPECT_EQ(SorPDFImport::openFailureReason(data), PDFOpenFailure::corrupt);
        EXPECT_FALSE(SorPDFImport::damageText(*c.damage).empty());
    }
    EXPECT_NE(SorPDFImport::damageText(SorPDFImport::PDFDamage::cutShort),
              SorPDFImport::damageText(SorPDFImport::PDFDamage::noPages));
}

TEST(SorPDFImport, ManyHeadersWithoutLaterEndsStayLinear) {
    // A megabyte of "%PDF" with no "%%EOF" after any of them: each header once looked for an end
    // over the whole data, 262,144 scans of a megabyte.
    for (const std::string& lead : {std::string(), std::string("%%EOF\n")}) {
        std::string text = lead;
        for (int k = 0; k < 262'144; ++k) text += "%PDF";
        int attempts = 0;
        EXPECT_FALSE(SorPDFImport::canonicalPDFData(ByteView::of(text), &attempts));
        EXPECT_LE(attempts, SorPDFImport::kMaxCanonicalAttempts);
    }
}

}  // namespace sor_pdf_import_test
