// Files brought into a layout: documents become pages, drawings and pictures land at the drop point,
// samples and folders go to the session, and every failure says why.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "sample_data/Localization.h"

using namespace layout_view_fixture;
using namespace import_fixtures;

namespace {

class ImportTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        prompter = scriptedPrompter();
    }
    void importFiles(const std::vector<std::filesystem::path>& files, double x = 40, double y = 40) {
        view->importFilesIntoWorkspace(files, x, y);
        ASSERT_TRUE(waitForImports(*view));
    }
    std::vector<kestrilo::Annotation> annotsOf(size_t layout) {
        const kestrilo::Layout& page = doc().layoutValues().at(layout);
        return std::vector<kestrilo::Annotation>(page.annotsv().begin(), page.annotsv().end());
    }
    std::shared_ptr<sorvane::ScriptedPrompter> prompter;
};

// Page 1 goes into the (empty) active layout, pages 2 and 3 into new layouts with default names;
// each keeps its drawing where its page had it, on paper of the page's size, and one undo step
// takes the whole document away again.
TEST_F(ImportTest, AThreePageDocumentBecomesThreePagesInOneUndoStep) {
    const std::filesystem::path pdf = dir.path() / "three.PDF";  // the extension in capitals counts
    std::vector<std::vector<PdfShape>> pages;
    for (int i = 0; i < 3; ++i)
        pages.push_back({{PdfShape::Kind::rect, 54.0 + 10 * i, 72.0, 90, 60}, {PdfShape::Kind::ellipse, 200, 150, 80, 40}});
    writePdf(pdf, 420, 297, pages);
    const size_t stepsBefore = undoDepth(doc());
    importFiles({pdf}, 300, 300);

    ASSERT_EQ(doc().layoutValues().size(), 3u) << "2 new layouts";
    EXPECT_TRUE(prompter->alerts().empty());
    EXPECT_EQ(doc().activeLayout(), 2) << "the last new layout is shown";
    EXPECT_EQ(doc().layoutValues()[1].name, std::optional<std::string>("Layout 2"));
    EXPECT_EQ(doc().layoutValues()[2].name, std::optional<std::string>("Layout 3"));
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(doc().layoutValues()[i].paper, std::optional<std::string>("560x396")) << "420 x 297 pt at 96 per inch";
        const std::vector<kestrilo::Annotation> annots = annotsOf(i);
        ASSERT_EQ(annots.size(), 2u);
        EXPECT_TRUE(annots[0].groupId && annots[0].groupId == annots[1].groupId) << "a page's shapes are one group";
        const kestrilo::ImportPlacement::Bounds box = boundsOf(annots);
        EXPECT_NEAR(box.l, (54.0 + 10 * double(i)) * 4 / 3, 1.0) << "the drawing stays where the page had it";
        EXPECT_NEAR(box.t, 72.0 * 4 / 3, 1.0);
        EXPECT_NEAR(box.r, 280.0 * 4 / 3, 1.0);
        EXPECT_NEAR(box.b, 190.0 * 4 / 3, 1.0);
    }
    EXPECT_EQ(undoDepth(doc()), stepsBefore + 1);
    ASSERT_TRUE(doc().undo());
    EXPECT_EQ(doc().layoutValues().size(), 1u);
    EXPECT_TRUE(annotsOf(0).empty());
    EXPECT_NE(doc().layoutValues()[0].paper, std::optional<std::string>("560x396"));
}

// On a page that already holds something, the first page goes where it was dropped and the paper
// stays, as a document placed on a page does.
TEST_F(ImportTest, AFirstPageOnAFilledPageGoesToTheDropPoint) {
    addAnnots({rect("a1", 500, 500)});
    const std::optional<std::string> paper = doc().activeRef().paper;
    const std::filesystem::path pdf = dir.path() / "one.pdf";
    writePdf(pdf, 420, 297, {{{PdfShape::Kind::rect, 54, 72, 90, 60}, {PdfShape::Kind::rect, 200, 150, 80, 40}}});
    importFiles({pdf}, 300, 300);
    ASSERT_EQ(doc().layoutValues().size(), 1u);
    std::vector<kestrilo::Annotation> annots = annotsOf(0);
    ASSERT_EQ(annots.size(), 3u);
    annots.erase(annots.begin());
    const kestrilo::ImportPlacement::Bounds box = boundsOf(annots);
    EXPECT_NEAR(box.l, 300, 1.0);
    EXPECT_NEAR(box.t, 300, 1.0);
    EXPECT_NEAR(box.r - box.l, 226.0 * 4 / 3, 1.0);
    EXPECT_EQ(doc().activeRef().paper, paper);
}

