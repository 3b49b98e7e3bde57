/*
 * Shows a small panel of colours over a host widget and reports the choice to a delegate. present
 * takes the target and the anchor, then rebuild fills the panel for the current mode, reposition
 * places it, and an application-wide event filter watches for presses outside. Sliders and fields
 * write comps_, from which recompute derives liveColor and reports it as a trial; commit makes a
 * colour final and stores it among the recent ones. cancel is the way out in every case, also
 * after a commit, and only hides the panel, so the same object is presented again later.
 */
#include "panels/ColorPicker.h"

#include "foundation/NumberText.h"
#include "foundation/Preferences.h"
#include "controls/ButtonBezel.h"
#include "controls/ColorPickerControls.h"
#include "render_records/ColorMath.h"
#include "sample_data/Localization.h"

#include <QApplication>
#include <QColorDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr std::string_view kpickerRecentColorsKey = "nativeRecentColors";
// Twelve entries fill exactly one row of colorGrid.
constexpr size_t kpickerMaxRecentColors = 12;

// Only the letters A to Z change, whatever the locale, which is enough to match "#FF0000" with
// "#ff0000".
std::string pickerLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

struct pickerModeEntry {
    const char* title;
    const char* key;
};
// "picker" is an action, not a lasting mode: setMode runs the sampler and leaves mode as it was.
// The mode "palette" has no button, so none is accented while it is current.
constexpr pickerModeEntry kpickerModes[] = {{"HSB", "hsb"}, {"RGB", "rgb"}, {"Gradient", "gradient"}, {"Picker", "picker"}};

QString pickerLoc(const char* key) { return QString::fromStdString(kestrilo::Loc(key)); }

QFont pickerFont(int px, bool bold = false) {
    QFont font;
    font.setPixelSize(px);
    font.setBold(bold);
    return font;
}

// Without focus of its own the button leaves the keys in the field being typed in; that is why OK
// has to collect that field's text itself. The connection belongs to the button and ends with it.
QPushButton* pickerButton(const QString& title, bool accent, std::function<void()> onClick, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setFont(pickerFont(11));
    button->setFocusPolicy(Qt::NoFocus);
    if (accent) setBezelColor(*button, controlAccentColor());
    QObject::connect(button, &QPushButton::clicked, button, [onClick = std::move(onClick)] { onClick(); });
    return button;
}

// The screen as it was when the sampler opened, shown over every screen; a left click takes the
// pixel under it, a right click or Escape takes none.
class pickerScreenSampleOverlay final : public QWidget {
public:
    pickerScreenSampleOverlay(QScreen* screen, std::function<void(std::optional<QColor>)> done)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), done_(std::move(done)) {
        setAttribute(Qt::WA_DeleteOnClose);
        // Taken before the overlay is shown, so the picture does not contain the overlay itself.
        shot_ = screen->grabWindow(0).toImage();
        setGeometry(screen->geometry());
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(rect(), shot_); }
    void mousePressEvent(QMouseEvent* event) override {
        std::optional<QColor> color;
        if (event->button() == Qt::LeftButton && !shot_.isNull()) {
            // The picture may have more pixels than the widget has units. With a shot 3840 wide on
            // a widget 1920 wide, sx is 2 and a click at x 100 reads pixel 200. The lower bound of
            // 1 prevents a division by zero.
            const double sx = double(shot_.width()) / std::max(1, width()), sy = double(shot_.height()) / std::max(1, height());
            const QPoint at(int(event->position().x() * sx), int(event->position().y() * sy));
            if (shot_.rect().contains(at)) color = shot_.pixelColor(at);
        }
        finish(color);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) finish(std::nullopt);
    }

private:
    // The callback is moved out before it is called, so it runs at most once even if a second
    // press or key arrives before the window is gone. Closing also deletes the overlay.
    void finish(std::optional<QColor> color) {
        if (auto done = std::exchange(done_, nullptr)) done(color);
        close();
    }
    QImage shot_;
    std::function<void(std::optional<QColor>)> done_;
};

}  // namespace

