// The editor's clipboard (its own copy, one lazily rendered offer to other programs, outside content
// and text) and the drops of plots, rows and files on the page.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "annotations/SelectionExportBounds.h"
#include "sample_data/Localization.h"
#include "layout_document/ClipboardBlob.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "pdf_import/SorPDFImport.h"
#include "shell/WorkspaceOutline.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using namespace layout_view_fixture;
using namespace import_fixtures;

namespace {

class ClipboardTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        prompter = scriptedPrompter();
        sorvane::LayoutView::selectionPNGRenderer() = nullptr;
        QApplication::clipboard()->clear();
    }
    void TearDown() override {
        sorvane::LayoutView::selectionPNGRenderer() = nullptr;
        LayoutViewTest::TearDown();
    }
    std::vector<kestrilo::Annotation> annots() {
        return std::vector<kestrilo::Annotation>(doc().activeRef().annotsv().begin(), doc().activeRef().annotsv().end());
    }
    std::shared_ptr<sorvane::ScriptedPrompter> prompter;
};

// Two shapes copied: the clipboard offers a PDF and (with a renderer) a PNG, each rendered once however
// often it is asked for; the PDF holds the two shapes on a page of the selection's size.
TEST_F(ClipboardTest, ACopyIsOfferedAsPdfAndPngRenderedOnceWhenAskedFor) {
    int pngRenders = 0;
    sorvane::LayoutView::selectionPNGRenderer() = [&](sorvane::LayoutView&, const kestrilo::ClipboardBlob& blob) {
        ++pngRenders;
        EXPECT_EQ(blob.annots.size(), 2u);
        return std::optional<std::vector<uint8_t>>(std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
    };
    addAnnots({rect("a1", 100, 100, 40, 30), rect("a2", 200, 150, 60, 50)});
    doc().setSelMulti({"a1", "a2"}, false);
    view->copySelection();
    const QMimeData* offer = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->hasFormat("application/pdf"));
    EXPECT_TRUE(offer->hasFormat("image/png"));
    EXPECT_EQ(pngRenders, 0) << "nothing is rendered before a program asks";
    EXPECT_EQ(offer->data("image/png").size(), 4);
    EXPECT_EQ(offer->data("image/png").size(), 4);
    EXPECT_EQ(pngRenders, 1);
    const QByteArray pdf = offer->data("application/pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const std::vector<uint8_t> bytes(pdf.begin(), pdf.end());
    const std::vector<kestrilo::SorPDFImport::ImportedPage> pages = kestrilo::SorPDFImport::importAllPages(kestrilo::ByteView(bytes));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].annots.size(), 2u);
    const auto box = kestrilo::SelectionExportGeometry::contentBounds({}, {rect("a1", 100, 100, 40, 30), rect("a2", 200, 150, 60, 50)});
    ASSERT_TRUE(box);
    EXPECT_NEAR(pages[0].width * pages[0].unitScale, box->W(), 1) << "the page is the selection's box";
    EXPECT_NEAR(pages[0].height * pages[0].unitScale, box->H(), 1);
}

// A copied plot renders into the PDF on request from the GUI thread, its cloud drawn on the render
// queue while the clipboard waits, without the two waiting on each other.
TEST_F(ClipboardTest, ACopiedPlotRendersIntoTheOffer) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("p1", sample, 40, 40)});
    doc().setSel("p1");
    view->copySelection();
    const QByteArray pdf = QApplication::clipboard()->mimeData()->data("application/pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const std::vector<uint8_t> bytes(pdf.begin(), pdf.end());
    const std::vector<kestrilo::SorPDFImport::ImportedPage> pages = kestrilo::SorPDFImport::importAllPages(kestrilo::ByteView(bytes));
    ASSERT_EQ(pages.size(), 1u);
    const auto image = std::find_if(pages[0].annots.begin(), pages[0].annots.end(),
                                    [](const kestrilo::Annotation& a) { return a.type == "image"; });
    EXPECT_NE(image, pages[0].annots.end()) << "the cloud is in the PDF as a picture";
}

