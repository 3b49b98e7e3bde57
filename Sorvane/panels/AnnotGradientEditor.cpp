/*
 * Edits the gradient of the selected shapes' fill or stroke and shows each change on the page at
 * once. beginSession() takes a snapshot for Cancel, picks a starting gradient and builds the form;
 * the form's controls and the stop bar then change grad and pass it on through applyLive().
 * cancel() restores the snapshot, while endSession() leaves the page as it is and stores the
 * gradient as the last and a recent one. Both the recent list and the last gradient are kept in
 * the preferences as JSON bytes. The presenter at the end opens the editor in a tool window and
 * reuses it while it exists.
 */
#include "panels/AnnotGradientEditor.h"

#include "foundation/Json.h"
#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "layout_document/GradientRecents.h"
#include "layout_document/LayoutDoc.h"
#include "controls/ButtonBezel.h"
#include "controls/ColorWell.h"
#include "controls/GradientStopBar.h"
#include "controls/PanelRows.h"
#include "controls/WidgetText.h"
#include "render_records/LayoutRender.h"
#include "sample_data/Localization.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr std::string_view kRecentGradientsKey = "nativeRecentGradients";

// The clamp keeps huge and infinite values inside the range of int64_t, so the cast cannot
// overflow. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int64_t rounded(double v) { return static_cast<int64_t>(std::round(std::clamp(v, -1e15, 1e15))); }

// A fraction shown in percent: 100 from 1 up, else max(v, 0) × 100 rounded.
int64_t percentShown(std::optional<double> value, double absent) {
    // A missing value takes the default, and so does one that is not finite. For example 0.333
    // shows 33, 1.7 shows 100, -0.2 shows 0, and a missing midpoint with default 0.5 shows 50.
    const double v = value.value_or(absent);
    if (!std::isfinite(v)) return rounded(absent * 100);
    return v >= 1 ? 100 : rounded(std::max(v, 0.0) * 100);
}

// Stops at equal positions keep their list order, because the sort is stable; this matters for
// hard colour edges made of two stops at one place. A missing position counts as 0.
void sortStops(std::vector<kestrilo::GradientStop>& stops) {
    std::stable_sort(stops.begin(), stops.end(),
                     [](const auto& a, const auto& b) { return a.pos.value_or(0) < b.pos.value_or(0); });
}

// The stand-in window of the editor: closing it keeps what the session applied, as OK does.
class GradientEditorWindow final : public QWidget {
public:
    explicit GradientEditorWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {}
    AnnotGradientEditor* editor = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override {
        // Cancel and OK clear sessionStarted before onDismiss closes the window, so their close
        // does not end the session a second time. A close from the title bar still finds it set
        // and ends the session here. The window may also show only the message, with no session to
        // end.
        if (editor && editor->sessionStarted) editor->endSession();
        QWidget::closeEvent(event);
    }
};

}  // namespace

// Returns an empty list when nothing is stored, when the bytes are not valid JSON or when the JSON
// is not an array.
std::vector<kestrilo::Gradient> loadRecentGradients() {
    const std::optional<std::vector<uint8_t>> data = kestrilo::Preferences::standard().data(kRecentGradientsKey);
    if (!data) return {};
    std::vector<kestrilo::Gradient> out;
    try {
        const kestrilo::JsonNode list =
            kestrilo::Json::parse(kestrilo::ByteView{std::span<const uint8_t>(data->data(), data->size())});
        if (const kestrilo::JsonNode::Array* items = list.array())
            for (const kestrilo::JsonNode& item : *items) {
                try {
                    out.push_back(kestrilo::Gradient::decode(item));
                } catch (const std::exception&) {
                    // one gradient that does not decode is left out, the others stay
                }
            }
    } catch (const std::exception&) {
        return {};
    }
    // The stored list may be longer than the limit; the entries at the front are the ones kept.
    if (out.size() > kestrilo::GradientRecents::maxCount) out.resize(kestrilo::GradientRecents::maxCount);
    return out;
}

