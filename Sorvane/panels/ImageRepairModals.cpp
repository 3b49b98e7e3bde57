// Tone, white and round corners of the selected images: a snapshot taken when the window opens,
// every change previewed from it (so effects never pile up), Cancel puts it back, OK commits the
// repair from the snapshot as one undo step.
#include "panels/AdjustModals.h"

#include "controls/SliderFieldSync.h"

#include "foundation/Dispatch.h"

#include "image/ImageAdjust.h"
#include "image/ImageDataURL.h"
#include "layout_editing/AdjustPanelTable.h"
#include "sample_data/Localization.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <mutex>
#include <tuple>

namespace sorvane {

// One decoded image shared between the modal's snapshot and the preview jobs through a shared_ptr,
// so a running worker keeps it alive even if the modal is deleted. The data URL is decoded at the
// first request and the result kept, which spares each slider step another decode of a large
// image.
struct ImageRepairModal::DecodedSnapshot {
    std::mutex mutex;
    bool tried = false;
    std::optional<kestrilo::RGBAPixels> pixels;

    // A copy of the snapshot's pixels to adjust; none when they do not decode.
    std::optional<kestrilo::RGBAPixels> copy(const kestrilo::SharedText& url) {
        // The lock is held through the decode, so a second preview asking for the same image waits
        // for the result instead of decoding again. It also covers the copy made on return.
        std::lock_guard lock(mutex);
        if (!tried) {
            // Set before decoding so that a failed decode is remembered too: later calls return
            // none at once instead of retrying.
            tried = true;
            pixels = kestrilo::decodeImageDataURL(url.str());
        }
        return pixels;
    }
};

namespace {

QString repairLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }

kestrilo::AdjustPanelTable::Range repairRange(const char* kind, const char* field) {
    // A kind and field without an entry in the table get 0 to 1000 in steps of 1, so the slider
    // row can still be built.
    return kestrilo::AdjustPanelTable::range(kind, field).value_or(kestrilo::AdjustPanelTable::Range{0, 1000, 1});
}

}  // namespace

// Brings an already open modal of this kind to the front, keeping its old snapshot even if the
// selection has changed since. Otherwise it snapshots the selected images and opens a new one.
// Null comes back without a host or without a usable image.
ImageRepairModal* ImageRepairModal::present(const std::string& kind, AdjustModalHost* host) {
    if (!host) return nullptr;
    if (AdjustModal* open = openModal(kind)) {
        open->raise();
        open->activateWindow();
        return dynamic_cast<ImageRepairModal*>(open);
    }
    kestrilo::LayoutDoc& d = host->doc();
    const std::vector<std::string> ids = d.selectedImageAnnotIds();
    if (ids.empty()) return nullptr;
    std::vector<std::pair<std::string, Snap>> snapshot;
    for (const std::string& id : ids) {
        const std::optional<kestrilo::Annotation> a = d.annotationForId(id);
        // Images lacking data or a pixel size are left out, since restore() needs all three to put
        // them back. Three selected images of which one has no width give a snapshot of two, and
        // the count shown in the window is two.
        if (a && a->dataUrl && a->image().imgPxW && a->image().imgPxH)
            snapshot.push_back({id, Snap{*a->dataUrl, *a->image().imgPxW, *a->image().imgPxH, std::make_shared<DecodedSnapshot>()}});
    }
    if (snapshot.empty()) return nullptr;
    auto* modal = new ImageRepairModal(kind, std::move(snapshot), host);
    const char* title = kind == "imageTone" ? "明るさ調整" : kind == "imageWhite" ? "白色透明化" : "画像の角を丸める";
    modal->presentWindow(repairLoc(title));
    return modal;
}