// A lone picture is offered as its own PNG; without a renderer a copy of shapes offers no PNG.
TEST_F(ClipboardTest, ALonePictureIsOfferedAsItsPng) {
    writePng(dir.path() / "p.png", 30, 20, 0);
    view->importFilesIntoWorkspace({dir.path() / "p.png"}, 10, 10);
    ASSERT_TRUE(waitForImports(*view));
    ASSERT_EQ(doc().selSet().size(), 1u);
    view->copySelection();
    const QMimeData* offer = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(offer);
    EXPECT_FALSE(offer->hasFormat("application/pdf"));
    const QImage image = QImage::fromData(offer->data("image/png"), "PNG");
    EXPECT_EQ(image.size(), QSize(30, 20));

    addAnnots({rect("a1", 300, 300)});
    doc().setSel("a1");
    view->copySelection();
    EXPECT_FALSE(QApplication::clipboard()->mimeData()->hasFormat("image/png"));
}

// Pastes of the own copy cascade 20 pixels apart; a click on the sheet takes the next one there.
TEST_F(ClipboardTest, OwnCopyPastesCascadeAndFollowTheSheetClick) {
    addAnnots({rect("a1", 100, 100)});
    doc().setSel("a1");
    view->copySelection();
    for (int i = 1; i <= 3; ++i) view->paste();
    std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 4u);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(std::make_pair(list[size_t(i)].xv(), list[size_t(i)].yv()),
                                           std::make_pair(100.0 + 20 * i, 100.0 + 20 * i));
    view->lastSheetClickPos = QPointF(300, 200);
    view->paste();
    list = annots();
    EXPECT_EQ(std::make_pair(list.back().xv(), list.back().yv()), std::make_pair(300.0, 200.0));
    EXPECT_FALSE(view->lastSheetClickPos) << "the click is used once";
}

// Text another program copies wins the next paste, as a text annotation at (40, 40).
TEST_F(ClipboardTest, AnOutsideTextWinsTheNextPaste) {
    addAnnots({rect("a1", 100, 100)});
    doc().setSel("a1");
    view->copySelection();
    QApplication::clipboard()->setText("CD4+ T cells");
    view->paste();
    const std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.back().type, std::optional<std::string>("text"));
    EXPECT_EQ(list.back().text, std::optional<std::string>("CD4+ T cells"));
    EXPECT_EQ(std::make_pair(list.back().xv(), list.back().yv()), std::make_pair(40.0, 40.0));
    // Once the clipboard holds only an empty text, the own copy is pasted again.
    QApplication::clipboard()->setText("");
    view->paste();
    EXPECT_EQ(annots().size(), 3u);
    EXPECT_EQ(annots().back().type, std::optional<std::string>("rect"));
}

// An outside picture on the clipboard comes in at the last click.
TEST_F(ClipboardTest, AnOutsidePictureIsPastedAsAnImage) {
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    view->lastSheetClickPos = QPointF(50, 60);
    view->paste();
    ASSERT_TRUE(waitForImports(*view));
    const std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, std::optional<std::string>("image"));
    EXPECT_EQ(std::make_tuple(list[0].xv(), list[0].yv(), list[0].wv(), list[0].hv()), std::make_tuple(50.0, 60.0, 64.0, 32.0));
}

// Duplicates learn the spacing the user gives the last one.
TEST_F(ClipboardTest, DuplicateFollowsWhereTheLastDuplicateWasMoved) {
    addAnnots({rect("a1", 100, 100)});
    doc().setSel("a1");
    view->duplicateSelection();
    std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::make_pair(list[1].xv(), list[1].yv()), std::make_pair(120.0, 120.0));
    view->nudgeSelection(30, -20);  // the duplicate now stands 50 right of and level with its source
    view->duplicateSelection();
    list = annots();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::make_pair(list[2].xv(), list[2].yv()), std::make_pair(200.0, 100.0));
}

