// The export probes: vector PDF of gradients, images and underlines, the export dialog's Illustrator
// choice, lone-image PNGs, the SVG road of the clipboard and of dashed shapes, and the raster union.
#include "selfcheck/Probes.h"
#include "selfcheck/ProbesExportFixtures.h"
#include "selfcheck/SelfCheck.h"

#include "foundation/Base64.h"
#include "foundation/NumberText.h"
#include "image/SelectionExportGeometry.h"
#include "layout_document/LayoutDoc.h"
#include "export_ui/ExportDialog.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/PDFExporter.h"
#include "export_ui/SelectionExport.h"
#include "render_records/LayoutRender.h"
#include "shell/SessionWindows.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "text/UnderlineStyle.h"
#include "vector_common/ExportJobControl.h"
#include "vector_common/PNGEncoder.h"
#include "vector_geometry/VectorBoolean.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>
#include <map>
#include <set>

// Everything here sits in the fixtures' namespace: the library is one unity file with the other probes.
namespace sorvane::selfcheck::exportfx {

using kestrilo::Annotation;

namespace {

// Missing bytes and undecodable bytes both give nullopt, so callers need a single test. The fixed
// ARGB32 format gives the pixel readers the same non-premultiplied layout whatever the PNG held.
std::optional<QImage> decodePNG(const std::optional<std::vector<uint8_t>>& png) {
    if (!png) return std::nullopt;
    QImage image = QImage::fromData(png->data(), int(png->size()), "PNG");
    if (image.isNull()) return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Positions outside the image give nullopt, so callers may compute coordinates such as w - 3
// without checking the width first. Channels come back in the range 0 to 1.
std::optional<PixelColor> colorAt(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return std::nullopt;
    const QColor c = image.pixelColor(x, y);
    return PixelColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

// A position outside the image counts as not red, so a wrong coordinate fails a check and does not
// pass it.
bool isRedPixel(int x, int y, const QImage& image) {
    const std::optional<PixelColor> c = colorAt(image, x, y);
    return c && isRedPixel(*c);
}

std::string pixelSize(const QImage& image) { return integer(image.width()) + "x" + integer(image.height()); }

// Applies pending layout changes at once, where Qt would otherwise wait for the event loop; the
// probes read widgets in the same call and would meet stale geometry.
void layOutWindows() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (QLayout* layout = window->layout()) layout->activate();
}

// The layout view after bringing the session's layout window to the front.
LayoutView* frontLayoutView() {
    // The window is brought up before the search, and the result can still be null, which the
    // callers report as SKIPPED.
    CombinedWindowController::showLayoutWindow(session());
    return findAnyLayoutView();
}

std::string pathText(std::string_view name) { return tempPath(name).string(); }

}  // namespace

// --- Vector PDF ------------------------------------------------------------------------------------

void runGradientPDF() {
    LayoutView* view = frontLayoutView();
    if (!view) return line("gradientpdf SKIPPED (no layout view)");
    // The fixture goes to the builder as an argument, so this probe adds nothing to the layout
    // document and has nothing to remove afterwards.
    const std::optional<std::vector<uint8_t>> pdf = PDFExporter::buildSelectionPDF(*view, {}, gradientFixture());
    if (!pdf) return line("gradientpdf FAIL (buildSelectionPDF returned nil)");
    const std::string text = pdfText(*pdf);
    // A vector gradient in a PDF is a pattern that refers to a shading, while a gradient flattened
    // to a picture needs neither key. Both must therefore be present.
    const bool hasPattern = text.find("/PatternType") != std::string::npos;
    const bool hasShading = text.find("/ShadingType") != std::string::npos;
    line("gradientpdf bytes=" + integer(int64_t(pdf->size())) + " hasPattern=" + flag(hasPattern) + " hasShading=" +
         flag(hasShading) + " (expect true,true; 画像埋め込みでなくベクターパターンであること)");
    line(hasPattern && hasShading ? "gradientpdf OK" : "gradientpdf FAIL");
    // Written after the verdict and regardless of it, so a failing PDF can be opened too.
    writeTempFile("selfcheck_gradient.pdf", *pdf);
    line("gradientpdf path=" + pathText("selfcheck_gradient.pdf"));
}

void runImagePDF() {
    LayoutView* view = frontLayoutView();
    if (!view) return line("imagepdf SKIPPED (no layout view)");
    // The JPEG is decoded to bytes here because the same bytes serve twice: as the annotation's
    // content and as the run searched for in the finished PDF.
    const std::optional<std::vector<uint8_t>> jpeg = kestrilo::Base64::decode(jpegBase64());
    if (!jpeg) return line("imagepdf FAIL (base64)");
    // Shown at 80x80 although the JPEG is 16x16, so finding 16 in the PDF means the original
    // pixels were kept and not resampled to the shown size.
    Annotation jpegImage = imageAnnotation("imgjpeg", "image/jpeg", *jpeg, 20, 20, 80, 80);
    // The rotation gives the exporter something to express as a matrix; without it the
    // hasRotatingCm check below would have nothing to find.
    jpegImage.rotation = 30;
    const std::vector<uint8_t> pixels = solidRGBA(12, 8, 30, 200, 90, 255);
    const std::optional<std::vector<uint8_t>> png = kestrilo::PNGEncoder::encode(pixels, 12, 8, 96.0);
    if (!png) return line("imagepdf FAIL (PNGEncoder)");
    // The PNG differs from the JPEG in pixel size (12x8 against 16x16), which lets the text search
    // tell the two image objects apart.
    const Annotation pngImage = imageAnnotation("imgpng", "image/png", *png, 150, 20, 60, 40);
    const std::optional<std::vector<uint8_t>> pdf = PDFExporter::buildSelectionPDF(*view, {}, {jpegImage, pngImage});
    if (!pdf) return line("imagepdf FAIL (buildSelectionPDF returned nil)");
    const std::string text = pdfText(*pdf);
    const auto has = [&](const char* s) { return text.find(s) != std::string::npos; };
    // Finding the JPEG's bytes as one unbroken run shows they were embedded as they were.
    // DCTDecode alone would also hold for a picture that had been decoded and compressed again.
    const bool jpegBytes = containsRun(*pdf, *jpeg);
    const bool dct = has("/DCTDecode");
    const bool jpegSize = has("/Width 16") && has("/Height 16");
    const bool pngSize = has("/Width 12") && has("/Height 8");
    // The cm operator belongs to the page's content stream, which may be compressed, so this check
    // reads the inflated text while the dictionary keys above are sought in the plain one.
    const bool rotation = hasRotatingCm(pdfTextInflated(*pdf));
    line("imagepdf bytes=" + integer(int64_t(pdf->size())) + " JPEG原バイト列=" + flag(jpegBytes) + " DCTDecode=" + flag(dct) +
         " JPEG実寸16x16=" + flag(jpegSize) + " PNG原寸12x8=" + flag(pngSize) + " 回転がcm行列=" + flag(rotation) +
         " (expect all true)");
    line(jpegBytes && dct && jpegSize && pngSize && rotation ? "imagepdf OK" : "imagepdf FAIL");
    writeTempFile("selfcheck_image.pdf", *pdf);
    line("imagepdf path=" + pathText("selfcheck_image.pdf"));
}

// Judges the underline kinds by the number of rectangles the text layout makes for them, then
// exports the same annotations to a PDF for viewing. The verdict comes from the counts; the PDF
// only has to be built.
void runUnderline() {
    LayoutView* view = findAnyLayoutView();
    if (!view) return line("underline SKIPPED (no layout view)");
    const std::vector<Annotation> annots = underlineFixture();
    std::map<std::string, int64_t> counts;
    for (const Annotation& a : annots) {
        const std::optional<kestrilo::TextLayout::Result> laid = kestrilo::TextLayout::layout(kestrilo::LayoutRender::textModel(a));
        // A text that cannot be laid out gets no entry in counts. It is then printed as -1 and
        // fails the verdict, and is not mistaken for a text with zero rectangles.
        if (!laid) continue;
        // The total runs over all runs of one text, so the expected 1 for a single line requires
        // that the runs yield one rectangle between them.
        int64_t total = 0;
        for (const kestrilo::TextLayout::Run& run : laid->runsLocal)
            total += int64_t(kestrilo::TextLayout::underlineRects(run, kestrilo::AnnotFontResolver::shared()).size());
        // Keyed by underline kind, so the fixture needs one text per kind: a second text of the
        // same kind would overwrite the first one's total.
        counts[a.underline ? std::string(*a.underline) : "none"] = total;
    }
    const auto count = [&](const char* key) {
        // Uses find and not operator[], which would insert a 0 for a missing kind and so let
        // "none" pass without having been measured.
        const auto found = counts.find(key);
        return found == counts.end() ? std::optional<int64_t>() : std::optional(found->second);
    };
    const auto printed = [&](const char* key) { return integer(count(key).value_or(-1)); };
    line(std::string("underline 矩形数 単線=") + printed("single") + " 二重=" + printed("double") + " 太線=" + printed("thick") +
         " 点線=" + printed("dotted") + " 破線=" + printed("dashed") + " なし=" + printed("none"));
    const auto single = count("single"), twice = count("double"), thick = count("thick"), dotted = count("dotted"),
               dashed = count("dashed"), none = count("none");
    // Solid kinds need exact counts, while broken lines depend on the text's width and get lower
    // bounds. Dashes are longer than dots, so fewer must fit: 40 dots with 12 dashes pass, 12 dots
    // with 12 dashes fail.
    const bool verdict = single == 1 && twice == 2 && thick == 1 && dotted && *dotted > 5 && dashed && *dashed > 2 &&
                         *dashed < *dotted && none == 0;
    const std::optional<std::vector<uint8_t>> pdf = PDFExporter::buildSelectionPDF(*view, {}, annots);
    if (!pdf) return line("underline FAIL (buildSelectionPDF returned nil)");
    writeTempFile("selfcheck_underline.pdf", *pdf);
    line("underline bytes=" + integer(int64_t(pdf->size())) + " 種別ごとの本数が期待どおり=" + flag(verdict) + " → " +
         (verdict ? "OK" : "FAIL"));
    line("underline path=" + pathText("selfcheck_underline.pdf"));
}

// --- The export dialog -----------------------------------------------------------------------------

namespace {

// Walks the widget tree depth first, the parent before its children, and appends every widget that
// is a T, the root included. Children that are not widgets, such as layouts, are passed over.
// Hidden widgets are collected too, so visibility is the caller's concern.
template <typename T>
void collect(QWidget* widget, std::vector<T*>& out) {
    if (!widget) return;
    if (auto* hit = qobject_cast<T*>(widget)) out.push_back(hit);
    for (QObject* child : widget->children())
        if (auto* w = qobject_cast<QWidget*>(child)) collect(w, out);
}

std::vector<QComboBox*> allPopUpButtons(QWidget* root) {
    std::vector<QComboBox*> out;
    collect(root, out);
    return out;
}

// Labels and editable fields alike: both are what the dialog's texts sit in.
std::vector<std::pair<QWidget*, QString>> allTextFields(QWidget* root) {
    std::vector<QWidget*> widgets;
    // Collected as plain widgets and sorted out afterwards, so labels and fields keep one common
    // tree order; two separate collections would list all labels before all fields.
    collect(root, widgets);
    std::vector<std::pair<QWidget*, QString>> out;
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w)) out.emplace_back(w, label->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) out.emplace_back(w, edit->text());
    }
    return out;
}

