// The gradient editor as the colour picker's gradient mode shows it: one editor per picker, kept
// across the picker's rebuilds and handed the picker's delegate and target for each session.
#include "panels/AnnotGradientEditor.h"
#include "panels/ColorPicker.h"

#include <QPointer>

namespace sorvane {

namespace {

class GradientModeEditor final : public PickerGradientEditor {
public:
    GradientModeEditor() : editor_(new AnnotGradientEditor) {}
    ~GradientModeEditor() override {
        // The picker's container may own it by now; it goes with whichever of the two ends first.
        if (editor_) delete editor_.data();
    }

    QWidget* widget() override { return editor_.data(); }

    void reset() override {
        if (!editor_) return;
        editor_->grad.reset();
        editor_->stopIdx = 0;
        editor_->snapshot.reset();
        editor_->sessionStarted = false;
    }

    void beginSession(ColorPickerDelegate* delegate, const std::string& target, std::function<void()> onDismiss,
                      std::function<void()> onNoneSelected) override {
        if (!editor_) return;
        if (editor_->target != target) reset();  // another target is another session
        editor_->delegate = dynamic_cast<GradientEditorHost*>(delegate);  // the view the picker colours for hosts it too
        editor_->target = target;
        editor_->onDismiss = std::move(onDismiss);
        editor_->onNoneSelected = std::move(onNoneSelected);
        editor_->beginSession();
    }

private:
    QPointer<AnnotGradientEditor> editor_;
};

}  // namespace

std::unique_ptr<PickerGradientEditor> makePickerGradientEditor() { return std::make_unique<GradientModeEditor>(); }

}  // namespace sorvane