// A document that gives nothing to place leaves no layout, no paper change and no undo step behind.
TEST_F(ImportTest, ADocumentWithNothingToPlaceChangesNothing) {
    const std::filesystem::path pdf = dir.path() / "blank.pdf";
    writePdf(pdf, 420, 297, {{}, {}});
    const std::optional<std::string> paper = doc().activeRef().paper;
    const size_t stepsBefore = undoDepth(doc());
    importFiles({pdf});
    EXPECT_EQ(doc().layoutValues().size(), 1u);
    EXPECT_EQ(doc().activeRef().paper, paper);
    EXPECT_EQ(undoDepth(doc()), stepsBefore);
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("取り込み"));
    EXPECT_EQ(prompter->alerts()[0].informative, kestrilo::Loc("次のファイルを取り込めませんでした:") + "\n• blank.pdf: " +
                                                     kestrilo::Loc("PDFから取り込めるベクトル要素が見つかりませんでした"));
}

// The failures of one import are one alert, each file named with its reason in the order given, and
// the files after them still come in.
TEST_F(ImportTest, EachFailureSaysWhyAndTheOthersStillComeIn) {
    struct Case {
        std::string name, content, reason;
    };
    const std::vector<Case> cases = {
        {"broken.pdf", "%PDF-1.4\nnothing here\n", "PDFを解析できませんでした"},
        {"notes.txt", "plain words", "対応していないファイル形式です"},
        {"empty.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>",
         "SVGから取り込めるベクトル要素が見つかりませんでした"},
        {"old.ai", "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n", "このIllustratorファイルは古い形式(PostScript)のため取り込めません。Illustratorで「PDF互換ファイルを作成」を有効にして保存し直してください。"},
        {"deck.pptx", "PK not a package", "PowerPointを解析できませんでした"},
        {"missing.png", "", "ファイルを読み込めませんでした: %@"},
    };
    std::vector<std::filesystem::path> files;
    for (const Case& c : cases) {
        if (!c.content.empty()) writeText(dir.path() / c.name, c.content);
        files.push_back(dir.path() / c.name);
    }
    writePng(dir.path() / "last.png", 40, 20, 0);
    files.push_back(dir.path() / "last.png");
    importFiles(files, 10, 10);
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("取り込み"));
    const std::string text = prompter->alerts()[0].informative;
    size_t at = text.find(kestrilo::Loc("次のファイルを取り込めませんでした:"));
    ASSERT_EQ(at, 0u) << text;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason = kestrilo::Loc(c.reason);
        reason = reason.substr(0, reason.find("%@"));
        const size_t line = text.find("\n• " + c.name + ": " + reason, at);
        ASSERT_NE(line, std::string::npos) << text;
        at = line + 1;
    }
    const std::vector<kestrilo::Annotation> annots = annotsOf(0);
    ASSERT_EQ(annots.size(), 1u) << "the picture after the failures is placed";
    EXPECT_EQ(annots[0].x, 10 + 18.0 * 6);
}