std::vector<std::string> itemTitles(const QComboBox& popup) {
    std::vector<std::string> titles;
    for (int i = 0; i < popup.count(); ++i) titles.push_back(popup.itemText(i).toStdString());
    return titles;
}

std::string quotedList(const std::vector<std::string>& titles) {
    std::vector<std::string> printed;
    for (const std::string& t : titles) printed.push_back(selfcheck::quoted(t));
    return list(printed);
}

// isHidden() reports a widget's own hidden state, and a pop-up inside a hidden row does not carry
// it. Walking up the parents catches that case.
bool hiddenWithAncestors(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->isHidden()) return true;
    return false;
}

}  // namespace

// Drives the real dialog: opens it, finds the format pop-up, chooses its last item, then checks
// the hint text and the resolution row that follow from the choice. Once a dialog has been found,
// both ways out close it.
void runExportAI() {
    LayoutView* view = frontLayoutView();
    if (!view) return line("exportai SKIPPED (no layout view)");
    // Shown without a modal loop: nothing here waits for a user.
    ExportDialog::present(*view);
    layOutWindows();
    // The loop resets this to null for a window that fails the test, so a non-null pointer
    // afterwards means a visible dialog. With several open, the first in Qt's list is taken.
    ExportDialog* dialog = nullptr;
    // A dialog closed earlier may wait for its deletion: only a shown one counts.
    for (QWidget* window : QApplication::topLevelWidgets())
        if ((dialog = qobject_cast<ExportDialog*>(window)) && dialog->isVisible()) break;
        else dialog = nullptr;
    if (!dialog) return line("exportai SKIPPED (no dialog window)");
    QWidget* content = dialog;

    // These pointers are used again after the format change, which relies on the dialog showing
    // and hiding its pop-ups and not recreating them.
    const std::vector<QComboBox*> popups = allPopUpButtons(content);
    QComboBox* format = nullptr;
    for (QComboBox* popup : popups) {
        // The format pop-up is recognised by an item's title, so moving it within the dialog does
        // not disturb the probe; the first pop-up with such an item is kept.
        for (const std::string& title : itemTitles(*popup))
            if (title.find("Illustrator") != std::string::npos) format = popup;
        if (format) break;
    }
    if (!format) {
        std::vector<std::string> lists;
        // The failure line carries the titles of all pop-ups, which shows whether the item was
        // renamed or the whole pop-up is gone.
        for (QComboBox* popup : popups) lists.push_back(quotedList(itemTitles(*popup)));
        line("exportai FAIL (Illustrator項目が無い) allPopupTitles=" + list(lists));
        dialog->closeDialog();
        return;
    }
    const std::vector<std::string> titles = itemTitles(*format);
    const bool countWrong = titles.size() != 4;
    // The position matters beyond the printed expectation: the probe selects the last item further
    // down, so the checks after that make sense only if Illustrator stands there.
    const bool lastWrong = titles.empty() || titles.back().find("Illustrator") == std::string::npos;
    line("exportai formatItems=" + quotedList(titles) + " (expect 4項目・末尾がIllustrator)");

    // A user's choice: the pop-up's change notification runs the dialog's own update.
    format->setCurrentIndex(format->count() - 1);
    // The choice can change which rows are shown; activating the layout settles the new geometry
    // before the texts are read and the dialog is drawn.
    if (QLayout* layout = content->layout()) layout->activate();

    // The hint is told from short labels that merely name Illustrator by its length: at least 21
    // UTF-16 units, where a kana or common kanji takes one. The first match in tree order wins,
    // and none at all fails the probe.
    std::optional<QString> hint;
    for (const auto& [widget, text] : allTextFields(content))
        if (text.contains("Illustrator") && text.length() > 20) {
            hint = text;
            break;
        }
    line("exportai hintAfterSelectAI=" + (hint ? hint->toStdString() : std::string("nil")) + " (expect Illustratorの説明文)");

    // Built from the exporter's own preset table, so a changed preset list needs no change here.
    // Comparing sets ignores item order, but one additional item in the pop-up, or one missing,
    // breaks the match.
    std::set<std::string> resolutions;
    for (int dpi : kestrilo::ExportCatalog::pdfDpiPresets) resolutions.insert(kestrilo::NumberText::integer(dpi));
    bool dpiVisible = false;
    for (QComboBox* popup : popups) {
        // The resolution pop-up may exist while its row is hidden, and matching items alone would
        // then pass. What is tested is that the choice of format left it showing.
        if (hiddenWithAncestors(popup)) continue;
        const std::vector<std::string> items = itemTitles(*popup);
        if (std::set<std::string>(items.begin(), items.end()) == resolutions) {
            dpiVisible = true;
            break;
        }
    }
    line("exportai dpiPopupVisibleAfterSelectAI=" + flag(dpiVisible) + " (expect true=PDFと同じ解像度行が出ている)");
    line(!countWrong && !lastWrong && hint && dpiVisible ? "exportai OK" : "exportai FAIL");

    if (QLayout* layout = content->layout()) layout->activate();
    const QRect bounds = content->rect();
    // The inner block ends before the bytes are used. Its objects go in reverse order: the painter
    // first, which finishes the PDF, then the writer, then the buffer. Reading the array earlier
    // would give an incomplete document.
    QByteArray pdf;
    {
        QBuffer device(&pdf);
        device.open(QIODevice::WriteOnly);
        QPdfWriter writer(&device);
        // At 72 dots per inch one device unit is one point, so a 480x360 dialog fills a 480x360
        // point page without scaling.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The lower limit of 1 keeps the page size valid even if the dialog reports an empty
        // rectangle.
        writer.setPageSize(QPageSize(QSizeF(std::max(bounds.width(), 1), std::max(bounds.height(), 1)), QPageSize::Point));
        QPainter painter(&writer);
        content->render(&painter);
    }
    // The length is passed explicitly because PDF data may contain zero bytes, at which a view
    // built from the pointer alone would stop.
    writeTempFile("selfcheck_export_ai.pdf", std::string_view(pdf.constData(), size_t(pdf.size())));
    line("exportai pdf=" + integer(int64_t(pdf.size())) + "bytes size=" + integer(bounds.width()) + "x" + integer(bounds.height()) +
         " path=" + pathText("selfcheck_export_ai.pdf"));
    dialog->closeDialog();
}

