// One page held against itself everywhere it goes: the canvas as the screen shows it at each zoom,
// and every export read back by outside programs at the same scale (PDF, Illustrator and
// print-to-file by poppler, PPTX by LibreOffice then poppler, the PNG as written, the SVG copy by
// librsvg). Each picture is laid over the canvas's in page pixels: the same colours in the same
// places, up to anti-aliasing, and the same texts in each file.
#include "layout_editor/LayoutViewFixture.h"

#include "annotations/AnnotTextEdit.h"
#include "annotations/SelectionExportBounds.h"
#include "foundation/Files.h"
#include "layout_document/ClipboardBlob.h"
#include "foundation/Preferences.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "export_ui/ExportDialog.h"
#include "export_ui/SelectionExport.h"
#include "render_records/LayoutRender.h"
#include "shell/Prompter.h"
#include "support/ComposedScreen.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMimeData>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

using namespace layout_view_fixture;
using kestrilo::TextLayout::FlatRun;

namespace page_agreement_test {

namespace fs = std::filesystem;

constexpr double kPageW = 640, kPageH = 480;

// The outside programs the build found; empty where it found none.
const std::string kPdftoppm = SORVANE_TOOL_PDFTOPPM, kPdftotext = SORVANE_TOOL_PDFTOTEXT,
                  kRsvgConvert = SORVANE_TOOL_RSVG_CONVERT, kSoffice = SORVANE_TOOL_SOFFICE, kUnzip = SORVANE_TOOL_UNZIP;

std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a command line; its output goes where the line sends it, else nowhere.
bool run(const std::string& command) {
    const bool redirected = command.find(" > ") != std::string::npos;
    return std::system((command + (redirected ? " 2>/dev/null" : " >/dev/null 2>&1")).c_str()) == 0;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture of the page in page pixels at a scale: white where nothing was drawn.
QImage whitePage(double scale) {
    QImage page(int(std::lround(kPageW * scale)), int(std::lround(kPageH * scale)), QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

// The picture laid on a white page at (dx, dy) device pixels, cut to the page.
QImage placed(const QImage& picture, double scale, int dx, int dy) {
    QImage page = whitePage(scale);
    const QImage from = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const int sx = x - dx, sy = y - dy;
            if (sx < 0 || sy < 0 || sx >= from.width() || sy >= from.height()) continue;
            const QRgb p = from.pixel(sx, sy);
            const int a = qAlpha(p);  // over white
            page.setPixel(x, y, qRgb((qRed(p) * a + 255 * (255 - a)) / 255, (qGreen(p) * a + 255 * (255 - a)) / 255,
                                     (qBlue(p) * a + 255 * (255 - a)) / 255));
        }
    return page;
}

// --- Colours ------------------------------------------------------------------------------------------
// Each class has a strong form (the middle of a stroke or glyph) and a weak one (its anti-aliased
// edge): a strong pixel in one picture must find a weak one of its class nearby in the other.
enum Tone { kInk, kMagenta, kRed, kTones };
const char* const kToneNames[] = {"dark ink", "magenta", "red"};

int lum(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000; }
bool strong(Tone t, QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    switch (t) {
    case kInk: return lum(p) < 110;
    case kMagenta: return r > 170 && b > 170 && g < 90;
    case kRed: return r > 170 && g < 80 && b < 80;
    default: return false;
    }
}
bool weak(Tone t, QRgb p) {
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    switch (t) {
    case kInk: return lum(p) < 228;
    case kMagenta: return r - g > 40 && b - g > 40;
    case kRed: return r - g > 40 && r - b > 30;
    default: return false;
    }
}

// The weak pixels of a tone grown by `reach` pixels every way.
std::vector<uint8_t> grownWeak(const QImage& image, Tone t, int reach) {
    const int w = image.width(), h = image.height();
    std::vector<uint8_t> mask(size_t(w) * size_t(h)), rows(mask.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mask[size_t(y) * w + x] = weak(t, image.pixel(x, y));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t any = 0;
            for (int k = std::max(0, x - reach); k <= std::min(w - 1, x + reach) && !any; ++k) any = mask[size_t(y) * w + k];
            rows[size_t(y) * w + x] = any;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t any = 0;
            for (int k = std::max(0, y - reach); k <= std::min(h - 1, y + reach) && !any; ++k) any = rows[size_t(k) * w + x];
            mask[size_t(y) * w + x] = any;
        }
    return mask;
}

// --- The page's objects -------------------------------------------------------------------------------
struct Region {
    std::string name;
    QRectF box;  // page units
};

constexpr double kTextPx = 22 * 4.0 / 3;  // the text's size in page units

// How a picture came to be, where that is not all our own drawing.
enum class Reader {
    asDrawn,
    // PDF text in the sans family is written in the standard Helvetica, not embedded: a reader draws
    // the face it has for it (poppler: Nimbus Sans), of the same advances as the canvas's Liberation
    // Sans but its own glyph shapes (capitals 4 % of the size taller, the arm of an F 4 % higher).
    standardFace,
    // A superscript in DrawingML is a raised baseline; the size it is drawn at is the reader's own
    // (LibreOffice: 58 %), so the file's statement of it is checked instead of its pixels.
    ownSuperscript,
};

struct Output {
    std::string name;
    QImage picture;
    Reader reader = Reader::asDrawn;
};

class PageAgreementTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        sorvane::setPrompter(prompter);
        kestrilo::Preferences::standard().set("gateColorMode", std::string("colored"));
        view->resize(1180, 860);
    }
    void TearDown() override {
        for (const QPointer<sorvane::ExportDialog>& d : sorvane::ExportDialog::openDialogs())
            if (d) d->closeDialog();
        kestrilo::Preferences::standard().remove("gateColorMode");
        sorvane::LayoutView::printBackend() = savedBackend;
        QTest::qWait(20);
        LayoutViewTest::TearDown();
    }

    // Two plots of one sample (a polygon gate styled magenta on this plot alone, four quadrants),
    // both naming their gates over their shares; a text of coloured, italic and superscript runs;
    // strokes thinner than a pixel.
    void buildPage() {
        kestrilo::Layout layout = doc().active();
        layout.paper = "640x480";
        doc().setActive(std::move(layout));
        std::vector<std::vector<float>> rows;
        uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return float((seed >> 8) & 0xffff) / 65536.0f;
        };
        // Scatter over a linear and a logarithmic axis; four clusters a decade apart for the quadrants.
        for (int i = 0; i < 1500; ++i) {
            const float cd4 = std::pow(10.0f, (i % 4 < 2 ? 1.5f : 3.5f) + next());
            const float cd8 = std::pow(10.0f, (i % 4 == 0 || i % 4 == 3 ? 1.5f : 3.5f) + next());
            rows.push_back({30000.0f + next() * 190000.0f, std::pow(10.0f, 1.5f + 3.3f * next()), cd4, cd8});
        }
        const fs::path path = dir.path() / "page.fcs";
        kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "CD4", "CD8"}, rows).write(path);
        const std::optional<std::string> id = session->loadFCS(path);
        ASSERT_TRUE(id);
        sample = *id;
        const std::optional<std::string> poly = session->addPolyGate(
            sample, 0, 1, {{60000, 300}, {200000, 800}, {180000, 40000}, {70000, 20000}}, std::nullopt, std::string("DAPI-"), "poly");
        ASSERT_TRUE(poly);
        polyGate = *poly;
        session->setGateColor(sample, polyGate, "#208040");
        session->addQuadGate(sample, 2, 3, 1000, 1000, std::nullopt);
        const char* const quadrantColours[] = {"#1f60c0", "#30a030", "#ff8010", "#806040"};
        std::vector<std::string> quadrants;
        for (const auto& [gateId, gate] : session->file(sample)->gates)
            if (gate.type == "quad") quadrants.push_back(gateId);
        std::sort(quadrants.begin(), quadrants.end());
        ASSERT_EQ(quadrants.size(), 4u);
        for (size_t k = 0; k < 4; ++k) session->setGateColor(sample, quadrants[k], quadrantColours[k]);

        kestrilo::PlotItem styled = samplePlot("polyPlot", sample, 30, 44);
        styled.w = 260, styled.h = 250;
        styled.showGateNames = true, styled.showPct = true;
        std::map<std::string, kestrilo::GateStyleOverride> style;
        style[polyGate].color = "#ff00ff";
        style[polyGate].lineWidth = 2;
        styled.gateStyle = style;
        kestrilo::PlotItem quad = samplePlot("quadPlot", sample, 340, 44);
        quad.w = 260, quad.h = 250;
        quad.xChan = 2, quad.yChan = 3;
        quad.showGateNames = true, quad.showPct = true;
        addItems({styled, quad});

        kestrilo::Annotation words;
        words.id = "words", words.type = "text", words.x = 40, words.y = 318, words.w = 2, words.size = 22;
        words.text = "x", words.color = "#000000", words.autoWidth = true, words.textAlign = "left";
        kestrilo::AnnotTextEdit::apply(words, {FlatRun{"EGF", "#ff0000", false, false, std::nullopt, 22, std::nullopt},
                                               FlatRun{" raises ", "#000000", false, false, std::nullopt, 22, std::nullopt},
                                               FlatRun{"flux", "#000000", false, true, std::nullopt, 22, std::nullopt},
                                               FlatRun{" of Ca", "#000000", false, false, std::nullopt, 22, std::nullopt},
                                               FlatRun{"2+", "#000000", false, false, std::nullopt, 22, std::string("sup")}});
        // Where the superscript, the text's last run, starts.
        double basePt = 0;
        const kestrilo::TextLayout::Result laid =
            kestrilo::TextLayout::layoutAtBase(kestrilo::LayoutRender::textModel(words), kestrilo::AnnotFontResolver::shared(), basePt);
        double superscriptX = 0;
        for (const kestrilo::TextLayout::Run& run : laid.runsLocal)
            if (run.text == "2+") superscriptX = 40 + run.lx;
        ASSERT_GT(superscriptX, 100) << "the text's layout has no superscript run";
        kestrilo::Annotation hair;
        hair.id = "hairline", hair.type = "line", hair.x = 40, hair.y = 412, hair.x2 = 600, hair.y2 = 412;
        hair.color = "#000000", hair.size = 0.25;
        kestrilo::Annotation slant;
        slant.id = "slant", slant.type = "line", slant.x = 400, slant.y = 340, slant.x2 = 600, slant.y2 = 385;
        slant.color = "#000000", slant.size = 0.5;
        kestrilo::Annotation frame = rect("frame", 12, 8, 616, 460);
        frame.fillColor = "none", frame.size = 0.25;
        addAnnots({frame, words, hair, slant});
        view->refreshFromModel();

        // The first that holds a pixel names it: the frame's sides, then what lies inside.
        regions = {{"the frame", QRectF(8, 4, 8, 468)},
                   {"the frame", QRectF(624, 4, 8, 468)},
                   {"the frame", QRectF(8, 4, 624, 8)},
                   {"the frame", QRectF(8, 464, 624, 8)},
                   {"the polygon plot", QRectF(0, 0, 320, 305)},
                   {"the quadrant plot", QRectF(320, 0, 320, 305)},
                   {"the text's superscript", QRectF(superscriptX + 0.5, 310, 36, 60)},
                   {"the text", QRectF(30, 310, 360, 60)},
                   {"the slanted line", QRectF(390, 330, 220, 65)},
                   {"the hairline", QRectF(30, 404, 580, 16)},
                   {"elsewhere on the page", QRectF(0, 0, kPageW, kPageH)}};
    }

    // What the core puts on the plots as gate names and statistics, one line each.
    std::vector<std::string> gateLabelTexts() {
        std::vector<std::string> out;
        const kestrilo::FlowWorkspace ws = session->renderWs();
        for (const char* id : {"polyPlot", "quadPlot"})
            for (const kestrilo::PlotLabels::Label& label : view->resolvedPlotLabels(*doc().itemForId(id), ws))
                if (label.role.rfind("gname_", 0) == 0 || label.role.rfind("gstat_", 0) == 0) {
                    std::stringstream lines(label.text);
                    for (std::string line; std::getline(lines, line);)
                        if (!line.empty()) out.push_back(line);
                }
        return out;
    }

    bool plotsDrawn() {
        return waitFor([&] {
            if (view->plotTiles().live().size() != plotCount || !view->tileRenders().idle()) return false;
            for (const auto& [id, tile] : view->plotTiles().live())
                if (tile->renderedPlotId != tile->plotId) return false;
            return true;
        });
    }

    // The page as the screen shows it at a zoom, in page pixels: scrolled over as often as it takes,
    // each view read back from the display once it shows the canvas's frame.
    QImage canvasAt(int percent) {
        view->tabs->setZoomPercent(percent);
        EXPECT_TRUE(waitFor([&] { return view->lastSettledMagnification == view->scroll->magnification(); }));
        EXPECT_TRUE(plotsDrawn()) << "the plots were not drawn at " << percent << " %";
        const double m = view->scroll->magnification();
        QImage page = whitePage(m);
        std::vector<uint8_t> covered(size_t(page.width()) * size_t(page.height()));
        sorvane::LayoutCanvas& canvas = *view->canvas();
        const QSizeF seen = view->scroll->clipBounds().size();
        const double stepX = std::max(10.0, seen.width() - 20), stepY = std::max(10.0, seen.height() - 20);
        for (double py = -10; py < kPageH; py += stepY)
            for (double px = -10; px < kPageW; px += stepX) {
                view->scroll->scrollClipTo(QPointF(px + view->kCm, py + view->kCm));
                QTest::qWait(20);
                EXPECT_TRUE(plotsDrawn());
                QImage screen, rendered;
                const double share = sorvane::testing::waitForScreenToMatch(canvas, [&] {
                    canvas.update();
                    return canvas.grabFramebuffer();
                }, screen, rendered);
                EXPECT_LE(share, 0.01) << "the screen did not come to show the canvas at " << percent << " %";
                const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
                const QPointF origin = view->editOverlay->widgetPoint(QPointF(0, 0)) * dpr;
                const int ox = int(std::lround(origin.x())), oy = int(std::lround(origin.y()));
                for (int y = 0; y < screen.height(); ++y)
                    for (int x = 0; x < screen.width(); ++x) {
                        const int gx = x - ox, gy = y - oy;
                        if (gx < 0 || gy < 0 || gx >= page.width() || gy >= page.height()) continue;
                        page.setPixel(gx, gy, screen.pixel(x, y));
                        covered[size_t(gy) * page.width() + gx] = 1;
                    }
            }
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 0), 0) << "parts of the page never came on screen at " << percent << " %";
        return page;
    }

    // Page 1 of a PDF at the scale's resolution.
    QImage pdfAt(const fs::path& pdf, double scale, const std::string& tag) {
        const fs::path out = dir.path() / (tag + "-" + std::to_string(int(std::lround(scale * 100))));
        const std::string command = kPdftoppm + " -r " + std::to_string(96 * scale) + " -f 1 -l 1 -png -singlefile " +
                                    quoted(pdf) + " " + quoted(out);
        if (!run(command)) ADD_FAILURE() << command << " failed";
        return placed(QImage(QString::fromStdString(out.string() + ".png")), scale, 0, 0);
    }

    // An export dialog's job, started as `start` does with `path` chosen in its save panel; true when
    // it ended having written the file.
    bool exportThroughDialog(const fs::path& path, const std::function<void(sorvane::ExportDialog&)>& start) {
        sorvane::ExportDialog* dialog = sorvane::ExportDialog::present(*view);
        QPointer<sorvane::ExportDialog> weak(dialog);
        prompter->choosePaths({path});
        start(*dialog);
        const bool ended = waitFor([&] { return !weak || !weak->isRunning(); }, 120000);
        if (weak) weak->closeDialog();
        return ended && fs::exists(path);
    }
    bool exportAs(int format, const fs::path& path) {
        return exportThroughDialog(path, [&](sorvane::ExportDialog& dialog) {
            dialog.formatPopup->setCurrentIndex(format);
            dialog.onExport();
        });
    }

    // The selection copied as SVG, as the clipboard holds it, written to path.
    void copySelectionAsSVG(const fs::path& path) {
        ASSERT_TRUE(sorvane::SelectionExport::copySelectionAsSVG(*view));
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(data && data->hasFormat("image/svg+xml"));
        const QByteArray bytes = data->data("image/svg+xml");
        kestrilo::writeFileAtomically(path, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), size_t(bytes.size())));
    }

    // The PNG export at the scale's resolution.
    QImage pngAt(double scale) {
        const fs::path path = dir.path() / ("page-" + std::to_string(int(std::lround(scale * 100))) + ".png");
        EXPECT_TRUE(exportThroughDialog(path, [&](sorvane::ExportDialog& dialog) {
            dialog.exportPNG({0}, int(std::lround(96 * scale)));
        })) << "the PNG export wrote nothing at " << scale * 100 << " %";
        return placed(QImage(QString::fromStdString(path.string())), scale, 0, 0);
    }

    // The SVG copy drawn by librsvg, placed where its top-left corner lies on the page. The copy is
    // of the selection's bounds, whose corner is found as the shift that best lays the drawing's
    // ink, column by column and row by row, over the canvas's.
    QImage svgAt(const fs::path& svg, double scale, const QImage& reference) {
        const fs::path out = dir.path() / ("svg-" + std::to_string(int(std::lround(scale * 100))) + ".png");
        const std::string command = kRsvgConvert + " -z " + std::to_string(scale) + " -b white -o " + quoted(out) + " " + quoted(svg);
        if (!run(command)) ADD_FAILURE() << command << " failed";
        const QImage drawn = QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
        if (drawn.isNull()) return whitePage(scale);
        const auto profiles = [](const QImage& image) {
            std::pair<std::vector<int64_t>, std::vector<int64_t>> p{std::vector<int64_t>(size_t(image.width())),
                                                                    std::vector<int64_t>(size_t(image.height()))};
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (strong(kInk, image.pixel(x, y))) ++p.first[size_t(x)], ++p.second[size_t(y)];
            return p;
        };
        const auto best = [](const std::vector<int64_t>& page, const std::vector<int64_t>& part) {
            int shift = 0;
            int64_t top = -1;
            for (int d = 0; d + int(part.size()) <= int(page.size()) + 2; ++d) {
                int64_t sum = 0;
                for (size_t i = 0; i < part.size() && d + i < page.size(); ++i) sum += std::min(page[d + i], part[i]);
                if (sum > top) top = sum, shift = d;
            }
            return shift;
        };
        const auto [pageColumns, pageRows] = profiles(reference);
        const auto [columns, rows] = profiles(drawn);
        return placed(drawn, scale, best(pageColumns, columns), best(pageRows, rows));
    }

    // Where the two pictures differ beyond anti-aliasing, by object and tone: each line names them.
    std::vector<std::string> differences(const QImage& canvas, const QImage& other, Reader reader) {
        std::vector<std::string> out;
        if (canvas.size() != other.size()) {
            // Outside programs may round a page's last pixel the other way.
            if (std::abs(canvas.width() - other.width()) > 1 || std::abs(canvas.height() - other.height()) > 1)
                return {"the page is " + std::to_string(other.width()) + "x" + std::to_string(other.height()) + " pixels, the canvas's " +
                        std::to_string(canvas.width()) + "x" + std::to_string(canvas.height())};
        }
        const double scale = double(canvas.width()) / kPageW;
        const int w = std::min(canvas.width(), other.width()), h = std::min(canvas.height(), other.height());
        constexpr int kReach = 2;  // anti-aliasing, and a rasteriser that rounds a hairline to the next row
        const QRectF textBox = box("the text"), superscriptBox = box("the text's superscript");
        for (int t = 0; t < kTones; ++t) {
            const Tone tone = Tone(t);
            const std::vector<uint8_t> nearCanvas = grownWeak(canvas, tone, kReach), nearOther = grownWeak(other, tone, kReach);
            // In another face the glyphs differ in shape, not in place: each run's ink keeps its box.
            struct Box {
                int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
                void add(int x, int y) { left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y); }
            };
            std::map<std::string, std::pair<Box, Box>> faceBoxes;
            struct Count {
                int64_t strongCanvas = 0, strongOther = 0, missing = 0, extra = 0;
            };
            std::map<std::string, Count> counts;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const QPointF at((x + 0.5) / scale, (y + 0.5) / scale);
                    // A run's box in another face is of all its ink, edges included: at 25 % the
                    // stems of a 7-pixel glyph cover about as much of a pixel as a strong one needs,
                    // so which glyphs hold strong pixels turns on the face's stem widths.
                    if (reader == Reader::standardFace && (textBox.contains(at) || superscriptBox.contains(at))) {
                        const bool a = weak(tone, canvas.pixel(x, y)), b = weak(tone, other.pixel(x, y));
                        if (!a && !b) continue;
                        const std::string object = objectAt(at);
                        if (object.rfind("the text", 0) == 0) {
                            if (a) faceBoxes[object].first.add(x, y);
                            if (b) faceBoxes[object].second.add(x, y);
                            continue;
                        }
                    }
                    const bool a = strong(tone, canvas.pixel(x, y)), b = strong(tone, other.pixel(x, y));
                    if (!a && !b) continue;
                    const std::string object = objectAt(at);
                    if (reader == Reader::ownSuperscript && object == "the text's superscript") continue;
                    Count& c = counts[object];
                    if (a) ++c.strongCanvas, c.missing += !nearOther[size_t(y) * other.width() + x];
                    if (b) ++c.strongOther, c.extra += !nearCanvas[size_t(y) * canvas.width() + x];
                }
            const int faceSlack = kReach + int(std::ceil(0.1 * kTextPx * scale));
            for (const auto& [name, boxes] : faceBoxes) {
                const auto& [mine, theirs] = boxes;
                const int worst = std::max({std::abs(mine.left - theirs.left), std::abs(mine.right - theirs.right),
                                            std::abs(mine.top - theirs.top), std::abs(mine.bottom - theirs.bottom)});
                if (worst > faceSlack)
                    out.push_back(name + ": " + kToneNames[t] + " lies off the canvas's by " + std::to_string(worst) + " pixels (its box " +
                                  std::to_string(theirs.left) + "," + std::to_string(theirs.top) + " to " + std::to_string(theirs.right) + "," +
                                  std::to_string(theirs.bottom) + ", the canvas's " + std::to_string(mine.left) + "," + std::to_string(mine.top) +
                                  " to " + std::to_string(mine.right) + "," + std::to_string(mine.bottom) + ")");
            }
            for (const auto& [name, c] : counts) {
                const int64_t allowed = 2 + std::max(c.strongCanvas, c.strongOther) / 100;
                if (c.missing > allowed || c.extra > allowed)
                    out.push_back(name + ": " + kToneNames[t] + " of the canvas missing at " + std::to_string(c.missing) + " of " +
                                  std::to_string(c.strongCanvas) + " pixels, shown where the canvas has none at " +
                                  std::to_string(c.extra) + " of " + std::to_string(c.strongOther));
            }
        }
        // The clouds: as much ink over each data area, however small its dots are drawn.
        for (const auto& [name, area] : {std::pair{"the polygon plot's dots", QRectF(100, 64, 170, 168)},
                                         std::pair{"the quadrant plot's dots", QRectF(410, 64, 170, 168)}}) {
            const double mine = inkIn(canvas, area), theirs = inkIn(other, area);
            if (!(theirs > mine * 0.75 && theirs < mine / 0.75))
                out.push_back(std::string(name) + ": " + std::to_string(int(std::lround(theirs))) + " parts of ink in a thousand, the canvas " +
                              std::to_string(int(std::lround(mine))));
        }
        return out;
    }

    // The mean darkness (0 … 1000) over a page box.
    static double inkIn(const QImage& page, QRectF box) {
        const double s = double(page.width()) / kPageW;
        double sum = 0;
        int64_t n = 0;
        for (int y = int(box.top() * s); y < std::min(page.height(), int(box.bottom() * s)); ++y)
            for (int x = int(box.left() * s); x < std::min(page.width(), int(box.right() * s)); ++x, ++n) sum += 255 - lum(page.pixel(x, y));
        return n ? sum / double(n) * 1000 / 255 : 0;
    }

    // The object a page point belongs to.
    std::string objectAt(QPointF at) const {
        for (const Region& r : regions)
            if (r.box.contains(at)) return r.name;
        return regions.back().name;
    }
    QRectF box(const std::string& name) const {
        for (const Region& r : regions)
            if (r.name == name) return r.box;
        ADD_FAILURE() << "no object " << name;
        return {};
    }

    // What every picture must show of its own: the styled gate magenta, the first word red and the
    // rest dark, the hairline unbroken.
    std::vector<std::string> ownChecks(const QImage& page) {
        std::vector<std::string> out;
        const double s = double(page.width()) / kPageW;
        const auto count = [&](Tone t, QRectF box, bool (*form)(Tone, QRgb) = strong) {
            int64_t n = 0;
            for (int y = std::max(0, int(box.top() * s)); y < std::min(page.height(), int(box.bottom() * s)); ++y)
                for (int x = std::max(0, int(box.left() * s)); x < std::min(page.width(), int(box.right() * s)); ++x)
                    n += form(t, page.pixel(x, y));
            return n;
        };
        // The gate's outline runs about 330 page units around, 2 wide: magenta all along, however thin.
        if (const int64_t n = count(kMagenta, box("the polygon plot"), weak); n < int64_t(250 * s))
            out.push_back("the polygon gate is not magenta (" + std::to_string(n) + " magenta pixels)");
        if (count(kMagenta, box("the quadrant plot"), weak) > int64_t(20 * s)) out.push_back("the quadrant plot's gates are magenta");
        const QRectF word = box("the text");
        if (const int64_t n = count(kRed, word); n < int64_t(40 * s * s))
            out.push_back("the text's coloured run is not red (" + std::to_string(n) + " red pixels)");
        if (const int64_t n = count(kInk, word); n < int64_t(80 * s * s))
            out.push_back("the text's other runs are not dark (" + std::to_string(n) + " dark pixels)");
        if (const int64_t n = count(kInk, box("the text's superscript")); n < int64_t(15 * s * s))
            out.push_back("the text's superscript is not there (" + std::to_string(n) + " dark pixels)");
        // Every column under the hairline holds some ink within a pixel of it.
        int64_t broken = 0, columns = 0;
        const int row = int(std::lround(412 * s));
        for (int x = int(std::ceil(42 * s)); x < int(598 * s); ++x, ++columns) {
            bool inked = false;
            for (int y = std::max(0, row - 2); y <= std::min(page.height() - 1, row + 1) && !inked; ++y)
                inked = lum(page.pixel(x, y)) < 236;
            broken += !inked;
        }
        if (broken > 0) out.push_back("the hairline is broken in " + std::to_string(broken) + " of " + std::to_string(columns) + " columns");
        return out;
    }

    std::shared_ptr<sorvane::ScriptedPrompter> prompter = std::make_shared<sorvane::ScriptedPrompter>();
    std::shared_ptr<sorvane::PrintBackend> savedBackend = sorvane::LayoutView::printBackend();
    std::string sample, polyGate;
    std::vector<Region> regions;
    size_t plotCount = 2;  // the plots the page shows
};

