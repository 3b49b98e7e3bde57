// The layout view's operations on image pixels: the three repairs the image modals commit (tone,
// white, round corners) with one undo step for the set, text recognition of an image into text
// annotations, resolution changes resampled from the original, and the crop of crop mode.
#include "layout_editor/LayoutView.h"

#include "foundation/Dispatch.h"
#include "image/ImageAdjust.h"
#include "image/ImageDataURL.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutHandleGeom.h"
#include "layout_editing/LayoutPasteGeom.h"
#include "ocr/OcrEngine.h"
#include "pdf_import/PDFCleanUp.h"
#include "pptx_import/SorPPTXImport.h"

#include <cmath>

namespace sorvane {

namespace {

// The largest side a resolution change may ask for, so no typed resolution reaches the resampler
// with a size it cannot allocate.
constexpr int64_t kpixelsMaxResampleSide = 8000;

// Returns a copy, so later writes to the document do not show in it. An unknown id, a missing type
// and any type other than image give none.
std::optional<kestrilo::Annotation> pixelsFindImage(kestrilo::LayoutDoc& d, const std::string& id) {
    std::optional<kestrilo::Annotation> a = d.annotationForId(id);
    if (!a || a->type.value_or("") != "image") return std::nullopt;
    return a;
}

// Prefers the stored original over the displayed pixels, so that repeated resolution changes do
// not resample an already resampled image. An empty URL counts as absent.
std::optional<kestrilo::SharedText> pixelsSourceOf(const kestrilo::Annotation& a) {
    if (a.image().originalDataUrl && !a.image().originalDataUrl->empty()) return *a.image().originalDataUrl;
    if (a.dataUrl && !a.dataUrl->empty()) return *a.dataUrl;
    return std::nullopt;
}

// Gives none, not a clamped size, when a side would pass the limit. The negated comparisons also
// reject a NaN resolution. With 96 page units per inch, a frame 960 wide asks for about 3000
// pixels at 300 dpi and passes, while 900 dpi asks for about 9000 and is refused.
std::optional<std::pair<int64_t, int64_t>> pixelsBoundedTarget(double w, double h, double dpiX, double dpiY) {
    if (!(dpiX > 0) || !(dpiY > 0)) return std::nullopt;
    const auto size = kestrilo::ImageAdjust::targetPixelSize(w, h, dpiX, dpiY);
    if (!size || size->first > kpixelsMaxResampleSide || size->second > kpixelsMaxResampleSide) return std::nullopt;
    return size;
}

}  // namespace

// Runs one in-place pixel operation over the whole set. An image that can't be decoded or encoded
// is skipped and keeps its pixels, while the others are still written.
void LayoutView::applyImageRepair(const ImageSet& images, const std::function<void(kestrilo::RGBAPixels&)>& operation) {
    if (images.empty()) return;
    kestrilo::LayoutDoc& d = doc();
    // The checkpoint comes before the first write so that it holds the old pixels, and outside the
    // loop so that one undo restores the whole set.
    d.pushUndo();
    int64_t written = 0;
    for (const auto& [id, dataUrl] : images) {
        std::optional<kestrilo::RGBAPixels> pixels = kestrilo::decodeImageDataURL(dataUrl.str());
        if (!pixels) continue;
        operation(*pixels);
        std::optional<std::string> url = kestrilo::pngDataURL(pixels->bytes, pixels->width, pixels->height);
        if (!url) continue;
        d.rebaseImageAnnotPixels(id, kestrilo::SharedText(std::move(*url)), double(pixels->width), double(pixels->height));
        ++written;
    }
    if (written == 0) d.rollbackLastPush();  // no image changed: no step to undo
    fullRefresh();
}

void LayoutView::applyImageTone(const ImageSet& images, double low, double high) {
    applyImageRepair(images, [low, high](kestrilo::RGBAPixels& p) { kestrilo::ImageAdjust::toneAdjust(p.bytes, low, high); });
}

// Any mode other than "solidify" takes the transparent branch, including an empty or misspelt one.
void LayoutView::applyImageWhite(const ImageSet& images, const std::string& mode, double value) {
    applyImageRepair(images, [mode, value](kestrilo::RGBAPixels& p) {
        if (mode == "solidify") kestrilo::ImageAdjust::whiteSolidify(p.bytes, value);
        else kestrilo::ImageAdjust::whiteTransparentize(p.bytes, value);
    });
}

void LayoutView::applyImageRoundCorners(const ImageSet& images, double pct) {
    applyImageRepair(images, [pct](kestrilo::RGBAPixels& p) {
        kestrilo::ImageAdjust::applyRoundedCornerMask(p.bytes, p.width, p.height, pct);
    });
}

// Hands out a reference to a static, so assigning through it replaces the recognizer for later
// extractions in every view. It runs on a background queue, so a replacement must be able to work
// off the main thread.
LayoutView::OcrRecognizer& LayoutView::ocrRecognizer() {
    static OcrRecognizer recognizer = [](const kestrilo::RGBAPixels& pixels) {
        std::vector<kestrilo::OCRLine> lines =
            OcrEngine::shared().recognize(pixels.bytes, pixels.width, pixels.height, kestrilo::OCRPurpose::scannedImage);
        return lines;
    };
    return recognizer;
}

// Reads a single image: the first selected one in the page's annotation order, not in the order of
// selection. The pixels are decoded here, recognized on a background queue and turned into
// annotations back on the main queue.
void LayoutView::extractTextFromImages() {
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> selected = d.selSet();
    const std::set<std::string> ids(selected.begin(), selected.end());
    std::optional<kestrilo::Annotation> image;
    for (const kestrilo::Annotation& a : d.activeRef().annotsv())
        if (a.id && ids.contains(*a.id) && a.type.value_or("") == "image") {
            image = a;
            break;
        }
    if (!image || !image->dataUrl || !image->x || !image->y || !image->w || !image->h) return;
    // The raw form is read too: its pixels are at hand without a platform image.
    std::optional<kestrilo::RGBAPixels> pixels = kestrilo::decodeImageDataURL(image->dataUrl->str());
    if (!pixels) return;
    // The frame is captured now, so the text is placed against the image's position at the request
    // even if the image moves during recognition.
    const double x = *image->x, y = *image->y, w = *image->w, h = *image->h;
    // The view may be destroyed while recognition runs; the guarded pointer then reads null and
    // insertOcrText drops the result.
    QPointer<LayoutView> self(this);
    // Copied before the work is queued, so replacing the shared recognizer does not affect a
    // recognition under way.
    OcrRecognizer recognize = ocrRecognizer();
    // Held through a shared pointer so that copying the task copies a pointer and not the pixel
    // buffer.
    auto shared = std::make_shared<kestrilo::RGBAPixels>(std::move(*pixels));
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([self, recognize, shared, x, y, w, h] {
        std::vector<kestrilo::OCRLine> lines = recognize(*shared);
        // The view and its document are touched only after this hop to the main queue; the
        // background part sees just the pixels.
        kestrilo::DispatchQueue::main().async([self, lines = std::move(lines), x, y, w, h] {
            insertOcrText(self, lines, x, y, w, h);
        });
    });
}

void LayoutView::insertOcrText(QPointer<LayoutView> view, const std::vector<kestrilo::OCRLine>& lines, double x,
                                     double y, double w, double h) {
    // Both this test and the one after the loop come before the checkpoint, so a closed view or a
    // result without text leaves no empty undo step.
    if (!view || lines.empty()) return;
    std::vector<kestrilo::LayoutDoc::OcrTextItem> items;
    for (const kestrilo::OCRLine& line : lines) {
        if (line.text.empty()) continue;
        // The engine's boxes come from the top left.
        const kestrilo::LayoutPasteGeom::OcrItem item = kestrilo::LayoutPasteGeom::ocrItemFromResult(
            kestrilo::LayoutPasteGeom::OcrLine{line.text, line.x, line.y, line.w, line.h}, x, y, w, h, true);
        items.push_back({item.text, item.x, item.y, item.sizePt});
    }
    if (items.empty()) return;
    kestrilo::LayoutDoc& d = view->doc();
    d.pushUndo();
    d.insertOcrTextAnnots(items);
    view->fullRefresh();
}

// --- Resolution ------------------------------------------------------------------------------------------

namespace {

// What a resolution change works from: the image's source pixels and the size its frame asks for at
// the resolution; the edit session's undo step is taken once that size is known.
struct DpiWork {
    // Kept beside the decoded pixels so that a preview at the source's own size can reuse the URL
    // without encoding again.
    kestrilo::SharedText source;
    kestrilo::RGBAPixels pixels;
    int64_t tw = 0, th = 0;
};

// Shared start of the preview and the commit of a resolution change. The cheap checks come first,
// so a resolution that is zero, negative or too large returns before any undo step is taken or any
// pixels are decoded.
std::optional<DpiWork> pixelsDpiWork(kestrilo::LayoutDoc& d, const std::string& id, double dpiX, double dpiY) {
    const std::optional<kestrilo::Annotation> image = pixelsFindImage(d, id);
    if (!image || !image->w || !image->h) return std::nullopt;
    const std::optional<kestrilo::SharedText> source = pixelsSourceOf(*image);
    if (!source) return std::nullopt;
    const std::optional<std::pair<int64_t, int64_t>> target = pixelsBoundedTarget(*image->w, *image->h, dpiX, dpiY);
    if (!target) return std::nullopt;
    d.ensureImageDpiUndoPushed();
    std::optional<kestrilo::RGBAPixels> pixels = kestrilo::decodeImageDataURL(source->str());
    if (!pixels) return std::nullopt;
    return DpiWork{*source, std::move(*pixels), target->first, target->second};
}

}  // namespace

// Preview step of a resolution change: it writes the pixels live and leaves the edit session open,
// which commitImageDpi later ends. Each call starts from the source pixels, so going from 300 to
// 72 and back to 300 does not build on the 72 dpi result.
void LayoutView::applyImageDpi(const std::string& id, double dpiX, double dpiY) {
    kestrilo::LayoutDoc& d = doc();
    std::optional<DpiWork> work = pixelsDpiWork(d, id, dpiX, dpiY);
    if (!work) return;
    const int64_t tw = work->tw, th = work->th;
    // The source already has the wanted size, so its URL is stored as it is, with no resampling or
    // encoding.
    if (work->pixels.width == tw && work->pixels.height == th) {
        d.setImageAnnotPixelsLive(id, work->source, double(tw), double(th));
    } else {
        const std::vector<uint8_t> resampled =
            kestrilo::ImageAdjust::bicubicResample(work->pixels.bytes, work->pixels.width, work->pixels.height, tw, th);
        std::optional<std::string> url = kestrilo::pngDataURL(resampled, tw, th);
        if (!url) return;
        d.setImageAnnotPixelsLive(id, kestrilo::SharedText(std::move(*url)), double(tw), double(th));
        d.syncImageAnnotLockedDpiIfLocked(id, dpiX, dpiY);
    }
    fullRefresh();
}

void LayoutView::commitImageDpi(const std::string& id, double dpiX, double dpiY) {
    kestrilo::LayoutDoc& d = doc();
    // Ends the edit session on every way out, including the early returns for a refused resolution
    // or a failed decode; otherwise the next change would run inside the old session.
    struct EndSession {
        kestrilo::LayoutDoc& d;
        ~EndSession() { d.endImageDpiEditSession(); }
    } end{d};
    std::optional<DpiWork> work = pixelsDpiWork(d, id, dpiX, dpiY);
    if (!work) return;
    const int64_t tw = work->tw, th = work->th;
    kestrilo::RGBAPixels& pixels = work->pixels;
    // Only the bytes are replaced: width and height still hold the source size afterwards, so the
    // encoding below has to use tw and th.
    if (pixels.width != tw || pixels.height != th)
        pixels.bytes = kestrilo::ImageAdjust::bicubicResample(pixels.bytes, pixels.width, pixels.height, tw, th);
    std::optional<std::string> url = kestrilo::pngDataURL(pixels.bytes, tw, th);
    if (!url) return;
    d.rebaseImageAnnotPixels(id, kestrilo::SharedText(std::move(*url)), double(tw), double(th));
    d.syncImageAnnotLockedDpiIfLocked(id, dpiX, dpiY);
    fullRefresh();
}

// Brings a locked image's pixels back to its resolution after its frame changed size. The document
// works out the target from the base pair. No undo step is pushed here, so the caller's gesture
// has to have taken its own.
void LayoutView::resampleLockedImage(const std::string& id, std::optional<kestrilo::ImageAdjust::DpiPair> basePair) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<kestrilo::LayoutDoc::LockedResampleTarget> target = d.imageAnnotLockedResampleTarget(id, basePair);
    // This target does not pass through pixelsBoundedTarget, so the side limit is checked here as
    // well.
    if (!target || target->targetW > kpixelsMaxResampleSide || target->targetH > kpixelsMaxResampleSide) return;
    const std::optional<kestrilo::Annotation> image = pixelsFindImage(d, id);
    if (!image) return;
    const std::optional<kestrilo::SharedText> source = pixelsSourceOf(*image);
    if (!source) return;
    std::optional<kestrilo::RGBAPixels> pixels = kestrilo::decodeImageDataURL(source->str());
    if (!pixels) return;
    const int64_t tw = target->targetW, th = target->targetH;
    if (pixels->width != tw || pixels->height != th)
        pixels->bytes = kestrilo::ImageAdjust::bicubicResample(pixels->bytes, pixels->width, pixels->height, tw, th);
    std::optional<std::string> url = kestrilo::pngDataURL(pixels->bytes, tw, th);
    if (!url) return;
    d.setImageAnnotPixelsLive(id, kestrilo::SharedText(std::move(*url)), double(tw), double(th));
    fullRefresh();
}

