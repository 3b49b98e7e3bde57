// What leaves the program through the export dialog and the picture copies: the dialog's rules
// (placement, thumbnails, formats), PNG pages with their resolution, tiles that stitch to the whole,
// PPTX files, unique names, cancelled and failed writes, and the clipboard copies.
#include "layout_editor/LayoutViewFixture.h"

#include "image/PNGWriter.h"
#include "support/PngPixels.h"
#include "export_ui/ExportDialog.h"
#include "export_ui/LayoutExporter.h"
#include "export_ui/PPTXExporter.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "export_ui/SelectionExport.h"
#include "sample_data/Localization.h"
#include "shell/Prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace layout_view_fixture;

namespace export_output_test {

// Reads the whole file as raw bytes. Binary mode keeps the platform from translating line ends,
// which would damage PNG and ZIP data. A path that can't be opened gives an empty vector, not an
// error, so callers check the size or decode the result before they index into it.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A PNG as libpng reads it, with its resolution chunks counted by walking the file.
struct PngFile {
    // Filled only by readPng. physChunks and ppm come from the walk over the chunks, the other
    // fields from the decoder, so the resolution figures can be set even when ok is false. With ok
    // false, rgba stays empty and must not be indexed.
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    int physChunks = 0;
    uint32_t ppm = 0;
    bool ok = false;
};
// Reads the file twice over: first a walk from chunk to chunk for the resolution, then a full
// decode for the pixels. The walk is needed because the tests must see a doubled resolution chunk,
// which a decoder's single resolution value would not show.
PngFile readPng(const std::vector<uint8_t>& bytes) {
    PngFile out;
    // The walk starts after the 8 signature bytes. A chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte checksum, so 12 bytes must remain for even an empty one. That bound also
    // covers every index read in the loop, the highest being at + 11.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (std::memcmp(bytes.data() + at + 4, "pHYs", 4) == 0) {
            ++out.physChunks;
            // The first four data bytes are the horizontal pixels per unit, high byte first. If
            // there are several such chunks the last one wins, which is why tests look at
            // physChunks as well as ppm.
            out.ppm = uint32_t(bytes[at + 8]) << 24 | uint32_t(bytes[at + 9]) << 16 | uint32_t(bytes[at + 10]) << 8 | bytes[at + 11];
        }
        // The length counts the data alone, so the 12 bytes around it are added. Widening to
        // size_t before adding keeps a huge length from wrapping in 32 bits and sending the walk
        // backwards; the step is at least 12, so the loop ends.
        at += 12 + size_t(length);
    }
    std::optional<std::vector<uint8_t>> pixels = kestrilo::testing::decodePngRGBA(bytes, out.width, out.height);
    out.ok = pixels.has_value();
    if (pixels) out.rgba = std::move(*pixels);
    return out;
}

// Fixture for tests that need a live layout view. Every prompt goes to a scripted prompter, so a
// test queues its answer first, triggers the command, and then reads what was asked and which
// alerts came up.
class ExportOutputTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        sorvane::setPrompter(prompter);
    }
    // Lets no dialog or running job outlive the test, even one that stopped early at a failed
    // ASSERT. Jobs are cancelled and waited for before their dialog is closed, and the base
    // fixture goes last because the dialogs were opened on its view.
    void TearDown() override {
        for (const QPointer<sorvane::ExportDialog>& d : sorvane::ExportDialog::openDialogs())
            if (d) {
                if (d->jobControl) d->onCancel();
                // The wait processes events, and the dialog may be deleted meanwhile. The QPointer
                // then turns null, so it is tested again both inside the condition and before
                // closeDialog.
                waitFor([&] { return !d || !d->isRunning(); }, 60000);
                if (d) d->closeDialog();
            }
        QTest::qWait(20);
        LayoutViewTest::TearDown();
    }
    // Changes the active layout by copying it, editing the copy and setting it back whole. It acts
    // on whichever layout is active at the call, so tests call it right after addLayout, which
    // makes the new layout the active one.
    void setPaper(const std::string& paper) {
        kestrilo::Layout layout = doc().active();
        layout.paper = paper;
        doc().setActive(std::move(layout));
    }
    void rename(std::optional<std::string> name) {
        kestrilo::Layout layout = doc().active();
        layout.name = std::move(name);
        doc().setActive(std::move(layout));
    }
    // Waits until the window is really on screen, since its geometry and mouse clicks mean little
    // before that. The pointer is only good while the dialog lives; a successful export closes it,
    // so hold a QPointer across one.
    sorvane::ExportDialog* openDialog() {
        sorvane::ExportDialog* dialog = sorvane::ExportDialog::present(*view);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
        return dialog;
    }
    // Starts the export of the dialog's checked layouts to `path` and waits for the job's end.
    bool exportTo(sorvane::ExportDialog* dialog, int format, const std::filesystem::path& path) {
        // True means that the job has ended, not that it succeeded: a failed export keeps its
        // dialog open and returns true as well. Callers tell the two apart by the alerts and the
        // files written.
        QPointer<sorvane::ExportDialog> weak(dialog);
        dialog->formatPopup->setCurrentIndex(format);
        // The answer has to be queued before onExport, which asks for the destination while it
        // runs.
        prompter->choosePaths({path});
        dialog->onExport();
        return waitFor([&] { return !weak || !weak->isRunning(); }, 120000);
    }
    // The test framework builds a new fixture object for each test, so the lists of questions and
    // alerts start empty and tests can count them from zero.
    std::shared_ptr<sorvane::ScriptedPrompter> prompter = std::make_shared<sorvane::ScriptedPrompter>();
};

