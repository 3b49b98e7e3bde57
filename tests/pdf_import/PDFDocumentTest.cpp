// Opening files through their cross-references (tables, streams, hybrids, updates, rebuilds), object
// lookup, stream decoding and the page tree, on files written by the fixture writer.
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/Inflate.h"
#include "foundation/RepairLog.h"
#include "pdf_import/PDFObjectParser.h"

#include "PdfFixtureWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

using namespace kestrilo;
using kestrilo::testing::bytesOf;
using kestrilo::testing::PdfFixtureWriter;

namespace {

std::string str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::shared_ptr<PDFDocument2> openText(const std::string& text) { return PDFDocument2::open(ByteView::of(text)); }

// Appends an update that redefines objects, with its own xref table pointing back with /Prev.
std::string appendUpdate(const std::string& base, const std::map<int, std::string>& objects,
                         const std::vector<int>& freed, const std::string& trailerEntries) {
    std::string out = base;
    std::map<int, size_t> offsets;
    for (const auto& [n, body] : objects) {
        offsets[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    const size_t prev = std::stoul(base.substr(base.rfind("startxref") + 10));
    const size_t start = out.size();
    out += "xref\n";
    for (const auto& [n, off] : offsets) {
        const std::string o = std::to_string(off);
        out += std::to_string(n) + " 1\n" + std::string(10 - o.size(), '0') + o + " 00000 n \n";
    }
    for (int n : freed) out += std::to_string(n) + " 1\n0000000000 00001 f \n";
    out += "trailer\n<< " + trailerEntries + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(start) + "\n%%EOF\n";
    return out;
}

}  // namespace

TEST(PDFDocument, OpensEveryCrossReferenceLayout) {
    for (auto layout : {std::pair{PdfFixtureWriter::Xref::table, false}, std::pair{PdfFixtureWriter::Xref::stream, false},
                        std::pair{PdfFixtureWriter::Xref::stream, true}}) {
        PdfFixtureWriter w;
        w.addPages({"0 0 m 10 10 l S", "1 0 0 rg 0 0 5 5 re f"}, true);
        const int extra = w.add("<< /Answer 42 >>");
        const std::vector<uint8_t> file = w.write(layout.first, layout.second);
        SCOPED_TRACE(std::string(layout.second ? "object streams" : layout.first == PdfFixtureWriter::Xref::stream ? "xref stream" : "table"));
        const auto doc = PDFDocument2::open(ByteView(file));
        ASSERT_TRUE(doc);
        const auto pages = doc->pages();
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(str(doc->contentBytes(pages[1])), "1 0 0 rg 0 0 5 5 re f\n");
        EXPECT_EQ(doc->resolveObject(extra)["Answer"].number(), 42);
        if (layout.second) EXPECT_EQ(doc->xref().at(extra).kind, XrefEntry::Kind::inObjStm);
        EXPECT_TRUE(doc->resolveObject(9999).isNull());
        EXPECT_TRUE(doc->resolveObject(9999).isNull());
    }
}

TEST(PDFDocument, WrongStartxrefAndJunkRebuild) {
    PdfFixtureWriter w;
    w.addPages({"0 0 m 1 1 l S"});
    std::string text = w.writeText();
    const size_t at = text.rfind("startxref\n") + 10;
    text.replace(at, text.find('\n', at) - at, "77");  // points at rubbish
    auto doc = openText(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    // Junk before the header shifts every offset; the rebuild finds the objects again.
    doc = openText("JUNK JUNK JUNK\n" + w.writeText());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
}

TEST(PDFDocument, IncrementalUpdatesWinAndFreedEntriesFallBack) {
    PdfFixtureWriter w;
    w.addPages({"old"});
    const int note = w.add("<< /V (first) >>");
    const int gone = w.add("<< /V (kept) >>");
    const std::string base = w.writeText();
    const std::string updated = appendUpdate(base, {{note, "<< /V (second) >>"}}, {gone}, "/Size 99 /Root 1 0 R /Mark 7");
    const auto doc = openText(updated);
    ASSERT_TRUE(doc);
    EXPECT_EQ(str(doc->resolveObject(note)["V"].stringBytes()), "second");
    // Marked free in the newest section, defined in the older one: the older definition stands.
    EXPECT_EQ(str(doc->resolveObject(gone)["V"].stringBytes()), "kept");
    EXPECT_EQ(doc->trailer().at("Size").number(), 99);   // the newest trailer's key wins
    EXPECT_EQ(doc->trailer().at("Mark").number(), 7);
}

TEST(PDFDocument, HybridFileTableWinsOverItsStream) {
    // Object 3 is in the table; objects 3 and 4 in the XRefStm stream, 3 pointing elsewhere.
    PdfFixtureWriter w;
    w.addPages({"x"});  // objects 1-4
    std::string text = w.writeText();
    const size_t xrefAt = text.rfind("xref\n");
    std::string head = text.substr(0, xrefAt);
    const size_t obj5 = head.size();
    head += "5 0 obj\n<< /Only (stream) >>\nendobj\n";
    const size_t obj3b = head.size();
    head += "6 0 obj\n<< /Type /Page /Decoy true >>\nendobj\n";
    std::string rows;
    const auto row = [&](int type, size_t off) {
        rows += char(type);
        for (int k = 3; k >= 0; --k) rows += char((off >> (8 * k)) & 0xFF);
    };
    row(1, obj3b);  // object 3 -> decoy (the table must win)
    row(1, obj5);   // object 5
    const size_t stmAt = head.size();
    head += "7 0 obj\n<< /Type /XRef /W [1 4 0] /Index [3 1 5 1] /Size 8 /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\n";
    std::string table = text.substr(xrefAt);
    const size_t startxref = head.size();
    table = table.substr(0, table.find("trailer"));
    std::string file = head + table + "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(stmAt) +
                       " >>\nstartxref\n" + std::to_string(startxref) + "\n%%EOF\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->resolveObject(3)["Decoy"].boolValue());
    EXPECT_EQ(str(doc->resolveObject(5)["Only"].stringBytes()), "stream");
}

TEST(PDFDocument, XrefStreamWidthsAndPrevLoops) {
    // W [0 2 1]: every row is type 1. Prev pointing at its own section reads it once.
    const std::string obj1 = "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::string obj2 = "2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n";
    const std::string obj3 = "3 0 obj\n<< /Type /Page >>\nendobj\n";
    std::string file = "%PDF-1.5\n";
    std::vector<size_t> offs;
    for (const std::string* o : {&obj1, &obj2, &obj3}) { offs.push_back(file.size()); file += *o; }
    std::string rows = std::string("\0\0\0", 3);
    for (size_t off : offs) rows += std::string{char(off >> 8), char(off & 0xFF), 0};
    const size_t start = file.size();
    file += "4 0 obj\n<< /Type /XRef /W [0 2 1] /Size 4 /Root 1 0 R /Prev " + std::to_string(start) +
            " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
            std::to_string(start) + "\n%%EOF\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    EXPECT_EQ(doc->xref().at(0).kind, XrefEntry::Kind::offset);  // width 0 type defaults to 1
}

TEST(PDFDocument, RefusesEncryptedAndCorrupt) {
    PdfFixtureWriter w;
    w.addPages({"x"});
    w.setTrailerExtra("/Encrypt null");
    const std::vector<uint8_t> encrypted = w.write();
    EXPECT_FALSE(PDFDocument2::open(ByteView(encrypted)));
    EXPECT_EQ(PDFDocument2::probe(ByteView(encrypted))->openFailure(), PDFOpenFailure::encrypted);
    const std::string rubbish = "%PDF-1.4\nnothing here at all\n%%EOF";
    EXPECT_FALSE(openText(rubbish));
    EXPECT_EQ(PDFDocument2::probe(ByteView::of(rubbish))->openFailure(), PDFOpenFailure::corrupt);
    EXPECT_FALSE(PDFDocument2::probe(ByteView(w.write()))->openFailure() == PDFOpenFailure::corrupt);
}

TEST(PDFDocument, RebuildKeepsLastDefinitionAndFindsTheCatalogue) {
    const std::string file = "%PDF-1.4\n"
                             "5 0 obj << /V 1 >> endobj\n"
                             "9 0 obj << /Type /Catalog /Pages 10 0 R >> endobj\n"
                             "10 0 obj << /Kids [11 0 R] /Type /Pages >> endobj\n"
                             "11 0 obj << /Type /Page >> endobj\n"
                             "5 0 obj << /V 2 >> endobj\n"
                             "x12 0 objq\n";  // "obj" followed by a regular byte is no header
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->resolveObject(5)["V"].number(), 2);
    EXPECT_EQ(doc->trailer().at("Root"), PDFObj::makeRef(9, 0));
    EXPECT_EQ(doc->pages().size(), 1u);
    EXPECT_FALSE(doc->xref().count(12));
}

TEST(PDFDocument, ObjectStreams) {
    // A stream that fails to decode makes all its objects null and is read once; repeated numbers keep the later.
    const std::string body = "7 0 7 5 ";
    const std::string objs = "(aa) (bb)";
    std::string file = "%PDF-1.5\n";
    const size_t stm = file.size();
    file += "3 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(body.size()) + " /Length " +
            std::to_string(body.size() + objs.size()) + " >>\nstream\n" + body + objs + "\nendstream\nendobj\n";
    const size_t bad = file.size();
    file += "4 0 obj\n<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode /Length 3 >>\nstream\nxyz\nendstream\nendobj\n";
    const size_t root = file.size();
    file += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Page >> endobj\n";
    std::string rows;
    const auto row = [&](int t, size_t a, int b) {
        rows += char(t);
        for (int k = 3; k >= 0; --k) rows += char((a >> (8 * k)) & 0xFF);
        rows += char(b);
    };
    row(0, 0, 0);
    row(1, root, 0);
    row(1, file.find("2 0 obj"), 0);
    row(1, stm, 0);
    row(1, bad, 0);
    row(2, 4, 0);  // object 5 in the broken stream
    row(0, 0, 0);
    row(2, 3, 1);  // object 7
    const size_t start = file.size();
    file += "8 0 obj\n<< /Type /XRef /W [1 4 1] /Size 8 /Root 1 0 R /Length " + std::to_string(rows.size()) +
            " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(str(doc->resolveObject(7).stringBytes()), "bb");
    EXPECT_TRUE(doc->resolveObject(5).isNull());
    EXPECT_TRUE(doc->parseObjectStream(4, 5).isNull());
}

TEST(PDFDocument, StreamLengthsThroughReferences) {
    // Length in another object: read directly; a Length that refers to itself falls back to the search.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Page /Contents 3 0 R >> endobj\n"
                       "3 0 obj << /Length 4 0 R >> stream\nabcdef\nendstream endobj\n"
                       "4 0 obj 3 endobj\n"
                       "5 0 obj << /Length 5 0 R >> stream\nxyz\nendstream endobj\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->resolveLength(4), 3);
    EXPECT_EQ(str(doc->resolveObject(3).streamData()), "abcdef");  // 3 fails the endstream check
    EXPECT_EQ(str(doc->resolveObject(5).streamData()), "xyz");
}

TEST(PDFDocument, FilterPipeline) {
    const auto doc = openText("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n2 0 obj /ASCIIHexDecode endobj\n");
    ASSERT_TRUE(doc);
    const auto stream = [](const std::string& dict, const std::string& data) {
        PDFObjectParser::LengthResolver none;
        const std::string text = "<< " + dict + " >> stream\n" + data + "\nendstream";
        return PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject().value();
    };
    const std::string deflated = kestrilo::testing::zlibCompress(std::string("hello"));
    std::string hexOfDeflated;
    for (unsigned char c : deflated) { const char* h = "0123456789ABCDEF"; hexOfDeflated += h[c >> 4]; hexOfDeflated += h[c & 15]; }
    struct Case { std::string dict, data; std::optional<std::string> out; };
    const Case cases[] = {
        {"", "raw", "raw"},
        {"/DecodeParms << /Predictor 12 >>", "raw", "raw"},  // no filter: parameters ignored
        {"/Filter /AHx", "6869>", "hi"},
        {"/Filter 2 0 R", "6869>", "hi"},                    // filter name by reference
        {"/Filter [/ASCIIHexDecode 7 /AHx]", "36383639>", "hi"},  // the number is skipped
        {"/Filter [/AHx /DCTDecode]", "FFD8>", std::string("\xFF\xD8")},
        {"/Filter [/DCTDecode /FlateDecode]", "jpeg", "jpeg"},
        {"/Filter /Bogus", "x", std::nullopt},
        {"/Filter /Crypt", "x", "x"},
        {"/Filter [/AHx /FlateDecode]", hexOfDeflated, "hello"},
        {"/Filter /FlateDecode", "", ""},
        {"/Filter /FlateDecode /DecodeParms << /Predictor 5 >>", deflated, std::nullopt},
        {"/Filter /FlateDecode /DecodeParms << /Predictor 1 >>", deflated, "hello"},
        {"/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 0 >>", deflated, std::nullopt},
        {"/Filter /FlateDecode /DP << /Predictor 5 >>", deflated, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        const auto out = doc->decodeStream(stream(c.dict, c.data));
        if (!c.out) {
            EXPECT_FALSE(out);
        } else {
            ASSERT_TRUE(out);
            EXPECT_EQ(str(*out), *c.out);
        }
    }
    // One parameter dictionary with two filters applies to the first only; an array picks per filter.
    const std::string png = kestrilo::testing::zlibCompress(std::string("\x02\x01\x01\x02\x01\x01", 6));
    std::string hexPng;
    for (unsigned char c : png) { const char* h = "0123456789ABCDEF"; hexPng += h[c >> 4]; hexPng += h[c & 15]; }
    const auto predicted = doc->decodeStream(
        stream("/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms [null << /Predictor 12 /Columns 2 >>]", hexPng));
    ASSERT_TRUE(predicted);
    EXPECT_EQ(*predicted, std::vector<uint8_t>({1, 1, 2, 2}));
    const auto single = doc->decodeStream(
        stream("/Filter [/ASCIIHexDecode /FlateDecode] /DecodeParms << /Predictor 12 /Columns 2 >>", hexPng));
    ASSERT_TRUE(single);
    EXPECT_EQ(single->size(), 6u);  // the parameters went to ASCIIHex, which has no predictor stage
}

TEST(PDFDocument, FlateBombStopsAtTheCap) {
    const std::string bomb = kestrilo::testing::zlibCompress(std::string(16u << 20, '\0'));
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Page /Contents 3 0 R >> endobj\n"
                       "3 0 obj << /Filter /FlateDecode /Length " + std::to_string(bomb.size()) + " >> stream\n" +
                       bomb + "\nendstream endobj\n";
    const auto doc = PDFDocument2::open(ByteView::of(file), PDFLimits{1u << 20});
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->contentBytes(doc->pages().at(0)).empty());
}

TEST(PDFDocument, PageTreeInheritanceAndShape) {
    const std::string file = "%PDF-1.4\n"
                             "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Pages /MediaBox [0 0 300 400] /Resources << /A 1 >> /Kids [3 0 R 6 0 R 7 0 R] >> endobj\n"
                             "3 0 obj << /Type /Pages /Rotate 90 /Kids [4 0 R 5 0 R] >> endobj\n"
                             "4 0 obj << /Type /Page /Resources << /B 2 >> >> endobj\n"
                             "5 0 obj << >> endobj\n"
                             "6 0 obj << /Type /Pages >> endobj\n"
                             "7 0 obj << /Type /Page /MediaBox [0 0 612] /CropBox [10 10 11 11] >> endobj\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    const auto pages = doc->pages();
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].at("Rotate").number(), 90);
    EXPECT_EQ(pages[0].at("Resources")["B"].number(), 2);
    EXPECT_FALSE(pages[0].at("Resources").dictValue()->count("A"));
    EXPECT_EQ(doc->pageBox(pages[0]).rect, (PDFRect{0, 0, 300, 400}));
    EXPECT_TRUE(pages[1].count("MediaBox"));  // the empty node is a page
    const PDFPageBox third = doc->pageBox(pages[2]);
    EXPECT_EQ(third.rect, (PDFRect{0, 0, 612, 792}));  // three numbers: the default; 1x1 crop ignored
    EXPECT_FALSE(third.cropped);
}