// --- Image PNG -------------------------------------------------------------------------------------

namespace {

// buildSelectionPNG takes no annotations and works from the selection. Clearing first keeps
// whatever was selected before out of the exported picture.
void selectAlone(kestrilo::LayoutDoc& doc, const std::string& id) {
    doc.clearSel();
    doc.setSel(id, std::nullopt);
}

// Deletion goes through the selection, so the selection that was there before is lost; a probe
// that needs one afterwards must select again.
void removeFixture(kestrilo::LayoutDoc& doc, const std::string& id) {
    selectAlone(doc, id);
    doc.deleteSelected();
}

}  // namespace

// Exports single images and checks three things: no foreign rim around an opaque image, the
// original pixel size at the derived resolution, and transparency kept. It works in the current
// layout and starts no new one, so every return after the first addAnnot removes what was added.
void runImagePNG() {
    LayoutView* view = findAnyLayoutView();
    if (!view) return line("imgpng SKIPPED (no layout view)");
    const std::optional<std::vector<uint8_t>> solid =
        kestrilo::PNGEncoder::encode(solidRGBA(40, 30, 220, 30, 30, 255), 40, 30, 96.0);
    if (!solid) return line("imgpng FAIL (PNGEncoder)");
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.clearSel();
    const std::string first = doc.addAnnot(imageAnnotation(std::nullopt, "image/png", *solid, 120, 90, 40, 30), true);
    selectAlone(doc, first);
    // At 96 dpi an image of 40x30 pixels shown at 40x30 maps one pixel to one pixel, which is why
    // the size and the corner colours can be checked exactly.
    const std::optional<std::vector<uint8_t>> exported = SelectionExport::buildSelectionPNG(*view, 96);
    const std::optional<QImage> image = decodePNG(exported);
    if (!image) {
        line("imgpng FAIL (buildSelectionPNG/decode)");
        return removeFixture(doc, first);
    }
    const int W = image->width(), H = image->height();
    const bool sizeOK = W == 40 && H == 30;
    // The four outermost pixels are the first to change if the export adds a margin or blends the
    // edge with a background, even when the size is right.
    const bool corners = isRedPixel(0, 0, *image) && isRedPixel(W - 1, 0, *image) && isRedPixel(0, H - 1, *image) &&
                         isRedPixel(W - 1, H - 1, *image);
    line("imgpng 画素=" + pixelSize(*image) + " (expect 40x30) 四隅が元画像の色=" + flag(corners) + " (expect true・falseなら白縁) → " +
         (sizeOK && corners ? "PASS" : "FAIL"));
    // The optional holds bytes here: decodePNG could not have produced an image from an empty one.
    writeTempFile("selfcheck_imgpng.png", *exported);
    line("imgpng path=" + pathText("selfcheck_imgpng.png"));

    const std::vector<uint8_t> halfPixels = halfTransparentRGBA();
    const std::optional<std::vector<uint8_t>> half = kestrilo::PNGEncoder::encode(halfPixels, 40, 30, 96.0);
    if (!half) return removeFixture(doc, first);
    // The first image is still in the layout at this point; selecting the second alone is what
    // keeps it out of the export.
    const std::string second = doc.addAnnot(imageAnnotation(std::nullopt, "image/png", *half, 300, 300, 40, 30), true);
    selectAlone(doc, second);
    const std::optional<QImage> halfImage = decodePNG(SelectionExport::buildSelectionPNG(*view, 96));
    if (!halfImage) {
        removeFixture(doc, second);
        return removeFixture(doc, first);
    }

    const std::optional<kestrilo::LayoutDoc::SelectionSnapshot> snap = doc.selectionSnapshot();
    // A missing snapshot is passed on as two empty lists, and an empty result means that no native
    // resolution could be derived from the selection.
    const std::optional<double> dpi = kestrilo::SelectionExportGeometry::singleImageNativeDPI(
        snap ? snap->items : std::vector<kestrilo::PlotItem>{}, snap ? snap->annots : std::vector<Annotation>{});
    // Exports the same selection again, now at the derived resolution. For 40 pixels shown 40 wide
    // that should be 96 dpi, which gives 40x30 once more.
    const std::optional<QImage> native = dpi ? decodePNG(SelectionExport::buildSelectionPNG(*view, *dpi)) : std::nullopt;
    if (native)
        line("imgpng 元解像度書き出し dpi=" + integer(int64_t(std::round(*dpi))) + " 出力画素=" + pixelSize(*native) + " (expect 40x30) → " +
             (native->width() == 40 && native->height() == 30 ? "PASS" : "FAIL"));
    else
        line("imgpng 元解像度書き出し FAIL (画像単独なのに dpi が決まらない)");

    const int w = halfImage->width(), h = halfImage->height();
    const auto alphaAt = [&](int x, int y) {
        const std::optional<PixelColor> c = colorAt(*halfImage, x, y);
        // The -1 stands for a position outside the image. In a picture too narrow to sample, w - 3
        // is negative, so the right-hand test fails.
        return c ? c->a : -1.0;
    };
    // Samples at mid-height, a little inside the outer edges: in a 40x30 image these are (2, 15)
    // and (37, 15), well away from the border between the halves, where blending could change the
    // alpha.
    const double left = alphaAt(2, h / 2), right = alphaAt(w - 3, h / 2);
    line("imgpng 透過 左半分alpha=" + kestrilo::NumberText::fixed(left, 2) + "(expect 0.00) 右半分alpha=" +
         kestrilo::NumberText::fixed(right, 2) + "(expect 1.00) → " + (right > 0.95 && left < 0.05 ? "PASS" : "FAIL"));
    removeFixture(doc, second);
    removeFixture(doc, first);
}