// --- Crop ---------------------------------------------------------------------------------------------------

void LayoutView::beginCrop() {
    const std::optional<std::string> id = doc().singleSelectedImageAnnotId();
    if (!id) return;
    // A second call on the image being cropped leaves crop mode and discards the draft; a call
    // with another image selected moves the mode there with fresh insets.
    if (crop_.id_ == id) {
        crop_ = {};
    } else {
        crop_.id_ = id;
        crop_.insets_ = CropInsets{};
    }
    if (editOverlay) editOverlay->update();
}

// Stores the insets as dragged, even beyond the image; clampedCropDraft limits them when they are
// read. Outside crop mode the call does nothing.
void LayoutView::dragCrop(CropInsets insets) {
    if (crop_.id_) crop_.insets_ = insets;
}

// Drops the draft without applying it. Unlike beginCrop and commitCrop it does not repaint the
// overlay.
void LayoutView::endCrop() {
    crop_ = {};
}

// Clamps against the image's present size at every call, so the frame drawn and the crop committed
// come from the same limits. Gives none outside crop mode or once the image is gone.
std::optional<LayoutView::CropInsets> LayoutView::clampedCropDraft() {
    if (!crop_.id_ || !crop_.insets_) return std::nullopt;
    const std::optional<kestrilo::Annotation> image = doc().annotationForId(*crop_.id_);
    if (!image || !image->w || !image->h) return std::nullopt;
    const CropInsets& draft = *crop_.insets_;
    const kestrilo::ImageCropDraft c = kestrilo::ImageCropGeometry::clamped({draft.l, draft.t, draft.r, draft.b}, *image->w, *image->h);
    return CropInsets{c.l, c.t, c.r, c.b};
}