// Replaces the whole stored list, so a caller that wants to add an entry has to load the list
// first, as endSession() does.
void saveRecentGradients(const std::vector<kestrilo::Gradient>& list) {
    kestrilo::JsonNode::Array items;
    for (const kestrilo::Gradient& g : list) items.push_back(g.encode());
    try {
        const std::string json = kestrilo::Json::write(kestrilo::JsonNode(std::move(items)));
        kestrilo::Preferences::standard().set(std::string(kRecentGradientsKey),
                                              kestrilo::PreferenceValue(kestrilo::PreferenceValue::Data(json.begin(), json.end())));
    } catch (const std::exception&) {
        // a list that cannot be written leaves the stored one as it was
    }
}

kestrilo::Gradient AnnotGradientEditor::defaultGradient(const std::string& type) {
    return kestrilo::GradientRecents::defaultGradient(type);
}

kestrilo::Gradient AnnotGradientEditor::normalized(const kestrilo::Gradient& gradient) {
    return kestrilo::GradientRecents::normalize(gradient);
}

AnnotGradientEditor::AnnotGradientEditor(QWidget* parent) : QWidget(parent) {
    setObjectName("gradientEditor");
    setPanelBackground(*this);
    setFixedWidth(268);
    form_ = new QVBoxLayout(this);
    form_->setSpacing(6);
    form_->setContentsMargins(8, 8, 8, 8);
    form_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // The bar is made once and lives as long as the editor. rebuildForm() puts it back into the
    // layout each time, which is why it is handed to removeRows() apart from the other rows.
    bar = new GradientBar(this);
    bar->hide();
    // The callbacks hold a guarded pointer, so one that fires after the editor is gone does
    // nothing.
    QPointer<AnnotGradientEditor> self(this);
    bar->onAddStop = [self](double p) {
        if (self) self->addStop(p);
    };
    bar->onMoveStop = [self](int i, double p) {
        if (self) self->moveStop(i, p);
    };
    bar->onDeleteStop = [self](int i) {
        if (self) self->deleteStop(i);
    };
    bar->onSelectStop = [self](int i) {
        if (self) self->selectStop(i);
    };
    bar->onLive = [self] {
        if (self) self->applyLive();
    };
}

// Null while no delegate is set; callers test the result before using it.
kestrilo::LayoutDoc* AnnotGradientEditor::doc() const { return delegate ? &delegate->doc() : nullptr; }

void AnnotGradientEditor::redrawHost() {
    if (delegate) delegate->fullRefresh();
}

// Can be called again while a session runs: the snapshot and grad are then kept and the form is
// rebuilt for the current selection.
void AnnotGradientEditor::beginSession() {
    kestrilo::LayoutDoc* d = doc();
    const std::vector<kestrilo::Annotation> eligible = d ? d->gradientEligibleAnnots(target) : std::vector<kestrilo::Annotation>{};
    show();
    // Without a document the list is empty as well, so past this block d is not null. The message
    // replaces the form, and no session is started and no snapshot taken.
    if (eligible.empty()) {
        removeRows(*form_, bar);
        auto* message = new QLabel(target == "fill"
                                       ? locText("グラデーションを適用するには、塗りつぶし可能な図形（四角・円・多角形・曲線）を選択してください。")
                                       : locText("グラデーションを適用するには、線のある図形（四角・円・多角形・曲線・直線・矢印）を選択してください。"));
        message->setObjectName("gradientMessage");
        message->setWordWrap(true);
        message->setFixedWidth(240);
        message->setFont(pixelFont(11));
        message->setForegroundRole(QPalette::PlaceholderText);
        // The height of a wrapped label depends on its width. Setting the minimum for the 240
        // pixels used here keeps all its lines visible when the window is sized to its content.
        message->setMinimumHeight(message->heightForWidth(240));
        form_->addWidget(message);
        return;
    }
    // The snapshot must be taken before applyLive() below changes the page, or Cancel would bring
    // back the new gradient. It is taken once per session, so Cancel returns to the state at the
    // start however often this method runs.
    if (!sessionStarted) {
        d->resetGradientEditSession();
        snapshot = d->gradientSnapshot(target);
        sessionStarted = true;
    }
    if (!grad) {
        // The first eligible shape supplies the gradient to edit. Its own gradient is only loaded
        // into the form, so other selected shapes keep theirs until the first change.
        const kestrilo::Annotation& first = eligible.front();
        const std::optional<kestrilo::Gradient> current = target == "stroke" ? first.strokeGradient : first.fillGradient;
        if (current) {
            grad = normalized(*current);
        } else {
            // A shape without a gradient gets the last one used, or the linear default, and it is
            // applied at once so that the page agrees with the form.
            const std::optional<kestrilo::Gradient> last = loadLastGradient();
            grad = last ? normalized(*last) : defaultGradient("linear");
            applyLive();
        }
    }
    rebuildForm();
}

