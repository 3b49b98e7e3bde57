// What the user is told after a drop or a place: one message naming each file that failed with its
// reason in words, and whatever the readers left out, with its page or slide.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "foundation/RepairLog.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "sample_data/Localization.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <stdexcept>

using namespace layout_view_fixture;
using namespace import_fixtures;

namespace {

// Runs a Python script (python3 is one of the build's dependencies) with the folder as its first
// argument; the files other tools would write.
void runPython(const std::filesystem::path& folder, const std::string& script) {
    writeText(folder / "make.py", script);
    const std::string command = "python3 '" + (folder / "make.py").string() + "' '" + folder.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
}

// A PNG whose header declares w x h pixels, with no pixel data worth the name.
const char* kHugePngScript = R"(import struct, sys, zlib, os
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
ihdr = struct.pack('>IIBBBBB', 40000, 40000, 8, 2, 0, 0, 0)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', zlib.compress(b'\0' * 64)) + chunk(b'IEND', b'')
open(os.path.join(sys.argv[1], 'huge.png'), 'wb').write(png)
)";

// A deck as a ZIP tool writes it: slide 1 declared far larger than any slide part may unpack to, slide
// 2 a grey background and one blue rectangle; the last entry of the directory damaged when asked.
std::string deckScript(bool damageDirectory) {
    return std::string(R"(import sys, os, zipfile, struct
folder = sys.argv[1]
ns = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
pres = '<p:presentation ' + ns + '><p:sldIdLst><p:sldId id="256" r:id="rId1"/><p:sldId id="257" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>'
rels = '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide" Target="slides/slide2.xml"/></Relationships>'
shape = '<p:sp><p:nvSpPr><p:cNvPr id="2" name="R"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="914400" y="914400"/><a:ext cx="1828800" cy="914400"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="3366CC"/></a:solidFill></p:spPr></p:sp>'
bg = '<p:bg><p:bgPr><a:solidFill><a:srgbClr val="808080"/></a:solidFill><a:effectLst/></p:bgPr></p:bg>'
def slide(background): return '<p:sld ' + ns + '><p:cSld>' + (bg if background else '') + '<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>' + shape + '</p:spTree></p:cSld></p:sld>'
path = os.path.join(folder, 'deck.pptx')
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('ppt/presentation.xml', pres)
    z.writestr('ppt/_rels/presentation.xml.rels', rels)
    z.writestr('ppt/slides/slide1.xml', slide(False))
    z.writestr('ppt/slides/slide2.xml', slide(True))
    z.writestr('docProps/app.xml', '<Properties/>')
data = bytearray(open(path, 'rb').read())
# slide 1's uncompressed size in the central directory: 3 GB
at = data.find(b'PK\x01\x02' + bytes(16)[:0])
while at >= 0:
    nameLength = struct.unpack_from('<H', data, at + 28)[0]
    name = bytes(data[at + 46:at + 46 + nameLength])
    if name == b'ppt/slides/slide1.xml': struct.pack_into('<I', data, at + 24, 3000000000)
    if name == b'docProps/app.xml' and )") +
           (damageDirectory ? "True" : "False") + R"(: data[at:at + 4] = b'XX\x01\x02'
    at = data.find(b'PK\x01\x02', at + 4)
open(path, 'wb').write(data)
)";
}

class ImportReportTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        prompter = scriptedPrompter();
    }
    // The files dropped on the page as a file manager drops them.
    void dropFiles(const std::vector<std::filesystem::path>& files, QPointF pagePoint) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const std::filesystem::path& file : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())));
        mime.setUrls(urls);
        const QPointF at = view->editOverlay->mapTo(view.get(), view->editOverlay->widgetPoint(pagePoint));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        ASSERT_TRUE(event.isAccepted());
        ASSERT_TRUE(waitForImports(*view));
    }
    std::vector<kestrilo::Annotation> annotsOf(size_t layout) {
        const kestrilo::Layout& page = doc().layoutValues().at(layout);
        return std::vector<kestrilo::Annotation>(page.annotsv().begin(), page.annotsv().end());
    }
    // The one alert's lines, after its heading.
    std::vector<std::string> alertLines() {
        std::vector<std::string> lines;
        if (prompter->alerts().size() != 1) return lines;
        const std::string text = prompter->alerts()[0].informative;
        size_t at = 0;
        while (at <= text.size()) {
            const size_t end = std::min(text.find('\n', at), text.size());
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    }
    std::shared_ptr<sorvane::ScriptedPrompter> prompter;
};

