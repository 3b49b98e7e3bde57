// The import probes: synthetic and real PDF files, gradients, PowerPoint and Illustrator files through
// the layout view's own import doors, counted and rendered afterwards.
#include "selfcheck/Probes.h"
#include "selfcheck/ProbesImportSteps.h"
#include "selfcheck/PdfFixtures.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/Files.h"
#include "foundation/Unicode.h"
#include "gpu/AnnotRenderer.h"
#include "image/PNGWriter.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutContentBounds.h"
#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/SelectionExport.h"
#include "pdf_import/SorPDFDocument.h"
#include "shell/SessionWindows.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace sorvane::selfcheck {

namespace {

using kestrilo::Annotation;

// Counts the layout that is active at the moment of the call. If an import activates another
// layout, a difference of two calls compares two different layouts.
size_t activeAnnotCount() { return layoutDoc().activeRef().annotsv().size(); }
int64_t layoutCount() { return int64_t(layoutDoc().layoutValues().size()); }
std::string count(size_t n) { return integer(int64_t(n)); }

// An exception from reading becomes an empty result, so a probe can print its SKIPPED line and
// return instead of ending the whole run.
std::optional<std::vector<uint8_t>> readWholeFile(const std::filesystem::path& path) {
    try {
        return kestrilo::readFile(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The folder's path, a slash and the name; the setting's name stands for the folder when unset.
std::string fixturePathText(const char* name) {
    // Serves the text of a SKIPPED line; the file itself is looked up through fixtureFile.
    return env("QV_SELFCHECK_FIXTURES").value_or("$QV_SELFCHECK_FIXTURES") + "/" + name;
}

// The shared import preparation: the layout window in front, every window laid out, then the
// layout view; without one the probe's SKIPPED line.
LayoutView* prepareImport(const char* probe) {
    LayoutView* view = shownThenFoundLayoutView();
    if (!view) line(std::string(probe) + " SKIPPED (no layout view)");
    return view;
}

// Starting and waiting belong together: the probes count annotations and layouts right after this
// returns. The outcome of the wait is not passed on, so a caller judges by what it then finds in
// the layout.
void importPDFAndWait(LayoutView& view, std::vector<uint8_t> bytes) {
    view.importPDF(std::move(bytes));
    waitForImports(view, 120);
}

void importPowerPointAndWait(LayoutView& view, std::vector<uint8_t> bytes) {
    view.importPowerPoint(std::move(bytes));
    waitForImports(view, 120);
}

void importFilesAndWait(LayoutView& view, const std::vector<std::filesystem::path>& files) {
    view.importFilesIntoWorkspace(files, 0, 0);
    waitForImports(view, 120);
}

// Kept to a single undo, because the import probes ask whether one step takes back a whole import.
void undoOnce() { layoutDoc().undo(); }

// A new empty layout, active, for the file to land in.
void newLayoutForImport() { layoutDoc().newLayout(); }

// The annotations of the active layout from index min(before, count) on.
std::vector<Annotation> newAnnotsByIndex(size_t before) {
    const kestrilo::CowList<Annotation>& annots = layoutDoc().activeRef().annotsv();
    // A copy, so the result stays as it is when the layout is edited or undone later.
    std::vector<Annotation> added(annots.begin(), annots.end());
    // With 5 before and 3 now, min gives 3 and the result is empty; without it the erase would run
    // past the end.
    added.erase(added.begin(), added.begin() + std::ptrdiff_t(std::min(before, added.size())));
    return added;
}

// The count after minus the count before (negative when the import left a smaller layout active),
// and the last max(count, 0) annotations of the active layout.
struct NewAnnots {
    int64_t count = 0;
    std::vector<Annotation> annots;
};
NewAnnots newAnnotsByCount(size_t before) {
    const kestrilo::CowList<Annotation>& annots = layoutDoc().activeRef().annotsv();
    NewAnnots result;
    // Both sizes are made signed before subtracting: 10 before and 4 after give -6, where size_t
    // would wrap to a huge count.
    result.count = int64_t(annots.size()) - int64_t(before);
    // The negative count is raised to 0 before the cast back to size_t. From 10 to 13 annotations,
    // `take` is 3 and the elements 10 to 12 are returned, the same ones newAnnotsByIndex(10)
    // gives.
    const size_t take = std::min(size_t(std::max<int64_t>(result.count, 0)), annots.size());
    result.annots.assign(annots.begin() + std::ptrdiff_t(annots.size() - take), annots.end());
    return result;
}

// Everything of the active layout selected and rendered at 96 dpi; the png line, or false.
bool selectionPNG(LayoutView& view, const char* probe, const char* file) {
    // The selection is left on everything when this returns.
    layoutDoc().selectAll();
    const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(view, 96);
    // No line is printed here on failure; the caller writes the FAIL line in its own words.
    if (!png) return false;
    writeTempFile(file, *png);
    line(std::string(probe) + " png=" + count(png->size()) + "bytes path=" + tempPath(file).string());
    return true;
}

// The import report of the probes that take a file from the environment: import preparation, a new
// layout when asked, the import, the new annotations by count and the line with the file's name,
// their count and their type histogram. No view: the probe's SKIPPED line, and none.
struct ImportReport {
    LayoutView* view = nullptr;
    // Kept so that a probe can collect the new annotations again after the report.
    size_t before = 0;
    NewAnnots added;
};
std::optional<ImportReport> reportImport(const char* probe, const std::string& path, bool newLayout,
                                         const std::function<void(LayoutView&)>& import) {
    // On success the view in the report is never null, so callers use it without a test of their
    // own.
    LayoutView* view = prepareImport(probe);
    if (!view) return std::nullopt;
    // The new layout has to come before the count below. Counted earlier, `before` would belong to
    // the previous layout and the difference would mix the two.
    if (newLayout) newLayoutForImport();
    ImportReport report;
    report.view = view;
    report.before = activeAnnotCount();
    import(*view);
    report.added = newAnnotsByCount(report.before);
    // Printed for a count of zero or less as well; whether that is a failure is decided by the
    // probe.
    line(std::string(probe) + " file=" + std::filesystem::path(path).filename().string() + " newAnnots=" +
         integer(report.added.count) + " types=" + typeHistogram(report.added.annots));
    return report;
}

// The file named by the variable and its bytes; the probe's SKIPPED line when the variable is unset
// or empty or the file cannot be read whole.
struct EnvFile {
    std::string path;
    // Moved out by the probe's import, while `path` stays behind for the report line.
    std::vector<uint8_t> bytes;
};
std::optional<EnvFile> readEnvFile(const char* probe, const char* variable) {
    std::optional<EnvFile> file;
    // Either failure, an unset variable or an unreadable file, leaves `file` empty, and both end
    // in the one line below.
    if (const std::optional<std::string> path = env(variable))
        if (std::optional<std::vector<uint8_t>> bytes = readWholeFile(*path)) file = EnvFile{*path, std::move(*bytes)};
    if (!file) line(std::string(probe) + " SKIPPED (" + variable + " 未指定または読めない)");
    return file;
}

// The fixture's bytes, or its SKIPPED line.
std::optional<std::vector<uint8_t>> readFixture(const char* probe, const char* name) {
    std::optional<std::vector<uint8_t>> bytes;
    // A fixture that exists but cannot be read is reported with the same line as one that is not
    // there.
    if (std::optional<std::filesystem::path> path = fixtureFile(name)) bytes = readWholeFile(*path);
    if (!bytes) line(std::string(probe) + " SKIPPED (fixture not found at " + fixturePathText(name) + ")");
    return bytes;
}

// Import preparation, the import and the new annotations by index; none (after its line) when the
// probe has no layout view.
struct IndexedImport {
    LayoutView* view = nullptr;
    size_t before = 0;
    std::vector<Annotation> added;
    // The pointers lead into the buffer of `added`. Moving the struct keeps them good, since a
    // vector hands its buffer over; copying it, or adding to `added`, would leave them pointing at
    // other or freed elements.
    std::vector<const Annotation*> gradients;  // those of `added` with a fill gradient
};
std::optional<IndexedImport> importByIndex(const char* probe, std::vector<uint8_t> bytes) {
    LayoutView* view = prepareImport(probe);
    if (!view) return std::nullopt;
    IndexedImport result;
    result.view = view;
    // Taken after the preparation and before the import, as this index is where the new
    // annotations begin.
    result.before = activeAnnotCount();
    importPDFAndWait(*view, std::move(bytes));
    result.added = newAnnotsByIndex(result.before);
    // Runs once `added` is complete, so no later growth can move the elements pointed to.
    for (const Annotation& a : result.added)
        if (a.fillGradient) result.gradients.push_back(&a);
    return result;
}

// The stops of the gradient under test, or the probe's FAIL line.
const std::vector<kestrilo::GradientStop>* stopsUnderTest(const char* probe, const IndexedImport& imported) {
    // The gradient under test is the first in annotation order; further ones are not examined. The
    // pointer returned leads into `imported` and is good for as long as that lives.
    if (!imported.gradients.empty() && imported.gradients.front()->fillGradient->stops)
        return &*imported.gradients.front()->fillGradient->stops;
    // Reached without a gradient and also when the first one has no stops.
    line(std::string(probe) + " FAIL (no fillGradient found)");
    return nullptr;
}

// --- Renderings of the Illustrator probe ----------------------------------------------------------------------

// Blue, green, red, alpha rows to a PNG of red, green, blue, alpha.
std::optional<std::vector<uint8_t>> pngOfBGRA(std::vector<uint8_t> pixels, int64_t width, int64_t height) {
    // Protects the swap and the encoder from a short buffer: 16 by 16 pixels need 1024 bytes. A
    // longer buffer passes.
    if (pixels.size() < size_t(width) * size_t(height) * 4) return std::nullopt;
    // Works in place on the buffer taken by value. Without the swap, red and blue would change
    // places in the picture.
    swapRedAndBlue(pixels);
    return kestrilo::encodePNG(pixels, width, height);
}

void writePNG(const std::optional<std::vector<uint8_t>>& png, const char* file) {
    if (png) writeTempFile(file, *png);
}

}  // namespace

// --- pdfimport -----------------------------------------------------------------------------------------------------

void probePDFImport() {
    // Two checks in one probe: the first imports through the view and counts annotations, the
    // second opens a document directly and reads its page size, so it adds nothing to the layout.
    CombinedWindowController::showLayoutWindow(session());
    LayoutView* view = findAnyLayoutView();
    if (!view) {
        line("pdfimport SKIPPED (no layout view)");
        return;
    }
    const size_t b = activeAnnotCount();
    importPDFAndWait(*view, PdfFixtures::basicRectangle());
    const size_t a = activeAnnotCount();
    // Signed, so that a smaller count afterwards shows as a negative number and fails the test for
    // at least one.
    const int64_t added = int64_t(a) - int64_t(b);
    line("pdfimport basic before=" + count(b) + " after=" + count(a) + " added=" + integer(added) + " (expect >=1)");
    line(added >= 1 ? "pdfimport basic OK" : "pdfimport basic FAIL");

    const std::vector<uint8_t> cropped = PdfFixtures::cropBox();
    // `cropped` is declared before `doc` and therefore outlives it, which matters if the document
    // keeps referring to the bytes.
    std::unique_ptr<kestrilo::SorPDFDocument> doc = kestrilo::SorPDFDocument::open(kestrilo::ByteView(cropped));
    // A document that does not open and a page without payload both leave this empty and share one
    // FAIL line.
    const std::optional<kestrilo::SorPDFPagePayload> payload = doc ? doc->payload(0, 0, 0, nullptr) : std::nullopt;
    if (!payload) {
        line("pdfimport cropbox FAIL (parse failed)");
        return;
    }
    // NaN or infinity is turned into -1, which prints as an ordinary number and cannot equal the
    // expected 100.
    const double width = std::isfinite(payload->width) ? payload->width : -1;
    const double height = std::isfinite(payload->height) ? payload->height : -1;
    line("pdfimport cropbox width=" + num(width) + " height=" + num(height) + " (expect 100,100)");
    line(width == 100 && height == 100 ? "pdfimport cropbox OK" : "pdfimport cropbox FAIL");
}

// --- pdfjpegreal -----------------------------------------------------------------------------------------------------

void probePDFJpegReal() {
    // The fixture is read before the window is brought up, so a missing file ends the probe
    // without touching any layout.
    std::optional<std::vector<uint8_t>> bytes = readFixture("pdfjpegreal", "realppt_jpeg_image.pdf");
    if (!bytes) return;
    const std::optional<IndexedImport> imported = importByIndex("pdfjpegreal", std::move(*bytes));
    if (!imported) return;
    const std::vector<Annotation>& added = imported->added;
    std::vector<std::string> types;
    for (const Annotation& a : added) types.push_back(selfcheck::quoted(a.type ? std::string(*a.type) : std::string("nil")));
    line("pdfjpegreal newAnnots=" + count(added.size()) + " types=" + list(types));
    // The picture has its own FAIL line; the closing verdict rests on whether annotations were
    // added.
    if (!selectionPNG(*imported->view, "pdfjpegreal", "selfcheck_jpeg_real.png"))
        line("pdfjpegreal FAIL (buildSelectionPNG returned nil)");
    line(added.empty() ? "pdfjpegreal FAIL" : "pdfjpegreal OK");
}

// --- modernpdf -------------------------------------------------------------------------------------------------------

void probeModernPDF() {
    std::optional<EnvFile> file = readEnvFile("modernpdf", "QV_SELFCHECK_PDF");
    if (!file) return;
    // The lambda moves the bytes out of `file`, so it can serve for one call only. The path is a
    // separate member and stays readable. With `false` the import goes into the layout that is
    // already active.
    const std::optional<ImportReport> report = reportImport(
        "modernpdf", file->path, false, [&](LayoutView& view) { importPDFAndWait(view, std::move(file->bytes)); });
    if (!report) return;
    std::vector<std::string> texts;
    // The loop runs over a member of a returned temporary. Binding to that member keeps the whole
    // temporary alive until the loop ends; going through a function that returns a reference would
    // not ensure this.
    for (const Annotation& a : newAnnotsByCount(report->before).annots)
        if (a.text && !a.text->empty()) texts.push_back(std::string(*a.text));
    std::vector<std::string> sample;
    for (size_t i = 0; i < std::min<size_t>(texts.size(), 3); ++i) {
        // Cut by characters, not bytes, so that no UTF-8 sequence is split: 24 kana take 72 bytes.
        const std::vector<std::string> characters = kestrilo::Unicode::characters(texts[i]);
        std::string cut;
        for (size_t k = 0; k < std::min<size_t>(characters.size(), 24); ++k) cut += characters[k];
        sample.push_back(selfcheck::quoted(cut));
    }
    line("modernpdf textAnnots=" + count(texts.size()) + " sample=" + list(sample));
    if (!selectionPNG(*report->view, "modernpdf", "selfcheck_modern_pdf.png"))
        line("modernpdf FAIL (buildSelectionPNG returned nil)");
    // Below 1 also covers a negative count, when a layout with fewer annotations is active after
    // the import.
    line(report->added.count < 1 ? "modernpdf FAIL (取り込み0件)" : "modernpdf OK");
}

// --- importundo, importundo2 ------------------------------------------------------------------------------------------

void probeImportUndo() {
    LayoutView* view = prepareImport("importundo");
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    std::optional<std::vector<uint8_t>> twoPages = PdfFixtures::twoPageLines();
    if (!twoPages) {
        line("importundo SKIPPED (PDF生成不可)");
        return;
    }
    // The state to return to: number of layouts, active layout and its annotations. All three are
    // read before the import and compared after the undo.
    const int64_t t0 = layoutCount(), k0 = doc.activeLayout();
    const size_t a0 = activeAnnotCount();
    importPDFAndWait(*view, std::move(*twoPages));
    const int64_t t1 = layoutCount();
    const size_t a1 = activeAnnotCount();
    line("importundo before tabs=" + integer(t0) + " annots=" + count(a0) + " / after tabs=" + integer(t1) + " annots=" + count(a1));
    // Without an added layout the undo would have nothing of that kind to take back and the
    // comparison would mean little. The return also leaves out the importundo2 part.
    if (t1 <= t0) {
        line("importundo FAIL (2ページ目のタブが増えていない)");
        return;
    }
    undoOnce();
    const int64_t t2 = layoutCount(), k2 = doc.activeLayout();
    const size_t a2 = activeAnnotCount();
    line("importundo afterUndo tabs=" + integer(t2) + " annots=" + count(a2) + " active=" + integer(k2));
    // The three comparisons are independent, and each mismatch prints its own line, so one run
    // shows everything that did not come back.
    bool held = true;
    if (t2 != t0) {
        line("importundo FAIL (undo 1回でタブ数が戻らない " + integer(t2) + " != " + integer(t0) + ")");
        held = false;
    }
    if (a2 != a0) {
        line("importundo FAIL (undo 1回で注釈数が戻らない " + count(a2) + " != " + count(a0) + ")");
        held = false;
    }
    if (k2 != k0) {
        line("importundo FAIL (アクティブタブが戻らない " + integer(k2) + " != " + integer(k0) + ")");
        held = false;
    }
    if (held) line("importundo OK (取り込み全体が Cmd+Z 1回で完全に戻る)");

    std::optional<std::vector<uint8_t>> emptyFirst = PdfFixtures::emptyFirstPage();
    if (!emptyFirst) {
        line("importundo2 SKIPPED");
        return;
    }
    // Counted afresh, because the first part may have left layouts or annotations behind. The old
    // t0 and a0 would carry such a remainder into this verdict.
    const int64_t u0 = layoutCount();
    const size_t m0 = activeAnnotCount();
    importPDFAndWait(*view, std::move(*emptyFirst));
    const int64_t u1 = layoutCount();
    line("importundo2 before tabs=" + integer(u0) + " / after tabs=" + integer(u1));
    undoOnce();
    const int64_t u2 = layoutCount();
    const size_t m2 = activeAnnotCount();
    line("importundo2 afterUndo tabs=" + integer(u2) + " annots=" + count(m2));
    // Layouts and annotations must both be back at their earlier numbers; u1 goes into the log
    // line and not into the verdict.
    if (u2 != u0 || m2 != m0)
        line("importundo2 FAIL (undo後にタブ/注釈が残存 tabs=" + integer(u2) + " expected=" + integer(u0) + ", annots=" + count(m2) +
             " expected=" + count(m0) + ")");
    else
        line("importundo2 OK (1ページ目が空でも undo で新規タブが残らない)");
}

// --- pdfstitching, pdfpptxreal, pdflinearreal -------------------------------------------------------------------

void probePDFStitching() {
    const std::optional<IndexedImport> imported = importByIndex("pdfstitching", PdfFixtures::stitchedGradient());
    if (!imported) return;
    line("pdfstitching before=" + count(imported->before) + " totalAfter=" + count(activeAnnotCount()) +
         " newAnnots=" + count(imported->added.size()) + " gradAnnots=" + count(imported->gradients.size()));
    const std::vector<kestrilo::GradientStop>* stops = stopsUnderTest("pdfstitching", *imported);
    if (!stops) return;
    std::string pieces;
    // A stop without a position prints as -9 and one without a colour as "nil", so a gap shows in
    // the log instead of stopping the probe.
    for (const kestrilo::GradientStop& stop : *stops)
        pieces += (pieces.empty() ? "(" : " (") + num(stop.pos.value_or(-9.0)) + "," + stop.color.value_or("nil") + ")";
    line("pdfstitching stops.count=" + count(stops->size()) + " stops=" + pieces + " (expect count=3, NOT 13 or 1)");
    // Exactly three: more would mean that extra stops were made, fewer that some were lost.
    line(stops->size() == 3 ? "pdfstitching OK" : "pdfstitching FAIL");
}

void probePDFPPTXReal() {
    std::optional<std::vector<uint8_t>> bytes = readFixture("pdfpptxreal", "realppt_gradient.pdf");
    if (!bytes) return;
    const std::optional<IndexedImport> imported = importByIndex("pdfpptxreal", std::move(*bytes));
    if (!imported) return;
    const std::vector<kestrilo::GradientStop>* stops = stopsUnderTest("pdfpptxreal", *imported);
    if (!stops) return;
    line("pdfpptxreal stops.count=" + count(stops->size()) + " (expect >=2 and <=8, NOT 13)");
    // A range, not a fixed number: 2 and 8 pass, 1 and 9 fail.
    line(stops->size() >= 2 && stops->size() <= 8 ? "pdfpptxreal OK" : "pdfpptxreal FAIL");
}

void probePDFLinearReal() {
    std::optional<std::vector<uint8_t>> bytes = readFixture("pdflinearreal", "realppt_linear_gradient.pdf");
    if (!bytes) return;
    const std::optional<IndexedImport> imported = importByIndex("pdflinearreal", std::move(*bytes));
    if (!imported) return;
    const std::vector<kestrilo::GradientStop>* stops = stopsUnderTest("pdflinearreal", *imported);
    if (!stops) return;
    // The span is worked out from the first gradient's stops, while the verdict below also counts
    // all gradients found.
    const StopSpan span = stopSpan(*stops);
    std::vector<std::string> printed;
    for (const double p : span.positions) printed.push_back(num(p));
    line("pdflinearreal gradAnnots=" + count(imported->gradients.size()) + "(expect 1) stops.count=" + count(stops->size()) +
         " positions=" + list(printed) + " spansFull=" + flag(span.full));
    // Both conditions are needed: a gradient split over two annotations fails even if the first
    // one's stops cover the full span.
    line(imported->gradients.size() == 1 && span.full ? "pdflinearreal OK" : "pdflinearreal FAIL");
}

// --- pptxpreset, ai ------------------------------------------------------------------------------------------------

void probePPTXPreset() {
    std::optional<EnvFile> file = readEnvFile("pptxpreset", "QV_SELFCHECK_PPTX");
    if (!file) return;
    // Imported into a new layout, so the count and the histogram start from that layout's own
    // content. This probe prints no OK line; its result is the report line and the picture.
    const std::optional<ImportReport> report = reportImport("pptxpreset", file->path, true, [&](LayoutView& view) {
        importPowerPointAndWait(view, std::move(file->bytes));
    });
    if (!report) return;
    if (!selectionPNG(*report->view, "pptxpreset", "selfcheck_pptx_preset.png")) line("pptxpreset FAIL (PNG生成不可)");
}

void probeAI() {
    const std::optional<std::string> path = env("QV_SELFCHECK_AI");
    std::error_code error;
    // The overload with an error code reports trouble through its result instead of throwing. Only
    // existence is tested, since the import takes the path and not the bytes.
    if (!path || !std::filesystem::exists(*path, error)) {
        line("ai SKIPPED (QV_SELFCHECK_AI 未指定または読めない)");
        return;
    }
    const std::optional<ImportReport> report = reportImport(
        "ai", *path, true, [&](LayoutView& view) { importFilesAndWait(view, {std::filesystem::path(*path)}); });
    if (!report) return;
    LayoutView* view = report->view;
    if (!selectionPNG(*view, "ai", "selfcheck_ai.png")) line("ai FAIL (PNG生成不可)");

    // A fresh annotation surface over the active layout's content.
    const kestrilo::Layout layout = layoutDoc().active();
    const std::optional<kestrilo::GeoRect> bounds = kestrilo::LayoutContentBounds::coarse(layout.itemsv(), layout.annotsv());
    // One box serves both renderings below, so the two pictures cover the same region at the same
    // size and can be laid over each other. Without bounds, renderBox receives nullopt.
    const RenderBox box = renderBox(bounds ? std::optional(std::array<double, 4>{bounds->x, bounds->y, bounds->width,
                                                                                  bounds->height})
                                           : std::nullopt);
    {
        // The surface lives in this inner block, so it is gone before the view's own surface is
        // rendered.
        AnnotSurface surface;
        const std::vector<Annotation> annots(layout.annotsv().begin(), layout.annotsv().end());
        const LayoutView::OffscreenComposition composed =
            LayoutView::composeAnnotationsForOffscreen(annots, surface, 0, 0, 1);
        AnnotRenderer& renderer = surface.renderer();
        std::set<std::string> textureIds(composed.textureIds.begin(), composed.textureIds.end());
        // Taken from the composed list, before the renderer rebuilds it into the list that is
        // drawn.
        const size_t itemCount = composed.items.size();
        std::vector<DrawItem> items = renderer.buildResidentItem(composed.items, textureIds, 1);
        // Size comes first, then origin, both from the box, so the box's corner becomes the corner
        // of the picture.
        renderer.setDisplayList(std::move(items), textureIds, {float(box.w), float(box.h)}, {float(box.x0), float(box.y0)});
        std::optional<std::vector<uint8_t>> pixels = renderer.renderOffscreenPixels(int(box.pw), int(box.ph), false, 0);
        // The size check matters because an image could come back shorter than asked: 800 by 600
        // pixels need 1,920,000 bytes.
        if (!pixels || pixels->size() < size_t(box.pw) * size_t(box.ph) * 4) {
            line("ai screen FAIL (オフスクリーン描画不可)");
        } else {
            writePNG(pngOfBGRA(std::move(*pixels), box.pw, box.ph), "selfcheck_ai_screen.png");
            line("ai screen bbox=" + truncated(box.x0) + "," + truncated(box.y0) + " " + truncated(box.w) + "x" + truncated(box.h) +
                 " paper=" + truncated(view->paperW) + "x" + truncated(view->paperH) + " items=" + count(itemCount) +
                 " px=" + integer(box.pw) + "x" + integer(box.ph) + " path=" + tempPath("selfcheck_ai_screen.png").string());
        }
    }

    // The view's own resident surface, its list as the view last gave it, over the same region.
    AnnotRenderer& resident = view->annotSurface.renderer();
    // Both sides must be positive, or both become 1: a box 0 wide and 50 high gives 1 by 1, not 0
    // by 50, so the region never has an empty side.
    const bool positive = box.w > 0 && box.h > 0;
    // Writes to the live surface of the view. The former region is not put back in this function,
    // so code that runs later finds the box here.
    view->annotSurface.tileOrigin[0] = float(box.x0);
    view->annotSurface.tileOrigin[1] = float(box.y0);
    view->annotSurface.tileSize[0] = positive ? float(box.w) : 1;
    view->annotSurface.tileSize[1] = positive ? float(box.h) : 1;
    // Passes on the values just stored, so that the renderer and the surface's own fields agree
    // about the region.
    resident.setTileRegion({view->annotSurface.tileSize[0], view->annotSurface.tileSize[1]},
                                       {view->annotSurface.tileOrigin[0], view->annotSurface.tileOrigin[1]});
    if (LayoutCanvas* canvas = view->canvas()) canvas->update();
    // Same size and arguments as the rendering above, but no display list is set here. If this
    // picture lacks something the first one shows, the cause lies in the list or state the view
    // holds, not in the region.
    std::optional<std::vector<uint8_t>> pixels = resident.renderOffscreenPixels(int(box.pw), int(box.ph), false, 0);
    if (!pixels || pixels->size() < size_t(box.pw) * size_t(box.ph) * 4) {
        line("ai resident FAIL (オフスクリーン描画不可)");
        return;
    }
    writePNG(pngOfBGRA(std::move(*pixels), box.pw, box.ph), "selfcheck_ai_resident.png");
    line("ai resident png path=" + tempPath("selfcheck_ai_resident.png").string());
}

}  // namespace sorvane::selfcheck