// Moves the colour to the front instead of listing it twice: with "#ff0000", "#00ff00" stored,
// pushing "#00FF00" gives "#00FF00", "#ff0000". Beyond twelve entries the oldest drop off.
void pushRecentColor(const std::string& color) {
    kestrilo::Preferences& preferences = kestrilo::Preferences::standard();
    kestrilo::PreferenceValue::List list;
    if (const std::optional<kestrilo::PreferenceValue> stored = preferences.value(kpickerRecentColorsKey); stored && stored->list())
        list = *stored->list();
    const std::string key = pickerLower(color);
    std::erase_if(list, [&](const kestrilo::PreferenceValue& entry) { return entry.text() && pickerLower(*entry.text()) == key; });
    list.insert(list.begin(), kestrilo::PreferenceValue(color));
    if (list.size() > kpickerMaxRecentColors) list.resize(kpickerMaxRecentColors);
    preferences.set(std::string(kpickerRecentColorsKey), kestrilo::PreferenceValue(std::move(list)));
}

// Handed out by reference so that it can be replaced. An empty function means there is no sampler,
// which setMode tests before calling it.
AnnotColorPicker::ScreenSampler& AnnotColorPicker::screenSampler() {
    // Only an X display lets a program read the screen; elsewhere the picker offers no sampler.
    static ScreenSampler sampler = QGuiApplication::platformName() == "xcb"
                                       ? ScreenSampler([](QWidget* parent, std::function<void(std::optional<QColor>)> done) {
                                             QScreen* screen = parent && parent->screen() ? parent->screen()
                                                                                          : QGuiApplication::primaryScreen();
                                             if (!screen) return done(std::nullopt);
                                             auto* overlay = new pickerScreenSampleOverlay(screen, std::move(done));
                                             // The overlay needs to be the active window with the
                                             // focus, or Escape would not reach its keyPressEvent.
                                             overlay->show();
                                             overlay->activateWindow();
                                             overlay->setFocus();
                                         })
                                       : ScreenSampler();
    return sampler;
}

// Read once, in the picker's constructor: a factory set later has no effect on pickers that
// already exist.
AnnotColorPicker::GradientEditorFactory& AnnotColorPicker::gradientEditorFactory() {
    static GradientEditorFactory factory;
    return factory;
}

AnnotColorPicker::AnnotColorPicker(QWidget* parent) : QWidget(parent) {
    setObjectName("annotColorPicker");
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::NoFocus);  // never first responder
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(std::lround(0.22 * 255))));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    // Ties the widget's size to what its content asks for, as rows come and go between the modes.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    container_ = new QWidget(this);
    outer->addWidget(container_);
    stack_ = new QVBoxLayout(container_);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(6);
    stack_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // One editor serves the picker for its whole life: present resets it, and rebuild moves it in
    // and out of the panel.
    if (gradientEditorFactory()) gradientEditor = gradientEditorFactory()();
    hide();
}

// Takes the filter off without going through cancel, so the delegate hears nothing at this point.
AnnotColorPicker::~AnnotColorPicker() { removeMonitor(); }

void AnnotColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of half a pixel puts the one-pixel outline on whole pixels, inside the widget on
    // each side.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, Qt::white);
    p.setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f), 1));
    p.drawPath(path);
}

// A missing entry or one of another type gives an empty list; elements that are not text are
// passed over.
std::vector<std::string> AnnotColorPicker::recentColors() {
    std::vector<std::string> out;
    const std::optional<kestrilo::PreferenceValue> value = kestrilo::Preferences::standard().value(kpickerRecentColorsKey);
    if (!value || !value->list()) return out;
    for (const kestrilo::PreferenceValue& entry : *value->list())
        if (const std::string* text = entry.text()) out.push_back(*text);
    return out;
}

// Opens in gradient mode when the target already has a gradient, else with the bare palette. The
// colour at this moment is kept as originalColor for the Cancel button. Target, mode and colours
// must be set before rebuild, which reads them all, and the size reposition uses exists only after
// rebuild. The anchor is in the host's coordinates.
void AnnotColorPicker::present(QWidget* host, const std::string& newTarget, QRectF anchor) {
    target = newTarget;
    allowTrans = true;
    std::optional<kestrilo::Gradient> gradient;
    if (delegate()) gradient = delegate()->currentGradient(target);
    mode = gradient ? "gradient" : "palette";
    originalColor = liveColor = delegate() ? delegate()->currentColorHex(target) : std::string("#000000");
    if (gradientEditor) gradientEditor->reset();
    // setParent hides a widget, so show has to come later.
    if (parentWidget() != host) setParent(host);
    presentHost = host;
    anchorInHost = anchor;
    rebuild();
    show();
    raise();
    reposition();
    // The picker may be presented again while it is still open; the old filter goes first, so that
    // install and remove stay paired.
    removeMonitor();
    installMonitor();
}