// Six files dropped at once, four of them bad: one message after the drop lists each bad file by name
// with the reason the reader knows, in the order dropped; the good ones are placed.
TEST_F(ImportReportTest, ADropWithBadFilesGivesOneMessageNamingEachWithItsReason) {
    runPython(dir.path(), kHugePngScript);
    writePng(dir.path() / "first.png", 40, 30, 0);
    writeText(dir.path() / "empty.png", "");
    writeText(dir.path() / "broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog");
    writeText(dir.path() / "cut.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>\n"
              "  <rect x='0' y='0' width='10' height='10'/>\n"
              "  <g>\n"
              "    <rect x='20' y='0' width='10' height='1");
    writeText(dir.path() / "last.svg", svgOfSize(80, 40));
    const std::vector<std::filesystem::path> files = {dir.path() / "first.png", dir.path() / "empty.png", dir.path() / "broken.pdf",
                                                      dir.path() / "cut.svg",   dir.path() / "huge.png",  dir.path() / "last.svg"};
    dropFiles(files, QPointF(200, 150));

    ASSERT_EQ(prompter->alerts().size(), 1u) << "one message for the whole drop";
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("取り込み"));
    const std::vector<std::string> lines = alertLines();
    ASSERT_EQ(lines.size(), 5u) << prompter->alerts()[0].informative;
    EXPECT_EQ(lines[0], kestrilo::Loc("次のファイルを取り込めませんでした:"));
    // The reason up to the parser's own words, which name the line the text breaks off on.
    const std::string brokenText = kestrilo::LocF("SVGのXMLが %@ 行目で壊れているため読み込めませんでした（%@）。", {int64_t(4), "\x01"});
    const std::string xmlBrokenAtLine4 = brokenText.substr(0, brokenText.find('\x01'));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"empty.png", kestrilo::Loc("ファイルが空です。")},
        {"broken.pdf", kestrilo::Loc("PDFを解析できませんでした")},
        {"cut.svg", xmlBrokenAtLine4},
        {"huge.png", kestrilo::LocF("画像が大きすぎるため取り込めません（%@ × %@ ピクセル。取り込めるのは %@ ピクセルまでです）。",
                                    {int64_t(40000), int64_t(40000), int64_t(64000000)})},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        const std::string& line = lines[i + 1];
        EXPECT_EQ(line.rfind("• " + expected[i].first + ": ", 0), 0u) << line;
        EXPECT_NE(line.find(expected[i].second), std::string::npos) << line;
    }
    const std::vector<kestrilo::Annotation> placed = annotsOf(0);
    ASSERT_EQ(placed.size(), 2u) << "the first and the last file are placed";
    EXPECT_EQ(placed[0].type, std::optional<std::string>("image"));
    EXPECT_NEAR(placed[1].xv(), 200 + 18.0 * 5, 0.5) << "the cascade counts every file dropped";
}

// The first bytes say what a file is: a picture named .pdf comes in as the picture it is.
TEST_F(ImportReportTest, APictureNamedPdfIsPlacedAsAPicture) {
    writePng(dir.path() / "shot.png", 64, 48, 0);
    std::filesystem::rename(dir.path() / "shot.png", dir.path() / "shot.pdf");
    dropFiles({dir.path() / "shot.pdf"}, QPointF(100, 100));
    EXPECT_TRUE(prompter->alerts().empty());
    const std::vector<kestrilo::Annotation> placed = annotsOf(0);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].type, std::optional<std::string>("image"));
    EXPECT_EQ(placed[0].image().imgPxW, 64.0);
}

// A reader that throws, whatever it throws, ends in a failure with its reason in words, never beyond
// the import; what it logged before counts as part of the reason.
TEST(ImportGuard, WhatAReaderThrowsBecomesTheFailureInWords) {
    using sorvane::LayoutImport::Prepared;
    const Prepared memory = sorvane::LayoutImport::guardedPrepare([]() -> Prepared { throw std::bad_alloc(); });
    EXPECT_EQ(memory.kind, Prepared::Kind::failure);
    EXPECT_EQ(memory.failure, kestrilo::Loc("メモリが足りないため取り込めませんでした。"));
    EXPECT_EQ(memory.failure.find("bad_alloc"), std::string::npos);
    const Prepared error = sorvane::LayoutImport::guardedPrepare([]() -> Prepared {
        kestrilo::RepairLog::add("PPTXImport", "3 of 9 package entries read: the rest of the directory is damaged");
        throw std::runtime_error("the table of parts ends early");
    });
    EXPECT_EQ(error.kind, Prepared::Kind::failure);
    EXPECT_NE(error.failure.find("the table of parts ends early"), std::string::npos);
    EXPECT_NE(error.failure.find("3 of 9 package entries read"), std::string::npos);
}