void AnnotGradientEditor::applyLive() {
    if (delegate && grad) delegate->applyGradient(grad, target);
}

QPushButton* AnnotGradientEditor::button(const std::string& title) {
    auto* b = new QPushButton(QString::fromStdString(kestrilo::Loc(title)));
    b->setAutoDefault(false);
    b->setFont(pixelFont(12));
    return b;
}

// Copies the stops into the bar in the order of grad->stops, with defaults for missing fields. The
// order has to match, because the bar reports stops by index. Edits that must leave the rows in
// place call this instead of rebuildForm().
void AnnotGradientEditor::refreshBar() {
    bar->stops.clear();
    if (grad && grad->stops)
        for (const kestrilo::GradientStop& s : *grad->stops)
            bar->stops.push_back({s.pos.value_or(0), s.color.value_or("#000000"), s.opacity.value_or(1)});
    bar->selected = stopIdx;
    bar->update();
}

// Replaces all rows with new ones made from grad and stopIdx. Handlers that change other values
// than their own control shows call it last; slider and colour handlers do not, since it would
// replace the control in use.
void AnnotGradientEditor::rebuildForm() {
    removeRows(*form_, bar);
    QPointer<AnnotGradientEditor> self(this);
    const auto hbox = [](int spacing) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(spacing);
        return std::pair(row, line);
    };
    if (grad) {
        const size_t n = grad->stops ? grad->stops->size() : 0;
        // Brings the selection back into range after the list has become shorter or was swapped:
        // index 4 with three stops becomes 2. The lookup of the selected stop further down relies
        // on this.
        stopIdx = n == 0 ? 0 : std::clamp(stopIdx, 0, int(n) - 1);
    }

    auto [typeRow, typeLine] = hbox(6);
    // The empty identifier stands for no gradient, and typeClicked() removes the gradient when it
    // gets it.
    for (const auto& type : std::vector<std::pair<std::string, std::string>>{{"なし", ""}, {"線形", "linear"}, {"円形", "radial"}}) {
        const std::string& title = type.first;
        const std::string id = type.second;
        QPushButton* b = button(title);
        b->setObjectName(QString::fromStdString("gradientType_" + (id.empty() ? std::string("none") : id)));
        b->setProperty("identifier", QString::fromStdString(id));
        if (!id.empty() && grad && grad->type == id) {
            b->setCheckable(true);
            b->setChecked(true);
            setBezelColor(*b, controlAccentColor());
        }
        connect(b, &QPushButton::clicked, this, [self, id] {
            if (self) self->typeClicked(id);
        });
        typeLine->addWidget(b, 1);
    }
    form_->addWidget(typeRow);

    if (delegate) {
        const std::vector<kestrilo::Gradient> recents = loadRecentGradients();
        if (!recents.empty()) {
            auto [recentRow, recentLine] = hbox(4);
            auto* title = new QLabel(locText("最近:"));
            title->setFont(pixelFont(10));
            recentLine->addWidget(title);
            for (size_t i = 0; i < recents.size() && i < 8; ++i) {
                // The swatch holds its own copy, so a click applies exactly the gradient shown
                // even if the stored list has changed since. The click replaces the whole gradient
                // and selects the first stop.
                const kestrilo::Gradient g = normalized(recents[i]);
                recentLine->addWidget(new GradientSwatch(g, [self, g] {
                    if (!self) return;
                    self->grad = g;
                    self->stopIdx = 0;
                    self->applyLive();
                    self->rebuildForm();
                }));
            }
            recentLine->addStretch(1);
            form_->addWidget(recentRow);
        }
    }
    // With no stops there is nothing to select or edit, so the form ends with the type and recent
    // rows.
    if (!grad || !grad->stops || grad->stops->empty()) return;

    refreshBar();
    bar->show();
    form_->addWidget(bar);
    auto [resetRow, resetLine] = hbox(6);
    QPushButton* reset = button("ポイントをリセット");
    connect(reset, &QPushButton::clicked, this, [self] {
        if (self) self->resetPoints();
    });
    resetLine->addWidget(reset);
    resetLine->addStretch(1);
    form_->addWidget(resetRow);

    // A copy used to fill the rows; the handlers look the stop up again when they run.
    const kestrilo::GradientStop stop = (*grad->stops)[size_t(stopIdx)];
    auto [colorRow, colorLine] = hbox(8);
    auto* colorTitle = new QLabel(locText("色"));
    colorTitle->setFont(pixelFont(11));
    colorTitle->setMinimumWidth(30);
    auto* well = new ColorWell(QSize(44, 24));
    well->setObjectName("gradientStopColor");
    QColor shown = colorFromText(stop.color.value_or("#000000"));
    // The well shows the plain colour, because opacity has a slider of its own.
    shown.setAlphaF(1);
    well->setColor(shown);
    auto* rgb = new QLabel(QString::fromStdString(kestrilo::NumberText::integer(rounded(shown.redF() * 255)) + "," +
                                                  kestrilo::NumberText::integer(rounded(shown.greenF() * 255)) + "," +
                                                  kestrilo::NumberText::integer(rounded(shown.blueF() * 255))));
    rgb->setFont(pixelFont(11));
    rgb->setForegroundRole(QPalette::PlaceholderText);
    connect(well, &ColorWell::colorChanged, this, [self](const QColor& c) {
        if (self) self->setStopColor(c);
    });
    colorLine->addWidget(colorTitle);
    colorLine->addWidget(well);
    colorLine->addWidget(rgb);
    colorLine->addStretch(1);
    form_->addWidget(colorRow);

    // Changes of the selected stop: the bar is set again, the list is not re-sorted.
    const auto stopRow = [&](const char* label, int64_t mn, int64_t mx, int64_t value,
                             std::function<void(kestrilo::GradientStop&, int64_t)> change) {
        return makeSliderRow(kestrilo::Loc(label), mn, mx, value, [self, change](int64_t v) {
            // The gradient and the selected index are read when the slider moves, not when the row
            // was made. Both may have changed by then, so the index is checked against the current
            // list before it is used.
            if (!self || !self->grad || !self->grad->stops) return;
            std::vector<kestrilo::GradientStop> stops = *self->grad->stops;
            if (self->stopIdx < 0 || size_t(self->stopIdx) >= stops.size()) return;
            change(stops[size_t(self->stopIdx)], v);
            self->grad->stops = std::move(stops);
            self->refreshBar();
            self->applyLive();
        });
    };
    form_->addWidget(stopRow("位置 %", 0, 100, percentShown(stop.pos, 0),
                             [](kestrilo::GradientStop& s, int64_t v) { s.pos = v / 100.0; }));
    // A missing or non-finite opacity, or one of 1 and above, shows 100; a negative one shows 0,
    // and 0.25 shows 25.
    const double opacity = stop.opacity.value_or(1);
    form_->addWidget(stopRow("不透明度 %", 0, 100,
                             std::isfinite(opacity) && opacity < 1 ? rounded(std::max(opacity, 0.0) * 100) : 100,
                             [](kestrilo::GradientStop& s, int64_t v) { s.opacity = v / 100.0; }));
    // The range stops at 1 and 99, so the slider cannot put the midpoint onto either end of its
    // segment.
    QWidget* midRow = stopRow("中間点 %", 1, 99, percentShown(stop.mid, 0.5),
                              [](kestrilo::GradientStop& s, int64_t v) { s.mid = v / 100.0; });
    // The last stop is found by position in a sorted copy, as moving a stop leaves the list
    // unsorted. Sorting grad->stops itself would make stopIdx point to another stop.
    std::vector<kestrilo::GradientStop> sorted = *grad->stops;
    sortStops(sorted);
    if (sorted.back().pos.value_or(0) == stop.pos.value_or(0) && sorted.back().color == stop.color) {
        midRow->setEnabled(false);  // the last stop has no segment after it
        midRow->setWindowOpacity(0.4);
    }
    form_->addWidget(midRow);

    const auto gradRow = [&](const char* label, int64_t mn, int64_t mx, int64_t value,
                             std::function<void(kestrilo::Gradient&, int64_t)> change) {
        return makeSliderRow(kestrilo::Loc(label), mn, mx, value, [self, change](int64_t v) {
            if (!self || !self->grad) return;
            change(*self->grad, v);
            self->applyLive();
        });
    };
    if (grad->type == "radial") {
        form_->addWidget(gradRow("中心X %", 0, 100, percentShown(grad->cx, 0.5), [](kestrilo::Gradient& g, int64_t v) {
            // Both pairs, cx with fx and cy with fy, are written together, so fx and fy follow the
            // centre when it is moved here.
            g.cx = g.fx = v / 100.0;
        }));
        form_->addWidget(gradRow("中心Y %", 0, 100, percentShown(grad->cy, 0.5), [](kestrilo::Gradient& g, int64_t v) {
            g.cy = g.fy = v / 100.0;
        }));
        // The slider shows hundredths: a missing aspect counts as 1 and shows 100, and 150 stores
        // 1.5. The radius below works the same way with 0.75, shown as 75, as its default.
        form_->addWidget(gradRow("楕円(縦/横)", 20, 300, rounded(grad->aspect.value_or(1) * 100),
                                 [](kestrilo::Gradient& g, int64_t v) { g.aspect = std::max(v / 100.0, 0.05); }));
        form_->addWidget(gradRow("半径 %", 10, 200, rounded(grad->radius.value_or(0.75) * 100),
                                 [](kestrilo::Gradient& g, int64_t v) { g.radius = std::max(v / 100.0, 0.05); }));
    } else {
        const double a = grad->angle.value_or(90);
        // Brings the angle into 0 up to but not including 360. The inner fmod keeps the sign, so
        // 360 is added before the second one: -45 becomes 315 and 450 becomes 90. A value that is
        // not finite becomes 90, and the slider drops the fraction, so 44.7 shows 44.
        const double angle = std::isfinite(a) ? std::fmod(std::fmod(a, 360) + 360, 360) : 90;
        form_->addWidget(gradRow("角度 °", 0, 360, static_cast<int64_t>(std::trunc(angle)),
                                 [](kestrilo::Gradient& g, int64_t v) { g.angle = double(v); }));
        auto [angleRow, angleLine] = hbox(6);
        for (const auto& quick :
             std::vector<std::pair<std::string, double>>{{"横", 0}, {"縦", 90}, {"斜め ↘", 45}, {"斜め ↗", 135}}) {
            const double degrees = quick.second;
            QPushButton* b = button(quick.first);
            connect(b, &QPushButton::clicked, this, [self, degrees] {
                if (self) self->quickAngle(degrees);
            });
            angleLine->addWidget(b, 1);
        }
        form_->addWidget(angleRow);
    }

    auto [endRow, endLine] = hbox(8);
    QPushButton* cancelButton = button("キャンセル");
    cancelButton->setObjectName("gradientCancel");
    QPushButton* ok = button("OK");
    ok->setObjectName("gradientOK");
    ok->setDefault(true);
    connect(cancelButton, &QPushButton::clicked, this, [self] {
        if (self) self->cancel();
    });
    connect(ok, &QPushButton::clicked, this, [self] {
        if (self) self->endSession();
    });
    endLine->addWidget(cancelButton);
    endLine->addWidget(ok);
    form_->addWidget(endRow);
}