ImageRepairModal::ImageRepairModal(const std::string& kind, std::vector<std::pair<std::string, Snap>> snap,
                                               AdjustModalHost* host)
    : AdjustModal(kind, host), snapshot(std::move(snap)) {
    label(QString::fromStdString(kestrilo::LocF("対象画像: %@ 個", {int64_t(snapshot.size())})), true);
    // The slider callbacks hold a QPointer, which turns null when the modal is destroyed, so a
    // late call does nothing.
    QPointer<ImageRepairModal> self(this);
    if (kind == "imageTone") {
        const auto r = repairRange("imageTone", "low");
        label(repairLoc("明るさ範囲 下限"));
        lowSync = sliderRow(r.lo, r.hi, r.step, low, 220, 56, [self](double v) {
            if (self) self->lowChanged(v);
        });
        label(repairLoc("明るさ範囲 上限"));
        highSync = sliderRow(r.lo, r.hi, r.step, high, 220, 56, [self](double v) {
            if (self) self->highChanged(v);
        });
    } else if (kind == "imageWhite") {
        const auto r = repairRange("imageWhite", "value");
        auto* group = new QButtonGroup(this);
        auto* transparentize = new QRadioButton(repairLoc("白を透明化"), this);
        auto* solidify = new QRadioButton(repairLoc("透明を白化"), this);
        transparentize->setObjectName("whiteModeTransparentize");
        solidify->setObjectName("whiteModeSolidify");
        transparentize->setChecked(true);
        // The ids 0 and 1 are what modeChanged receives as its tag. The group reports user clicks,
        // so the setChecked above starts no preview.
        group->addButton(transparentize, 0);
        group->addButton(solidify, 1);
        column->addWidget(transparentize);
        column->addWidget(solidify);
        connect(group, &QButtonGroup::idClicked, this, &ImageRepairModal::modeChanged);
        modeLabel = label(repairLoc("白判定しきい値"));
        valueSync = sliderRow(r.lo, r.hi, r.step, value, 220, 56, [self](double v) {
            if (!self) return;
            self->value = v;
            self->applyPreview();
        });
    } else {
        const auto r = repairRange("imageRoundCorners", "pct");
        label(repairLoc("角を丸める半径 (%)"));
        pctSync = sliderRow(r.lo, r.hi, r.step, pct, 220, 52, [self](double v) {
            if (!self) return;
            self->pct = v;
            self->applyPreview();
        });
    }
    addButtons();
}

// Keeps low at least 1 below high. With high at 200, a request for 250 becomes 199. The lower
// bound of the range is applied last and so wins over the gap; showCorrected then gives the row
// the corrected value.
void ImageRepairModal::lowChanged(double v) {
    const auto r = repairRange("imageTone", "low");
    low = std::max(r.lo, std::min(v, high - 1));
    lowSync->showCorrected(low);
    applyPreview();
}

void ImageRepairModal::highChanged(double v) {
    const auto r = repairRange("imageTone", "low");
    // The mirror of lowChanged, using the same range entry for its upper bound. With low at 100, a
    // request for 50 becomes 101. Here the gap to low is applied last and wins over the upper
    // bound.
    high = std::max(low + 1, std::min(v, r.hi));
    highSync->showCorrected(high);
    applyPreview();
}

// The threshold slider serves both modes, so its value carries over and is previewed with the new
// meaning; the label changes to say which one applies.
void ImageRepairModal::modeChanged(int tag) {
    mode = tag != 0 ? "solidify" : "transparentize";
    if (modeLabel) modeLabel->setText(repairLoc(mode == "transparentize" ? "白判定しきい値" : "白/灰レベル"));
    applyPreview();
}

// True from the moment applyPreview takes a new generation until that generation is shown or
// restore() cancels it.
bool ImageRepairModal::previewPending() const { return shownPreview_ != newestPreview_->load(); }

