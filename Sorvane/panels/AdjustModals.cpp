/*
 * Builds the frame the adjustment windows share: a fixed-width column filled through label(),
 * sliderRow() and addButtons(), then centred and shown by presentWindow(). OK, Cancel, Return,
 * Escape and the close button lead to finish(), which acts once, hands over to the subclass's
 * commit() or restore(), refreshes the host and closes. A map from kind to window, kept by the
 * constructor and destructor, lets openModal() find a window that is already open.
 */
#include "panels/AdjustModals.h"

#include "foundation/NumberText.h"
#include "controls/SliderFieldSync.h"
#include "layout_editing/AdjustPanelTable.h"
#include "sample_data/Localization.h"
#include "session/SorvaneApp.h"
#include "vector_geometry/NumberFormat.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

// Shared by the constructor, the destructor and openModal(). The QPointer values turn null when
// their window dies, so a stale entry can be tested instead of dangling.
std::map<std::string, QPointer<AdjustModal>>& modalOpenModals() {
    static std::map<std::string, QPointer<AdjustModal>> modals;
    return modals;
}

QFont modalFont(int px) {
    QFont font;
    font.setPixelSize(px);
    return font;
}

}  // namespace

// --- The common frame ------------------------------------------------------------------------------------

AdjustModal::AdjustModal(const std::string& k, AdjustModalHost* h)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), host(h), session(h->session()), kind(k) {
    setAttribute(Qt::WA_DeleteOnClose);  // a closed window keeps nothing, snapshots included
    setObjectName(QString::fromStdString(kind) + "Modal");
    column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFixedWidth(int(kestrilo::AdjustPanelTable::panelWidth(kind)));
    modalOpenModals()[kind] = this;
}

AdjustModal::~AdjustModal() {
    auto& modals = modalOpenModals();
    // Erases this window's own entry or one whose window is gone. If a newer window of the same
    // kind has taken the slot, its entry stays, otherwise openModal() would lose it.
    if (auto it = modals.find(kind); it != modals.end() && (it->second == this || !it->second)) modals.erase(it);
}

AdjustModal* AdjustModal::openModal(const std::string& kind) {
    auto& modals = modalOpenModals();
    auto it = modals.find(kind);
    // A finished window can still exist until Qt deletes it after the close, so closed is checked
    // too and such a window counts as not open.
    if (it == modals.end() || !it->second || it->second->closed) return nullptr;
    return it->second;
}

void AdjustModal::presentWindow(const QString& title) {
    setWindowTitle(title);
    // The size must be settled before the move, because the centring uses rect().
    adjustSize();
    if (QScreen* screen = host ? host->hostWidget()->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

QLabel* AdjustModal::label(const QString& text, bool secondary) {
    auto* l = new QLabel(text, this);
    l->setFont(modalFont(11));
    if (secondary) l->setStyleSheet("color: palette(mid);");
    column->addWidget(l);
    return l;
}

SliderFieldSync* AdjustModal::sliderRow(double mn, double mx, double step, double value, int sliderWidth, int fieldWidth,
                                        std::function<void(double)> onChange) {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setFixedWidth(sliderWidth);
    slider->setTracking(true);
    QLineEdit* field = SliderFieldSync::makeNumberField(fieldWidth, row);
    auto* sync = new SliderFieldSync(slider, field, mn, mx, step > 0 ? step : 1, 1, std::move(onChange), value);
    h->addWidget(slider);
    h->addWidget(field);
    h->addStretch(1);
    column->addWidget(row);
    return sync;
}

void AdjustModal::addButtons() {
    auto* row = new QWidget(this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addStretch(1);
    auto* cancel = new QPushButton(QString::fromStdString(kestrilo::Loc("キャンセル")), row);
    cancel->setObjectName("modalCancel");
    auto* ok = new QPushButton("OK", row);
    ok->setObjectName("modalOK");
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &AdjustModal::cancelClicked);
    connect(ok, &QPushButton::clicked, this, &AdjustModal::okClicked);
    h->addWidget(cancel);
    h->addWidget(ok);
    column->addWidget(row);
}

// The reference cast throws std::bad_cast when the session's document is not a LayoutDoc.
kestrilo::LayoutDoc& AdjustModal::doc() const { return dynamic_cast<kestrilo::LayoutDoc&>(session->layoutDoc()); }

void AdjustModal::refreshHost() {
    if (host) host->fullRefresh();
}

void AdjustModal::finish(bool ok) {
    if (closed) return;
    // Set before any other work: close() below sends a close event whose handler calls
    // finish(false) again, and without the flag that call would restore over the values OK has
    // just committed.
    closed = true;
    // Without its host the document is still the session's: a non-OK end always restores it.
    if (ok && host) commit();
    else restore();
    refreshHost();
    close();
}

void AdjustModal::closeEvent(QCloseEvent* event) {
    // A close from the title bar counts as Cancel. After OK or Cancel the flag is already set and
    // this call does nothing.
    finish(false);
    QWidget::closeEvent(event);
}

void AdjustModal::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A field takes its number first, then OK commits it.
        if (auto* field = qobject_cast<QLineEdit*>(focusWidget())) emit field->editingFinished();
        okClicked();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancelClicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sorvane