// Leaves the form as it is, so the colour well that sent the change is not replaced while it is in
// use.
void AnnotGradientEditor::setStopColor(const QColor& color) {
    if (!grad || !grad->stops || stopIdx < 0 || size_t(stopIdx) >= grad->stops->size()) return;
    std::vector<kestrilo::GradientStop> stops = *grad->stops;
    stops[size_t(stopIdx)].color = hexStringFromColor(color);
    grad->stops = std::move(stops);
    refreshBar();
    applyLive();
}

void AnnotGradientEditor::addStop(double p) {
    if (!grad || !grad->stops) return;
    std::vector<kestrilo::GradientStop> stops = *grad->stops;
    std::vector<kestrilo::LayoutRender::EditorStop> editor;
    for (const kestrilo::GradientStop& s : stops) editor.push_back({s.pos.value_or(0), s.color.value_or("#808080"), s.opacity.value_or(1)});
    // The new stop takes the colour and opacity the gradient already has at that position,
    // computed from the stops before the new one is added.
    const kestrilo::LayoutRender::ColorAndOpacity at = kestrilo::LayoutRender::colorAtGradientPos(editor, p);
    kestrilo::GradientStop added;
    added.pos = p;
    added.color = at.color;
    added.opacity = at.opacity;
    added.mid = 0.5;
    stops.push_back(added);
    sortStops(stops);
    // Sorting moves the new stop, so it is searched for by position and colour to select it; the
    // last index is only the starting value. Adding 0.4 between stops at 0 and 1 selects index 1.
    stopIdx = int(stops.size()) - 1;
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i].pos.value_or(0) == p && stops[i].color == at.color) {
            stopIdx = int(i);
            break;
        }
    grad->stops = std::move(stops);
    applyLive();
    rebuildForm();
}

