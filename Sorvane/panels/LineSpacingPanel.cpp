/*
 * Builds the line spacing window and applies each change to the document as it is made. Sliders
 * and text fields write to one stored value per mode, and apply() sends the value of the active
 * mode and refreshes the host. The two controls of a row mirror each other, with a flag that stops
 * a slider set by code from writing back over a typed value. One panel is open at a time:
 * presenting another closes the one before.
 */
#include "panels/LineSpacingPanel.h"

#include "foundation/NumberText.h"
#include "layout_document/LayoutDoc.h"
#include "sample_data/Localization.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace sorvane {

namespace {

QString spacingLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }

// The QPointer clears itself when the panel is destroyed on closing, so present() never finds a
// dangling pointer here.
QPointer<LineSpacingPanel>& spacingOpenPanel() {
    static QPointer<LineSpacingPanel> panel;
    return panel;
}

QString spacingFixed1(double v) { return QString::fromStdString(kestrilo::NumberText::fixed(v, 1)); }
QString spacingWhole(double v) { return QString::fromStdString(kestrilo::NumberText::integer(int64_t(std::llround(v)))); }

}  // namespace

LineSpacingPanel* LineSpacingPanel::present(PanelHost* host) {
    if (!host) return nullptr;
    kestrilo::LayoutDoc& d = host->doc();
    const std::optional<kestrilo::LayoutDoc::LineSpacingValue> initial = d.lineSpacingInitial();
    if (!initial) return nullptr;
    if (LineSpacingPanel* old = spacingOpenPanel()) old->close();  // its edit was ended by the new begin
    // The mode not in use still needs a starting value for when the user switches: a multiple of
    // 1.0, or points worked out below.
    const double mult = initial->mode == "mult" ? initial->value : 1.0;
    double pt = 0;
    if (initial->mode == "pt") {
        pt = initial->value;
    } else {
        const std::optional<kestrilo::Annotation> primary = d.primarySelectedAnnot();
        // Points start at 1.2 times the primary text's size, rounded: size 16 gives 19.2 and so
        // 19. Without a size the same 19 is used.
        pt = std::round(primary && primary->size ? *primary->size * 1.2 : 19.2);
    }
    auto* panel = new LineSpacingPanel(host, initial->mode, mult, pt);
    std::string scope = kestrilo::Loc("（テキスト全体）");
    // The title tells whether the edit covers the whole text, several selected lines (with their
    // count) or the current line.
    if (d.lineSpacingIsLineScope()) {
        const int64_t lines = d.lineSpacingLineCount();
        scope = lines >= 2 ? kestrilo::LocF("（選択した%@行）", {lines}) : kestrilo::Loc("（この行のみ）");
    }
    panel->setWindowTitle(spacingLoc("行間") + QString::fromStdString(scope));
    panel->adjustSize();
    if (QScreen* screen = host->hostWidget()->screen()) panel->move(screen->availableGeometry().center() - panel->rect().center());
    panel->show();
    panel->raise();
    panel->activateWindow();
    spacingOpenPanel() = panel;
    return panel;
}