// Rounds the corners of a gradient image and looks for grey pixels along the diagonal of the
// shrunken export. Grey there would mean the rim was blended with something other than the image's
// own colours.
void runImageRound() {
    LayoutView* view = findAnyLayoutView();
    if (!view) return line("imground SKIPPED (no layout view)");
    const std::optional<std::vector<uint8_t>> gradient = kestrilo::PNGEncoder::encode(diagonalGradientRGBA(), 120, 120, 96.0);
    if (!gradient) return line("imground FAIL (PNGEncoder)");
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.clearSel();

    // One case: the rounded image shown at side × side, exported alone; none when it failed.
    const auto roundCase = [&](const std::string& tag, double side) -> std::optional<QImage> {
        // Each case adds its own annotation, because the rounding changes the image and a second
        // case must start from the untouched gradient.
        const std::string id = doc.addAnnot(imageAnnotation(std::nullopt, "image/png", *gradient, 200, 200, side, side), true);
        std::optional<QImage> image;
        // Read back from the document because the rounding call takes the data URL under which the
        // image is stored, which the probe does not build itself.
        const std::optional<Annotation> stored = doc.annotationForId(id);
        if (!stored || !stored->dataUrl) {
            line("imground[" + tag + "] FAIL (dataUrl取得不可)");
        } else {
            // Must come before the export, which otherwise would show square corners and leave the
            // grey test nothing to find.
            view->applyImageRoundCorners({{id, *stored->dataUrl}}, 40);
            selectAlone(doc, id);
            const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(*view, 96);
            image = decodePNG(png);
            if (!image) {
                line("imground[" + tag + "] FAIL (buildSelectionPNG/decode)");
            } else {
                const std::string name = "selfcheck_imground_" + tag + ".png";
                writeTempFile(name, *png);
                const std::string shown = integer(int64_t(side));
                line("imground[" + tag + "] 表示サイズ=" + shown + "x" + shown + " 元画像=120x120 画素=" + pixelSize(*image) +
                     " path=" + pathText(name));
            }
        }
        // Reached from the failed and the successful branches alike, so no case leaves its image
        // behind for the next one.
        removeFixture(doc, id);
        doc.clearSel();
        return image;
    };
    // Only prints a line and writes a file for comparison; the returned image is dropped and the
    // verdict rests on the shrunken case.
    roundCase("1to1", 120);
    // Showing 120 pixels at 30 brings about four source pixels per axis into one output pixel, so
    // transparent corner and image get mixed along the rim.
    const std::optional<QImage> shrunk = roundCase("shrink", 30);
    // No verdict line is needed here, since roundCase has already printed a FAIL line wherever it
    // returns nothing.
    if (!shrunk) return;

    std::vector<std::string> grey;
    // The diagonal crosses the rounded corners at the top left and the bottom right. Taking the
    // shorter side keeps (i, i) inside an image that is not square.
    for (int i = 0; i < std::min(shrunk->width(), shrunk->height()); ++i) {
        const std::optional<PixelColor> c = colorAt(*shrunk, i, i);
        if (!c) continue;
        const GreyTest t = greyPixel(*c);
        if (!t.grey) continue;
        grey.push_back("imground   対角(" + integer(i) + "," + integer(i) + "): rgb(" + integer(t.r) + "," + integer(t.g) + "," +
                       integer(t.b) + ") a=" + kestrilo::NumberText::fixed(c->a, 2));
    }
    line("imground 対角線上の無彩色(灰色)画素数=" + integer(int64_t(grey.size())) + " (expect 0)");
    if (grey.empty()) return line("imground PASS");
    // Prints at most ten of the pixels; the full number is already in the line above.
    for (size_t i = 0; i < std::min<size_t>(grey.size(), 10); ++i) line(grey[i]);
    line("imground FAIL (縁に無彩色の灰色画素あり)");
}