// The list is not sorted here: the bar goes on naming the stop by the same index during a drag,
// and a new order would make it move another stop.
void AnnotGradientEditor::moveStop(int i, double p) {
    if (!grad || !grad->stops || i < 0 || size_t(i) >= grad->stops->size()) return;
    std::vector<kestrilo::GradientStop> stops = *grad->stops;
    stops[size_t(i)].pos = p;
    grad->stops = std::move(stops);
    refreshBar();
    applyLive();
}

void AnnotGradientEditor::deleteStop(int i) {
    // A gradient keeps at least two stops, so a deletion is refused when fewer than three are
    // left.
    if (!grad || !grad->stops || grad->stops->size() < 3 || i < 0 || size_t(i) >= grad->stops->size()) return;
    std::vector<kestrilo::GradientStop> stops = *grad->stops;
    stops.erase(stops.begin() + i);
    // Only an index past the new end needs correcting: with the last of four stops selected, a
    // deletion leaves three and index 3 becomes 2.
    if (size_t(stopIdx) >= stops.size()) stopIdx = int(stops.size()) - 1;
    grad->stops = std::move(stops);
    applyLive();
    rebuildForm();
}

// The index is taken unchecked, since rebuildForm() clamps it before it is used.
void AnnotGradientEditor::selectStop(int i) {
    stopIdx = i;
    rebuildForm();
}

