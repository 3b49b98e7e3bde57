// The right click on the page: what it selects (the frontmost of an annotation and a plot item under
// the pointer, keeping a selection it already belongs to) and the context menu built for it, each
// row enabled from the document when the menu is made. Rows whose commands other parts of the editor
// provide run what those parts register under the row's action name; until then they are disabled,
// never enabled and silent.
#include "layout_editor/LayoutEditOverlay.h"

#include "layout_document/ParametricShapeEdit.h"
#include "panels/AdjustModals.h"
#include "panels/LineSpacingPanel.h"
#include "text_editing/AnnotTextEditor.h"
#include "layout_editor/LayoutView.h"
#include "panels/PlotSettings.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "image/SelectionExportGeometry.h"
#include "plots/PlotFormat.h"
#include "plots/PlotGateStyles.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "text/UnderlineStyle.h"

#include <QMenu>
#include <QMouseEvent>

namespace sorvane {

namespace {

// The format that "書式のコピー" took last, for the rest of the run.
std::optional<kestrilo::PlotFormat>& copiedPlotFormat() {
    // One slot for the whole process, shared by every view and overlay. It stays empty until a
    // format is first copied, and callers both read it and assign to it through the returned
    // reference.
    static std::optional<kestrilo::PlotFormat> format;
    return format;
}

QString loc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }


}  // namespace

bool LayoutView::hasCopiedPlotFormat() { return copiedPlotFormat().has_value(); }

// Applies the copied format to the plots that resolveTargets gives for the clicked one. An empty
// slot or no targets ends it before the undo stack is touched.
void LayoutView::pastePlotFormat(const std::string& clickedId) {
    if (!copiedPlotFormat()) return;
    kestrilo::LayoutDoc& d = doc();
    const std::vector<std::string> targets = d.resolveTargets(clickedId);
    if (targets.empty()) return;
    // The undo step has to be pushed before the change, so that it holds the old state. When
    // applyPlotFormat returns false the step is taken off again, otherwise the user would get an
    // undo that does nothing.
    d.pushUndo();
    if (!d.applyPlotFormat(*copiedPlotFormat(), targets)) {
        d.rollbackLastPush();
        return;
    }
    if (session_->onLayoutChanged) session_->onLayoutChanged();
    invalidatePlots(targets);
}

// At most one of the two hits survives, so the returned ContextHit describes either an annotation,
// a plot item or nothing. With an annotation in front of a plot, annotation is true and itemId is
// empty.
LayoutView::ContextHit LayoutView::selectForContextMenu(QPointF p) {
    kestrilo::LayoutDoc& d = doc();
    // The hit test reads a cached model, so it is brought up to date first; otherwise the click
    // could be matched against earlier geometry.
    rebuildHitModelIfDirty();
    std::optional<std::string> annotId;
    if (const auto hit = annotHitModel.hitTest(p.x(), p.y(), scroll->magnification())) annotId = hit->id;
    std::optional<std::string> itemId = plotItemAt(p);
    // The document's stacking order is asked only when both kinds are hit. The loser is reset, and
    // the code below can then simply take whichever is left.
    if (annotId && itemId) {
        if (d.annotationIsFrontmost(*annotId, *itemId))
            itemId.reset();
        else
            annotId.reset();
    }
    const std::optional<std::string> winner = annotId ? annotId : itemId;
    // A miss leaves the selection alone here; prepareContextMenu clears it, because it has node
    // editing state to keep while doing so.
    if (!winner) return {};
    // A click on a member of a larger selection keeps the whole selection, so the menu's commands
    // act on all of it. Anything else becomes the sole selection and the views are refreshed to
    // match.
    if (!d.isSel(*winner)) {
        d.setSel(*winner, std::nullopt);
        syncOverlaySelection();
        selectionDidChange();
        rebuildDisplayList(false);
        editOverlay->repaint();
    }
    ContextHit out;
    out.annotation = annotId.has_value();
    out.itemId = itemId;
    return out;
}