std::optional<QRectF> LayoutView::cropFrame() {
    const std::optional<CropInsets> c = clampedCropDraft();
    if (!c) return std::nullopt;
    const std::optional<kestrilo::Annotation> image = doc().annotationForId(*crop_.id_);
    if (!image || !image->x || !image->y || !image->w || !image->h) return std::nullopt;
    // Insets are page units from each side: an image at x 100, 400 wide, with 50 off the left and
    // 30 off the right gives x 150 and width 320. The floor at 0 keeps the rectangle from turning
    // inside out.
    return QRectF(*image->x + c->l, *image->y + c->t, std::max(*image->w - c->l - c->r, 0.0), std::max(*image->h - c->t - c->b, 0.0));
}

// The whole image's frame during crop mode, before any inset; cropFrame gives the part that would
// remain.
std::optional<QRectF> LayoutView::cropAnnotation() {
    if (!crop_.id_) return std::nullopt;
    const std::optional<kestrilo::Annotation> image = doc().annotationForId(*crop_.id_);
    if (!image || !image->x || !image->y || !image->w || !image->h) return std::nullopt;
    return QRectF(*image->x, *image->y, *image->w, *image->h);
}

// False means there was no usable draft, and crop mode is left as it was. True means the mode has
// ended, even when applyCrop found the insets too small to change anything.
bool LayoutView::commitCrop() {
    if (!crop_.id_) return false;
    const std::optional<CropInsets> c = clampedCropDraft();
    if (!c) return false;
    // Must run before the reset below: the id is passed by reference to the string held in crop_.
    applyCrop(*crop_.id_, c->l, c->t, c->r, c->b);
    crop_ = {};
    if (editOverlay) editOverlay->update();
    return true;
}

