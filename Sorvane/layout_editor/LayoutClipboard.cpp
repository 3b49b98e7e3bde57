// Copy, cut, paste and duplicate of the layout editor. The process keeps its own copy of the
// selection; other programs get one clipboard offer whose PDF (and PNG) are rendered from that copy
// only when a program asks for them, and once each.
#include "layout_editor/LayoutView.h"

#include "annotations/SelectionExportBounds.h"
#include "layout_document/ClipboardBlob.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editing/LayoutPasteGeom.h"
#include "import_ui/LayoutImport.h"
#include "export_ui/PDFExporter.h"
#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "pdf_export/PDFPackageBuilder.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

#include <cmath>
#include <map>

namespace sorvane {

namespace {

constexpr const char* kPdfMime = "application/pdf";
constexpr const char* kPngMime = "image/png";
// Names the copy an offer was made for: a clipboard manager that takes the offer over keeps every
// format, so a paste still knows the copy as this process's own and brings back its objects.
constexpr const char* kOwnCopyMime = "application/x-sorvane-layout-copy";

std::string& ownCopyToken() {
    static std::string token;
    return token;
}

// The selection copy as a one-page PDF.
std::optional<std::vector<uint8_t>> selectionPDF(LayoutView& view, const kestrilo::ClipboardBlob& blob) {
    return PDFExporter::buildSelectionPDF(view, std::vector<kestrilo::PlotItem>(blob.items.begin(), blob.items.end()),
                                                std::vector<kestrilo::Annotation>(blob.annots.begin(), blob.annots.end()),
                                                blob.groupOpacity);
}

// The clipboard offer of one copy. Each format is rendered from the copy's snapshot on first
// request (on the GUI thread, where the clipboard asks) and kept for later requests.
class SelectionClipboardOffer final : public QMimeData {
public:
    SelectionClipboardOffer(LayoutView& view, std::shared_ptr<const kestrilo::ClipboardBlob> blob, std::string token)
        : view_(&view), blob_(std::move(blob)), token_(std::move(token)) {
        loneImage_ = blob_->items.empty() && blob_->annots.size() == 1 && blob_->annots.begin()->type == "image";
    }
    QStringList formats() const override {
        QStringList out{kOwnCopyMime};
        if (!loneImage_) out << kPdfMime;
        if (loneImage_ || LayoutView::selectionPNGRenderer()) out << kPngMime;
        return out;
    }
    bool hasFormat(const QString& mime) const override { return formats().contains(mime); }
    int64_t renders() const { return renders_; }

protected:
    QVariant retrieveData(const QString& mime, QMetaType) const override {
        if (!hasFormat(mime)) return {};
        if (mime == kOwnCopyMime) return QByteArray::fromStdString(token_);
        auto cached = cache_.find(mime);
        if (cached == cache_.end()) cached = cache_.emplace(mime, render(mime)).first;
        return cached->second;
    }

private:
    QByteArray render(const QString& mime) const {
        ++renders_;
        std::optional<std::vector<uint8_t>> bytes;
        if (mime == kPngMime && loneImage_) {
            if (const auto& url = blob_->annots.begin()->dataUrl) bytes = LayoutImport::pngOfDataURL(url->str());
        } else if (view_) {
            if (mime == kPdfMime) bytes = selectionPDF(*view_, *blob_);
            else if (LayoutView::selectionPNGRenderer()) bytes = LayoutView::selectionPNGRenderer()(*view_, *blob_);
        }
        if (!bytes) return {};
        return QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    }