void LayoutEditOverlay::contextMenuEvent(QContextMenuEvent* event) {
    // Right clicks come through the press; the keyboard's menu key opens it at the pointer too.
    if (event->reason() == QContextMenuEvent::Mouse) return;
    if (std::unique_ptr<QMenu> menu = prepareContextMenu(pagePoint(event->pos()))) {
        // popup() returns at once while the menu is still open, so a unique_ptr kept here would
        // delete it straight away. From this point the menu deletes itself when it closes.
        QMenu* shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(event->globalPos());
    }
}

// A press inside the text being edited belongs to the text editor's own menu, and returns before
// the selection or any of the ctx members change.
void LayoutEditOverlay::rightMouseDown(QMouseEvent* event) {
    if (host && host->annotTextEditor && host->pointInEditedText(pagePoint(event->position()), 0)) {
        host->annotTextEditor->showContextMenu(event->globalPosition().toPoint());
        return;
    }
    if (std::unique_ptr<QMenu> menu = prepareContextMenu(pagePoint(event->position()))) {
        QMenu* shown = menu.release();
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(event->globalPosition().toPoint());
    }
}

// Records the click in ctxPoint, ctxItemId and lsScope, settles the selection, then builds the
// menu from the result. The rows read those members when they are triggered, after this has
// returned, so they must keep their values until the next menu is prepared.
std::unique_ptr<QMenu> LayoutEditOverlay::prepareContextMenu(QPointF pt) {
    kestrilo::LayoutDoc* d = doc();
    // Cleared for each menu, so an earlier scope cannot bring the line spacing row back. Lines in
    // the text being edited take precedence over the selected text boxes.
    lsScope.reset();
    if (host && host->editedLinesSpacingTarget()) {
        lsScope = host->editedLinesSpacingTarget();  // the edited text's lines, whatever is selected
    } else if (d && !d->selectedTextIds().empty()) {
        kestrilo::LayoutDoc::LineSpacingTarget scope;
        scope.isLine = false;
        scope.boxIds = d->selectedTextIds();
        lsScope = scope;
    }
    setFocus(Qt::MouseFocusReason);
    ctxPoint = pt;
    ctxItemId.reset();
    if (host) {
        host->lastSheetClickPos = pt;
        // The node menu comes before selectForContextMenu, so a right click it handles leaves the
        // selection as it is. ctxItemId is already empty by then.
        if (std::unique_ptr<QMenu> nodeMenu = prepareNodeEditingMenu(pt)) return nodeMenu;
        const LayoutView::ContextHit hit = host->selectForContextMenu(pt);
        // Set only when the plot won the hit. This one value later decides whether the plot
        // settings, gate style and format rows appear.
        ctxItemId = hit.itemId && !hit.annotation ? hit.itemId : std::nullopt;
        if (!hit.annotation && !hit.itemId) {
            // Node editing stays as it was: only a right click on the edited shape offers to end it.
            const auto polyEdit = d->polyEditId;
            const auto bezierEdit = d->bezierEditId;
            const auto pointEdit = d->bezierPointEditId;
            const auto pointIndex = d->bezierPointEditIndex;
            // The four node editing fields are saved before clearSel and put back after it, so
            // clearing the selection cannot end an edit in progress.
            d->clearSel();
            d->polyEditId = polyEdit, d->bezierEditId = bezierEdit;
            d->bezierPointEditId = pointEdit, d->bezierPointEditIndex = pointIndex;
            host->selectionDidChange();
            host->rebuildDisplayList(false);
        }
        host->syncOverlaySelection();
    }
    // The overlay is the Qt parent while the unique_ptr holds the menu until a caller releases it.
    // Deleting it early is fine as well, since a QObject removes itself from its parent when
    // destroyed.
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("layoutContextMenu");
    buildContextMenu(*menu);
    return menu;
}