// The print dialog's part: "print to file" into the given path, then the program's own delivery.
class PrintToFileBackend final : public sorvane::PrintBackend {
public:
    explicit PrintToFileBackend(fs::path path) : path_(std::move(path)) {}
    bool choose(sorvane::PrintJob& job, QWidget*) override {
        job.printer.clear();
        job.outputFile = path_.string();
        return true;
    }
    bool submit(const sorvane::PrintJob& job, std::string& error) override {
        return sorvane::makeCupsPrintBackend()->submit(job, error);
    }

private:
    fs::path path_;
};

TEST_F(PageAgreementTest, TheCanvasAtEachZoomAndEveryExportShowTheSameObjectsColoursAndTexts) {
    buildPage();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(plotsDrawn());
    const std::vector<std::string> labelTexts = gateLabelTexts();
    ASSERT_GE(labelTexts.size(), 6u) << "gate names and statistics on both plots";
    std::vector<std::string> texts{"EGF", "raises", "flux", "of Ca", "2+", "DAPI-", "Q1", "Q2", "Q3", "Q4"};
    texts.insert(texts.end(), labelTexts.begin(), labelTexts.end());
    std::vector<std::string> skipped;

    // The exports, each through the code its command runs.
    struct File {
        std::string name;
        fs::path path;
    };
    std::vector<File> pdfs{{"PDF", dir.path() / "page.pdf"}, {"Illustrator", dir.path() / "page.ai"}};
    ASSERT_TRUE(exportAs(0, pdfs[0].path)) << "the PDF export wrote nothing";
    ASSERT_TRUE(exportAs(3, pdfs[1].path)) << "the Illustrator export wrote nothing";
    const fs::path printed = dir.path() / "printed.pdf";
    sorvane::LayoutView::printBackend() = std::make_shared<PrintToFileBackend>(printed);
    view->printCurrentLayout();
    ASSERT_TRUE(waitFor([&] { return fs::exists(printed); }, 120000)) << "print to file wrote nothing";
    pdfs.push_back({"print to file", printed});
    const fs::path pptx = dir.path() / "page.pptx";
    ASSERT_TRUE(exportAs(1, pptx)) << "the PPTX export wrote nothing";
    doc().selectAll();
    const fs::path svg = dir.path() / "copy.svg";
    copySelectionAsSVG(svg);
    ASSERT_FALSE(HasFatalFailure());
    doc().clearSel();
    view->selectionDidChange();

    // LibreOffice's reading of the PPTX, as a PDF drawn and read as the others are.
    fs::path pptxPdf;
    if (!kSoffice.empty()) {
        const fs::path outDir = dir.path() / "office", profile = dir.path() / "office-profile";
        const std::string command = kSoffice + " -env:UserInstallation=file://" + profile.string() +
                                    " --headless --convert-to pdf --outdir " + quoted(outDir) + " " + quoted(pptx);
        ASSERT_TRUE(run(command)) << command;
        pptxPdf = outDir / "page.pdf";
        ASSERT_TRUE(fs::exists(pptxPdf)) << "LibreOffice wrote no PDF of the PPTX";
    } else {
        skipped.push_back("the PPTX drawn by LibreOffice (soffice was not found)");
    }

    // The texts each file holds.
    if (!kPdftotext.empty()) {
        std::vector<File> read = pdfs;
        if (!pptxPdf.empty()) read.push_back({"PPTX (LibreOffice)", pptxPdf});
        for (const File& f : read) {
            const fs::path out = dir.path() / (f.name + ".txt");
            ASSERT_TRUE(run(kPdftotext + " -raw " + quoted(f.path) + " " + quoted(out)));
            const std::string words = fileText(out);
            for (const std::string& t : texts) EXPECT_NE(words.find(t), std::string::npos) << f.name << " holds no \"" << t << "\": " << words;
        }
    } else {
        skipped.push_back("the texts of the PDF files (pdftotext was not found)");
    }
    if (!kUnzip.empty()) {
        const fs::path xml = dir.path() / "slide1.xml";
        ASSERT_TRUE(run(kUnzip + " -p " + quoted(pptx) + " ppt/slides/slide1.xml > " + quoted(xml)));
        const std::string slide = fileText(xml);
        for (const std::string& t : texts) EXPECT_NE(slide.find(t), std::string::npos) << "the PPTX slide holds no \"" << t << "\"";
        // The properties of the run holding exactly this text.
        const auto runProperties = [&](const std::string& text) {
            const size_t at = slide.find("<a:t>" + text + "</a:t>");
            const size_t start = at == std::string::npos ? std::string::npos : slide.rfind("<a:rPr", at);
            return start == std::string::npos ? std::string() : slide.substr(start, at - start);
        };
        EXPECT_NE(runProperties("EGF").find("val=\"FF0000\""), std::string::npos) << runProperties("EGF");
        EXPECT_NE(runProperties("flux").find("i=\"1\""), std::string::npos) << runProperties("flux");
        EXPECT_NE(runProperties("2+").find("baseline=\"30000\""), std::string::npos) << runProperties("2+");
    } else {
        skipped.push_back("the texts of the PPTX slide (unzip was not found)");
    }
    const std::string svgText = fileText(svg);
    for (const std::string& t : texts) EXPECT_NE(svgText.find(t), std::string::npos) << "the SVG copy holds no \"" << t << "\"";

    if (kPdftoppm.empty()) skipped.push_back("the PDF, Illustrator, print-to-file and PPTX pages (pdftoppm was not found)");
    if (kRsvgConvert.empty()) skipped.push_back("the SVG copy (rsvg-convert was not found)");

    for (const int percent : {25, 50, 75, 100, 200}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const QImage canvas = canvasAt(percent);
        const double scale = percent / 100.0;
        const std::string at = " at " + std::to_string(percent) + " %: ";
        for (const std::string& problem : ownChecks(canvas)) ADD_FAILURE() << "the canvas" << at << problem;
        std::vector<Output> outputs;
        if (!kPdftoppm.empty())
            for (const File& f : pdfs) outputs.push_back({f.name, pdfAt(f.path, scale, f.path.filename().string()), Reader::standardFace});
        if (!pptxPdf.empty() && !kPdftoppm.empty())
            outputs.push_back({"PPTX (LibreOffice)", pdfAt(pptxPdf, scale, "pptx"), Reader::ownSuperscript});
        outputs.push_back({"PNG", pngAt(scale), Reader::asDrawn});
        if (!kRsvgConvert.empty()) outputs.push_back({"SVG copy", svgAt(svg, scale, canvas), Reader::asDrawn});
        bool saved = false;
        for (const auto& [name, picture, reader] : outputs) {
            std::vector<std::string> problems = ownChecks(picture);
            for (const std::string& d : differences(canvas, picture, reader)) problems.push_back(d + " (against the canvas)");
            for (const std::string& problem : problems) ADD_FAILURE() << name << at << problem;
            if (!problems.empty()) {
                if (!saved) saveScreenshot(canvas, "page_agreement_canvas_" + std::to_string(percent) + ".png");
                saved = true;
                std::string file = name;
                for (char& c : file) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                saveScreenshot(picture, "page_agreement_" + file + "_" + std::to_string(percent) + ".png");
            }
        }
    }
    for (const std::string& s : skipped) std::printf("not compared: %s\n", s.c_str());
}

