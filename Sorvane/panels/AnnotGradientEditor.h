#pragma once
// The gradient editor: gives the selected shapes a linear or radial gradient for their fill or their
// stroke, applied live as each control changes; OK keeps the session (and remembers the gradient),
// Cancel puts back the gradients the shapes had when it began.
#include "panels/GradientEditorHost.h"
#include "workspace_model/StyleRecords.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace kestrilo {
class LayoutDoc;
}

namespace sorvane {

class GradientBar;

// The recently used gradients (preference "nativeRecentGradients"), newest first.
std::vector<kestrilo::Gradient> loadRecentGradients();
void saveRecentGradients(const std::vector<kestrilo::Gradient>& list);
// The last gradient applied, kept in the preferences (its JSON under "nativeLastGradient"); saving
// none removes it, and data that do not decode load as none.
inline constexpr std::string_view kLastGradientKey = "nativeLastGradient";
void saveLastGradient(const std::optional<kestrilo::Gradient>& gradient);
std::optional<kestrilo::Gradient> loadLastGradient();

class AnnotGradientEditor final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotGradientEditor(QWidget* parent = nullptr);

    // Starts editing for `target` ("fill" or "stroke"), or goes on with the session already started.
    void beginSession();
    void applyLive();
    void rebuildForm();
    // OK and Cancel.
    void endSession();
    void cancel();
    void typeClicked(const std::string& identifier);
    void quickAngle(double degrees);
    void resetPoints();
    void addStop(double position);
    void moveStop(int index, double position);
    void deleteStop(int index);
    void selectStop(int index);
    void setStopColor(const QColor& color);

    static kestrilo::Gradient defaultGradient(const std::string& type);
    static kestrilo::Gradient normalized(const kestrilo::Gradient& gradient);

    HostRef<GradientEditorHost> delegate;
    std::string target = "fill";
    std::function<void()> onDismiss;
    std::function<void()> onNoneSelected;
    std::optional<kestrilo::Gradient> grad;
    int stopIdx = 0;
    std::optional<std::map<std::string, std::optional<kestrilo::Gradient>>> snapshot;
    bool sessionStarted = false;
    GradientBar* bar = nullptr;

private:
    kestrilo::LayoutDoc* doc() const;
    void redrawHost();
    void refreshBar();
    QPushButton* button(const std::string& title);
    QVBoxLayout* form_ = nullptr;
};

// Shows the gradient editor for the selection of a view: where the colour picker will host it
// in its gradient mode, a small tool window stands in. Repointable, like the colour picker.
std::function<void(GradientEditorHost& host, const std::string& target)>& gradientEditorPresenter();

// The gradient editor in the form the colour picker hosts in its gradient mode: what the layout view
// sets the picker's factory to.
class PickerGradientEditor;
std::unique_ptr<PickerGradientEditor> makePickerGradientEditor();

}  // namespace sorvane