// One table for all overlays, keyed by action name. Being a local static, it is built on first
// use, so another source file can register a command even during static initialisation.
std::unordered_map<std::string, LayoutEditOverlay::ContextCommand>& LayoutEditOverlay::contextCommands() {
    static std::unordered_map<std::string, ContextCommand> commands;
    return commands;
}

// One row a gate drawn on the clicked plot; each opens the gate style panel for that gate.
void LayoutEditOverlay::buildGateStyleMenu(QMenu& menu) {
    // The list stays empty without a host, a clicked plot or a file for that plot. All these cases
    // end in the same disabled row as a plot that has no gates.
    std::vector<kestrilo::PlotPayloadBuilder::ShownGate> gates;
    std::optional<kestrilo::PlotItem> item;
    if (host && ctxItemId) item = host->doc().itemForId(*ctxItemId);
    if (item && item->fileId)
        gates = kestrilo::PlotPayloadBuilder::gatesForItem(*item, host->session()->fileWs(*item->fileId),
                                                           host->session()->currentGroupCtx());
    if (gates.empty()) {
        menu.addAction(loc("ゲートスタイル"))->setEnabled(false);
        return;
    }
    QMenu* sub = menu.addMenu(loc("ゲートスタイル"));
    sub->setObjectName("gateStyleMenu");
    QPointer<LayoutEditOverlay> self(this);
    for (const kestrilo::PlotPayloadBuilder::ShownGate& shown : gates) {
        // An absent name and an empty one are treated alike: the gate's id becomes the title, so
        // no row is blank.
        const std::string title = shown.gate.name && !shown.gate.name->empty() ? *shown.gate.name : shown.gateId;
        QAction* row = sub->addAction(QString::fromStdString(title));
        // The row keeps only the two ids. Item, file and gate are looked up again on the click,
        // and the row does nothing if one of them has gone since the menu was built.
        const std::string itemId = *ctxItemId, gateId = shown.gateId;
        QObject::connect(row, &QAction::triggered, this, [self, itemId, gateId] {
            if (!self || !self->host) return;
            const std::optional<kestrilo::PlotItem> it = self->host->doc().itemForId(itemId);
            if (!it || !it->fileId) return;
            const kestrilo::FileWs ws = self->host->session()->fileWs(*it->fileId);
            const auto gate = ws.gates.find(gateId);
            if (gate == ws.gates.end()) return;
            // The style is worked out from the item and gate as they are at the click, so the
            // panel starts from the colour then in effect. ctxPoint is in page coordinates and is
            // converted for placing the panel.
            const kestrilo::PlotPayloadBuilder::EffectiveGateStyle style =
                kestrilo::PlotPayloadBuilder::effGateStyle(*it, gateId, gate->second);
            self->host->openGateStylePanel(itemId, gateId, style.color, self->widgetPoint(self->ctxPoint));
        });
    }
}