// --- SVG paste and dash export ---------------------------------------------------------------------

void runClipboardSVG() {
    LayoutView* view = frontLayoutView();
    if (!view) return line("clipboardsvg SKIPPED (no layout view)");
    kestrilo::LayoutDoc& doc = layoutDoc();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    const std::string svg = clipboardSVG();
    // A tiny transparent bitmap offered beside the SVG. With both formats on the clipboard the
    // paste has to choose, and an annotation of type "image" would reveal that it took the bitmap.
    QImage bitmap(2, 2, QImage::Format_ARGB32);
    QByteArray png;
    if (!bitmap.isNull()) {
        bitmap.fill(Qt::transparent);
        QBuffer device(&png);
        device.open(QIODevice::WriteOnly);
        // A failed save may leave partial bytes; clearing them brings this failure and a null
        // bitmap to the same test below.
        if (!bitmap.save(&device, "PNG")) png.clear();
    }
    if (png.isEmpty()) return line("clipboardsvg FAIL (test PNG生成失敗)");
    // No delete is needed: the clipboard takes ownership in setMimeData. The object is created
    // after the last early return, so it is not left behind.
    auto* mime = new QMimeData;
    mime->setData("image/svg+xml", QByteArray(svg.data(), qsizetype(svg.size())));
    mime->setData("image/png", png);
    clipboard->setMimeData(mime);

    // A copy taken before the paste, which serves as the reference for both the ids and the count.
    const kestrilo::Layout beforeLayout = doc.active();
    std::set<std::string> beforeIds;
    for (const Annotation& a : beforeLayout.annotsv())
        if (a.id) beforeIds.insert(*a.id);
    const int64_t before = int64_t(beforeLayout.annotsv().size());
    // The result says only whether the paste was taken up. The annotations arrive later, so the
    // layout must not be read again before the wait below.
    const bool ok = view->pasteFromPasteboard(40, 40);
    // The conversion runs on the import queue and is placed by the main queue.
    waitForImports(*view, 10);

    const kestrilo::Layout afterLayout = doc.active();
    std::vector<std::string> newTypes;
    // New annotations are found by id and not by position, so their place in the order does not
    // matter. One without an id raises the count but is missing from this list.
    for (const Annotation& a : afterLayout.annotsv())
        if (a.id && !beforeIds.contains(*a.id)) newTypes.push_back(a.type ? std::string(*a.type) : "nil");
    const int64_t after = int64_t(afterLayout.annotsv().size());
    line("clipboardsvg ok=" + flag(ok) + " before=" + integer(before) + " after=" + integer(after) + " newTypes=" +
         quotedList(newTypes) + " (expect true / after>before / newTypesにimageを含まない=SVG経路が選ばれた)");
    const bool image = std::find(newTypes.begin(), newTypes.end(), "image") != newTypes.end();
    // The count test is needed beside the type test: if nothing was pasted, newTypes is empty and
    // contains no "image" either.
    line(ok && after > before && !image ? "clipboardsvg OK" : "clipboardsvg FAIL");
}