// A clipboard manager takes the offer over, every format with it (as desktops do after a copy): the
// paste still brings back the objects themselves, the group and the plot, not a drawing of them.
TEST_F(ClipboardTest, ACopyTakenOverByAClipboardManagerPastesTheObjectsThemselves) {
    const std::string sample = loadSample();
    addItems({samplePlot("P", sample, 300, 100)});
    addAnnots({rect("a1", 100, 100, 40, 30), rect("a2", 200, 150, 60, 50)});
    view->refreshFromModel();
    doc().setSelMulti({"a1", "a2"}, false);
    doc().groupSelected();
    const std::optional<std::string> group = doc().groupIdFor("a1");
    ASSERT_TRUE(group);
    doc().setSelMulti({"a1", "a2", "P"}, false);
    view->copySelection();
    const QMimeData* offer = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(offer);
    auto* manager = new QMimeData;
    for (const QString& format : offer->formats()) manager->setData(format, offer->data(format));
    QApplication::clipboard()->setMimeData(manager);
    ASSERT_NE(QApplication::clipboard()->mimeData(), offer);

    view->paste();
    kestrilo::runMainQueueUntilIdle(20);
    settle();
    const std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 4u) << "the two shapes, not the drawing's pieces";
    EXPECT_EQ(doc().activeRef().itemsv().size(), 2u) << "the plot itself";
    const std::optional<std::string> pastedGroup = doc().groupIdFor(*list[2].id);
    ASSERT_TRUE(pastedGroup);
    EXPECT_NE(*pastedGroup, *group);
    EXPECT_EQ(doc().groupIdFor(*list[3].id), pastedGroup) << "one group, as copied";

    // Another program's copy is not ours, whatever it carries.
    auto* other = new QMimeData;
    other->setData("application/x-sorvane-layout-copy", "someone else");
    other->setText("plain words");
    QApplication::clipboard()->setMimeData(other);
    view->paste();
    EXPECT_EQ(annots().back().text, std::optional<std::string>("plain words"));
}

// A plot copied in one workspace has no sample in another: the shapes come in where the page shows
// them, the plot stays out and the user is told why.
TEST_F(ClipboardTest, APasteIntoAnotherWorkspaceLeavesOutPlotsItCannotShowAndSaysWhy) {
    const std::string sample = loadSample();
    {
        kestrilo::Layout page = doc().active();
        page.paper = "1600x1200";
        doc().setActive(std::move(page));
    }
    addItems({samplePlot("P", sample, 1100, 300)});
    addAnnots({rect("a1", 1100, 560, 40, 30)});
    view->refreshFromModel();
    doc().setSelMulti({"P", "a1"}, false);
    view->copySelection();

    std::shared_ptr<kestrilo::SorvaneApp> other = kestrilo::SorvaneApp::create();
    sorvane::LayoutView target(other);
    target.resize(900, 700);
    target.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    target.paste();
    const auto& pasted = target.doc().activeRef();
    EXPECT_TRUE(pasted.itemsv().empty()) << "no empty plot box";
    ASSERT_EQ(pasted.annotsv().size(), 1u);
    const kestrilo::Annotation& shape = pasted.annotsv()[0];
    EXPECT_LT(shape.xv(), target.paperW) << "on the paper, not beyond it";
    EXPECT_LT(shape.yv(), target.paperH);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].alert.informative,
              kestrilo::Loc("このワークスペースにないサンプルのプロットは貼り付けられません。サンプルをこのワークスペースに読み込んでから貼り付けてください。"));

    // In its own workspace the plot pastes with the rest.
    view->paste();
    EXPECT_EQ(doc().activeRef().itemsv().size(), 2u);
    EXPECT_EQ(prompter->asked.size(), 1u);
}

// --- Drops ---------------------------------------------------------------------------------------------------

TEST(GraphWinPayload, DecodesOnlyWithEveryRequiredKeyOfItsType) {
    using sorvane::LayoutImport::decodeGraphWinConfig;
    const std::string base = R"("fid":"f1","xChan":0,"yChan":1,"graphType":"dot","resolution":256,"layoutDpi":96)";
    const auto config = decodeGraphWinConfig("{" + base + R"(,"full":true})");
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->popId) << "no popId: all events";
    EXPECT_EQ(decodeGraphWinConfig("{" + base + R"(,"full":true,"popId":"g1"})")->popId, std::optional<std::string>("g1"));
    EXPECT_FALSE(decodeGraphWinConfig("{" + base + "}")) << "without full";
    EXPECT_FALSE(decodeGraphWinConfig(R"({"fid":"f1","xChan":"0","yChan":1,"graphType":"dot","resolution":256,"layoutDpi":96,"full":true})"));
    EXPECT_FALSE(decodeGraphWinConfig(R"({"fid":"f1","xChan":0.5,"yChan":1,"graphType":"dot","resolution":256,"layoutDpi":96,"full":true})"));
    EXPECT_FALSE(decodeGraphWinConfig("{" + base + ",\"full\":true"));
    EXPECT_FALSE(decodeGraphWinConfig("[1,2]"));
}

