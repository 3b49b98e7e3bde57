// Image annotations: live and rebased pixels, crops, the resolution lock, and text lines found in
// an image placed as text annotations.
#include "layout_document/LayoutDoc.h"

namespace kestrilo {

namespace {

bool isImage(const Annotation& a) { return a.type == "image"; }

// Leaves the original picture and its size alone, so the annotation can be redrawn many times and
// still hold the source it started from.
void setPixels(Annotation& a, const SharedText& dataUrl, double pxW, double pxH) {
    a.dataUrl = dataUrl;
    a.editImage().imgPxW = pxW;
    a.editImage().imgPxH = pxH;
}

// Makes the new pixels the original as well. The earlier original is then gone from the
// annotation, and only a checkpoint taken beforehand can bring it back.
void setPixelsAndOriginal(Annotation& a, const SharedText& dataUrl, double pxW, double pxH) {
    setPixels(a, dataUrl, pxW, pxH);
    a.editImage().originalDataUrl = dataUrl;
    a.editImage().originalPxW = pxW;
    a.editImage().originalPxH = pxH;
}

// The slot of an image annotation; none for another kind or an unknown id.
std::optional<size_t> imageSlot(LayoutDoc& doc, const std::string& id) {
    // The slot is a position in the active page's annots, so it goes stale once that list shifts.
    // The methods below look it up afresh on entry and do not store it.
    const std::optional<size_t> slot = doc.annotIndex(id);
    if (!slot || !isImage(doc.activeRef().annots[*slot])) return std::nullopt;
    return slot;
}

}  // namespace

std::vector<std::string> LayoutDoc::selectedImageAnnotIds() { return selectedAnnotIdsWhere(isImage); }

std::optional<std::string> LayoutDoc::singleSelectedImageAnnotId() {
    const std::vector<std::string> ids = selSet();
    // A lone selected image wins. Otherwise sel decides, even with several selected: for selSet
    // {text1, img2} and sel img2 the result is img2.
    if (ids.size() == 1)
        if (const std::optional<Annotation> a = annotationForId(ids.front()); a && isImage(*a)) return ids.front();
    const std::optional<std::string> sel = activeRef().sel;
    if (sel)
        if (const std::optional<Annotation> a = annotationForId(*sel); a && isImage(*a)) return sel;
    return std::nullopt;
}

void LayoutDoc::setImageAnnotPixelsLive(const std::string& id, const SharedText& dataUrl, double pxW, double pxH) {
    const std::optional<size_t> slot = imageSlot(*this, id);
    if (!slot) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) { setPixels(a, dataUrl, pxW, pxH); });
}

void LayoutDoc::rebaseImageAnnotPixels(const std::string& id, const SharedText& dataUrl, double pxW, double pxH) {
    const std::optional<size_t> slot = imageSlot(*this, id);
    if (!slot) return;
    // No checkpoint is taken here, unlike in commitImageCrop, so undoing a rebase depends on one
    // taken before the call.
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id,
                     [&](Annotation& a) { setPixelsAndOriginal(a, dataUrl, pxW, pxH); });
}

void LayoutDoc::commitImageCrop(const std::string& id, double x, double y, double w, double h, const SharedText& dataUrl,
                                double pxW, double pxH) {
    const std::optional<size_t> slot = imageSlot(*this, id);
    if (!slot) return;
    // Comes after the slot test, so an unknown id leaves no empty undo step, and before the write,
    // so the checkpoint still holds the old frame and pixels.
    pushUndo();
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        // Frame and pixels go in with one write, so the cropped picture is not left stretched over
        // the old frame in between.
        a.x = x, a.y = y, a.w = w, a.h = h;
        setPixelsAndOriginal(a, dataUrl, pxW, pxH);
    });
}

void LayoutDoc::toggleImageAnnotDpiLock(const std::string& id, bool on) {
    const std::optional<size_t> slot = imageSlot(*this, id);
    if (!slot) return;
    pushUndo();
    // Worked out before the write, from the annotation as it stands. It is empty when unlocking
    // and can be empty when locking too.
    const std::optional<ImageAdjust::DpiPair> dpi = on ? imageDpiPair(activeRef().annots[*slot]) : std::nullopt;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        a.dpiLocked = on;
        if (dpi) {
            a.editImage().lockedDpiX = dpi->x;
            a.editImage().lockedDpiY = dpi->y;
        } else {
            // Also reached when the lock goes on without a known resolution, so values from an
            // earlier lock do not linger.
            a.editImage().lockedDpiX.reset();
            a.editImage().lockedDpiY.reset();
        }
    });
}

// None for values that are not finite or a target beyond the decoder's pixel limit, so a damaged
// frame or resolution never asks the caller for an enormous image.
std::optional<LayoutDoc::LockedResampleTarget> LayoutDoc::imageAnnotLockedResampleTarget(
    const std::string& id, std::optional<ImageAdjust::DpiPair> basePair) {
    // An id may resolve to another kind of slot, whose index says nothing about annots, so the
    // kind is tested before the index is used.
    const std::optional<Slot> found = resolveSlot(id, false);
    if (!found || found->kind != SlotKind::annotation) return std::nullopt;
    const Annotation& a = activeRef().annots[found->index];
    if (!isImage(a) || a.dpiLocked != true) return std::nullopt;
    // A pair given by the caller takes precedence over the one stored with the lock.
    const std::optional<ImageAdjust::DpiPair> dpi = basePair ? basePair : imageLockedDpiPair(a);
    if (!dpi || !a.w || !a.h) return std::nullopt;
    const auto size = ImageAdjust::targetPixelSize(*a.w, *a.h, dpi->x, dpi->y);
    if (!size) return std::nullopt;
    return LockedResampleTarget{dpi->x, dpi->y, size->first, size->second};
}

void LayoutDoc::syncImageAnnotLockedDpiIfLocked(const std::string& id, double dpiX, double dpiY) {
    const std::optional<size_t> slot = imageSlot(*this, id);
    if (!slot) return;
    // Refreshes the values of an existing lock and does not switch one on; an unset dpiLocked
    // counts as unlocked.
    if (activeRef().annots[*slot].dpiLocked != true) return;
    writeAnnotAtSlot(std::vector<std::string>{id}, *slot, id, [&](Annotation& a) {
        a.editImage().lockedDpiX = dpiX;
        a.editImage().lockedDpiY = dpiY;
    });
}

std::vector<std::string> LayoutDoc::insertOcrTextAnnots(const std::vector<OcrTextItem>& items) {
    // Also protects ids.back() further down, which needs at least one id.
    if (items.empty()) return {};
    Layout page = active();
    std::vector<std::string> ids;
    for (const OcrTextItem& item : items) {
        Annotation a;
        a.type = "text";
        a.text = item.text;
        a.x = item.x;
        a.y = item.y;
        a.w = 2;
        a.size = item.sizePt;
        a.color = "#000000";
        a.fillColor = "transparent";
        a.rotation = 0;
        a.textAlign = "left";
        a.autoWidth = true;
        a.noWrap = true;
        ids.push_back(nextAnnotId());
        a.id = ids.back();
        page.annots.push_back(std::move(a));
    }
    setActive(std::move(page));
    // Stored after setActive, so the ids already name annotations on the active page. The last
    // inserted line becomes the primary selection.
    storeSelection([&](Layout& l) { l.selSet = ids; });
    storeSelection([&](Layout& l) { l.sel = ids.back(); });
    return ids;
}

}  // namespace kestrilo