// Twelve cells of 18 in steps of 20 make a row 238 wide, the last gap left off. Thirteen entries
// need (13 - 1) / 12 + 1 = 2 rows, 38 high. An entry without a value is the cell for no colour and
// commits "transparent".
QWidget* AnnotColorPicker::colorGrid(const std::vector<std::optional<std::string>>& entries) {
    auto* grid = new QWidget(container_);  // top-left origin: the flipped container
    const int rows = entries.empty() ? 0 : int((entries.size() - 1) / 12 + 1);
    grid->setFixedSize(238, rows > 0 ? rows * 20 - 2 : 0);
    const std::string live = kestrilo::ColorMath::norm(liveColor);
    QPointer<AnnotColorPicker> self(this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::optional<std::string> entry = entries[i];
        const std::string committed = entry.value_or("transparent");
        auto* cell = new ClosureColorCell(entry, [self, committed] {
            if (self) self->commit(committed, true);
        }, grid);
        cell->setGeometry(int(i % 12) * 20, int(i / 12) * 20, 18, 18);
        // Both sides are normalised, so a different spelling of the live colour still marks its
        // cell.
        cell->selected = kestrilo::ColorMath::norm(committed) == live;
        cell->setToolTip(entry ? QString::fromStdString(*entry) : pickerLoc("色なし（透明）"));
    }
    return grid;
}

void AnnotColorPicker::rebuild() {
    // These point at controls the loop below removes; emptied first, they cannot be used in
    // between, and the callbacks of old controls no longer find themselves in the lists.
    sliders_.clear();
    fields_.clear();
    swatch_ = nullptr;
    rgbLabel_ = nullptr;
    // The gradient editor outlives the rows. Taken out here, it escapes the deletion of everything
    // left in the stack.
    if (gradientEditor && gradientEditor->widget()) gradientEditor->widget()->setParent(nullptr);
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop because rebuild can run inside the click of one of
            // these very buttons.
            w->deleteLater();
        }
        delete item;
    }
    stack_->addWidget(colorGrid(kestrilo::ColorPickerPalette::colors()));
    // Recent colours are shown only with a delegate, the same condition under which commit stores
    // them.
    if (delegate()) {
        const std::vector<std::string> recents = recentColors();
        if (!recents.empty()) {
            std::vector<std::optional<std::string>> entries(recents.begin(), recents.end());
            stack_->addWidget(colorGrid(entries));
        }
    }
    auto* modes = new QWidget(container_);
    auto* row = new QHBoxLayout(modes);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QPointer<AnnotColorPicker> self(this);
    for (const pickerModeEntry& entry : kpickerModes) {
        const std::string key = entry.key;
        QPushButton* button = pickerButton(entry.title, key == mode, [self, key] {
            if (self) self->setMode(key);
        }, modes);
        button->setObjectName(QString("pickerMode_") + entry.key);
        row->addWidget(button);
    }
    row->addStretch(1);
    stack_->addWidget(modes);
    if (mode == "hsb" || mode == "rgb") {
        stack_->addWidget(sliderSection(mode == "hsb"));
    } else if (mode == "gradient" && gradientEditor && gradientEditor->widget()) {
        // In the picker before its session starts: the editor shows itself, and on its own it would be a window.
        gradientEditor->widget()->setParent(container_);
        // The first callback closes the picker, the second keeps it open and goes back to the
        // palette.
        gradientEditor->beginSession(delegate(), target, [self] {
            if (self) self->cancel();
        }, [self] {
            if (!self) return;
            self->mode = "palette";
            self->rebuild();
        });
        QWidget* editor = gradientEditor->widget();
        editor->setFixedWidth(268);
        editor->show();
        stack_->addWidget(editor);
    }
    // Shown now, not at the layout's next turn, so the size measured for placing it counts them.
    for (int i = 0; i < stack_->count(); ++i)
        if (QWidget* w = stack_->itemAt(i)->widget()) w->show();
    container_->adjustSize();
    adjustSize();
}