namespace {

// The layout view as the layout-building probes take it: the front one, else any window's.
LayoutView* shownLayoutView() {
    CombinedWindowController::showLayoutWindow(session());
    layOutWindows();
    if (LayoutView* view = activeLayoutView()) return view;
    for (QWidget* window : windowsInOrder())
        if (LayoutView* view = findLayoutView(window)) return view;
    return nullptr;
}

}  // namespace

void runDash() {
    // Presence alone decides, so QV_SELFCHECK_DASH=0 runs the probe as well. What follows puts a
    // new layout in front of the current one's content.
    if (!std::getenv("QV_SELFCHECK_DASH")) return line("dash SKIPPED (QV_SELFCHECK_DASH 未指定)");
    LayoutView* view = shownLayoutView();
    if (!view) return;
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.newLayout();
    // The fixture vector is a temporary that lives until the loop ends, so its annotations can be
    // moved out without a copy.
    for (Annotation& a : dashFixture()) doc.addAnnot(std::move(a), true);
    doc.selectAll();
    // The raster and the SVG below come from the same selection, so the two files can be compared
    // dash for dash. An export that fails leaves out its line and its file.
    if (const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(*view, 96)) {
        writeTempFile("selfcheck_dash_screen.png", *png);
        line("dash screen png=" + integer(int64_t(png->size())) + "bytes path=" + pathText("selfcheck_dash_screen.png"));
    }
    if (const std::optional<std::string> svg = SelectionExport::selectionSVGText(*view)) {
        writeTempFile("selfcheck_dash.svg", *svg);
        line("dash svg M=" + integer(countMoves(*svg)) + " path=" + pathText("selfcheck_dash.svg"));
    }
    // This line reports that the probe ran to its end and how many annotations the layout holds;
    // it does not judge the dashes.
    line("dash OK annots=" + integer(int64_t(doc.active().annotsv().size())));
}