LineSpacingPanel::LineSpacingPanel(PanelHost* h, std::string m, double mult, double pt)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), host(h), mode(std::move(m)),
      multVal(mult), ptVal(pt) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("lineSpacingPanel");
    setFixedWidth(300);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto* group = new QButtonGroup(this);
    multRadio = new QRadioButton(spacingLoc("標準の倍率"), this);
    ptRadio = new QRadioButton(spacingLoc("ポイント数で指定"), this);
    group->addButton(multRadio, 0);
    group->addButton(ptRadio, 1);
    // Builds one slider, field and unit row. The slider and field pointers are taken by reference
    // so that the panel's members are filled in.
    const auto row = [&](QSlider*& slider, QLineEdit*& field, int lo, int hi, int value, const QString& text, const QString& unit) {
        auto* line = new QWidget(this);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(20, 0, 0, 0);
        slider = new QSlider(Qt::Horizontal, line);
        slider->setRange(lo, hi);
        slider->setValue(value);
        slider->setFixedWidth(200);
        field = new QLineEdit(text, line);
        field->setFixedWidth(50);
        auto* label = new QLabel(unit, line);
        QFont font;
        font.setPixelSize(11);
        label->setFont(font);
        h->addWidget(slider);
        h->addWidget(field);
        h->addWidget(label);
        return line;
    };
    column->addWidget(multRadio);
    // The slider holds tenths because QSlider has integer steps: 1.5 is position 15, and 1 to 50
    // covers 0.1 to 5.0.
    column->addWidget(row(multSlider, multField, 1, 50, int(std::lround(std::clamp(multVal, 0.1, 5.0) * 10)), spacingFixed1(multVal), spacingLoc("倍")));
    column->addWidget(ptRadio);
    // The slider spans 4 to 120 points, but the field shows the real value: 200 points puts the
    // slider at 120 and leaves 200 in the field.
    column->addWidget(row(ptSlider, ptField, 4, 120, int(std::lround(std::clamp(ptVal, 4.0, 120.0))), spacingWhole(ptVal), spacingLoc("pt（改行の高さ）")));
    (mode == "mult" ? multRadio : ptRadio)->setChecked(true);
    // Signals are connected after the initial values are set, so opening the panel applies nothing
    // to the document.
    connect(group, &QButtonGroup::idClicked, this, &LineSpacingPanel::modeChanged);
    connect(multSlider, &QSlider::valueChanged, this, [this] {
        if (!updating_) multSliderChanged();
    });
    connect(ptSlider, &QSlider::valueChanged, this, [this] {
        if (!updating_) ptSliderChanged();
    });
    connect(multField, &QLineEdit::editingFinished, this, &LineSpacingPanel::multFieldChanged);
    connect(ptField, &QLineEdit::editingFinished, this, &LineSpacingPanel::ptFieldChanged);
    enableByMode();
}

void LineSpacingPanel::enableByMode() {
    multSlider->setEnabled(mode == "mult");
    multField->setEnabled(mode == "mult");
    ptSlider->setEnabled(mode == "pt");
    ptField->setEnabled(mode == "pt");
}

// The limits are enforced again here because the starting values come from the document and have
// not passed through the field handlers. Points may go from 1 to 400, wider than the slider's
// reach.
void LineSpacingPanel::apply() {
    if (!host) return;
    if (mode == "mult") host->doc().applyLineSpacing("mult", std::clamp(multVal, 0.1, 5.0));
    else host->doc().applyLineSpacing("pt", std::clamp(ptVal, 1.0, 400.0));
    host->fullRefresh();
}

void LineSpacingPanel::modeChanged(int tag) {
    mode = tag != 0 ? "pt" : "mult";
    enableByMode();
    apply();
}

void LineSpacingPanel::multSliderChanged() {
    multVal = multSlider->value() / 10.0;
    multField->setText(spacingFixed1(multVal));
    apply();
}

void LineSpacingPanel::multFieldChanged() {
    // Text that does not parse as a number falls back to the current value, and the field is
    // rewritten to show it.
    const std::optional<double> typed = kestrilo::NumberText::parseTypedNumber(multField->text().toStdString());
    multVal = std::clamp(typed.value_or(multVal), 0.1, 5.0);
    // Without the flag, the slider's rounding would replace the typed value: 1.25 moves the slider
    // to 13, whose handler would then store 1.3.
    updating_ = true;
    multSlider->setValue(int(std::lround(multVal * 10)));
    updating_ = false;
    multField->setText(spacingFixed1(multVal));
    apply();
}

void LineSpacingPanel::ptSliderChanged() {
    ptVal = std::round(double(ptSlider->value()));
    ptField->setText(spacingWhole(ptVal));
    apply();
}

void LineSpacingPanel::ptFieldChanged() {
    const std::optional<double> typed = kestrilo::NumberText::parseTypedNumber(ptField->text().toStdString());
    const double n = typed.value_or(ptVal);
    // Typed points are kept within 1 to 400 and rounded to whole points: 0.3 becomes 1, 18.6
    // becomes 19 and 900 becomes 400.
    const double v = n >= 400 ? 400 : std::round(std::max(n, 1.0));
    ptVal = v;
    // Typing 200 moves the slider to its end at 120; the flag keeps that 120 from being stored in
    // place of 200.
    updating_ = true;
    ptSlider->setValue(int(std::min(v, 120.0)));
    updating_ = false;
    ptField->setText(spacingWhole(v));
    apply();
}

}  // namespace sorvane