TEST_F(ExportOutputTest, TheDialogOpensOverItsWindowWithEveryFormatOfferedAndStartsAfreshEachTime) {
    view->addLayout();
    // Goes back to the first layout, so that the expected check mark {0} shows the active layout
    // being picked and not merely the newest one.
    view->switchLayout(0);
    QWidget* owner = view->window();
    owner->move(300, 200);
    QTest::qWait(50);
    sorvane::ExportDialog* dialog = openDialog();
    const QPoint centre = dialog->frameGeometry().center(), ownerCentre = owner->frameGeometry().center();
    // Manhattan length is the horizontal plus the vertical offset. Forty pixels of slack leave
    // room for window frames and for placement by the window system.
    EXPECT_LE((centre - ownerCentre).manhattanLength(), 40) << "centred over the window it was opened from";
    EXPECT_NE(dialog->pos(), QPoint(0, 0));
    // PDF, PPTX, PNG and Illustrator are all offered.
    auto* model = qobject_cast<QStandardItemModel*>(dialog->formatPopup->model());
    // The cast gives null for any other kind of model, and the lines below dereference it, so this
    // must be an ASSERT.
    ASSERT_TRUE(model);
    ASSERT_EQ(model->rowCount(), 4);
    for (int row = 0; row < 4; ++row) EXPECT_TRUE(model->item(row)->isEnabled()) << row;
    // Only the active layout is checked, and a format chosen is not kept for the next opening.
    EXPECT_EQ(dialog->checkedIndices(), (std::vector<int64_t>{0}));
    // Leaves the dialog on PNG before cancelling, so the checks for "pdf" and 300 on the second
    // dialog fail if a choice is carried over.
    dialog->formatPopup->setCurrentIndex(2);
    dialog->onCancel();
    sorvane::ExportDialog* again = openDialog();
    EXPECT_EQ(again->selectedFormat(), "pdf");
    EXPECT_EQ(again->selectedDpi(), 300);
    EXPECT_EQ(again->checkedIndices(), (std::vector<int64_t>{0}));
    // The title bar's close lets the dialog go.
    QPointer<sorvane::ExportDialog> weak(again);
    again->close();
    // The dialog must be off the list as soon as close returns, while its deletion may follow in a
    // later turn of the event loop; hence the wait only for the second check.
    EXPECT_TRUE(sorvane::ExportDialog::openDialogs().empty());
    EXPECT_TRUE(waitFor([&] { return weak.isNull(); }));
}

TEST_F(ExportOutputTest, ThumbnailsShowEachPageOnePerTurn) {
    setPaper("794x1123");
    addAnnots({rect("r1", 100, 100, 400, 400)});
    view->addLayout();
    setPaper("1600x400");
    view->switchLayout(0);
    sorvane::ExportDialog* dialog = openDialog();
    ASSERT_EQ(dialog->thumbViews.size(), 2u);
    // Thumbnails are made one per turn of the event loop, so both must be counted before a pixmap
    // is read.
    ASSERT_TRUE(waitFor([&] { return dialog->thumbnailsMade() == 2; }));
    const QPixmap a4 = dialog->thumbViews[0]->pixmap();
    ASSERT_FALSE(a4.isNull());
    const double s = sorvane::ExportDialog::thumbnailScale(794, 1123);
    EXPECT_EQ(dialog->thumbViews[0]->size(), QSize(int(std::lround(794 * s)), int(std::lround(1123 * s))));
    EXPECT_EQ(dialog->thumbViews[1]->width(), 128) << "a page four times as wide as high";
    // The red square of the first page is in its thumbnail, the paper around it white.
    const QImage picture = a4.toImage();
    // Layout point (300, 300) lies inside the rectangle, which runs from 100 to 500 both ways, and
    // is scaled like the page. The other point sits a few pixels in from the bottom left corner,
    // clear of the edge.
    const QRgb inside = picture.pixel(int(300 * s), int(300 * s)), corner = picture.pixel(2, picture.height() - 3);
    EXPECT_GT(qRed(inside), 200);
    EXPECT_LT(qGreen(inside), 60);
    EXPECT_GT(qGreen(corner), 240);
}

