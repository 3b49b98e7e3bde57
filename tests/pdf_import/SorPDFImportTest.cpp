// The entry points: Illustrator sniffing, the canonical stretch of a file, failure reasons, page counts.
#include "pdf_import/SorPDFDocument.h"
#include "pdf_import/SorPDFImport.h"
#include "pdf_import/PDFWorkBudget.h"
#include "foundation/RepairLog.h"

#include "PdfFixtureWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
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

// Forms nested `levels` deep below the page, each drawing the one below ten times; the last draws
// ten rectangles: 10^(levels + 1) rectangles from a file of a few kilobytes.
std::string nestedForms(int levels) {
    std::string objects = "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                          "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
                          "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
                          "/Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R >> endobj\n"
                          "4 0 obj << /Length 5 >> stream\n/X Do\nendstream endobj\n";
    for (int level = 0; level < levels; ++level) {
        std::string body;
        std::string resources;
        if (level + 1 < levels) {
            for (int k = 0; k < 10; ++k) body += "q 1 0 0 1 " + std::to_string(k) + " 1 cm /X Do Q\n";
            resources = " /Resources << /XObject << /X " + std::to_string(6 + level) + " 0 R >> >>";
        } else {
            for (int k = 0; k < 10; ++k) body += std::to_string(k * 2) + " 0 1 1 re f\n";
        }
        objects += std::to_string(5 + level) + " 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 200 200]" +
                   resources + " /Length " + std::to_string(body.size()) + " >> stream\n" + body + "endstream endobj\n";
    }
    return "%PDF-1.4\n" + objects + "trailer << /Root 1 0 R >>\n%%EOF\n";
}

std::vector<std::string> tooComplexLines(const RepairLog::Capture& capture) {
    std::vector<std::string> lines;
    for (const std::string& line : capture.lines())
        if (line.find("too complex") != std::string::npos) lines.push_back(line);
    return lines;
}

// Fan-out, not depth: eight levels of ten are 10^9 rectangles, far below the form depth limit. The
// page draws until the import's budget of objects is spent, then says how much it left out.
TEST(SorPDFImportBudget, FormsDrawingFormsStopAtTheBudget) {
    const std::string file = nestedForms(8);
    ASSERT_LT(file.size(), 4096u);
    auto doc = SorPDFDocument::open(ByteView::of(file));
    ASSERT_TRUE(doc);
    RepairLog::Capture capture;
    const auto work = std::make_shared<PDFWorkBudget>(PDFWorkBudget::Limits{.objects = 2000});
    const auto page = doc->payload(0, 0, 0, nullptr, nullptr, work);
    ASSERT_TRUE(page);
    EXPECT_GT(page->annots.size(), 0u);
    EXPECT_LE(page->annots.size(), 2000u);
    const std::vector<std::string> lines = tooComplexLines(capture);
    ASSERT_EQ(lines.size(), 1u);
    // N of M: N the objects made (the one that spent the budget is kept), M what the page met.
    int64_t made = 0, met = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "[PDFImport] the page is too complex: %ld of %ld objects imported", &made, &met), 2)
        << lines[0];
    EXPECT_GE(made, 2000);
    EXPECT_LE(made, 2001);
    EXPECT_GT(met, made);

    // A page within the budget draws everything and says nothing.
    RepairLog::Capture quiet;
    auto small = SorPDFDocument::open(ByteView::of(nestedForms(2)));
    const auto whole = small->payload(0, 0, 0, nullptr, nullptr, std::make_shared<PDFWorkBudget>(PDFWorkBudget::Limits{.objects = 2000}));
    ASSERT_TRUE(whole);
    EXPECT_TRUE(tooComplexLines(quiet).empty());
}