// Each call takes the next generation number, and a job whose number is no longer the newest gives
// up. If generation 4 is still encoding when the slider makes 5, job 4 ends without touching the
// document. Settings and image references are copied into the job, so the worker never reads the
// modal's members while the main thread changes them.
void ImageRepairModal::applyPreview() {
    if (!host) return;
    // Decoding, adjusting and encoding a large image takes seconds: a worker makes the preview, and a
    // slider that moved on meanwhile makes the older ones stop and never show.
    const uint64_t generation = ++*newestPreview_;
    struct Job {
        std::string id;
        kestrilo::SharedText url;
        std::shared_ptr<DecodedSnapshot> decoded;
    };
    std::vector<Job> jobs;
    for (const auto& [id, snap] : snapshot) jobs.push_back({id, snap.dataUrl, snap.decoded});
    // The counter is shared rather than read through the modal, so the worker can check it after
    // the modal is gone.
    const std::shared_ptr<std::atomic<uint64_t>> newest = newestPreview_;
    const std::string k = kind, m = mode;
    const double lo = low, hi = high, v = value, p = pct;
    QPointer<ImageRepairModal> self(this);
    kestrilo::DispatchQueue::global(kestrilo::QualityOfService::userInitiated).async([=] {
        using Shown = std::tuple<std::string, kestrilo::SharedText, double, double>;
        auto shown = std::make_shared<std::vector<Shown>>();
        for (const Job& job : jobs) {
            if (newest->load() != generation) return;
            // Always from the snapshot, so previews never accumulate.
            std::optional<kestrilo::RGBAPixels> pixels = job.decoded->copy(job.url);
            // An image that fails to decode or encode is skipped and keeps the pixels it has; the
            // others are still previewed.
            if (!pixels) continue;
            if (k == "imageTone") kestrilo::ImageAdjust::toneAdjust(pixels->bytes, lo, hi);
            else if (k == "imageWhite" && m == "solidify") kestrilo::ImageAdjust::whiteSolidify(pixels->bytes, v);
            else if (k == "imageWhite") kestrilo::ImageAdjust::whiteTransparentize(pixels->bytes, v);
            else kestrilo::ImageAdjust::applyRoundedCornerMask(pixels->bytes, pixels->width, pixels->height, p);
            // Checked again because the adjustment may have taken long, and the PNG encoding that
            // follows is costly as well.
            if (newest->load() != generation) return;
            std::optional<std::string> url = kestrilo::pngDataURL(pixels->bytes, pixels->width, pixels->height);
            if (!url) continue;
            shown->emplace_back(job.id, kestrilo::SharedText(std::move(*url)), double(pixels->width), double(pixels->height));
        }
        kestrilo::DispatchQueue::main().async([self, generation, shown] {
            // Back on the main thread the modal may have been deleted, or a newer change or a
            // restore() may have come while this block was queued, so everything is checked once
            // more before the document is touched.
            if (!self || !self->host || self->newestPreview_->load() != generation) return;
            kestrilo::LayoutDoc& d = self->doc();
            for (const auto& [id, url, w, h] : *shown) d.setImageAnnotPixelsLive(id, url, w, h);
            // Set even when no image could be processed, so previewPending() does not stay true
            // after a failed preview.
            self->shownPreview_ = generation;
            ++self->previews;
            self->refreshHost();
        });
    });
}

void ImageRepairModal::restore() {
    // A preview still being made must not land over the snapshot.
    shownPreview_ = ++*newestPreview_;
    kestrilo::LayoutDoc& d = doc();
    for (const auto& [id, snap] : snapshot) d.setImageAnnotPixelsLive(id, snap.dataUrl, snap.pxW, snap.pxH);
}

// The snapshot goes back first, so the host applies the repair to a document holding the original
// pixels, not a preview that already carries the effect. The host gets the original data URLs with
// the final settings, and the images are computed from those.
void ImageRepairModal::commit() {
    restore();
    AdjustModalHost::ImageSet images;
    for (const auto& [id, snap] : snapshot) images.push_back({id, snap.dataUrl});
    if (kind == "imageTone") host->applyImageTone(images, low, high);
    else if (kind == "imageWhite") host->applyImageWhite(images, mode, value);
    else host->applyImageRoundCorners(images, pct);
}

}  // namespace sorvane