    QPointer<LayoutView> view_;
    std::shared_ptr<const kestrilo::ClipboardBlob> blob_;
    std::string token_;
    bool loneImage_ = false;
    mutable std::map<QString, QVariant> cache_;
    mutable int64_t renders_ = 0;
};

// The offer last put on the clipboard by this process (owned by the clipboard once set).
const QMimeData*& currentOffer() {
    static const QMimeData* offer = nullptr;
    return offer;
}

int64_t& changeCounter() {
    static int64_t changes = 0;
    static const bool connected = [] {
        QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, QApplication::clipboard(), [] { ++changes; });
        return true;
    }();
    (void)connected;
    return changes;
}

// No other program or copy has written to the clipboard since our copy: we still own it with the
// offer of that copy (the change notices of X11 may come late, so the counter alone cannot say).
bool clipboardHoldsOwnCopy() {
    if (!LayoutView::clipboardBlob()) return false;
    QClipboard* clipboard = QApplication::clipboard();
    if (currentOffer() && clipboard->ownsClipboard() && clipboard->mimeData() == currentOffer()) return true;
    const QMimeData* mime = clipboard->mimeData();
    return mime && !ownCopyToken().empty() && mime->hasFormat(kOwnCopyMime) &&
           mime->data(kOwnCopyMime) == QByteArray::fromStdString(ownCopyToken());
}

// Where a paste from another page lands when its objects would lie beyond this one's paper.
constexpr double kPasteHome = 40;

kestrilo::LayoutPasteGeom::Point originOf(kestrilo::LayoutDoc& d, const std::string& id) {
    if (const std::optional<kestrilo::PlotItem> item = d.itemForId(id)) return {item->x.value_or(0), item->y.value_or(0)};
    if (const std::optional<kestrilo::Annotation> annot = d.annotationForId(id))
        return kestrilo::LayoutPasteGeom::annotOrigin(*annot);
    return {0, 0};
}

}  // namespace

std::shared_ptr<const kestrilo::ClipboardBlob>& LayoutView::clipboardBlob() {
    static std::shared_ptr<const kestrilo::ClipboardBlob> blob;
    return blob;
}

int64_t& LayoutView::clipboardChangeCount() {
    static int64_t count = 0;
    return count;
}

int64_t LayoutView::clipboardChanges() { return changeCounter(); }

LayoutView::SelectionPNGRenderer& LayoutView::selectionPNGRenderer() {
    static SelectionPNGRenderer renderer;
    return renderer;
}

void LayoutView::copySelection() {
    kestrilo::LayoutDoc& d = doc();
    if (d.selSet().empty()) return;
    kestrilo::ClipboardBlob copied = d.buildSelectionClipboard();
    // A page without an id (the first one of a new workspace) is told apart from the others by its place.
    if (!copied.sourceLayoutId) copied.sourceLayoutId = layoutIdentity();
    auto blob = std::make_shared<const kestrilo::ClipboardBlob>(std::move(copied));
    clipboardBlob() = blob;
    lastSheetClickPos.reset();
    pasteN = 0;
    changeCounter();  // counting starts before our own write
    static int64_t copies = 0;
    ownCopyToken() = kestrilo::NumberText::integer(int64_t(QCoreApplication::applicationPid())) + ":" +
                     kestrilo::NumberText::integer(++copies);
    auto* offer = new SelectionClipboardOffer(*this, blob, ownCopyToken());
    currentOffer() = offer;
    QApplication::clipboard()->setMimeData(offer);
    clipboardChangeCount() = changeCounter();
}

void LayoutView::cutSelection() {
    if (doc().selSet().empty()) return;
    copySelection();
    deleteSelection();
}

void LayoutView::paste() {
    const QPointF p = lastSheetClickPos.value_or(QPointF(40, 40));
    if (clipboardHoldsOwnCopy()) return pasteOwnClipboard();
    bool pasted = pasteFromPasteboard(p.x(), p.y());
    if (!pasted)
        if (const QMimeData* mime = QApplication::clipboard()->mimeData())
            if (const auto files = LayoutImport::castToURLArray(*mime); files && !files->empty()) {
                importFilesIntoWorkspace(*files, p.x(), p.y());
                pasted = true;
            }
    if (pasted || pastePlainText(p)) {
        lastSheetClickPos.reset();
        pasteN = 0;
        return;
    }
    pasteOwnClipboard();
}