void AnnotGradientEditor::typeClicked(const std::string& identifier) {
    if (identifier.empty()) {
        grad.reset();
        // applyLive() does nothing without a gradient, so the removal goes straight to the
        // document and the host is redrawn here.
        if (kestrilo::LayoutDoc* d = doc()) {
            d->applyGradientToSelection(std::nullopt, target);
            redrawHost();
        }
        if (onNoneSelected) onNoneSelected();
        return;
    }
    // Switching the type changes only that field, so stops, angle and centre survive a change from
    // linear to radial and back.
    if (!grad)
        grad = defaultGradient(identifier);
    else
        grad->type = identifier;
    applyLive();
    rebuildForm();
}

// The rebuild makes the angle slider show the chosen value.
void AnnotGradientEditor::quickAngle(double degrees) {
    if (grad) {
        grad->angle = degrees;
        applyLive();
    }
    rebuildForm();
}

void AnnotGradientEditor::resetPoints() {
    if (grad) {
        // Only the stops go back to the defaults for the current type; angle, centre, aspect and
        // radius stay. A missing type counts as linear.
        grad->stops = defaultGradient(grad->type.value_or("linear")).stops;
        stopIdx = 0;
        applyLive();
    }
    rebuildForm();
}

// Undoes the live changes of the session and stores nothing in the preferences.
void AnnotGradientEditor::cancel() {
    if (snapshot) {
        if (kestrilo::LayoutDoc* d = doc()) {
            d->gradientRestore(*snapshot, target);
            redrawHost();
        }
    }
    grad.reset();
    stopIdx = 0;
    snapshot.reset();
    sessionStarted = false;
    if (onDismiss) onDismiss();
}