TEST(ExportThumbnailScale, AboutEightyFiveHundredSquarePointsAndAtMost128) {
    const double square = sorvane::ExportDialog::thumbnailScale(1000, 1000);
    // The scale applies to both sides, so the thumbnail's area is (1000 * s) squared, and that has
    // to come out near 8580.
    EXPECT_NEAR(1000 * square * 1000 * square, 8580, 1);
    // By area alone this page would get sqrt(8580 / 640000), about 0.116, and be 185 wide. The
    // width limit takes over and gives 128 / 1600 = 0.08.
    EXPECT_NEAR(1600 * sorvane::ExportDialog::thumbnailScale(1600, 400), 128, 1e-9);
    // A page without size must still give a positive scale, where a plain division by its area
    // would not give a usable one.
    EXPECT_GT(sorvane::ExportDialog::thumbnailScale(0, 0), 0);
}

TEST(ExportPngNames, CleanedAndMadeUnique) {
    using sorvane::ExportDialog;
    EXPECT_EQ(ExportDialog::pngFileName("exp", std::string("Figure 1"), 144), "exp_Figure_1_144dpi.png");
    EXPECT_EQ(ExportDialog::pngFileName("exp", std::string("Layout2"), 144), "exp_Layout2_144dpi.png");
    // Three underscores: one joins the base name, one stands for the character that can't be kept,
    // one starts the resolution. The character is several bytes in UTF-8 but gives a single
    // underscore.
    EXPECT_EQ(ExportDialog::pngFileName("exp", std::string("図"), 144), "exp___144dpi.png");
    // Two spaces become one underscore and the slash becomes one, while the hyphens stay. The
    // slash matters most, as it would otherwise split the name into a folder and a file.
    EXPECT_EQ(ExportDialog::pngFileName("exp", std::string("a  b--c/d"), 300), "exp_a_b--c_d_300dpi.png");
    // With no layout name its part falls away together with its underscore, so there is no doubled
    // one before the resolution.
    EXPECT_EQ(ExportDialog::pngFileName("exp", std::nullopt, 144), "exp_144dpi.png");
    EXPECT_EQ(ExportDialog::uniqueFileNames({"exp___144dpi.png", "exp___144dpi.png", "b.png", "exp___144dpi.png"}),
              (std::vector<std::string>{"exp___144dpi.png", "exp___144dpi_2.png", "b.png", "exp___144dpi_3.png"}));
    // A made name that another layout has already: the later one moves on again.
    EXPECT_EQ(ExportDialog::uniqueFileNames({"a.png", "a.png", "a_2.png"}),
              (std::vector<std::string>{"a.png", "a_2.png", "a_2_2.png"}));
}

TEST_F(ExportOutputTest, AnA4PageAt300DpiIsOnePngOf2481By3509WithOneResolutionChunk) {
    setPaper("794x1123");
    const std::string sample = loadSample(2000);
    addItems({samplePlot("P1", sample, 40, 40)});
    addAnnots({rect("r1", 500, 900, 200, 100)});
    sorvane::ExportDialog* dialog = openDialog();
    dialog->formatPopup->setCurrentIndex(2);
    // With PNG picked and no resolution chosen the export comes out at 144 dpi, as the folder test
    // below expects, so 300 has to be chosen here.
    dialog->dpiPopup->setCurrentText("300");
    ASSERT_EQ(dialog->selectedDpi(), 300);
    const std::filesystem::path path = dir.path() / "page.png";
    QPointer<sorvane::ExportDialog> weak(dialog);
    prompter->choosePaths({path});
    dialog->onExport();
    // Guards the back() below, which is undefined on an empty list.
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().panel.extensions, (std::vector<std::string>{"png"}));
    ASSERT_TRUE(waitFor([&] { return weak.isNull() || !weak->isRunning(); }, 120000));
    EXPECT_TRUE(sorvane::ExportDialog::openDialogs().empty()) << "success closes the dialog";
    const PngFile png = readPng(fileBytes(path));
    ASSERT_TRUE(png.ok);
    // Layout pixels are 96 to the inch, so 300 dpi is a scale of 3.125: 794 * 3.125 = 2481.25 and
    // 1123 * 3.125 = 3509.375, both rounded down. The resolution is stored per metre: 300 / 0.0254
    // = 11811.02.
    EXPECT_EQ(png.width, 2481u);
    EXPECT_EQ(png.height, 3509u);
    EXPECT_EQ(png.physChunks, 1);
    EXPECT_EQ(png.ppm, 11811u);
    // Maps a layout point to its RGBA bytes. Each coordinate is cut to a whole pixel before the
    // row is multiplied by the width; (600, 950) becomes column 1875, row 2968. Multiplying first
    // would land in the wrong row.
    const auto at = [&](double x, double y) { return png.rgba.data() + (size_t(y * 3.125) * png.width + size_t(x * 3.125)) * 4; };
    EXPECT_GT(at(600, 950)[0], 200);  // the red rectangle
    EXPECT_LT(at(600, 950)[1], 60);
    EXPECT_EQ(at(780, 20)[1], 255);   // white paper
    // The plot: its frame and dots darken its area.
    int64_t dark = 0;
    // Samples every second layout pixel, 73 by 73 = 5329 points, and adds one for each whose red
    // is below 160. Asking for just over 100 keeps the check independent of where the single dots
    // fall.
    for (int y = 60; y < 205; y += 2)
        for (int x = 102; x < 248; x += 2) dark += at(x, y)[0] < 160;
    EXPECT_GT(dark, 100);
}