// Which rows exist and which are enabled is decided now, from the document's state. The commands
// themselves go through the overlay, its host and the document again when triggered, so they hold
// no pointers into the document.
void LayoutEditOverlay::buildContextMenu(QMenu& menu) {
    kestrilo::LayoutDoc* d = doc();
    QPointer<LayoutEditOverlay> self(this);
    // Common maker of rows. The overlay is the connection's context and is also held by a
    // QPointer, so a row triggered after the overlay is destroyed runs nothing. The action is
    // returned so that callers can add a shortcut, a check mark or data.
    const auto add = [&](QMenu& into, const QString& title, bool enabled, std::function<void(LayoutEditOverlay&)> run) {
        QAction* action = into.addAction(title);
        action->setEnabled(enabled);
        if (run) QObject::connect(action, &QAction::triggered, this, [self, run] {
                if (self) run(*self);
            });
        return action;
    };
    // A row whose command another part of the editor registers: disabled until it is there.
    const auto hooked = [&](QMenu& into, const QString& title, bool enabled, const std::string& name,
                            const QVariant& represented = {}) {
        // Registration is tested here for the enabled state and looked up again on the click, so
        // the row follows whatever command is registered at that moment.
        const bool registered = contextCommands().count(name) > 0;
        // The represented value travels with the row into the command, which lets one command name
        // serve several rows, such as the PNG export at different resolutions.
        QAction* action = add(into, title, enabled && registered, [name, represented](LayoutEditOverlay& o) {
            const auto command = contextCommands().find(name);
            if (command != contextCommands().end()) command->second(o, represented);
        });
        action->setData(represented);
        return action;
    };
    const bool hasSel = d && !d->selSet().empty();
    // The flag given to undoLayoutStep picks the direction: false undoes and true redoes.
    add(menu, loc("↩ 取消"), d && d->canUndo(), [](LayoutEditOverlay& o) {
        if (o.host) o.host->undoLayoutStep(false);
    });
    add(menu, loc("↪ やり直し"), d && d->canRedo(), [](LayoutEditOverlay& o) {
        if (o.host) o.host->undoLayoutStep(true);
    });
    menu.addSeparator();
    add(menu, loc("コピー"), hasSel, [](LayoutEditOverlay& o) {
        if (o.host) o.host->copySelection();
    })->setShortcut(QKeySequence::Copy);
    add(menu, loc("カット"), hasSel, [](LayoutEditOverlay& o) {
        if (o.host) o.host->cutSelection();
    })->setShortcut(QKeySequence::Cut);
    // Enabled whatever the clipboard holds; nothing here looks at its content.
    add(menu, loc("ペースト"), true, [](LayoutEditOverlay& o) {
        if (o.host) o.host->paste();
    })->setShortcut(QKeySequence::Paste);
    add(menu, loc("複製"), hasSel, [](LayoutEditOverlay& o) {
        if (o.host) o.host->duplicateSelection();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    add(menu, loc("すべてを選択"), true, [](LayoutEditOverlay& o) {
        if (!o.host) return;
        o.host->doc().selectAll();
        o.host->syncOverlaySelection();
        o.host->selectionDidChange();
        o.host->rebuildDisplayList(false);
        o.repaint();
    })->setShortcut(QKeySequence::SelectAll);
    // Without a document the menu ends after the general rows, and of these the ones that need a
    // selection or undo history are disabled.
    if (!d) return;

    const std::vector<std::string> texts = d->selectedTextIds();
    const std::vector<std::string> sel = d->selSet();
    std::optional<kestrilo::Annotation> single;
    bool rectOrEllipse = false, fittablePolygon = false;
    // Plot ids have no annotation and are skipped. The two flags become true if one member
    // qualifies, while single needs a selection of exactly one id. A rect selected together with a
    // plot therefore gets the Bézier row but not the round corners row.
    for (const std::string& id : sel) {
        const std::optional<kestrilo::Annotation> a = d->annotationForId(id);
        if (!a) continue;
        const std::string type = a->type.value_or("");
        rectOrEllipse = rectOrEllipse || type == "rect" || type == "ellipse";
        fittablePolygon = fittablePolygon || (type == "polygon" && a->points && a->points->size() > 1);
        if (sel.size() == 1) single = a;
    }
    // Corner rounding is offered for a single rect, and also for a single bezier that still
    // carries _roundRect, so its rounding can be adjusted again.
    std::optional<kestrilo::Annotation> roundCandidate;
    if (single && (single->type.value_or("") == "rect" ||
                   (single->type.value_or("") == "bezier" && single->_roundRect.has_value())))
        roundCandidate = single;
    const bool vectorBoolean = d->hasVectorBooleanSelection();
    const bool embedded = d->hasSelectedEmbeddedFontText();
    const std::vector<std::string> images = d->selectedImageAnnotIds();
    if (ctxItemId || lsScope || !texts.empty() || roundCandidate || rectOrEllipse || fittablePolygon || vectorBoolean ||
        embedded || !images.empty())
        menu.addSeparator();
    if (ctxItemId)
        add(menu, loc("プロット設定"), true, [](LayoutEditOverlay& o) {
            if (o.host && o.ctxItemId) PlotSettings::present(o.host->doc().resolveTargets(*o.ctxItemId), o.host);
        });
    // At most one of the two convert rows appears. Each refreshes the page only when the
    // conversion reports at least one shape changed.
    if (const std::optional<std::string> kind = kestrilo::ParametricShapeEdit::convertMenuKind(*d)) {
        if (*kind == "polygon")
            add(menu, loc("ポリゴンに変換"), true, [](LayoutEditOverlay& o) {
                if (o.host && o.host->doc().convertSelectedBlockArrowsToPolygon() >= 1) o.host->fullRefresh();
            });
        else if (*kind == "bezier")
            add(menu, loc("ベジェに変換"), true, [](LayoutEditOverlay& o) {
                if (o.host && o.host->doc().convertSelectedParametricBeziersToBezier() >= 1) o.host->fullRefresh();
            });
    }
    if (host && host->singleNodeEditableAnnotId()) add(menu, loc("頂点を編集"), true, &LayoutEditOverlay::ctxEditNodes);
    if (ctxItemId) {
        buildGateStyleMenu(menu);
        add(menu, loc("書式のコピー"), true, [](LayoutEditOverlay& o) {
            if (!o.host || !o.ctxItemId) return;
            if (const std::optional<kestrilo::PlotItem> item = o.host->doc().itemForId(*o.ctxItemId))
                copiedPlotFormat() = kestrilo::PlotFormat::extract(*item);
        });
        // The enabled state is fixed when the menu is built, so a format copied from this menu
        // enables the row in the next one.
        add(menu, loc("書式のペースト"), copiedPlotFormat().has_value(), [](LayoutEditOverlay& o) {
            if (o.host && o.ctxItemId) o.host->pastePlotFormat(*o.ctxItemId);
        });
    }
    // The scope is handed to the document before the panel is presented, so line spacing has
    // already begun on it when the panel opens.
    if (lsScope)
        add(menu, loc("行間…"), true, [](LayoutEditOverlay& o) {
            if (!o.host || !o.lsScope) return;
            o.host->doc().beginLineSpacing(*o.lsScope);
            LineSpacingPanel::present(o.host);
        });
    const auto textRefresh = [](LayoutEditOverlay& o) {
        if (o.host) o.host->fullRefresh();
    };
    if (!texts.empty()) {
        // The tick shows only when all selected text is monospaced, and the click sets the
        // opposite of that. With two of three boxes monospaced the row is unticked, and a click
        // makes all three monospaced.
        QAction* mono = add(menu, loc("等幅フォント (Courier New)"), true, [textRefresh](LayoutEditOverlay& o) {
            if (!o.host) return;
            o.host->doc().setSelectedMono(!o.host->doc().allSelectedTextMono());
            textRefresh(o);
        });
        mono->setCheckable(true);
        mono->setChecked(d->allSelectedTextMono());
        QMenu* underline = menu.addMenu(loc("下線"));
        const std::optional<std::string> uniform = d->uniformSelectedTextUnderline();
        // An empty key stands for no underline and reaches the document as nullopt; its row is
        // ticked when the document reports no uniform style. The rows copy the key because they
        // outlive this lambda.
        const auto style = [&](const QString& title, const std::string& key) {
            QAction* row = add(*underline, title, true, [key, textRefresh](LayoutEditOverlay& o) {
                if (!o.host) return;
                o.host->doc().setSelectedTextUnderline(key.empty() ? std::nullopt : std::optional<std::string>(key));
                textRefresh(o);
            });
            row->setCheckable(true);
            row->setChecked(key.empty() ? !uniform : uniform == key);
            row->setData(QString::fromStdString(key));
        };
        style(loc("なし"), "");
        underline->addSeparator();
        for (const std::string& key : kestrilo::UnderlineStyle::all())
            style(QString::fromStdString(kestrilo::UnderlineStyle::label(key)), key);
    }
    if (embedded)
        add(menu, loc("標準フォントに置換"), true, [textRefresh](LayoutEditOverlay& o) {
            if (!o.host) return;
            o.host->doc().clearSelectedEmbeddedFont();
            textRefresh(o);
        });
    if (roundCandidate)
        add(menu, roundCandidate->type.value_or("") == "bezier" ? loc("角を丸める（再調整）…") : loc("角を丸める…"), true,
            [](LayoutEditOverlay& o) { RoundCornersModal::present(o.host); });
    if (rectOrEllipse)
        add(menu, loc("四角/円をベジェ化…"), true, [textRefresh](LayoutEditOverlay& o) {
            if (o.host && o.host->doc().convertSelectedRectEllipseToBezier() >= 1) textRefresh(o);
        });
    if (fittablePolygon) add(menu, loc("ポリゴンをベジェ化…"), true, [](LayoutEditOverlay& o) { PolygonBezierModal::present(o.host); });
    if (vectorBoolean) {
        add(menu, loc("オブジェクト合体"), true, [](LayoutEditOverlay& o) {
            if (o.host) o.host->vectorBoolean("union");
        });
        add(menu, loc("オブジェクト分解"), true, [](LayoutEditOverlay& o) {
            if (o.host) o.host->vectorBoolean("decompose");
        });
    }
    if (!images.empty()) {
        add(menu, loc("明るさ調整…"), true, [](LayoutEditOverlay& o) { ImageRepairModal::present("imageTone", o.host); });
        add(menu, loc("白色透明化…"), true, [](LayoutEditOverlay& o) { ImageRepairModal::present("imageWhite", o.host); });
        add(menu, loc("画像の角を丸める…"), true,
            [](LayoutEditOverlay& o) { ImageRepairModal::present("imageRoundCorners", o.host); });
        add(menu, loc("文字列抽出…"), true, [](LayoutEditOverlay& o) {
            if (o.host) o.host->extractTextFromImages();
        });
    }
    // A right click on empty page clears the selection, so its menu stops here, without the
    // opacity, copy and export rows.
    if (sel.empty()) return;
    menu.addSeparator();
    add(menu, loc("透明度…"), true, [](LayoutEditOverlay& o) { OpacityModal::present(o.host); });
    add(menu, loc("光沢…"), true, [](LayoutEditOverlay& o) { GlossModal::present(o.host); });
    menu.addSeparator();
    if (!d->selectedVectorAnnots().empty())
        add(menu, loc("PNG変換…"), true, [](LayoutEditOverlay& o) { VectorToPngModal::present(o.host); });
    QMenu* special = menu.addMenu(loc("特殊コピー"));
    add(*special, loc("PNGコピー"), true, [](LayoutEditOverlay& o) {
        if (o.host) o.host->copySelectionForPNG();
    });
    add(*special, loc("SVGコピー"), true, [](LayoutEditOverlay& o) {
        if (o.host) o.host->copySelectionForSVG();
    })->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    QMenu* exportMenu = menu.addMenu(loc("エクスポート"));
    hooked(*exportMenu, QStringLiteral("PDF"), true, "ctxExportSelectionPDF");
    // If the selection yields a native resolution for a single image, one row at that resolution
    // replaces the fixed list. No snapshot, or no such resolution, leads to the four fixed rows.
    const std::optional<kestrilo::LayoutDoc::SelectionSnapshot> snapshot = d->selectionSnapshot();
    const std::optional<double> nativeDPI =
        snapshot ? kestrilo::SelectionExportGeometry::singleImageNativeDPI(snapshot->items, snapshot->annots) : std::nullopt;
    if (nativeDPI) {
        hooked(*exportMenu, loc("PNG（元の解像度）"), true, "ctxExportSelectionPNG", *nativeDPI);
        return;
    }
    // The resolution is cast to double so that the command receives the same QVariant type as from
    // the native resolution row above.
    for (const int dpi : {72, 144, 300, 600})
        hooked(*exportMenu, QStringLiteral("PNG %1dpi").arg(dpi), true, "ctxExportSelectionPNG", double(dpi));
}

}  // namespace sorvane