// Splits the live colour into three components, hue, saturation and brightness or red, green and
// blue, and gives each a slider and a field. Position i means the same component in comps_,
// sliders_ and fields_, so the three must be filled in one order.
QWidget* AnnotColorPicker::sliderSection(bool hsb) {
    auto* section = new QWidget(container_);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // "transparent" has no components, so the controls start from black. liveColor itself stays,
    // so OK without any change still commits "transparent".
    const std::string base = liveColor == "transparent" ? std::string("#000000") : liveColor;
    const std::array<int, 3> rgb = kestrilo::ColorMath::hexToRGB(base);
    if (hsb) {
        const kestrilo::ColorMath::HSB c = kestrilo::ColorMath::rgbToHSB(rgb);
        comps_ = {std::round(c.h), std::round(c.s), std::round(c.b)};
    } else {
        comps_ = {double(rgb[0]), double(rgb[1]), double(rgb[2])};
    }
    swatch_ = new QWidget(section);
    swatch_->setObjectName("pickerSwatch");
    swatch_->setFixedSize(268, 18);
    column->addWidget(swatch_);
    rgbLabel_ = new QLabel(section);
    rgbLabel_->setFont(pickerFont(11));
    column->addWidget(rgbLabel_);
    const char* labels[3] = {"色相", "彩度", "明度"};
    // Hue ends at 359 because 360 degrees would be the same hue as 0.
    const double maxima[3] = {hsb ? 359.0 : 255.0, hsb ? 100.0 : 255.0, hsb ? 100.0 : 255.0};
    QPointer<AnnotColorPicker> self(this);
    for (int i = 0; i < 3; ++i) {
        auto* line = new QWidget(section);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* label = new QLabel(hsb ? pickerLoc(labels[i]) : QString(QChar("RGB"[i])), line);
        label->setFont(pickerFont(11));
        label->setFixedWidth(30);
        h->addWidget(label);
        const double maxV = maxima[i];
        // The callback is set after construction, since it has to name the slider it belongs to.
        auto* slider = new ColorSlider(0, maxV, comps_[size_t(i)], nullptr, line);
        slider->setFixedSize(168, 22);
        auto* field = new ClosureTextField(line);
        field->setObjectName(QString("pickerField%1").arg(i));
        field->setAlignment(Qt::AlignRight);
        field->setFixedWidth(60);
        field->setFont(pickerFont(11));
        field->setText(QString::number(int64_t(comps_[size_t(i)])));
        // A control of a section that a rebuild replaced may still report (a focus loss): ignored.
        slider->onChange = [self, i, hsb, slider](double v) {
            if (!self || size_t(i) >= self->sliders_.size() || self->sliders_[size_t(i)] != slider) return;
            // The field shows the value cut to a whole number, 127.6 as 127. For RGB recompute
            // cuts it the same way, while an HSB value goes on with its fraction.
            self->comps_[size_t(i)] = v;
            self->fields_[size_t(i)]->setText(QString::number(int64_t(v)));
            self->recompute(hsb);
        };
        // The field still holding the keys as the picker hides reports once more: the picker is done
        // with its colour by then, and a report would open a live session the next target inherits.
        field->onCommit = [self, i, hsb, maxV, field](const std::string& text) {
            if (!self || self->isHidden() || size_t(i) >= self->fields_.size() || self->fields_[size_t(i)] != field)
                return;
            const std::optional<double> number = kestrilo::NumberText::parseDouble(text);
            if (!number || !std::isfinite(*number)) return;  // not a plain number: ignored
            // Rounded, then held in the range: in RGB "300" becomes 255, "-5" becomes 0 and "12.6"
            // becomes 13. The corrected number is written back to the field.
            const double v = std::max(0.0, std::min(std::round(*number), maxV));
            self->comps_[size_t(i)] = v;
            // Set directly, not through onChange, so the delegate hears of the change once, from
            // recompute below.
            self->sliders_[size_t(i)]->value = v;
            self->sliders_[size_t(i)]->update();
            self->fields_[size_t(i)]->setText(QString::number(int64_t(v)));
            self->recompute(hsb);
        };
        h->addWidget(slider);
        h->addWidget(field);
        sliders_.push_back(slider);
        fields_.push_back(field);
        column->addWidget(line);
    }
    auto* buttons = new QWidget(section);
    auto* b = new QHBoxLayout(buttons);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(8);
    QPushButton* cancelButton = pickerButton(pickerLoc("キャンセル"), false, [self] {
        if (!self) return;
        // Puts the colour from before the trial back, so liveColor does not keep a value the user
        // gave up.
        self->liveColor = self->originalColor;
        self->cancel();
    }, buttons);
    cancelButton->setObjectName("pickerCancel");
    // Reporting a field runs the delegate's code, which may rebuild the section or delete the
    // picker. Hence the loop walks a copy of the list and tests self again before each use.
    QPushButton* ok = pickerButton("OK", true, [self] {
        if (!self) return;
        // The buttons take no keys: a value typed into a field and not yet entered counts.
        for (ClosureTextField* field : std::vector<ClosureTextField*>(self->fields_))
            if (self && field->hasFocus() && field->onCommit) field->onCommit(field->text().toStdString());
        if (self) self->commit(self->liveColor, true);
    }, buttons);
    ok->setObjectName("pickerOK");
    b->addWidget(cancelButton);
    b->addWidget(ok);
    b->addStretch(1);
    column->addWidget(buttons);
    // The swatch, label and tracks show the base colour until a change recomputes it.
    const auto paint = [this, hsb](const std::string& color) {
        swatch_->setStyleSheet(QString("QWidget#pickerSwatch { background: %1; border: 1px solid #cccccc; border-radius: 4px; }")
                                   .arg(colorFromHex(color).name()));
        rgbLabel_->setText(QString::fromStdString(kestrilo::ColorMath::rgbStr(color)));
        rgbLabel_->setStyleSheet("color: #545454;");
        for (int i = 0; i < 3; ++i) {
            sliders_[size_t(i)]->trackColors.clear();
            for (const std::string& hex : kestrilo::ColorMath::trackGradientHex(hsb, i, comps_))
                sliders_[size_t(i)]->trackColors.push_back(colorFromHex(hex));
            sliders_[size_t(i)]->update();
        }
    };
    // Possible only now that all three sliders exist. Unlike recompute it tells the delegate
    // nothing: opening a section is no change of colour.
    paint(base);
    return section;
}