TEST(PDFDocument, PageBoxes) {
    const auto doc = openText("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
    ASSERT_TRUE(doc);
    const auto page = [](const std::string& entries) {
        const std::string text = "<< " + entries + " >>";
        return *PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject()->dictValue();
    };
    PDFPageBox b = doc->pageBox(page("/MediaBox [0 0 100 200] /CropBox [0 0 100 200]"));
    EXPECT_FALSE(b.cropped);
    b = doc->pageBox(page("/MediaBox [0 0 100 200] /CropBox [10 20 90 180]"));
    EXPECT_TRUE(b.cropped);
    EXPECT_EQ(b.rect, (PDFRect{10, 20, 80, 160}));
    b = doc->pageBox(page("/MediaBox [100 200 0 0]"));
    EXPECT_EQ(b.rect, (PDFRect{100, 200, -100, -200}));  // not normalised
    b = doc->pageBox(page("/MediaBox [0 0 (x) 50]"));
    EXPECT_EQ(b.rect, (PDFRect{0, 0, 0, 50}));
}

TEST(PDFDocument, HostilePageTreesStayLinear) {
    // A node that lists itself and its ancestor, and kids repeated at every level: each referenced
    // node is walked once, so the pages come out once each and the walk ends at once.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids [3 0 R 2 0 R 3 0 R] >> endobj\n"
                       "3 0 obj << /Type /Pages /Kids [4 0 R 3 0 R 2 0 R 4 0 R] >> endobj\n"
                       "4 0 obj << /Type /Page >> endobj\n";
    auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    // 40 levels, each listing the next level's node 30 times: 30^40 paths without the visited set.
    file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 10 0 R >> endobj\n";
    for (int level = 0; level < 40; ++level) {
        std::string kids;
        for (int k = 0; k < 30; ++k) kids += std::to_string(11 + level) + " 0 R ";
        file += std::to_string(10 + level) + " 0 obj << /Type /Pages /Kids [" + kids + "] >> endobj\n";
    }
    file += "50 0 obj << /Type /Page >> endobj\n";
    doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    // Depth: a chain of 60 nested nodes is cut at depth 50.
    file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 100 0 R >> endobj\n";
    for (int level = 0; level < 60; ++level) {
        file += std::to_string(100 + level) + " 0 obj << /Type /Pages /Kids [" + std::to_string(101 + level) + " 0 R] >> endobj\n";
    }
    file += "160 0 obj << /Type /Page >> endobj\n";
    doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->pages().empty());
}

