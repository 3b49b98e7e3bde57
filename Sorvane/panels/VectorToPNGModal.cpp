// Vector objects to one PNG image: rendered off screen on the GPU at the chosen resolution (each side
// at most 8000 pixels), shown live in their place, kept as one undo step on OK.
#include "panels/AdjustModals.h"

#include "controls/SliderFieldSync.h"

#include "image/ImageDataURL.h"
#include "layout_editing/AdjustPanelTable.h"
#include "sample_data/Localization.h"

#include <QLabel>

#include <cmath>

namespace sorvane {

namespace {
QString vpngLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }
constexpr double kvpngMaxSide = 8000;
}  // namespace

// The session begins before the window exists and hands over the objects to convert with their
// common box. Both stay fixed while the window is open, so every preview and the final image are
// rendered from the same originals and not from an earlier preview.
VectorToPngModal* VectorToPngModal::present(AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal("vectorToPng")) {
        open->raise();
        return dynamic_cast<VectorToPngModal*>(open);
    }
    std::optional<kestrilo::LayoutDoc::VectorToPngStart> start = host->doc().beginVectorToPng();
    if (!start || start->targets.empty()) return nullptr;
    auto* modal = new VectorToPngModal(host, std::move(*start));
    modal->presentWindow(vpngLoc("ベクターをPNG画像に変換"));
    modal->applyPreview(modal->dpi);
    return modal;
}

VectorToPngModal::VectorToPngModal(AdjustModalHost* host, kestrilo::LayoutDoc::VectorToPngStart start)
    : AdjustModal("vectorToPng", host), targets(std::move(start.targets)), bbox(start.bbox.x, start.bbox.y, start.bbox.w, start.bbox.h) {
    infoLabel = label(QString::fromStdString(kestrilo::LocF("対象: %@ 個", {int64_t(targets.size())})), true);
    label(vpngLoc("解像度 (DPI)"));
    const auto r = kestrilo::AdjustPanelTable::range("vectorToPng", "dpi").value_or(kestrilo::AdjustPanelTable::Range{36, 600, 1});
    QPointer<VectorToPngModal> self(this);
    sync = sliderRow(r.lo, r.hi, r.step, dpi, 220, 52, [self](double v) {
        if (!self) return;
        self->dpi = v;
        self->applyPreview(v);
    });
    addButtons();
}

// Pixel size of a w by h box, with 96 DPI meaning one pixel per unit. A 200 by 100 box at 300 DPI
// has scale 3.125 and gives 625 by 313.
std::optional<std::pair<int64_t, int64_t>> VectorToPngModal::rasterSize(double w, double h, double dpi) {
    // One scale serves both sides, so the proportions survive the cap: 4000 by 1000 at 600 DPI
    // would need 6.25, but the width allows only 2, giving 8000 by 2000. The DPI part never drops
    // below 0.05.
    const double s = std::min({kvpngMaxSide / w, kvpngMaxSide / h, std::max(dpi / 96, 0.05)});
    // A side is at least one pixel. A flat line with height 0 makes its limit infinite, which the
    // minimum passes over, and its 0 pixels become 1.
    const double pw = std::max(1.0, std::round(w * s)), ph = std::max(1.0, std::round(h * s));
    if (!std::isfinite(pw) || !std::isfinite(ph) || pw > kvpngMaxSide || ph > kvpngMaxSide) return std::nullopt;
    return std::pair<int64_t, int64_t>{int64_t(pw), int64_t(ph)};
}

// Size, off-screen rendering and PNG encoding run in turn, and a failure in any of them gives
// nullopt; the document is not touched here.
std::optional<VectorToPngModal::Raster> VectorToPngModal::rasterize(AdjustModalHost& host,
                                                                    const std::vector<kestrilo::Annotation>& annots,
                                                                    QRectF box, double dpi) {
    const std::optional<std::pair<int64_t, int64_t>> size = rasterSize(box.width(), box.height(), dpi);
    if (!size) return std::nullopt;
    const auto [pxW, pxH] = *size;
    std::optional<std::vector<uint8_t>> bgra = host.renderAnnotationsOffscreen(annots, box, int(pxW), int(pxH));
    // Four bytes per pixel are required, and a shorter buffer counts as a failed rendering.
    if (!bgra || bgra->size() < size_t(pxW) * size_t(pxH) * 4) return std::nullopt;
    // Premultiplied BGRA to straight RGBA, in place.
    std::vector<uint8_t>& px = *bgra;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const int a = px[i + 3];
        const uint8_t b = px[i], g = px[i + 1], r = px[i + 2];
        // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
        // division by zero.
        if (a == 0) {
            px[i] = px[i + 1] = px[i + 2] = 0;
            continue;
        }
        // Adding a / 2 rounds to nearest: red 64 at alpha 128 gives 16384 / 128 = 128. The cap at
        // 255 catches a colour larger than its alpha. The channels were copied first because red
        // and blue trade places.
        px[i] = uint8_t(std::min(255, (r * 255 + a / 2) / a));
        px[i + 1] = uint8_t(std::min(255, (g * 255 + a / 2) / a));
        px[i + 2] = uint8_t(std::min(255, (b * 255 + a / 2) / a));
    }
    std::optional<std::string> url = kestrilo::pngDataURL(px, pxW, pxH);
    if (!url) return std::nullopt;
    return Raster{std::move(*url), pxW, pxH};
}

// When rendering fails, the previous preview and its text both stay, so the label keeps matching
// the picture.
void VectorToPngModal::applyPreview(double at) {
    if (!host) return;
    std::optional<Raster> raster = rasterize(*host.get(), targets, bbox, at);
    if (!raster) return;
    doc().applyVectorToPngPreview(kestrilo::SharedText(raster->dataUrl), double(raster->pxW), double(raster->pxH));
    refreshHost();
    // The pixel size is the one after the 8000 cap, while the DPI is the requested value cut to a
    // whole number.
    if (infoLabel)
        infoLabel->setText(QString::fromStdString(kestrilo::LocF(
            "対象: %@ 個 ／ %@×%@px（%@DPI）", {int64_t(targets.size()), raster->pxW, raster->pxH, int64_t(at)})));
}

// Renders again at the last chosen DPI instead of reusing the preview. If that fails the session
// is cancelled, so it is not left open and no image is kept.
void VectorToPngModal::commit() {
    std::optional<Raster> raster = rasterize(*host.get(), targets, bbox, dpi);
    if (!raster) {
        doc().cancelVectorToPng();
        return;
    }
    doc().commitVectorToPng(kestrilo::SharedText(std::move(raster->dataUrl)), double(raster->pxW), double(raster->pxH));
}

void VectorToPngModal::restore() { doc().cancelVectorToPng(); }

}  // namespace sorvane