TEST_F(ExportOutputTest, ATiledPageIsTheUntiledPage) {
    setPaper("400x300");
    const std::string sample = loadSample(3000);
    // A plot across tile seams between two annotations, one under it and one over it.
    addAnnots({rect("under", 20, 20, 300, 200, 0.5)});
    addItems({samplePlot("P1", sample, 60, 40)});
    kestrilo::Annotation over = rect("over", 150, 100, 120, 90, 5);
    over.fillColor = "#2060ff";
    addAnnots({over});
    const kestrilo::Layout page = doc().active();
    // A fractional scale puts object edges between whole pixels, where a tile drawn with a
    // slightly wrong offset would show.
    const double scale = 1.7;
    const std::vector<sorvane::LayoutExporter::RenderPass> passes =
        sorvane::LayoutExporter::passesFor(page.itemsv(), page.annotsv(), *view, 0, 0, 400, 300, scale);
    ASSERT_EQ(passes.size(), 4u) << "under, the plot, its labels, over";
    const auto whole = sorvane::LayoutExporter::renderPage(passes, false, 400, 300, scale);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 680);
    EXPECT_EQ(whole->height, 510);
    // Against the 680 by 510 picture these sizes hit the awkward splits: 97 and 679 both leave a
    // last column one pixel wide (7 * 97 = 679), and 256 leaves a partial last column and row.
    for (int64_t tile : {97, 256, 679}) {
        SCOPED_TRACE(tile);
        const auto tiled = sorvane::LayoutExporter::renderPageTiled(passes, false, tile, 400, 300, scale);
        ASSERT_TRUE(tiled);
        ASSERT_EQ(tiled->bgra.size(), whole->bgra.size());
        int64_t differing = 0, worst = 0;
        for (size_t i = 0; i < whole->bgra.size(); ++i) {
            // Converted to int first, as the bytes are unsigned and the difference can be
            // negative. One step per byte is accepted as rounding; a shifted or missing tile would
            // differ by far more at the edges of the shapes.
            const int64_t d = std::abs(int(whole->bgra[i]) - int(tiled->bgra[i]));
            differing += d > 0;
            worst = std::max(worst, d);
        }
        EXPECT_LE(worst, 1) << differing << " bytes differ";
    }
    // The plot covers the lower rectangle and the upper one covers the plot.
    const auto pixel = [&](double x, double y) { return whole->bgra.data() + (size_t(y * scale) * 680 + size_t(x * scale)) * 4; };
    EXPECT_GT(pixel(200, 150)[0], 200) << "blue over the plot";
    EXPECT_LT(pixel(200, 150)[2], 80);
}

TEST_F(ExportOutputTest, APageBeyondThePixelLimitIsRefusedNotRenderedWhole) {
    // 20000 x 10001 = 200,020,000 pixels: one row past the limit; exactly the limit would be tried.
    const auto refused = sorvane::LayoutExporter::renderPageTiled({}, false, 2048, 20000, 10001, 1);
    EXPECT_FALSE(refused);
    const auto pixels = sorvane::LayoutExporter::pixelSize(20000, 10000, 1);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->first * pixels->second, sorvane::LayoutExporter::kMaxPagePixels);
    // A plot-only page over 16384 pixels a side is no image.
    sorvane::LayoutExporter::RenderPass plots;
    EXPECT_FALSE(sorvane::LayoutExporter::renderPage({plots}, false, 16385, 1, 1));
    // One pixel less than the refused width, which pins the limit as inclusive. The true flag asks
    // for a transparent ground, and byte 3 is the first pixel's alpha.
    const auto edge = sorvane::LayoutExporter::renderPage({plots}, true, 16384, 1, 1);
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, 16384);
    EXPECT_EQ(edge->bgra[3], 0) << "a transparent ground";
}

TEST_F(ExportOutputTest, AFolderExportWritesOneUniquelyNamedPngPerLayout) {
    setPaper("200x100");
    rename("図");
    addAnnots({rect("a", 10, 10, 50, 50)});
    view->addLayout();
    setPaper("200x100");
    rename("表");
    view->addLayout();
    setPaper("200x100");
    // An empty name counts as no name of its own: the file is expected to carry "Layout3", from
    // the layout's place in the document.
    rename("");
    sorvane::ExportDialog* dialog = openDialog();
    // Only the active layout is checked when the dialog opens, so all three must be checked here.
    // More than one PNG makes the dialog ask for a folder instead of a file name.
    QTest::mouseClick(dialog->selectAllBox, Qt::LeftButton);
    dialog->formatPopup->setCurrentIndex(2);
    const std::filesystem::path folder = dir.path() / "pngs";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(exportTo(dialog, 2, folder));
    EXPECT_EQ(prompter->asked.back().panel.kind, sorvane::PanelKind::openFolder);
    const std::string base = session->exportBaseName();
    // The first two names both clean down to a single underscore, so the second file gets _2. At
    // 144 dpi the scale is 1.5, so 200 becomes 300 pixels wide, and 144 / 0.0254 = 5669.3 pixels
    // per metre.
    for (const std::string& name : {base + "___144dpi.png", base + "___144dpi_2.png", base + "_Layout3_144dpi.png"}) {
        SCOPED_TRACE(name);
        const PngFile png = readPng(fileBytes(folder / name));
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 300u);
        EXPECT_EQ(png.physChunks, 1);
        EXPECT_EQ(png.ppm, 5669u);
    }
    // Counts the folder's entries, so a leftover temporary file or a fourth picture fails the test
    // even though the three expected names are there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 3);
}