TEST(PDFDocument, ManyStreamsWithoutEndsOpen) {
    // 100,000 objects whose streams have neither a length nor an "endstream": the rebuild and every
    // lookup stay linear in the file.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Page >> endobj\n";
    for (int k = 3; k < 100'003; ++k) file += std::to_string(k) + " 0 obj <<>>stream\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    EXPECT_TRUE(doc->resolveObject(50'000).isStream());
    EXPECT_TRUE(doc->resolveObject(50'000).streamData().empty());
}

TEST(PDFDocument, ContentsArrays) {
    const std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                             "2 0 obj << /Type /Page /Contents [5 0 R 6 0 R 7 0 R] >> endobj\n"
                             "5 0 obj << /Length 3 >> stream\nq 1\nendstream endobj\n"
                             "6 0 obj << /Length 3 /Filter /FlateDecode >> stream\nbad\nendstream endobj\n"
                             "7 0 obj (not a stream) endobj\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(str(doc->contentBytes(doc->pages().at(0))), "q 1\n");
}

TEST(PDFDocument, QpdfVariantsOpen) {
#ifndef KESTRILO_QPDF
    GTEST_SKIP() << "qpdf is not installed";
#else
    kestrilo::testing::TempDir dir;
    PdfFixtureWriter w;
    std::vector<std::string> contents;
    for (int k = 0; k < 5; ++k) contents.push_back("q " + std::to_string(k) + " 0 0 rg 0 0 10 10 re f Q");
    w.addPages(contents, true);
    kestrilo::testing::writeFileBytes(dir / "in.pdf", w.write());
    const std::string in = (dir / "in.pdf").string();
    const struct { const char* name; std::string args; } variants[] = {
        {"objstm.pdf", "--object-streams=generate"},
        {"xrefstm.pdf", "--object-streams=preserve --compress-streams=y --force-version=1.5 --object-streams=generate"},
        {"qdf.pdf", "--qdf --object-streams=disable"},
        {"linear.pdf", "--linearize"},
    };
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string out = (dir / v.name).string();
        ASSERT_EQ(std::system((std::string(KESTRILO_QPDF) + " " + v.args + " " + in + " " + out).c_str()), 0);
        const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(out);
        const auto doc = PDFDocument2::open(ByteView(bytes));
        ASSERT_TRUE(doc);
        const auto pages = doc->pages();
        ASSERT_EQ(pages.size(), 5u);
        EXPECT_NE(str(doc->contentBytes(pages[3])).find("3 0 0 rg"), std::string::npos);
    }
    // An incremental update made by qpdf: the newer page content is what opens.
    const std::string updated = (dir / "updated.pdf").string();
    {
        std::vector<uint8_t> base = kestrilo::testing::readFileBytes(dir / "qdf.pdf");
        std::string text(base.begin(), base.end());
        const std::string withUpdate = appendUpdate(text, {{900, "<< /Type /Catalog /Pages 901 0 R >>"},
                                                           {901, "<< /Type /Pages /Kids [902 0 R] >>"},
                                                           {902, "<< /Type /Page /Contents 903 0 R >>"},
                                                           {903, "<< /Length 6 >> stream\nEDITED\nendstream"}},
                                                    {}, "/Size 904 /Root 900 0 R");
        kestrilo::testing::writeFileText(updated, withUpdate);
        const auto doc = openText(withUpdate);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->pages().size(), 1u);
        EXPECT_EQ(str(doc->contentBytes(doc->pages()[0])), "EDITED\n");
        // qpdf reads our update too and rewrites it with an xref stream, which we open in turn.
        const std::string rewritten = (dir / "rewritten.pdf").string();
        ASSERT_EQ(std::system((std::string(KESTRILO_QPDF) + " --object-streams=generate " + updated + " " + rewritten).c_str()), 0);
        const auto again = PDFDocument2::open(ByteView(kestrilo::testing::readFileBytes(rewritten)));
        ASSERT_TRUE(again);
        EXPECT_EQ(str(again->contentBytes(again->pages().at(0))), "EDITED\n");
    }
    // A broken xref: every offset after the first object shifted; found again by scanning.
    {
        std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(dir / "qdf.pdf");
        std::string text(bytes.begin(), bytes.end());
        text.insert(text.find("endobj") + 7, "% padding that moves every later object\n");
        const auto doc = openText(text);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pages().size(), 5u);
    }