void LayoutView::pasteOwnClipboard() {
    const std::shared_ptr<const kestrilo::ClipboardBlob> copied = clipboardBlob();
    if (!copied) return;
    // A plot of a sample this workspace has not loaded would come in as an empty box: it stays out,
    // and the user is told why.
    std::shared_ptr<const kestrilo::ClipboardBlob> blob = copied;
    std::vector<PlotItem> kept;
    for (const PlotItem& item : copied->items)
        if (!item.fileId || session_->file(*item.fileId)) kept.push_back(item);
    const bool plotsLeftOut = kept.size() < copied->items.size();
    if (plotsLeftOut) {
        kestrilo::ClipboardBlob pastable = *copied;
        pastable.items = kestrilo::CowList<PlotItem>(kept);
        blob = std::make_shared<const kestrilo::ClipboardBlob>(std::move(pastable));
        prompter().alert(AlertRequest{AlertStyle::informational, kestrilo::Loc("ペースト"),
                                      kestrilo::Loc("このワークスペースにないサンプルのプロットは貼り付けられません。サンプルをこのワークスペースに読み込んでから貼り付けてください。"),
                                      {}});
        if (blob->items.empty() && blob->annots.empty()) return;
    }
    kestrilo::LayoutDoc& d = doc();
    std::optional<kestrilo::LayoutPasteGeom::Point> click;
    if (lastSheetClickPos) click = kestrilo::LayoutPasteGeom::Point{lastSheetClickPos->x(), lastSheetClickPos->y()};
    const std::vector<PlotItem> items(blob->items.begin(), blob->items.end());
    const std::vector<Annotation> annots(blob->annots.begin(), blob->annots.end());
    const kestrilo::LayoutPasteGeom::PasteOffset offset =
        kestrilo::LayoutPasteGeom::pasteClipOffset(items, annots, blob->sourceLayoutId, layoutIdentity(), click, pasteN);
    if (offset.consumeClickPos) lastSheetClickPos.reset();
    pasteN = offset.nextPasteN;
    double offX = offset.offX, offY = offset.offY;
    // Objects from another page keep their place, unless it lies beyond this paper, where nobody would see them.
    if (const auto bounds = kestrilo::SelectionExportGeometry::contentBounds(items, annots)) {
        const double l = bounds->L + offX, t = bounds->T + offY;
        if (l >= paperW || t >= paperH || l + bounds->W() <= 0 || t + bounds->H() <= 0) {
            offX += kPasteHome - l;
            offY += kPasteHome - t;
        }
    }
    d.paste(*blob, offX, offY);
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
}

bool LayoutView::pastePlainText(QPointF p) {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) return false;
    const std::string text = mime->text().toStdString();
    if (text.empty()) return false;
    kestrilo::LayoutDoc& d = doc();
    d.pushUndo();
    const kestrilo::SorvaneApp::TextStyleDefaults& style = session_->textStyleDefaults;
    Annotation annot = kestrilo::LayoutPasteGeom::newTextAnnotDefaults(text, p.x(), p.y(), tools_.strokeColor(), tools_.textSize(),
                                                                        tools_.fillColor(), style.bold, style.italic, style.script);
    ++annotTextN;
    d.addAnnot(std::move(annot), true);
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
    return true;
}

void LayoutView::duplicateSelection() {
    // The copy is of the text as typed so far, and shows: the edit ends first, its text selected.
    if (editingAnnotId()) finishEditingAndSelect();
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> selection = d.selSet();
    if (selection.empty()) return;
    if (dupLastId && dupLastSrcPos && (d.itemForId(*dupLastId) || d.annotationForId(*dupLastId))) {
        const kestrilo::LayoutPasteGeom::Point q = originOf(d, *dupLastId);
        const QPointF moved(q.first - dupLastSrcPos->x(), q.second - dupLastSrcPos->y());
        if (moved != QPointF(0, 0)) dupOffset = moved;
    }
    const std::string& source = selection.back();
    if (d.itemForId(source) || d.annotationForId(source)) {
        const kestrilo::LayoutPasteGeom::Point origin = originOf(d, source);
        dupLastSrcPos = QPointF(origin.first, origin.second);
    }
    const std::vector<std::string> ids = d.paste(d.buildSelectionClipboard(), dupOffset.x(), dupOffset.y());
    dupLastId = ids.empty() ? std::nullopt : std::optional<std::string>(ids.back());
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    syncOverlaySelection();
}

}  // namespace sorvane