// One budget for the import: what one page used is gone for the next; operators and path points
// are bounded as well as objects.
TEST(SorPDFImportBudget, PagesShareTheImportsBudget) {
    std::string marks;  // 2,000 operators, 1,000 rectangles and 1,000 objects
    for (int k = 0; k < 1000; ++k) marks += std::to_string(k % 190) + " " + std::to_string(k % 90) + " 2 2 re f\n";
    PdfFixtureWriter w;
    w.addPages({marks, marks});
    const std::vector<uint8_t> file = w.write();
    auto doc = SorPDFDocument::open(ByteView(file));
    ASSERT_TRUE(doc);
    struct Row { PDFWorkBudget::Limits limits; bool secondComplete; };
    const Row rows[] = {
        {{.operators = 3'000, .pathPoints = 1'000'000, .objects = 1'000'000}, false},
        {{.operators = 1'000'000, .pathPoints = 6'000, .objects = 1'000'000}, false},
        {{.operators = 1'000'000, .pathPoints = 1'000'000, .objects = 1'500}, false},
        {{.operators = 4'500, .pathPoints = 12'000, .objects = 2'000}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.limits.operators) + " " + std::to_string(row.limits.pathPoints) + " " +
                     std::to_string(row.limits.objects));
        const auto work = std::make_shared<PDFWorkBudget>(row.limits);
        RepairLog::Capture capture;
        const auto first = doc->payload(0, 0, 0, nullptr, nullptr, work);
        EXPECT_TRUE(tooComplexLines(capture).empty()) << "the first page fits";
        const auto second = doc->payload(1, 0, 0, nullptr, nullptr, work);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(tooComplexLines(capture).empty(), row.secondComplete);
        if (row.secondComplete) EXPECT_EQ(second->annots.size(), first->annots.size());
        else EXPECT_LT(second->annots.size(), first->annots.size());
    }
}

// A path point is charged as work and as memory, each taken from the import's budget in batches: a
// page whose memory in hand runs out while its points in hand do not takes only memory, leaving the
// points for the pages beside it.
TEST(SorPDFImportBudget, APageTakesOnlyTheKindOfWorkItLacks) {
    const auto budget = std::make_shared<PDFWorkBudget>(PDFWorkBudget::Limits{.pathPoints = 1'000'000});
    PDFPageWork first(budget);
    // Past the first batch of memory, in steps that leave points in hand when it runs out.
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(first.takePathPoints(7)) << i;
    PDFPageWork second(budget);
    EXPECT_TRUE(second.takePathPoints(100'000)) << "the points are still the import's";
    EXPECT_FALSE(first.spent() || second.spent());
}

// A dot plot as a vector page: one small filled square an event, each in a place of its own on a
// grid of 0.4 points (500 across the 200-point page), so none is a duplicate of another.
std::string dotPlot(int dots) {
    std::string content = "0.2 0.3 0.8 rg\n";
    content.reserve(size_t(dots) * 24);
    for (int i = 0; i < dots; ++i) {
        const int column = i % 500, row = i / 500;
        content += std::to_string(column * 2 / 5) + "." + std::to_string(column * 2 % 5 * 2) + " " +
                   std::to_string(row * 2 / 5) + "." + std::to_string(row * 2 % 5 * 2) + " 0.25 0.25 re f\n";
    }
    return content;
}

// What a plot costs, not how many objects it holds, bounds an import: a vector dot plot of 100,000
// events comes in whole, every dot, without a word of anything left out.
TEST(SorPDFImportBudget, DotPlotOfOneHundredThousandEventsComesInWhole) {
    PdfFixtureWriter w;
    w.addPages({dotPlot(100'000)}, true);
    const std::vector<uint8_t> file = w.write();
    RepairLog::Capture capture;
    const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(file));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].annots.size(), 100'000u);
    EXPECT_TRUE(pages[0].leftOut.empty()) << pages[0].leftOut.front();
    EXPECT_TRUE(std::all_of(pages[0].annots.begin(), pages[0].annots.end(),
                            [](const Annotation& a) { return a.type && *a.type == "rect"; }));
}

// A page whose objects would take more than the import's memory is cut where the memory ends, and
// the line that says so lies with that page (the pages before it whole and silent) and says why.
TEST(SorPDFImportBudget, PageBeyondTheMemoryBudgetIsCutAndSaysSoWithItsPage) {
    PdfFixtureWriter w;
    w.addPages({dotPlot(10), dotPlot(10), dotPlot(5'000)}, true);
    const std::vector<uint8_t> file = w.write();
    PDFWorkBudget::Limits limits;
    limits.memoryBytes = uint64_t(2) << 20;  // some 1,500 dots
    ASSERT_LT(file.size() * PDFWorkBudget::kMemoryBytesPerFileByte, limits.memoryBytes) << "the file brings no more";
    const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(file), nullptr, limits);
    ASSERT_EQ(pages.size(), 3u);
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(pages[i].annots.size(), 10u) << "page " << i + 1;
        EXPECT_TRUE(pages[i].leftOut.empty()) << "page " << i + 1;
    }
    const SorPDFImport::ImportedPage& cut = pages[2];
    EXPECT_GT(cut.annots.size(), 0u);
    EXPECT_LT(cut.annots.size(), 2'000u);
    ASSERT_EQ(cut.leftOut.size(), 1u);
    int64_t made = 0, met = 0, megabytes = -1;
    ASSERT_EQ(std::sscanf(cut.leftOut[0].c_str(),
                          "the page is too large to import whole: %ld of %ld objects imported, the rest "
                          "would need more than the %ld MB one import may use",
                          &made, &met, &megabytes),
              3)
        << cut.leftOut[0];
    EXPECT_EQ(made, int64_t(cut.annots.size()));
    EXPECT_EQ(met, 5'000);
    EXPECT_EQ(megabytes, int64_t(limits.memoryBytes >> 20));
}

// A file may make more than the import's memory allows, in proportion to its own size: the same
// 10,000 dots come in whole from a file that writes each out, and are cut from one that squeezes
// them into a few kilobytes, as a file of forms drawing forms does.
TEST(SorPDFImportBudget, AFileMayMakeAsMuchAsItsSizeBrings) {
    PDFWorkBudget::Limits limits;
    limits.memoryBytes = uint64_t(1) << 20;
    for (bool squeezed : {false, true}) {
        SCOPED_TRACE(squeezed ? "compressed" : "written out");
        PdfFixtureWriter w;
        w.addPages({dotPlot(10'000)}, squeezed);
        const std::vector<uint8_t> file = w.write();
        ASSERT_EQ(file.size() > 100'000, !squeezed);
        const std::vector<SorPDFImport::ImportedPage> pages = SorPDFImport::importAllPages(ByteView(file), nullptr, limits);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].annots.size() == 10'000u, !squeezed) << pages[0].annots.size();
        EXPECT_EQ(pages[0].leftOut.empty(), !squeezed);
    }
}

// Pages drawing one content stream: it is decoded once for all of them, and its bytes, blanks or
// not, are charged to the import's budget on every page that scans them.
TEST(SorPDFImportBudget, PagesSharingAStreamDecodeItOnceAndPayForItsBytes) {
    PdfFixtureWriter w;
    const int content = w.addStream("", std::string(1u << 20, ' ') + "0 0 5 5 re f", true);
    const int tree = w.reserve();
    std::string kids;
    for (int i = 0; i < 100; ++i)
        kids += std::to_string(w.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 200 100] /Contents " +
                                     std::to_string(content) + " 0 R >>")) + " 0 R ";
    w.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 100 >>");
    w.setRoot(w.add("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>"));
    const std::vector<uint8_t> file = w.write();
    ASSERT_LT(file.size(), 16u << 10);
    auto doc = SorPDFDocument::open(ByteView(file));
    ASSERT_TRUE(doc);
    const std::vector<PDFDocument2::Page>& pages = doc->pages();
    ASSERT_EQ(pages.size(), 100u);
    const auto first = doc->doc().contentPieces(pages[0]);
    const auto second = doc->doc().contentPieces(pages[1]);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].get(), second[0].get()) << "one decoded copy for both pages";

    struct Case {
        uint64_t contentBytes;
        size_t drawn;
    };
    for (const Case& c : {Case{8u << 20, 7}, Case{PDFWorkBudget::Limits{}.contentBytes, 100}}) {
        SCOPED_TRACE(c.contentBytes);
        PDFWorkBudget::Limits limits;
        limits.contentBytes = c.contentBytes;
        const auto work = std::make_shared<PDFWorkBudget>(limits);
        RepairLog::Capture capture;
        size_t drawn = 0;
        for (int64_t i = 0; i < 100; ++i) {
            const auto page = doc->payload(i, 0, 0, nullptr, nullptr, work);
            ASSERT_TRUE(page);
            if (!page->annots.empty()) ++drawn;
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(tooComplexLines(capture).empty(), c.drawn == 100);
    }
}

// A value nested past the parser's limit in a page's dictionary leaves out that value alone: the
// page and its drawing stay, and a repair line says what was dropped.
TEST(SorPDFImport, ValueNestedTooDeeplyIsLeftOutAlone) {
    for (const std::string& opener : {std::string("["), std::string("<< /A ")}) {
        const std::string closer = opener == "[" ? "]" : ">>";
        std::string deep;
        for (int k = 0; k < 3000; ++k) deep += opener;
        deep += "(a ] string) <5d3e3e> % a ] comment\n1";
        for (int k = 0; k < 3000; ++k) deep += closer;
        const std::string file =
            "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
            "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
            "3 0 obj << /Type /Page /Parent 2 0 R /PieceInfo " + deep +
            " /MediaBox [0 0 200 100] /Contents 4 0 R >> endobj\n"
            "4 0 obj << /Length 26 >> stream\n0 0 1 rg 10 10 50 50 re f\nendstream endobj\n"
            "trailer << /Root 1 0 R >>\n%%EOF\n";
        RepairLog::Capture capture;
        auto doc = SorPDFDocument::open(ByteView::of(file));
        ASSERT_TRUE(doc) << opener;
        ASSERT_EQ(doc->pageCount(), 1) << opener;
        const auto page = doc->payload(0, 0, 0, nullptr);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->width, 200);
        EXPECT_EQ(page->annots.size(), 1u) << opener;
        const std::vector<std::string> lines = capture.lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "[PDFImport] values nested deeper than 256 levels left out: 1"),
                  lines.end())
            << opener;
    }
}

}  // namespace sor_pdf_import_test