#endif
}

TEST(PDFDocument, ThreadsShareOneDocument) {
    // Pages are imported in parallel over one document: lookups, object streams and stream lengths
    // from several threads at once give what one thread gives.
    PdfFixtureWriter w;
    std::vector<std::string> contents;
    for (int k = 0; k < 16; ++k) contents.push_back(std::to_string(k) + " w 0 0 m 1 1 l S");
    w.addPages(contents, true);
    const std::vector<uint8_t> file = w.write(PdfFixtureWriter::Xref::stream, true);
    const auto doc = PDFDocument2::open(ByteView(file));
    ASSERT_TRUE(doc);
    std::vector<std::vector<std::string>> seen(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (const auto& page : doc->pages()) seen[t].push_back(str(doc->contentBytes(page)));
        });
    }
    for (auto& t : threads) t.join();
    ASSERT_EQ(seen[0].size(), 16u);
    for (int t = 1; t < 4; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(seen[0][5], "5 w 0 0 m 1 1 l S\n");
}

TEST(PDFDocument, PageTreeNodesWithoutReferencesAreWalkedOnce) {
    // A referenced Kids array of inline nodes that list that array again: 2^49 paths unless every
    // node is known by its dictionary. Opening walks the tree, so it would never return.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Pages /Kids 3 0 R >> endobj\n"
                       "3 0 obj [<< /Type /Pages /Kids 3 0 R >> << /Type /Pages /Kids 3 0 R >> << /Type /Page >>] endobj\n";
    auto doc = openText(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    // Two parents sharing one Kids array: its inline page is one page, as a shared reference is.
    file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [4 0 R 5 0 R << /Type /Page /Rotate 90 >>] >> endobj\n"
           "4 0 obj << /Type /Pages /Kids 6 0 R >> endobj\n"
           "5 0 obj << /Type /Pages /Kids 6 0 R >> endobj\n"
           "6 0 obj [<< /Type /Page >>] endobj\n";
    doc = openText(file);
    ASSERT_TRUE(doc);
    const auto pages = doc->pages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_FALSE(pages[0].count("Rotate"));
    EXPECT_EQ(pages[1].at("Rotate").number(), 90);
}

TEST(PDFDocument, ObjectStreamsPointingIntoOneObject) {
    // Every pair aims at one place or into one object; read naively this costs 2 * 10^10 parses
    // (100,000 pairs of one 200,000-element array) or 4 * 10^8 bytes (pairs into nested strings).
    const auto objectStreamFile = [](const std::string& pairs, int64_t n, const std::string& objects) {
        PdfFixtureWriter w;
        const int catalog = w.add("<< /Type /Catalog /Pages 3 0 R >>");
        w.setRoot(catalog);
        w.addStream("/Type /ObjStm /N " + std::to_string(n) + " /First " + std::to_string(pairs.size()),
                    pairs + objects, true);                                           // 2
        w.add("<< /Type /Pages /Kids [4 0 R] >>");                                   // 3
        w.add("<< /Type /Page >>");                                                  // 4
        std::string file = w.writeText();
        // Objects 10 and up live in stream 2: an xref stream appended as an update says so.
        const size_t prev = std::stoul(file.substr(file.rfind("startxref") + 10));
        std::string rows;
        for (int64_t k = 0; k < n; ++k) rows += std::string{char(2), char(0), char(2), char((k >> 16) & 0xFF), char((k >> 8) & 0xFF), char(k & 0xFF)};
        const std::string packed = kestrilo::testing::zlibCompress(rows);
        const size_t at = file.size();
        file += "900 0 obj\n<< /Type /XRef /W [1 2 3] /Index [10 " + std::to_string(n) + "] /Size 901 /Root 1 0 R /Prev " +
                std::to_string(prev) + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) +
                " >>\nstream\n" + packed + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return file;
    };
    constexpr int64_t kPairs = 100'000;
    std::string pairs, array = "[";
    for (int64_t k = 0; k < kPairs; ++k) pairs += std::to_string(10 + k) + " 0 ";
    for (int k = 0; k < 200'000; ++k) array += "0 ";
    array += "]";
    auto doc = openText(objectStreamFile(pairs, kPairs, array));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->pages().size(), 1u);
    EXPECT_EQ(doc->resolveObject(10).array().size(), 200'000u);
    EXPECT_EQ(doc->resolveObject(10 + kPairs - 1).array().size(), 200'000u);

    // 20,000 pairs, each one byte further into "((((...))))": the first objects are read, and the
    // pairs that would only re-read the same bytes are passed over once the stream's bytes are spent.
    constexpr int64_t kNested = 20'000;
    pairs.clear();
    for (int64_t k = 0; k < kNested; ++k) pairs += std::to_string(10 + k) + " " + std::to_string(k) + " ";
    doc = openText(objectStreamFile(pairs, kNested, std::string(kNested, '(') + std::string(kNested, ')')));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->resolveObject(10).stringBytes().size(), size_t(2 * kNested - 2));
    uint64_t kept = 0;
    for (int64_t k = 0; k < kNested; ++k) kept += doc->resolveObject(10 + k).stringBytes().size();
    EXPECT_LT(kept, 3 * (pairs.size() + 2 * kNested));  // naively 4 * 10^8 bytes
    EXPECT_TRUE(doc->resolveObject(10 + kNested - 1).isNull());

    // Pairs one byte further into a token that is no object (a number with a letter at its end, a
    // long unknown keyword): each failed parse gives its position back yet read the rest of the
    // token, and that counts, so the pairs past the spent budget are passed over, the one after the
    // token as well.
    for (const char* tail : {"x", ""}) {
        SCOPED_TRACE(*tail ? "number" : "keyword");
        const std::string token = std::string(kNested, *tail ? '1' : 'k') + tail;
        pairs.clear();
        for (int64_t k = 0; k < kNested; ++k) pairs += std::to_string(10 + k) + " " + std::to_string(k) + " ";
        pairs += std::to_string(10 + kNested) + " " + std::to_string(token.size() + 1) + " ";
        doc = openText(objectStreamFile(pairs, kNested + 1, token + " (after)"));
        ASSERT_TRUE(doc);
        EXPECT_TRUE(doc->resolveObject(10).isNull());
        EXPECT_TRUE(doc->resolveObject(10 + kNested).isNull());
    }
}

TEST(PDFDocument, CrossReferenceEntriesAreBounded) {
    // A few kilobytes of rows or table lines name far more objects than any file holds; past the
    // limit the rest are dropped, and the entries read before it still serve.
    const PDFLimits limits{.maxStreamBytes = 64u << 20, .maxXrefEntries = 1000};
    for (bool stream : {true, false}) {
        SCOPED_TRACE(stream ? "xref stream" : "xref table");
        std::string file = "%PDF-1.5\n";
        std::vector<size_t> offs;
        for (const char* o : {"1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n", "2 0 obj << /Type /Pages /Kids [3 0 R] >> endobj\n",
                              "3 0 obj << /Type /Page >> endobj\n"}) {
            offs.push_back(file.size());
            file += o;
        }
        const size_t start = file.size();
        if (stream) {
            std::string rows = std::string("\0\0\0\0\0", 5);
            for (size_t off : offs) rows += std::string{char(1), 0, 0, char(off >> 8), char(off & 0xFF)};
            rows += std::string(5000 * 5, '\0');
            for (size_t k = rows.size() - 5000 * 5; k < rows.size(); k += 5) rows[k] = 1;  // type 1, offset 0
            const std::string packed = kestrilo::testing::zlibCompress(rows);
            file += "4 0 obj\n<< /Type /XRef /W [1 4 0] /Index [0 4 1000 5000] /Size 6000 /Root 1 0 R /Filter /FlateDecode /Length " +
                    std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream\nendobj\n";
        } else {
            file += "xref\n0 4\n0000000000 65535 f \n";
            for (size_t off : offs) {
                const std::string o = std::to_string(off);
                file += std::string(10 - o.size(), '0') + o + " 00000 n \n";
            }
            file += "1000 5000\n";
            for (int k = 0; k < 5000; ++k) file += "0000000000 00000 n \n";
            file += "trailer\n<< /Size 6000 /Root 1 0 R >>\n";
        }
        file += "startxref\n" + std::to_string(start) + "\n%%EOF\n";
        const auto doc = PDFDocument2::open(ByteView::of(file), limits);
        ASSERT_TRUE(doc);
        EXPECT_LE(doc->xref().size(), 1000u);
        EXPECT_EQ(doc->pages().size(), 1u);
    }
}

TEST(PDFDocument, ContentsPiecesAreDecodedOnceAndBounded) {
    // 100,000 references to one stream that inflates past the cap: decoded once, not 100,000 times.
    const std::string bomb = kestrilo::testing::zlibCompress(std::string(4u << 20, '\0'));
    std::string refs;
    for (int k = 0; k < 100'000; ++k) refs += "3 0 R ";
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                       "2 0 obj << /Type /Page /Contents [" + refs + "4 0 R] >> endobj\n"
                       "3 0 obj << /Filter /FlateDecode /Length " + std::to_string(bomb.size()) + " >> stream\n" + bomb +
                       "\nendstream endobj\n4 0 obj << /Length 3 >> stream\nq Q\nendstream endobj\n";
    auto doc = PDFDocument2::open(ByteView::of(file), PDFLimits{.maxStreamBytes = 1u << 20});
    ASSERT_TRUE(doc);
    EXPECT_EQ(str(doc->contentBytes(doc->pages().at(0))), "q Q\n");
    // Pieces that each fit but together pass the cap: whole pieces up to the cap, then nothing.
    const std::string piece = kestrilo::testing::zlibCompress(std::string(64u << 10, ' '));
    refs.clear();
    for (int k = 0; k < 200; ++k) refs += "3 0 R ";
    file = "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
           "2 0 obj << /Type /Page /Contents [" + refs + "] >> endobj\n"
           "3 0 obj << /Filter /FlateDecode /Length " + std::to_string(piece.size()) + " >> stream\n" + piece +
           "\nendstream endobj\n";
    doc = PDFDocument2::open(ByteView::of(file), PDFLimits{.maxStreamBytes = 1u << 20});
    ASSERT_TRUE(doc);
    const std::vector<uint8_t> content = doc->contentBytes(doc->pages().at(0));
    EXPECT_LE(content.size(), size_t(1u << 20));
    EXPECT_EQ(content.size(), size_t(15 * ((64u << 10) + 1)));
}

TEST(PDFDocument, FilterStagesKeepToTheCapAndSaneParameters) {
    const auto doc = openText("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
    ASSERT_TRUE(doc);
    const auto decode = [&](const std::string& dict, const std::string& data, PDFLimits limits) {
        const std::string text = "<< " + dict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data + "\nendstream";
        const PDFObj stream = PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject().value();
        return PDFDocument2::open(ByteView::of("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n"), limits)->decodeStream(stream);
    };
    // Flate gives "zzzz..." within the cap, and ASCII85 turns each "z" into four bytes.
    const std::string zs = kestrilo::testing::zlibCompress(std::string(300'000, 'z'));
    EXPECT_FALSE(decode("/Filter [/FlateDecode /ASCII85Decode]", zs, PDFLimits{.maxStreamBytes = 1u << 20}));
    EXPECT_EQ(decode("/Filter [/FlateDecode /ASCII85Decode]", zs, PDFLimits{.maxStreamBytes = 2u << 20}).value().size(), 1'200'000u);
    // An EarlyChange near the 64-bit limit reaches the decoder as an ordinary early change.
    const std::string lzw = std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9);  // "-----A---B"
    const auto usual = decode("/Filter /LZWDecode", lzw, {});
    ASSERT_TRUE(usual);
    EXPECT_EQ(str(*usual), "-----A---B");
    EXPECT_EQ(decode("/Filter /LZWDecode /DecodeParms << /EarlyChange 9.2e18 >>", lzw, {}), usual);
}

// A stream may not inflate beyond a multiple of the file's own size (or the floor), however high
// the fixed cap; and raw, unfiltered data obeys the same cap as decoded data.
TEST(PDFDocument, EveryStreamKeepsToOneCapThatGrowsWithTheFile) {
    const auto pageWith = [](const std::string& streamDict, const std::string& data) {
        return "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
               "2 0 obj << /Type /Page /Contents 3 0 R >> endobj\n"
               "3 0 obj << " + streamDict + " /Length " + std::to_string(data.size()) + " >> stream\n" + data +
               "\nendstream endobj\n";
    };
    const uint64_t beyondFloor = kInflationFloorBytes + (1u << 20);
    const std::string bombFile = pageWith("/Filter /FlateDecode", kestrilo::testing::zlibCompress(std::string(beyondFloor, ' ')));
    ASSERT_LT(bombFile.size() * kInflationPerFileByte, kInflationFloorBytes);
    auto doc = PDFDocument2::open(ByteView::of(bombFile));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->limits().maxStreamBytes, kInflationFloorBytes);
    {
        RepairLog::Capture capture;
        EXPECT_TRUE(doc->contentBytes(doc->pages().at(0)).empty()) << "beyond the floor of a small file";
        EXPECT_EQ(capture.lines(),
                  std::vector<std::string>{"[PDFImport] page content left out: 1 streams that do not decode within 64 MiB"});
    }
    const std::string within = pageWith("/Filter /FlateDecode", kestrilo::testing::zlibCompress(std::string(8u << 20, ' ')));
    doc = PDFDocument2::open(ByteView::of(within));
    EXPECT_EQ(doc->contentBytes(doc->pages().at(0)).size(), (8u << 20) + 1);

    // Unfiltered: a stream of the cap and one byte more is refused, one that leaves room is kept.
    const PDFLimits limits{.maxStreamBytes = 4u << 20};
    for (const auto& [size, kept] : {std::pair{(4u << 20) + 1, false}, std::pair{4u << 20, false},
                                     std::pair{(4u << 20) - 1, true}}) {
        const std::string file = pageWith("", std::string(size, ' '));
        doc = PDFDocument2::open(ByteView::of(file), limits);
        ASSERT_TRUE(doc);
        const std::vector<uint8_t> content = doc->contentBytes(doc->pages().at(0));
        EXPECT_LE(content.size(), limits.maxStreamBytes) << size;
        EXPECT_EQ(!content.empty(), kept) << size;
    }
}

TEST(PDFDocument, StreamLengthsReadFromManyThreadsAtOnce) {
    // Streams whose data ends in a line feed and whose length sits in one shared object: every
    // thread must see the length, or the "endstream" search drops that final byte.
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n2 0 obj 4 endobj\n";
    constexpr int kStreams = 4000;
    for (int k = 0; k < kStreams; ++k) file += std::to_string(10 + k) + " 0 obj << /Length 2 0 R >> stream\nabc\nendstream endobj\n";
    const auto doc = openText(file);
    ASSERT_TRUE(doc);
    std::vector<std::thread> threads;
    std::vector<int> shortened(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = t; k < kStreams; k += 1) {
                if (doc->resolveObject(10 + (k * 7 + t * 13) % kStreams).streamData().size() != 4) ++shortened[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(shortened, std::vector<int>(4, 0));
}