// A group at 50 % of two opaque black squares that overlap, over a blue square and under a red one:
// the canvas as the screen shows it, the PDF, Illustrator and PNG exports, print to file, and the
// selection saved as PDF, rendered as PNG and copied as PNG and SVG all lay the group as one layer,
// so the overlap is as light as the rest of it, and all agree with the canvas.
TEST_F(PageAgreementTest, ATranslucentGroupIsOneLayerOnTheCanvasAndInEveryOutput) {
    plotCount = 0;
    kestrilo::Layout layout = doc().active();
    layout.paper = "640x480";
    const auto square = [](const std::string& id, double x, double y, double w, double h, const char* fill) {
        kestrilo::Annotation a = rect(id, x, y, w, h);
        a.fillColor = fill;
        a.color = "transparent";
        a.size = 0;
        return a;
    };
    kestrilo::Annotation a = square("a", 100, 100, 200, 150, "#000000"), b = square("b", 200, 175, 200, 150, "#000000");
    a.groupId = b.groupId = std::string("half");
    layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{
        square("under", 60, 200, 120, 60, "#0000ff"), a, b, square("over", 360, 280, 80, 80, "#ff0000")}));
    layout.groupOpacity = std::map<std::string, double>{{"half", 0.5}};
    doc().setActive(std::move(layout));
    view->refreshFromModel();

    // The mean colour over a few pixels about a page point.
    struct Probe {
        const char* name;
        QPointF at;
    };
    const std::vector<Probe> probes = {{"the group alone", {150, 130}}, {"the overlap", {250, 210}},
                                       {"the group over blue", {120, 230}}, {"red over the group", {380, 300}},
                                       {"the page", {520, 100}}};
    const auto colourAt = [](const QImage& page, QPointF at, double scale) {
        int64_t r = 0, g = 0, bl = 0, n = 0;
        for (int y = int(at.y() * scale) - 2; y <= int(at.y() * scale) + 2; ++y)
            for (int x = int(at.x() * scale) - 2; x <= int(at.x() * scale) + 2; ++x, ++n) {
                const QRgb p = page.pixel(std::clamp(x, 0, page.width() - 1), std::clamp(y, 0, page.height() - 1));
                r += qRed(p), g += qGreen(p), bl += qBlue(p);
            }
        return std::array<int, 3>{int(r / n), int(g / n), int(bl / n)};
    };
    // What each picture must show of its own: the group at half strength, its overlap no darker.
    const auto ownChecks = [&](const QImage& page, double scale) {
        std::vector<std::string> out;
        const auto said = [](std::array<int, 3> c) {
            return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
        };
        const std::array<int, 3> alone = colourAt(page, probes[0].at, scale), overlap = colourAt(page, probes[1].at, scale);
        if (std::abs(alone[0] - 128) > 8) out.push_back("the group is not at half strength (" + said(alone) + ")");
        if (std::abs(overlap[0] - alone[0]) > 4)
            out.push_back("the overlap (" + said(overlap) + ") is not as light as the rest of the group (" + said(alone) + ")");
        const std::array<int, 3> onBlue = colourAt(page, probes[2].at, scale), red = colourAt(page, probes[3].at, scale);
        if (onBlue[0] > 10 || std::abs(onBlue[2] - 128) > 8) out.push_back("the group does not lie over the blue square (" + said(onBlue) + ")");
        if (red[0] < 245 || red[1] > 10) out.push_back("the red square does not lie over the group (" + said(red) + ")");
        return out;
    };
    const auto compare = [&](const std::string& name, const QImage& canvas, const QImage& picture, double scale) {
        for (const std::string& problem : ownChecks(picture, scale)) ADD_FAILURE() << name << ": " << problem;
        for (const Probe& probe : probes) {
            const std::array<int, 3> mine = colourAt(canvas, probe.at, scale), theirs = colourAt(picture, probe.at, scale);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(theirs[c], mine[c], 6) << name << " at " << probe.name << ", channel " << c;
        }
    };

    const std::optional<kestrilo::SelectionExportGeometry::Bounds> bounds =
        kestrilo::SelectionExportGeometry::contentBounds({}, std::vector<kestrilo::Annotation>(doc().activeRef().annotsv().begin(),
                                                                                            doc().activeRef().annotsv().end()));
    ASSERT_TRUE(bounds);
    const int left = int(std::lround(bounds->L)), top = int(std::lround(bounds->T));
    const fs::path pdf = dir.path() / "group.pdf", selectionPdf = dir.path() / "selection.pdf";
    ASSERT_TRUE(exportAs(0, pdf)) << "the PDF export wrote nothing";
    doc().selectAll();
    view->selectionDidChange();
    prompter->choosePaths({selectionPdf});
    sorvane::SelectionExport::saveSelectionAsPDF(*view);
    ASSERT_TRUE(waitFor([&] { return fs::exists(selectionPdf); })) << "the selection was not saved as a PDF";
    const auto pngImage = [](const std::optional<std::vector<uint8_t>>& png) {
        return png ? QImage::fromData(png->data(), int(png->size()), "PNG") : QImage();
    };
    const QImage selectionPng = pngImage(sorvane::SelectionExport::buildSelectionPNG(*view, 96));
    const QImage copyPng = pngImage(sorvane::SelectionExport::buildCopyPNG(*view, doc().buildSelectionClipboard(), 96));
    ASSERT_FALSE(selectionPng.isNull());
    ASSERT_FALSE(copyPng.isNull());
    const fs::path svg = dir.path() / "group.svg";
    copySelectionAsSVG(svg);
    ASSERT_FALSE(HasFatalFailure());
    doc().clearSel();
    view->selectionDidChange();
    // Illustrator and print to file, each through its own command.
    const fs::path ai = dir.path() / "group.ai", printed = dir.path() / "group-printed.pdf";
    ASSERT_TRUE(exportAs(3, ai)) << "the Illustrator export wrote nothing";
    sorvane::LayoutView::printBackend() = std::make_shared<PrintToFileBackend>(printed);
    view->printCurrentLayout();
    ASSERT_TRUE(waitFor([&] { return fs::exists(printed); }, 120000)) << "print to file wrote nothing";

    // PowerPoint has no opacity for a group: each member carries the group's, the rest none, so a
    // reader shows the group at half strength (its overlap darker, as the format can say no more).
    const fs::path pptx = dir.path() / "group.pptx";
    ASSERT_TRUE(exportAs(1, pptx)) << "the PPTX export wrote nothing";
    if (!kUnzip.empty()) {
        const fs::path xml = dir.path() / "group-slide1.xml";
        ASSERT_TRUE(run(kUnzip + " -p " + quoted(pptx) + " ppt/slides/slide1.xml > " + quoted(xml)));
        const std::string slide = fileText(xml);
        const auto count = [&](const std::string& what) {
            size_t n = 0;
            for (size_t at = slide.find(what); at != std::string::npos; at = slide.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("<a:srgbClr val=\"000000\"><a:alpha val=\"50000\"/>"), 2u) << slide;
        EXPECT_EQ(count("<a:srgbClr val=\"0000FF\"/>") + count("<a:srgbClr val=\"FF0000\"/>"), 2u) << slide;
    } else {
        std::printf("not compared: the PPTX slide's fills (unzip was not found)\n");
    }
    QImage pptxPage;
    if (!kSoffice.empty() && !kPdftoppm.empty()) {
        const fs::path outDir = dir.path() / "office", profile = dir.path() / "office-profile";
        ASSERT_TRUE(run(kSoffice + " -env:UserInstallation=file://" + profile.string() + " --headless --convert-to pdf --outdir " +
                        quoted(outDir) + " " + quoted(pptx)));
        ASSERT_TRUE(fs::exists(outDir / "group.pdf")) << "LibreOffice wrote no PDF of the PPTX";
        pptxPage = pdfAt(outDir / "group.pdf", 1, "group-pptx");
    } else {
        std::printf("not compared: the PPTX as LibreOffice draws it (soffice or pdftoppm was not found)\n");
    }

    for (const int percent : {100, 200}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const double scale = percent / 100.0;
        const QImage canvas = canvasAt(percent);
        for (const std::string& problem : ownChecks(canvas, scale)) ADD_FAILURE() << "the canvas: " << problem;
        compare("the PNG export", canvas, pngAt(scale), scale);
        if (!kPdftoppm.empty()) {
            compare("the PDF export", canvas, pdfAt(pdf, scale, "group"), scale);
            compare("the Illustrator export", canvas, pdfAt(ai, scale, "group-ai"), scale);
            compare("print to file", canvas, pdfAt(printed, scale, "group-printed"), scale);
            const fs::path out = dir.path() / ("selection-" + std::to_string(percent));
            ASSERT_TRUE(run(kPdftoppm + " -r " + std::to_string(96 * scale) + " -f 1 -l 1 -png -singlefile " + quoted(selectionPdf) +
                            " " + quoted(out)));
            const QImage drawn(QString::fromStdString(out.string() + ".png"));
            compare("the selection's PDF", canvas, placed(drawn, scale, int(std::lround(left * scale)), int(std::lround(top * scale))),
                    scale);
        }
        if (!kRsvgConvert.empty()) {
            const fs::path out = dir.path() / ("group-svg-" + std::to_string(percent) + ".png");
            ASSERT_TRUE(run(kRsvgConvert + " -z " + std::to_string(scale) + " -b white -o " + quoted(out) + " " + quoted(svg)));
            const QImage drawn = QImage(QString::fromStdString(out.string())).convertToFormat(QImage::Format_RGB32);
            compare("the SVG copy", canvas, placed(drawn, scale, int(std::lround(left * scale)), int(std::lround(top * scale))), scale);
        }
        if (percent == 100) {
            compare("the selection's PNG", canvas, placed(selectionPng, 1, left, top), 1);
            compare("the copy's PNG", canvas, placed(copyPng, 1, left, top), 1);
            if (!pptxPage.isNull()) {
                // All but the overlap, which the format darkens.
                const std::array<int, 3> alone = colourAt(pptxPage, probes[0].at, 1), onBlue = colourAt(pptxPage, probes[2].at, 1);
                EXPECT_NEAR(alone[0], 128, 8) << "the PPTX's group alone, as LibreOffice draws it";
                EXPECT_NEAR(onBlue[2], 128, 8) << "the PPTX's group over blue, as LibreOffice draws it";
                EXPECT_GE(colourAt(pptxPage, probes[3].at, 1)[0], 245) << "the PPTX's red square over the group";
            }
        }
    }
    // A member edited: the canvas's incremental rebuild keeps the group one layer.
    const int64_t incremental = view->counters.incremental;
    doc().setSel("a");
    doc().setSelectedFillColor("#010101");
    doc().clearSel();
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.incremental, incremental + 1);
    for (const std::string& problem : ownChecks(canvasAt(100), 1)) ADD_FAILURE() << "the canvas after an edit: " << problem;
    if (kPdftoppm.empty())
        std::printf("not compared: the PDF, Illustrator, print-to-file and selection's PDF (pdftoppm was not found)\n");
    if (kRsvgConvert.empty()) std::printf("not compared: the SVG copy (rsvg-convert was not found)\n");
}

}  // namespace page_agreement_test