TEST_F(ExportOutputTest, ACancelledExportLeavesNoFileAndAFailedWriteSaysSoAndKeepsTheOldFile) {
    setPaper("794x1123");
    for (int i = 0; i < 6; ++i) addAnnots({rect("r" + std::to_string(i), 50 + 60 * i, 50, 40, 40)});
    for (const int format : {2, 1}) {  // PNG, PPTX
        SCOPED_TRACE(format);
        sorvane::ExportDialog* dialog = openDialog();
        const std::filesystem::path path = dir.path() / (format == 2 ? "c.png" : "c.pptx");
        dialog->formatPopup->setCurrentIndex(format);
        prompter->choosePaths({path});
        dialog->onExport();
        ASSERT_TRUE(dialog->isRunning());
        // Follows onExport with no wait between them, so the test itself gives the event loop no
        // turn in which the job could move on.
        dialog->onCancel();  // before the job has reached its save
        ASSERT_TRUE(waitFor([&] { return !dialog->isRunning(); }, 60000));
        EXPECT_EQ(dialog->statusLabel->text().toStdString(), kestrilo::Loc("書き出しをキャンセルしました"));
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(prompter->alerts().empty());
        // A cancelled export leaves its dialog open with the status text, so it is closed by hand
        // before the next format opens its own.
        dialog->closeDialog();
        QTest::qWait(10);
    }
    // A destination that is a folder cannot be replaced: the alert says so and the folder stays.
    const std::filesystem::path taken = dir.path() / "taken.png";
    // The inner folder makes the destination non-empty, so it can't be cleared by a plain remove,
    // and it shows afterwards whether the contents survived.
    std::filesystem::create_directories(taken / "inside");
    sorvane::ExportDialog* dialog = openDialog();
    ASSERT_TRUE(exportTo(dialog, 2, taken));
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("エクスポート失敗"));
    EXPECT_FALSE(prompter->alerts()[0].informative.empty());
    EXPECT_EQ(dialog->statusLabel->text().toStdString(), kestrilo::Loc("書き出しに失敗しました"));
    EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
    EXPECT_TRUE(dialog->exportBtn->isEnabled());
    // An existing file is replaced whole by a successful export.
    const std::filesystem::path old = dir.path() / "old.png";
    { std::ofstream(old) << "old bytes"; }
    ASSERT_TRUE(exportTo(dialog, 2, old));
    EXPECT_TRUE(readPng(fileBytes(old)).ok);
    // Runs after cancelled, failed and successful exports alike, so none of them may leave a
    // temporary file beside its destination.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST_F(ExportOutputTest, PptxExportHasASlidePerLayoutAndItsPlotPicturesAsMedia) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("P1", sample, 40, 40), samplePlot("P2", sample, 300, 40)});
    view->addLayout();
    addItems({samplePlot("P3", sample, 40, 40)});
    addAnnots({rect("r", 400, 400, 80, 60)});
    sorvane::ExportDialog* dialog = openDialog();
    QTest::mouseClick(dialog->selectAllBox, Qt::LeftButton);
    const std::filesystem::path path = dir.path() / "out.pptx";
    ASSERT_TRUE(exportTo(dialog, 1, path));
    EXPECT_TRUE(prompter->alerts().empty());
    const std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 'P');
    EXPECT_EQ(bytes[1], 'K');
    // A PPTX is a ZIP archive, which starts with "PK" and stores its entry names uncompressed, so
    // a plain search of the bytes finds them. The contents of the entries can't be searched this
    // way.
    const std::string text(bytes.begin(), bytes.end());
    for (const char* part : {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/media/image1.png",
                             "ppt/media/image2.png", "ppt/media/image3.png"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find("ppt/slides/slide3.xml"), std::string::npos);
    // Searched without an extension, so a fourth picture of any type would be caught.
    EXPECT_EQ(text.find("ppt/media/image4"), std::string::npos) << "one picture per plot, numbered across slides";
}