// Turns comps_ into liveColor, and hsb must match the way sliderSection filled them. All three
// tracks are coloured anew because each is computed from the whole set of components. The delegate
// gets a trial colour only; the recent list and originalColor wait for commit.
void AnnotColorPicker::recompute(bool hsb) {
    liveColor = hsb ? kestrilo::ColorMath::hsbToHex(comps_[0], comps_[1], comps_[2])
                    : kestrilo::ColorMath::rgbToHex(int(comps_[0]), int(comps_[1]), int(comps_[2]));
    if (swatch_)
        swatch_->setStyleSheet(QString("QWidget#pickerSwatch { background: %1; border: 1px solid #cccccc; border-radius: 4px; }")
                                   .arg(colorFromHex(liveColor).name()));
    if (rgbLabel_) rgbLabel_->setText(QString::fromStdString(kestrilo::ColorMath::rgbStr(liveColor)));
    for (int i = 0; i < int(sliders_.size()); ++i) {
        sliders_[size_t(i)]->trackColors.clear();
        for (const std::string& hex : kestrilo::ColorMath::trackGradientHex(hsb, i, comps_))
            sliders_[size_t(i)]->trackColors.push_back(colorFromHex(hex));
        sliders_[size_t(i)]->update();
    }
    if (delegate()) delegate()->colorPickerDidChangeLive(liveColor, target);
}

void AnnotColorPicker::reposition() {
    QWidget* host = presentHost;
    if (!host) return;
    // Both layouts are brought up to date first, or the size hint could still be that of the
    // previous mode.
    container_->layout()->activate();
    layout()->activate();
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    const double w = size.width(), h = size.height();
    // Above the anchor's top edge, its left edges aligned, kept 4 inside the host's left, right and top.
    const double x = std::max(4.0, std::min(anchorInHost.left(), host->width() - w - 4));
    // An anchor top of 300 and a height of 200 give 96. With the top at 100 the result would be
    // -104, so 4 is used and the picker may cover the anchor.
    const double y = std::max(4.0, anchorInHost.top() - 4 - h);
    setGeometry(int(std::lround(x)), int(std::lround(y)), int(w), int(h));
}