// A deck whose first slide is larger than any slide may unpack to, and whose directory is damaged
// at its end: the second slide comes in, and one message says which slide was left out and why, and
// how much of the directory was read.
TEST_F(ImportReportTest, WhatADeckLeavesOutIsReportedWithItsSlide) {
    runPython(dir.path(), deckScript(true));
    dropFiles({dir.path() / "deck.pptx"}, QPointF(40, 40));
    ASSERT_EQ(prompter->alerts().size(), 1u);
    const std::string text = prompter->alerts()[0].informative;
    EXPECT_NE(text.find(kestrilo::Loc("次の内容は取り込まれませんでした:")), std::string::npos) << text;
    EXPECT_NE(text.find("deck.pptx: slide 1 left out"), std::string::npos) << text;
    EXPECT_NE(text.find("ppt/slides/slide1.xml left out: 3000000000 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("4 of 5 package entries read"), std::string::npos) << text;
    EXPECT_FALSE(annotsOf(0).empty()) << "slide 2 is placed";
}

// A PDF dropped on a page that holds something lands where it was dropped, as one selected group,
// and the page keeps its paper, print scale and zoom.
TEST_F(ImportReportTest, APdfDroppedOnAFilledPageLandsAtThePointerAsOneSelectedGroup) {
    addAnnots({rect("a1", 500, 500)});
    const kestrilo::Layout before = doc().activeRef();
    const double zoom = view->scroll->magnification();
    const std::filesystem::path pdf = dir.path() / "plot.pdf";
    writePdf(pdf, 420, 297, {{{PdfShape::Kind::rect, 54, 72, 90, 60}, {PdfShape::Kind::ellipse, 200, 150, 80, 40}}});
    dropFiles({pdf}, QPointF(250, 320));
    EXPECT_TRUE(prompter->alerts().empty());
    ASSERT_EQ(doc().layoutValues().size(), 1u);
    std::vector<kestrilo::Annotation> placed = annotsOf(0);
    ASSERT_EQ(placed.size(), 3u);
    placed.erase(placed.begin());
    const kestrilo::ImportPlacement::Bounds box = boundsOf(placed);
    EXPECT_NEAR(box.l, 250, 1.0) << "the drawing's corner at the pointer";
    EXPECT_NEAR(box.t, 320, 1.0);
    EXPECT_NEAR(box.r - box.l, 226.0 * 4 / 3, 1.0) << "at its own size";
    ASSERT_TRUE(placed[0].groupId);
    EXPECT_EQ(placed[0].groupId, placed[1].groupId) << "one group";
    std::vector<std::string> selected = doc().selSet();
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> ids = {*placed[0].id, *placed[1].id};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(selected, ids) << "the placed drawing is the selection";
    EXPECT_EQ(doc().activeRef().paper, before.paper);
    EXPECT_EQ(doc().activeRef().printScale, before.printScale);
    EXPECT_DOUBLE_EQ(view->scroll->magnification(), zoom) << "the zoom is left alone";
}

// A deck placed on a page with a figure: the figure's page keeps its paper and is not covered by the
// slide's background; the slide that could not be read is named in the message.
TEST_F(ImportReportTest, ADeckPlacedOnAFilledPageKeepsItsPaperAndIsNotCovered) {
    runPython(dir.path(), deckScript(false));
    kestrilo::Layout page = doc().active();
    page.paper = "672x576";  // 504 x 432 pt
    doc().setActive(std::move(page));
    view->applyPaperFromLayout();
    addAnnots({rect("fig", 100, 100, 300, 200)});
    dropFiles({dir.path() / "deck.pptx"}, QPointF(60, 60));
    EXPECT_EQ(doc().activeRef().paper, std::optional<std::string>("672x576"));
    const std::vector<kestrilo::Annotation> placed = annotsOf(0);
    std::string kinds;
    for (const kestrilo::Annotation& a : placed)
        kinds += a.type.value_or("?") + " " + std::to_string(a.xv()) + "," + std::to_string(a.yv()) + " " +
                 std::to_string(a.wv()) + "x" + std::to_string(a.hv()) + "; ";
    ASSERT_EQ(placed.size(), 2u) << "the figure and the slide's rectangle, no background: " << kinds;
    EXPECT_EQ(placed[0].id, std::optional<std::string>("fig"));
    EXPECT_NEAR(placed[1].xv(), 60, 1.0);
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_NE(prompter->alerts()[0].informative.find("slide 1 left out"), std::string::npos) << prompter->alerts()[0].informative;
}

// The pages with "nothing selected" written one way: the drop itself may write an empty selection
// where none was recorded.
std::vector<kestrilo::Layout> sameSelection(std::vector<kestrilo::Layout> layouts) {
    for (kestrilo::Layout& layout : layouts) layout.selSet = layout.selSetv();
    return layouts;
}

// A placement that throws part way leaves every page as it was, with no step to undo, and the
// message names the file: a long document failing after its first slices were placed (its later
// pages already on new layouts), a drawing, a picture.
TEST_F(ImportReportTest, APlacementThatThrowsLeavesThePagesAsTheyWereAndNamesTheFile) {
    std::vector<std::vector<PdfShape>> pages(70, {{PdfShape::Kind::rect, 20, 20, 60, 40}});
    writePdf(dir.path() / "many.pdf", 300, 200, pages);
    writeText(dir.path() / "drawing.svg", svgOfSize(80, 40));
    writePng(dir.path() / "picture.png", 40, 30, 0);
    addAnnots({rect("fig", 100, 100, 300, 200)});
    const struct {
        const char* file;
        size_t failingPage;
    } rows[] = {{"many.pdf", 66}, {"many.pdf", 0}, {"drawing.svg", 0}, {"picture.png", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " failing at page " + std::to_string(row.failingPage));
        prompter = scriptedPrompter();
        const std::vector<kestrilo::Layout> layouts = sameSelection(doc().layoutValues());
        const int64_t active = doc().activeLayout();
        const size_t steps = doc().undoStack().size();
        const double paperW = view->paperW, paperH = view->paperH;
        size_t reached = 0;
        view->placementFaultForTests = [&](size_t page) {
            reached = std::max(reached, page);
            if (page == row.failingPage) throw std::bad_alloc();
        };
        dropFiles({dir.path() / row.file}, QPointF(200, 150));
        view->placementFaultForTests = nullptr;
        EXPECT_EQ(reached, row.failingPage) << "the fault came where asked";
        EXPECT_TRUE(sameSelection(doc().layoutValues()) == layouts) << "pages: " << doc().layoutValues().size();
        EXPECT_EQ(doc().activeLayout(), active);
        EXPECT_EQ(doc().undoStack().size(), steps) << "no step of the failed placement is left to undo";
        EXPECT_EQ(view->tabs->tabButtonsByOriginalIndex.size(), layouts.size()) << "no tab of a page that was taken back";
        EXPECT_EQ(view->paperW, paperW);
        EXPECT_EQ(view->paperH, paperH);
        const std::vector<std::string> lines = alertLines();
        ASSERT_EQ(lines.size(), 2u) << (prompter->alerts().empty() ? "no message" : prompter->alerts()[0].informative);
        EXPECT_EQ(lines[1], "• " + std::string(row.file) + ": " + kestrilo::Loc("メモリが足りないため取り込めませんでした。"));
    }
    // The same files place whole once nothing fails.
    prompter = scriptedPrompter();
    dropFiles({dir.path() / "many.pdf"}, QPointF(200, 150));
    EXPECT_EQ(doc().layoutValues().size(), 70u);
    EXPECT_TRUE(prompter->alerts().empty());
}

// A dropped folder places the layout files it holds; one that holds nothing to place or load is
// named in a message.
TEST_F(ImportReportTest, AFolderPlacesItsLayoutFilesOrSaysItHoldsNone) {
    const std::filesystem::path figures = dir.path() / "figures";
    std::filesystem::create_directory(figures);
    writePng(figures / "a.png", 30, 20, 0);
    writeText(figures / "b.svg", svgOfSize(60, 30));
    writeText(figures / "notes.txt", "not for the page");
    const std::filesystem::path nothing = dir.path() / "nothing here";
    std::filesystem::create_directory(nothing);
    writeText(nothing / "readme.txt", "words");
    dropFiles({figures}, QPointF(100, 100));
    ASSERT_TRUE(waitForImports(*view));
    const std::vector<kestrilo::Annotation> placed = annotsOf(0);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].type, std::optional<std::string>("image"));
    EXPECT_NEAR(placed[1].xv(), 118, 0.5);
    EXPECT_TRUE(prompter->alerts().empty());
    dropFiles({nothing}, QPointF(100, 100));
    ASSERT_TRUE(waitForImports(*view));
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_NE(prompter->alerts()[0].informative.find("nothing here: "), std::string::npos) << prompter->alerts()[0].informative;
}

}  // namespace