// An opaque plot on a slide is its ink on a transparent ground (the picture is cut to that ink), not
// a white box over what lies below; read back by unzip.
TEST_F(ExportOutputTest, APptxPlotPictureIsItsInkOnATransparentGround) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem item = samplePlot("P1", sample, 40, 40);
    // The test shows something only if the plot would have a white box to lose, so an opaque
    // background is a precondition and not a result.
    ASSERT_TRUE(item.opaqueBg.value_or(false));
    addItems({item});
    sorvane::ExportDialog* dialog = openDialog();
    const std::filesystem::path path = dir.path() / "opaque.pptx", png = dir.path() / "image1.png";
    ASSERT_TRUE(exportTo(dialog, 1, path));
    const std::string command = "unzip -p '" + path.string() + "' ppt/media/image1.png > '" + png.string() + "'";
    // A failed unzip ends the test here; otherwise the shell's redirection would have left an
    // empty file to be decoded.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const PngFile picture = readPng(fileBytes(png));
    ASSERT_TRUE(picture.ok);
    const auto alpha = [&](uint32_t x, uint32_t y) { return picture.rgba[(size_t(y) * picture.width + x) * 4 + 3]; };
    for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0}, {picture.width - 1, 0}, {0, picture.height - 1},
                        {picture.width - 1, picture.height - 1}})
        EXPECT_EQ(alpha(x, y), 0) << "corner " << x << "," << y << " of " << picture.width << "x" << picture.height;
    // Transparent corners alone would also pass for an empty picture, so some fully opaque pixels
    // are asked for too.
    size_t inked = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) inked += alpha(x, y) == 255;
    EXPECT_GT(inked, 0u) << "the frame and dots are in the picture";
}

// A histogram on a slide: its curve is a fill and a line shape of the slide, and its picture holds
// the frame without the bars (so the curve is not there twice).
TEST_F(ExportOutputTest, AHistogramsCurveIsSlideShapesOverAPictureWithoutBars) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem hist = samplePlot("H1", sample, 40, 40);
    hist.graphType = "hist";
    // A histogram plots one channel, so the y channel of the sample plot is taken away.
    hist.yChan.reset();
    addItems({hist});
    sorvane::ExportDialog* dialog = openDialog();
    const std::filesystem::path path = dir.path() / "hist.pptx", xml = dir.path() / "slide1.xml";
    ASSERT_TRUE(exportTo(dialog, 1, path));
    ASSERT_EQ(std::system(("unzip -p '" + path.string() + "' ppt/slides/slide1.xml > '" + xml.string() + "'").c_str()), 0);
    const std::vector<uint8_t> bytes = fileBytes(xml);
    const std::string slide(bytes.begin(), bytes.end());
    size_t freeforms = 0, closed = 0;
    // Finds each occurrence in turn; stepping one past a hit keeps the search from finding the
    // same one for ever.
    for (size_t at = 0; (at = slide.find("name=\"Freeform ", at)) != std::string::npos; ++at) ++freeforms;
    for (size_t at = 0; (at = slide.find("<a:close/>", at)) != std::string::npos; ++at) ++closed;
    EXPECT_EQ(freeforms, 2u) << "the curve's fill and its line";
    EXPECT_EQ(closed, 1u) << "the fill is closed, the line open";
    // The picture: the frame's ink only, so far fewer inked pixels than with the filled curve in it.
    const std::filesystem::path png = dir.path() / "hist.png";
    ASSERT_EQ(std::system(("unzip -p '" + path.string() + "' ppt/media/image1.png > '" + png.string() + "'").c_str()), 0);
    const PngFile picture = readPng(fileBytes(png));
    ASSERT_TRUE(picture.ok);
    size_t inked = 0;
    // Starts at the first alpha byte and goes on by whole pixels. The threshold of 8 is the one
    // alphaInkBounds uses, so faint edge pixels don't count as ink.
    for (size_t i = 3; i < picture.rgba.size(); i += 4) inked += picture.rgba[i] > 8;
    EXPECT_LT(double(inked), 0.2 * double(picture.width) * double(picture.height)) << inked << " inked pixels";
}

TEST(PptxPlotPictures, InkBoundsAndScale) {
    std::vector<uint8_t> bgra(size_t(40 * 30 * 4), 0);
    EXPECT_FALSE(sorvane::PPTXExporter::alphaInkBounds(bgra, 40, 30));
    bgra[(20 * 40 + 10) * 4 + 3] = 9;
    bgra[(5 * 40 + 33) * 4 + 3] = 8;  // at the threshold: no ink
    // Only the pixel at (10, 20) counts, and its box has equal first and last coordinates: both
    // ends are inclusive, so a width is last minus first plus one.
    EXPECT_EQ(sorvane::PPTXExporter::alphaInkBounds(bgra, 40, 30), (sorvane::PPTXExporter::InkBox{10, 20, 10, 20}));
    // A width of 41 needs 41 * 30 * 4 = 4920 bytes and there are 4800, so the answer is no box
    // instead of a read past the end.
    EXPECT_FALSE(sorvane::PPTXExporter::alphaInkBounds(bgra, 41, 30)) << "fewer bytes than pixels";
    EXPECT_DOUBLE_EQ(sorvane::PPTXExporter::plotPictureScale(600), 6.25);
    // 600 / 96 = 6.25, but 150 / 96 would be 1.5625: plot pictures never go below the 300 dpi
    // scale of 3.125, which also serves when no resolution is given.
    EXPECT_DOUBLE_EQ(sorvane::PPTXExporter::plotPictureScale(150), 3.125);
    EXPECT_DOUBLE_EQ(sorvane::PPTXExporter::plotPictureScale(std::nullopt), 3.125);
    int64_t counter = 0;
    // The counter is raised before use, so names start at 1, and it is shared between file types,
    // so the svg after a png is number 2.
    EXPECT_EQ(sorvane::PPTXExporter::nextMediaName(counter, "png"), "image1.png");
    EXPECT_EQ(sorvane::PPTXExporter::nextMediaName(counter, "svg"), "image2.svg");
}