// The changes are already on the page through applyLive(), so ending only remembers the gradient.
// After the gradient was removed there is none to remember, and the stored ones stay as they were.
void AnnotGradientEditor::endSession() {
    if (grad && delegate) {
        const kestrilo::Gradient n = normalized(*grad);
        saveLastGradient(n);
        // The list is read again here, so the new entry joins what is stored now and not a list
        // loaded when the form was built.
        saveRecentGradients(kestrilo::GradientRecents::updated(loadRecentGradients(), n));
    }
    grad.reset();
    stopIdx = 0;
    snapshot.reset();
    sessionStarted = false;
    if (onDismiss) onDismiss();
}

// Passing no gradient clears the stored one.
void saveLastGradient(const std::optional<kestrilo::Gradient>& gradient) {
    kestrilo::Preferences& preferences = kestrilo::Preferences::standard();
    if (!gradient) {
        preferences.remove(kLastGradientKey);
        return;
    }
    try {
        const std::string json = kestrilo::Json::write(gradient->encode());
        preferences.set(std::string(kLastGradientKey), kestrilo::PreferenceValue(kestrilo::PreferenceValue::Data(json.begin(), json.end())));
    } catch (const std::exception&) {
        preferences.remove(kLastGradientKey);  // an encoding that fails keeps no stale gradient
    }
}

// A missing entry and one that cannot be decoded both give no gradient; beginSession() then starts
// from the linear default.
std::optional<kestrilo::Gradient> loadLastGradient() {
    const std::optional<std::vector<uint8_t>> data = kestrilo::Preferences::standard().data(kLastGradientKey);
    if (!data) return std::nullopt;
    try {
        return kestrilo::Gradient::decode(kestrilo::Json::parse(kestrilo::ByteView{std::span<const uint8_t>(data->data(), data->size())}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns a reference to the stored function, so assigning to the result replaces how the editor
// is shown for later calls.
std::function<void(GradientEditorHost& host, const std::string& target)>& gradientEditorPresenter() {
    static std::function<void(GradientEditorHost&, const std::string&)> present = [](GradientEditorHost& host,
                                                                                     const std::string& target) {
        QWidget* view = host.hostWidget();
        // One stand-in window per layout view, found again by name.
        auto* editor = view->window()->findChild<AnnotGradientEditor*>("gradientEditor");
        QWidget* holder = editor ? editor->window() : nullptr;
        if (!editor) {
            auto* window = new GradientEditorWindow(view->window());
            holder = window;
            holder->setObjectName("gradientEditorWindow");
            holder->setAttribute(Qt::WA_DeleteOnClose);
            holder->setWindowTitle(locText("グラデーション"));
            auto* layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            editor = new AnnotGradientEditor(holder);
            // Lets the window's close handler end a running session; while it is null, closing
            // would skip that step.
            window->editor = editor;
            layout->addWidget(editor);
            // onDismiss belongs to the editor, which sits inside this window, so the window is
            // held weakly and not kept alive or closed after its end.
            QPointer<QWidget> shown(holder);
            editor->onDismiss = [shown] {
                if (shown) shown->close();
            };
        }
        // Nothing is restored or stored here. Clearing the state makes beginSession() take a new
        // snapshot and gradient for the new target; with the same target the running session
        // continues.
        if (editor->target != target) {
            // Another target is another session: the one open is kept as it stands.
            editor->grad.reset();
            editor->stopIdx = 0;
            editor->snapshot.reset();
            editor->sessionStarted = false;
        }
        // Both must be set before beginSession(), which reads the document through the delegate
        // and the eligible shapes by target.
        editor->delegate = &host;
        editor->target = target;
        editor->beginSession();
        // The rows have just been rebuilt and their number varies, so the window is fitted to them
        // before it is shown.
        holder->adjustSize();
        holder->show();
        holder->raise();
    };
    return present;
}

}  // namespace sorvane