class DropTest : public ClipboardTest {
protected:
    bool drop(QMimeData* mime, QPointF pagePoint) {
        const QPointF at = view->editOverlay->mapTo(view.get(), view->editOverlay->widgetPoint(pagePoint));
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &enter);
        hovered = enter.isAccepted();
        QDropEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
        return event.isAccepted();
    }
    std::vector<kestrilo::PlotItem> items() {
        return std::vector<kestrilo::PlotItem>(doc().activeRef().itemsv().begin(), doc().activeRef().itemsv().end());
    }
    bool hovered = false;
};

// A sample row dropped near the corner makes a 230 x 230 plot whose corner never goes negative; a
// gate row with two bars keeps the second bar in the gate id.
TEST_F(DropTest, RowsBecomePlotsCentredOnTheDropPoint) {
    const std::string sample = loadSample(200);
    QMimeData row;
    row.setData(sorvane::kFileRowMime, QByteArray::fromStdString(sample));
    EXPECT_TRUE(drop(&row, QPointF(300, 400)));
    EXPECT_TRUE(hovered);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_NEAR(items()[0].x.value_or(-1), 185, 1);
    EXPECT_NEAR(items()[0].y.value_or(-1), 285, 1);
    EXPECT_EQ(items()[0].w, 230.0);
    QMimeData corner;
    corner.setData(sorvane::kFileRowMime, QByteArray::fromStdString(sample));
    EXPECT_TRUE(drop(&corner, QPointF(50, 60)));
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(std::make_pair(items()[1].x.value_or(-1), items()[1].y.value_or(-1)), std::make_pair(0.0, 0.0));

    const auto payload = [](const std::string& text) {
        QMimeData mime;
        mime.setData(sorvane::kGateRowMime, QByteArray::fromStdString(text));
        return sorvane::LayoutImport::draggedRowPayload(mime);
    };
    EXPECT_EQ(payload("f|g|h"), std::make_optional(std::make_pair(std::string("f"), std::optional<std::string>("g|h"))));
    EXPECT_FALSE(payload("|g"));
    EXPECT_FALSE(payload("f|"));
    QMimeData closed;
    closed.setData(sorvane::kFileRowMime, "no-such-file");
    EXPECT_FALSE(drop(&closed, QPointF(300, 300))) << "a row whose sample is not loaded is refused";
}

// A plot payload from any program is checked against the sample before it is used.
TEST_F(DropTest, APlotPayloadIsCheckedBeforeUse) {
    const std::string sample = loadSample(200);
    const auto graphWin = [&](const std::string& xChan, const std::string& resolution) {
        auto* mime = new QMimeData;
        mime->setData(sorvane::kGraphWinMime, QByteArray::fromStdString(
            R"({"fid":")" + sample + R"(","xChan":)" + xChan + R"(,"yChan":1,"graphType":"dot","resolution":)" + resolution +
            R"(,"layoutDpi":300,"full":true})"));
        return std::unique_ptr<QMimeData>(mime);
    };
    EXPECT_FALSE(drop(graphWin("1000000", "256").get(), QPointF(300, 300))) << "a channel the sample lacks";
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(drop(graphWin("0", "1e9").get(), QPointF(300, 300)));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_LE(items()[0].resolution.value_or(0), 4096) << "brought to a resolution the menus offer";
    EXPECT_EQ(items()[0].layoutDpi, 300.0);
    QMimeData damaged;
    damaged.setData(sorvane::kGraphWinMime, "{not json");
    EXPECT_FALSE(drop(&damaged, QPointF(300, 300)));
    EXPECT_FALSE(hovered) << "a damaged payload alone is not taken while hovering";
}

// Files dropped on the page land where they were dropped.
TEST_F(DropTest, DroppedFilesLandAtTheDropPoint) {
    writePng(dir.path() / "d.png", 40, 40, 96);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "d.png").string()))});
    EXPECT_TRUE(drop(&files, QPointF(250, 320)));
    ASSERT_TRUE(waitForImports(*view));
    const std::vector<kestrilo::Annotation> list = annots();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NEAR(list[0].xv(), 250, 1);
    EXPECT_NEAR(list[0].yv(), 320, 1);
    QMimeData remote;
    remote.setUrls({QUrl("https://example.org/a.png")});
    EXPECT_FALSE(drop(&remote, QPointF(10, 10))) << "only local files";
}

}  // namespace