TEST(SelectionResolutionChunk, ExactlyOneAfterIhdr) {
    // A real 2 x 2 PNG from libpng with a resolution already in it.
    const std::vector<uint8_t> rgba(16, 0x80);
    const std::optional<std::vector<uint8_t>> withOne = kestrilo::encodePNG(rgba, 2, 2, 72.0);
    ASSERT_TRUE(withOne);
    const std::vector<uint8_t> replaced = sorvane::SelectionExport::insertPHYsChunk(*withOne, 300);
    const PngFile back = readPng(replaced);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(back.physChunks, 1);
    EXPECT_EQ(back.ppm, 11811u);
    // Eight signature bytes and the 25 of the header chunk (8 for length and type, 13 of data, 4
    // of checksum) end at 33. The new chunk's length takes 33 to 36, so its type is at 37.
    EXPECT_EQ(std::string(replaced.begin() + 37, replaced.begin() + 41), "pHYs");
    const std::optional<std::vector<uint8_t>> plain = kestrilo::encodePNG(rgba, 2, 2);
    const PngFile added = readPng(sorvane::SelectionExport::insertPHYsChunk(*plain, 72));
    EXPECT_TRUE(added.ok);
    EXPECT_EQ(added.physChunks, 1);
    // 72 / 0.0254 = 2834.6, so the value is rounded to the nearest and not cut.
    EXPECT_EQ(added.ppm, 2835u);
    // Not a PNG, or too short to hold its header: unchanged.
    const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
    EXPECT_EQ(sorvane::SelectionExport::insertPHYsChunk(jpeg, 300), jpeg);
    // One byte short of the 33 that the signature and header chunk need, so there is no place to
    // insert after.
    const std::vector<uint8_t> shortPng(plain->begin(), plain->begin() + 32);
    EXPECT_EQ(sorvane::SelectionExport::insertPHYsChunk(shortPng, 300), shortPng);
    EXPECT_EQ(sorvane::SelectionExport::suggestedPNGName(150), "selected_objects_150dpi.png");
}

TEST_F(ExportOutputTest, CopiesAsPngAndSvgFillTheClipboardAndAFailedCopyLeavesIt) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("P1", sample, 40, 40)});
    addAnnots({rect("r1", 300, 60, 100, 50)});
    QApplication::clipboard()->setText("before");
    // Nothing selected: nothing copied, the clipboard as it was.
    EXPECT_FALSE(sorvane::SelectionExport::copySelectionAsPNG(*view));
    EXPECT_FALSE(sorvane::SelectionExport::copySelectionAsSVG(*view));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");

    doc().selectAll();
    ASSERT_TRUE(sorvane::SelectionExport::copySelectionAsPNG(*view));
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/png"));
    const QByteArray pngBytes = data->data("image/png");
    const PngFile png = readPng(std::vector<uint8_t>(pngBytes.begin(), pngBytes.end()));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.physChunks, 1);
    EXPECT_EQ(png.ppm, 11811u);
    // The selection runs from the plot's left edge at 40 to the rectangle's right edge at 400, so
    // 360 layout pixels or more; the bound of 300 leaves a margin.
    EXPECT_GT(png.width, uint32_t(300 * 3.125)) << "the plot and the rectangle, at 300 dpi";
    EXPECT_GT(png.height, uint32_t(150 * 3.125));
    // Between the objects the picture is transparent.
    int64_t clear = 0;
    for (size_t i = 3; i < png.rgba.size(); i += 4) clear += png.rgba[i] == 0;
    EXPECT_GT(clear, 0);

    ASSERT_TRUE(sorvane::SelectionExport::copySelectionAsSVG(*view));
    // Fetched again because the second copy replaced the clipboard's contents, and Qt's earlier
    // pointer need not be valid any more.
    data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/svg+xml"));
    const std::string svg = data->data("image/svg+xml").toStdString();
    EXPECT_NE(svg.find("<svg"), std::string::npos) << svg.substr(0, 200);
    EXPECT_NE(svg.find("data:image/png;base64,"), std::string::npos) << "the plot's dots as a picture";
    EXPECT_NE(svg.find("#ffffff"), std::string::npos) << "on white";
    EXPECT_NE(svg.find(">100K<"), std::string::npos) << "tick labels as text: " << svg.substr(0, 3000);
    size_t images = 0;
    for (size_t at = svg.find("<image"); at != std::string::npos; at = svg.find("<image", at + 1)) ++images;
    EXPECT_EQ(images, 1u) << "one picture: the dot plot's";
    EXPECT_TRUE(data->hasFormat("image/png")) << "a PNG beside it for programs that take no SVG";
}

