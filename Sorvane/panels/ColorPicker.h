#pragma once
// The colour picker: a pop-over panel inside the layout view with the fixed palette, the recent
// colours, the HSB and RGB sliders, the gradient mode and the screen sampler. It never edits the
// document: live and final colours go to its delegate, the layout view, which keeps the colour-adjust
// session. Main thread only.
#include "workspace_model/StyleRecords.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace sorvane {

class ColorSlider;
class ClosureTextField;

// What the picker asks of the editor it colours for and tells it; the editor implements it. A live
// change opens the editor's session, a commit or a cancel ends it: the picker keeps no session itself.
class ColorPickerDelegate {
public:
    virtual ~ColorPickerDelegate() = default;
    virtual std::string currentColorHex(const std::string& target) = 0;
    virtual std::optional<kestrilo::Gradient> currentGradient(const std::string& target) = 0;
    virtual void colorPickerDidChangeLive(const std::string& color, const std::string& target) = 0;
    virtual void colorPickerDidCommit(const std::string& color, const std::string& target) = 0;
    virtual void colorPickerDidCancel() = 0;
    // The sampled screen colour as the hex text the picker commits (none for none).
    virtual void colorWellHex(std::optional<QColor> color, const std::function<void(std::optional<std::string>)>& completion) = 0;
};

// Recent colours ("nativeRecentColors", newest first, at most 12, no two equal without regard to case).
void pushRecentColor(const std::string& color);

// What the picker's gradient mode shows: the gradient editor, made by its own code through
// gradientEditorFactory(). Without a factory the gradient mode shows nothing.
class PickerGradientEditor {
public:
    virtual ~PickerGradientEditor() = default;
    virtual QWidget* widget() = 0;
    // Forgets the gradient, its stop, the snapshot and whether a session started.
    virtual void reset() = 0;
    // Starts the editing session for the target; onDismiss closes the picker, onNoneSelected turns
    // it back to the palette.
    virtual void beginSession(ColorPickerDelegate* delegate, const std::string& target, std::function<void()> onDismiss,
                              std::function<void()> onNoneSelected) = 0;
};


class AnnotColorPicker final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotColorPicker(QWidget* parent = nullptr);
    ~AnnotColorPicker() override;

    // The editor coloured for, while `lifetime` (the editor's object) lives.
    ColorPickerDelegate* delegate() const { return delegateLifetime_ ? delegate_ : nullptr; }
    void setDelegate(ColorPickerDelegate* delegate, QObject* lifetime) {
        delegate_ = delegate;
        delegateLifetime_ = lifetime;
    }
    std::string target = "stroke";
    std::string mode = "palette";  // "palette", "hsb", "rgb" or "gradient"
    bool allowTrans = true;
    std::string originalColor = "#000000";
    std::string liveColor = "#000000";
    std::unique_ptr<PickerGradientEditor> gradientEditor;
    QPointer<QWidget> presentHost;
    QRectF anchorInHost;  // the clicked control's bounds, host coordinates

    void present(QWidget* host, const std::string& target, QRectF anchor);
    void cancel();
    void setMode(const std::string& key);
    void commit(const std::string& color, bool close);

    // The recent colours the picker shows, newest first.
    static std::vector<std::string> recentColors();

    // Made once per picker for its gradient mode; the layout editor sets it (none: no gradient mode).
    using GradientEditorFactory = std::function<std::unique_ptr<PickerGradientEditor>()>;
    static GradientEditorFactory& gradientEditorFactory();
    // Shows the screen sampler over `parent` and calls back once with the colour clicked, or none
    // when dismissed. Replaceable (tests; displays that cannot be read).
    using ScreenSampler = std::function<void(QWidget* parent, std::function<void(std::optional<QColor>)> done)>;
    static ScreenSampler& screenSampler();

    // The slider section's controls while one is shown (tests and probes).
    const std::vector<ColorSlider*>& sliders() const { return sliders_; }
    const std::vector<ClosureTextField*>& fields() const { return fields_; }
    const std::vector<double>& components() const { return comps_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void reposition();
    QWidget* colorGrid(const std::vector<std::optional<std::string>>& entries);
    QWidget* sliderSection(bool hsb);
    void recompute(bool hsb);
    void outsideClick(QMouseEvent* event, QObject* watched);
    void installMonitor();
    void removeMonitor();

    ColorPickerDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateLifetime_;
    QWidget* container_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    bool monitoring_ = false;
    std::vector<double> comps_;
    std::vector<ColorSlider*> sliders_;
    std::vector<ClosureTextField*> fields_;
    QWidget* swatch_ = nullptr;
    QLabel* rgbLabel_ = nullptr;
};

}  // namespace sorvane