// Cuts the source pixels and then fits them to the smaller frame at the image's previous
// resolution. The document is written only at the end, so a failed decode, cut or encode leaves
// the image as it was.
void LayoutView::applyCrop(const std::string& id, double l, double t, double r, double b) {
    kestrilo::LayoutDoc& d = doc();
    const std::optional<kestrilo::Annotation> image = pixelsFindImage(d, id);
    if (!image || !image->x || !image->y || !image->w || !image->h) return;
    constexpr double eps = kestrilo::ImageCropGeometry::commitEpsilon;
    // Returns only if all four insets are negligible; one side at or above the limit is enough to
    // crop.
    if (l < eps && t < eps && r < eps && b < eps) return;
    const double x = *image->x, y = *image->y, w = *image->w, h = *image->h;
    // The insets are divided by both sides below, so a zero, negative or NaN size has to stop
    // here.
    if (!(w > 0) || !(h > 0)) return;
    // Taken from the image before the cut so that the crop keeps its sharpness. The fallback of 96
    // means one pixel per page unit.
    const kestrilo::ImageAdjust::DpiPair dpi = kestrilo::imageDpiPair(*image).value_or(kestrilo::ImageAdjust::DpiPair{96, 96});
    const std::optional<kestrilo::SharedText> source = pixelsSourceOf(*image);
    if (!source) return;
    std::optional<kestrilo::RGBAPixels> pixels = kestrilo::decodeImageDataURL(source->str());
    if (!pixels) return;
    // Insets go in as fractions of the frame because the source may have any pixel size: 50 of 400
    // units is 0.125, about 200 pixels of a source 1600 wide.
    std::optional<kestrilo::SorPPTXImport::CroppedRaster> cut =
        kestrilo::SorPPTXImport::cropRasterRGBA(pixels->bytes, pixels->width, pixels->height, l / w, t / h, r / w, b / h);
    if (!cut) return;
    // The new frame is at least one page unit on each side, so the size asked for next is not
    // based on zero. With 320 of 400 units left at 192 dpi, the target is about 640 pixels wide.
    const double nx = x + l, ny = y + t, nw = std::max(w - l - r, 1.0), nh = std::max(h - t - b, 1.0);
    const std::optional<std::pair<int64_t, int64_t>> target = pixelsBoundedTarget(nw, nh, dpi.x, dpi.y);
    if (!target) return;
    const auto [tw, th] = *target;
    // As in commitImageDpi, the cut's width and height go stale after resampling, so tw and th are
    // used from here on.
    if (cut->width != tw || cut->height != th)
        cut->rgba = kestrilo::ImageAdjust::bicubicResample(cut->rgba, cut->width, cut->height, tw, th);
    std::optional<std::string> url = kestrilo::pngDataURL(cut->rgba, tw, th);
    if (!url) return;
    // Frame and pixels are handed over in one call, so the document is not left with the new frame
    // around the old pixels.
    d.commitImageCrop(id, nx, ny, nw, nh, kestrilo::SharedText(std::move(*url)), double(tw), double(th));
    fullRefresh();
}

}  // namespace sorvane