// The context menu's Export rows: the selection saved through a save panel, as PDF or as PNG at the row's
// resolution; a file that cannot be written says so.
TEST_F(ExportOutputTest, TheSelectionIsSavedAsPdfOrPngThroughASavePanel) {
    addAnnots({rect("r1", 300, 60, 100, 50), rect("r2", 40, 200, 60, 60)});
    sorvane::SelectionExport::saveSelectionAsPDF(*view);
    EXPECT_TRUE(prompter->asked.empty()) << "nothing selected: no panel";

    doc().selectAll();
    const std::filesystem::path pdf = dir.path() / "sel.pdf", png = dir.path() / "sel.png";
    prompter->choosePaths({pdf});
    sorvane::SelectionExport::saveSelectionAsPDF(*view);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].panel.kind, sorvane::PanelKind::save);
    EXPECT_EQ(prompter->asked[0].panel.proposedName, "selected_objects.pdf");
    EXPECT_EQ(prompter->asked[0].panel.title, kestrilo::Loc("選択部分をPDFで書き出し"));
    EXPECT_EQ(prompter->asked[0].panel.extensions, std::vector<std::string>{"pdf"});
    // The save finishes after the call has returned, so the test waits for the file. It reads the
    // bytes as soon as the name exists, and so relies on the file appearing there complete.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(pdf); }, 20000));
    const std::vector<uint8_t> pdfBytes = fileBytes(pdf);
    ASSERT_GT(pdfBytes.size(), 5u);
    EXPECT_EQ(std::string(pdfBytes.begin(), pdfBytes.begin() + 5), "%PDF-");

    prompter->choosePaths({png});
    sorvane::SelectionExport::saveSelectionAsPNG(*view, 144);
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(prompter->asked[1].panel.proposedName, "selected_objects_144dpi.png");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(png); }, 20000));
    const PngFile file = readPng(fileBytes(png));
    ASSERT_TRUE(file.ok);
    EXPECT_EQ(file.physChunks, 1);
    EXPECT_EQ(file.ppm, 5669u) << "144 dpi";
    // Byte for byte equality holds only while building the same selection twice gives identical
    // output, so nothing that varies between runs, such as a time, may go into the PNG.
    EXPECT_EQ(fileBytes(png), sorvane::SelectionExport::buildSelectionPNG(*view, 144)) << "the selection's own picture";
    EXPECT_GT(file.width, uint32_t(360 * 1.5)) << "40 to 400 across, at 1.5 pixels a layout pixel";

    // The context menu's rows reach the same commands.
    const auto& commands = sorvane::LayoutEditOverlay::contextCommands();
    ASSERT_TRUE(commands.count("ctxExportSelectionPDF") && commands.count("ctxExportSelectionPNG"));
    // Sets the next panel to be cancelled: the question is still recorded with its proposed name,
    // but no file is written.
    prompter->cancelPanel();
    // The resolution travels as a double inside the QVariant, yet must appear in the name as a
    // whole number.
    commands.at("ctxExportSelectionPNG")(*view->editOverlay, QVariant(600.0));
    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[2].panel.proposedName, "selected_objects_600dpi.png");

    // A folder where the file should go cannot be replaced: the alert says so.
    const std::filesystem::path taken = dir.path() / "taken.pdf";
    std::filesystem::create_directories(taken / "inside");
    prompter->choosePaths({taken});
    sorvane::SelectionExport::saveSelectionAsPDF(*view);
    ASSERT_TRUE(waitFor([&] { return !prompter->alerts().empty(); }, 20000));
    EXPECT_EQ(prompter->alerts()[0].message, kestrilo::Loc("エクスポート失敗"));
    EXPECT_TRUE(std::filesystem::is_directory(taken / "inside"));
}

TEST_F(ExportOutputTest, TheEditorsOwnCopyOffersThePictureAsItWasWhenCopied) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("P1", sample, 40, 40)});
    addAnnots({rect("r1", 300, 60, 100, 50)});
    doc().selectAll();
    view->copySelection();
    // Moved after the copy: the offer still shows what was copied.
    doc().selectAll();
    doc().moveSelectionTo(600, std::nullopt);
    // Read only after the move, so a picture drawn on request would have to come from the state
    // kept at the copy and not from the live document.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/png")) << "other programs that take pictures get one";
    const QByteArray pngBytes = data->data("image/png");
    const PngFile png = readPng(std::vector<uint8_t>(pngBytes.begin(), pngBytes.end()));
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.physChunks, 1);
    EXPECT_EQ(png.ppm, 11811u) << "300 dpi";
    EXPECT_GT(png.width, uint32_t(300 * 3.125));
    EXPECT_GT(png.height, uint32_t(150 * 3.125));
}

}  // namespace export_output_test