// Pictures take their recorded resolution (else at most 420 pixels a side) and drawings shrink to
// 420 pixels; several files fall 18 pixels apart from the drop point.
TEST_F(ImportTest, PicturesAndDrawingsLandAtTheDropPointInACascade) {
    writePng(dir.path() / "hi.png", 600, 300, 192);
    writePng(dir.path() / "plain.png", 600, 300, 0);
    writeText(dir.path() / "wide.svg", svgOfSize(2000, 1000));
    importFiles({dir.path() / "hi.png", dir.path() / "plain.png", dir.path() / "wide.svg"}, 100, 100);
    const std::vector<kestrilo::Annotation> annots = annotsOf(0);
    ASSERT_EQ(annots.size(), 3u);
    const kestrilo::Annotation& hi = annots[0];
    EXPECT_EQ(hi.type, std::optional<std::string>("image"));
    EXPECT_EQ(std::make_tuple(hi.xv(), hi.yv(), hi.wv(), hi.hv()), std::make_tuple(100.0, 100.0, 300.0, 150.0));
    ASSERT_TRUE(hi.dataUrl && hi.image().originalDataUrl);
    EXPECT_EQ(hi.dataUrl->str().rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(hi.dataUrl->str(), hi.image().originalDataUrl->str());
    EXPECT_EQ(hi.image().imgPxW, 600.0);
    EXPECT_EQ(hi.image().originalPxW, 600.0);
    EXPECT_EQ(hi.image().imgPxH, 300.0);
    EXPECT_EQ(hi.image().originalPxH, 300.0);
    const kestrilo::Annotation& plain = annots[1];
    EXPECT_EQ(std::make_tuple(plain.xv(), plain.yv(), plain.wv(), plain.hv()), std::make_tuple(118.0, 118.0, 420.0, 210.0));
    const kestrilo::Annotation& wide = annots[2];
    EXPECT_EQ(wide.type, std::optional<std::string>("rect"));
    EXPECT_NEAR(wide.xv(), 136, 0.01);
    EXPECT_NEAR(wide.yv(), 136, 0.01);
    EXPECT_NEAR(wide.wv(), 420, 0.01) << "shrunk to 420 pixels";
    EXPECT_NEAR(wide.hv(), 210, 0.01);
    // The picture is one undo step, the drawing another.
    ASSERT_TRUE(doc().undo());
    EXPECT_EQ(annotsOf(0).size(), 2u);
}

// A folder gives the FCS files of every depth and nothing else, never following a link back up;
// the samples load into the session.
TEST_F(ImportTest, AFolderGivesItsSamplesOfEveryDepth) {
    const std::filesystem::path top = dir.path() / "runs";
    std::filesystem::create_directories(top / "day1" / "plate");
    const std::vector<std::vector<float>> rows = {{1, 2}, {3, 4}};
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, rows).write(top / "a.fcs");
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, rows).write(top / "day1" / "plate" / "B.FCS");
    writeText(top / "day1" / "notes.txt", "not a sample");
    std::filesystem::create_directory_symlink(top, top / "day1" / "loop");
    importFiles({top});
    ASSERT_TRUE(waitFor([&] { return session->order().size() == 2; }));
    QTest::qWait(50);
    EXPECT_EQ(session->order().size(), 2u);
    EXPECT_TRUE(prompter->alerts().empty()) << "the text file in the folder is left alone";
    EXPECT_TRUE(annotsOf(0).empty());
}

}  // namespace

namespace {

// A page written by the PDF export and read back by the import keeps each object's box
// within a pixel, on paper of the page's size.
TEST_F(ImportTest, APdfExportImportsBackWithItsBoxes) {
    kestrilo::Annotation ellipse = rect("e1", 300, 120, 120, 80);
    ellipse.type = "ellipse";
    kestrilo::Annotation line;
    line.id = "l1";
    line.type = "line";
    line.x = 80, line.y = 400, line.x2 = 500, line.y2 = 460;
    line.color = "#0000ff";
    line.size = 2;
    const std::vector<kestrilo::Annotation> originals = {rect("r1", 60, 70, 150, 90), ellipse, line};
    kestrilo::Layout page = doc().active();
    page.paper = "794x1123";
    page.printScale = 100;
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(originals));
    const std::vector<kestrilo::Layout> pages{page};
    const std::optional<std::vector<uint8_t>> pdf = kestrilo::PDFPackageBuilder::build(
        pages, sorvane::PDFExporter::makeHost(sorvane::PDFExporter::takeInputs(*view, pages), false, 300.0, nullptr));
    ASSERT_TRUE(pdf);
    const std::filesystem::path file = dir.path() / "roundtrip.pdf";
    writeText(file, std::string(pdf->begin(), pdf->end()));
    importFiles({file});
    EXPECT_EQ(doc().activeRef().paper, std::optional<std::string>("794x1123"));
    const std::vector<kestrilo::Annotation> back = annotsOf(0);
    ASSERT_EQ(back.size(), originals.size());
    // The rectangle comes back a rectangle. The export writes an ellipse as a flattened outline and a
    // line as an open stroked path, which the import reads as polygons: their boxes hold, their kinds not.
    EXPECT_EQ(back[0].type, std::optional<std::string>("rect"));
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(*originals[i].id);
        const kestrilo::ImportPlacement::Bounds want = boundsOf({originals[i]}), got = boundsOf({back[i]});
        EXPECT_NEAR(got.l, want.l, 1.0);
        EXPECT_NEAR(got.t, want.t, 1.0);
        EXPECT_NEAR(got.r, want.r, 1.0);
        EXPECT_NEAR(got.b, want.b, 1.0);
    }
}

}  // namespace