// --- Boolean union ---------------------------------------------------------------------------------

void runBoolOrient() {
    // Unites the fixture's triangles by way of the raster fallback and compares top and bottom
    // before and after. A result that was flipped on the page or shifted vertically would move
    // those edges.
    LayoutView* view = shownLayoutView();
    if (!view) return line("boolorient SKIPPED (no layout view)");
    kestrilo::LayoutDoc& doc = layoutDoc();
    doc.newLayout();
    for (Annotation& a : triangleFixture()) doc.addAnnot(std::move(a), true);
    const auto annotsOf = [](const kestrilo::Layout& layout) {
        // Copies the annotations into a vector of their own, so the input stays intact when the
        // layout is emptied below.
        return std::vector<Annotation>(layout.annotsv().begin(), layout.annotsv().end());
    };
    const std::vector<Annotation> input = annotsOf(doc.active());
    const std::optional<kestrilo::VectorBoolean::SelectedBounds> inBounds = kestrilo::VectorBoolean::selectedBounds(input);
    std::vector<Annotation> united = kestrilo::VectorBoolean::vectorBooleanRasterFallback("union", input);
    // Tested before the layout is emptied, so on failure the triangles are still there to look at.
    if (united.empty()) return line("boolorient FAIL (union が空)");
    // The triangles must go before the result is added: left in place, they would be part of the
    // second measurement and could hide a displaced union.
    kestrilo::Layout cleared = doc.active();
    cleared.setAnnotsv(kestrilo::CowList<Annotation>());
    doc.setActive(std::move(cleared));
    for (Annotation& a : united) {
        // The same outline, fill and line width for every piece of the result, whatever style the
        // union returned.
        a.color = "#000000";
        a.fillColor = "#3366cc";
        a.size = 1;
        doc.addAnnot(std::move(a), true);
    }
    const std::optional<kestrilo::VectorBoolean::SelectedBounds> outBounds =
        kestrilo::VectorBoolean::selectedBounds(annotsOf(doc.active()));
    if (inBounds && outBounds) {
        const auto f1 = [](double v) { return kestrilo::NumberText::fixed(v, 1); };
        line("boolorient inBounds t=" + f1(inBounds->t) + " b=" + f1(inBounds->b) + " / outBounds t=" + f1(outBounds->t) +
             " b=" + f1(outBounds->b));
        // Tracing pixels does not give back exact edges, so a small shift is allowed. From t=100,
        // b=200 to t=98.5, b=201 gives 1.5 and 1 and passes; a shift of exactly 6 fails.
        const double dt = std::abs(outBounds->t - inBounds->t), db = std::abs(outBounds->b - inBounds->b);
        line(dt < 6 && db < 6 ? std::string("boolorient OK (union 結果が入力と同じ位置・向き)")
                              : "boolorient FAIL (位置がずれている dt=" + num(dt) + " db=" + num(db) + ")");
    }
    // Only pieces of the union are left in the layout, so selecting everything exports the result
    // alone.
    doc.selectAll();
    if (const std::optional<std::vector<uint8_t>> png = SelectionExport::buildSelectionPNG(*view, 96)) {
        writeTempFile("selfcheck_bool_orient.png", *png);
        line("boolorient png=" + integer(int64_t(png->size())) + "bytes path=" + pathText("selfcheck_bool_orient.png"));
    }
}

}  // namespace sorvane::selfcheck::exportfx

namespace sorvane::selfcheck {

// These wrappers lift the probes out of the fixtures' namespace, so callers need to know nothing
// of exportfx.
void probeGradientPDF() { exportfx::runGradientPDF(); }
void probeImagePDF() { exportfx::runImagePDF(); }
void probeExportAI() { exportfx::runExportAI(); }
void probeUnderline() { exportfx::runUnderline(); }
void probeImagePNG() { exportfx::runImagePNG(); }
void probeImageRound() { exportfx::runImageRound(); }
void probeClipboardSVG() { exportfx::runClipboardSVG(); }
void probeDash() { exportfx::runDash(); }
void probeBoolOrient() { exportfx::runBoolOrient(); }

}  // namespace sorvane::selfcheck