// A real mode rebuilds the panel and places it anew, since its height changes. "picker" samples
// the screen instead, and does nothing without a delegate or a sampler.
void AnnotColorPicker::setMode(const std::string& key) {
    if (key != "picker") {
        mode = key;
        rebuild();
        reposition();
        return;
    }
    if (!delegate() || !screenSampler()) return;
    QPointer<AnnotColorPicker> self(this);
    // The answer comes later, when the picker or its delegate may be gone, so both are tested
    // again. The delegate turns the sampled colour into hex; a colour commits and closes, none
    // just closes.
    screenSampler()(window(), [self](std::optional<QColor> color) {
        if (!self) return;
        if (!self->delegate()) {
            self->cancel();
            return;
        }
        self->delegate()->colorWellHex(color, [self](std::optional<std::string> hex) {
            if (!self) return;
            if (hex) self->commit(*hex, true);
            else self->cancel();
        });
    });
}

// Works on its own copy c, since OK passes liveColor itself, which is assigned below. The
// committed colour becomes the new originalColor, and "transparent" is not listed among the recent
// ones. With close set the delegate gets colorPickerDidCancel right after colorPickerDidCommit, so
// it must not take the former as undoing the latter.
void AnnotColorPicker::commit(const std::string& color, bool close) {
    const std::string c = kestrilo::ColorMath::norm(color);
    if (delegate()) delegate()->colorPickerDidCommit(c, target);
    if (c != "transparent" && delegate()) pushRecentColor(c);
    originalColor = liveColor = c;
    if (close) cancel();
}

void AnnotColorPicker::cancel() {
    // The filter goes first, so no press is judged while the delegate is handling the close.
    removeMonitor();
    if (delegate()) delegate()->colorPickerDidCancel();
    hide();  // stays a child of its host, which owns it
}

void AnnotColorPicker::installMonitor() {
    qApp->installEventFilter(this);
    monitoring_ = true;
}

// The flag makes a second call harmless; present, cancel and the destructor call this without
// knowing whether a filter is installed.
void AnnotColorPicker::removeMonitor() {
    if (!monitoring_) return;
    qApp->removeEventFilter(this);
    monitoring_ = false;
}

// Installed on the application, this sees the events of all its objects before they do, so the
// cheap test on the type comes first.
bool AnnotColorPicker::eventFilter(QObject* watched, QEvent* event) {
    if (monitoring_ && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) outsideClick(mouse, watched);
    }
    return false;  // the event always goes on
}

// Closes the picker for a press outside it, with two exceptions: the anchor and a colour dialog.
// Once it is closed, further passes of the same press stop at the first test.
void AnnotColorPicker::outsideClick(QMouseEvent* event, QObject* watched) {
    if (isHidden() || !parentWidget()) return;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Events also pass through objects that are no widgets, such as the native window; those are
    // ignored.
    if (!widget || !widget->isWidgetType()) return;
    // A press reaches the filter once per widget it passes; the window it was delivered to answers.
    if (!widget->isWindow() && widget->window() != widget) {
        if (widget != QApplication::widgetAt(event->globalPosition().toPoint())) return;
    }
    QWidget* eventWindow = widget->window();
    // The colour dialog is a window of its own, and working in it must not close the picker.
    if (qobject_cast<QColorDialog*>(eventWindow)) return;
    if (window() && eventWindow == window()) {
        const QPoint inPicker = mapFromGlobal(event->globalPosition().toPoint());
        if (rect().contains(inPicker)) return;
        if (QWidget* host = presentHost) {
            const QPointF inHost = host->mapFromGlobal(event->globalPosition());
            // A press on the anchor leaves the picker open, and the widget there still gets the
            // press.
            if (!anchorInHost.contains(inHost)) cancel();
            return;
        }
        cancel();
        return;
    }
    // Reached for a press in another window of the application.
    cancel();
}

}  // namespace sorvane