namespace {

// A slide LibreOffice wrote becomes a layout of the slide's size with its shapes where the slide had
// them (skipped without LibreOffice).
TEST_F(ImportTest, ASlideFromLibreOfficeKeepsItsSizeAndPlaces) {
    if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice (LibreOffice) is not installed";
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    writeText(dir.path() / "slide.fodp", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:automatic-styles>
  <style:page-layout style:name="PM1"><style:page-layout-properties fo:page-width="25.4cm" fo:page-height="14.2875cm"/></style:page-layout>
  <style:style style:name="gr1" style:family="graphic"><style:graphic-properties draw:fill="solid" draw:fill-color="#4472c4" draw:stroke="none"/></style:style>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Default" style:page-layout-name="PM1"/></office:master-styles>
 <office:body><office:presentation>
  <draw:page draw:name="Slide 1" draw:master-page-name="Default">
   <draw:rect draw:style-name="gr1" svg:x="2.54cm" svg:y="5.08cm" svg:width="5.08cm" svg:height="2.54cm"/>
   <draw:ellipse draw:style-name="gr1" svg:x="12.7cm" svg:y="2.54cm" svg:width="2.54cm" svg:height="2.54cm"/>
  </draw:page>
 </office:presentation></office:body>
</office:document>
)");
    const std::string command = "cd '" + dir.path().string() + "' && HOME='" + dir.path().string() +
                                "' soffice --headless --convert-to pptx slide.fodp >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "slide.pptx"));
    importFiles({dir.path() / "slide.pptx"});
    EXPECT_TRUE(prompter->alerts().empty());
    // The slide's size as LibreOffice wrote it (EMU), at 96 pixels per inch.
    const std::string sizeCommand = "unzip -p '" + (dir.path() / "slide.pptx").string() +
                                    "' ppt/presentation.xml | grep -o '<p:sldSz[^>]*>' > '" + (dir.path() / "size.txt").string() + "'";
    ASSERT_EQ(std::system(sizeCommand.c_str()), 0);
    std::ifstream sizeFile(dir.path() / "size.txt");
    const std::string sldSz((std::istreambuf_iterator<char>(sizeFile)), std::istreambuf_iterator<char>());
    const auto emu = [&](const std::string& key) {
        const size_t at = sldSz.find(key + "=\"");
        return at == std::string::npos ? 0.0 : std::stod(sldSz.substr(at + key.size() + 2));
    };
    const auto px = [](double e) { return std::to_string(int64_t(std::round(e / 12700 * 4 / 3))); };
    ASSERT_GT(emu("cx"), 0);
    EXPECT_EQ(doc().activeRef().paper, std::optional<std::string>(px(emu("cx")) + "x" + px(emu("cy"))));
    const std::vector<kestrilo::Annotation> annots = annotsOf(0);
    ASSERT_EQ(annots.size(), 2u);
    const kestrilo::ImportPlacement::Bounds box = boundsOf(annots);
    EXPECT_NEAR(box.l, 96, 1.0) << "one inch from the left, as on the slide";
    EXPECT_NEAR(box.t, 96, 1.0);
    EXPECT_NEAR(box.r, 576, 1.0);
    EXPECT_NEAR(box.b, 288, 1.0);
}

}  // namespace
