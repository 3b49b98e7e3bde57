#pragma once
// Floating plot panels on the workspace window's desktop: a blue title bar (title, parent population,
// previous and next sample, close), the plot as content and a resize grip in the lower right corner.
// Geometry is in Qt's y-down coordinates; the functions below are the placement rules in that form.
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;

namespace sorvane {

// What a panel shows. The plot view implements it; the panel and the controller call only this.
class PlotPanelContent {
public:
    virtual ~PlotPanelContent() = default;
    virtual QWidget* widget() = 0;  // owned by the panel once placed
    virtual std::string fileId() const = 0;
    virtual std::optional<std::string> basePop() const = 0;
    virtual std::string plotTitle() const = 0;
    virtual void navigateSample(int step) = 0;
    virtual void openDrilldownWindow(const std::optional<std::string>& popId) = 0;
    virtual void refresh() = 0;

    // Set by the controller.
    std::function<void(const std::string& fileId, const std::optional<std::string>& popId,
                       std::optional<int64_t> xChan, std::optional<int64_t> yChan)>
        onDrilldown;
    std::function<void(const std::string& title)> onTitleChanged;
    std::function<void()> onRequestClose;
};

// The inputs of a new plot: its sample and population, and the channels (none: the view chooses).
struct PlotPanelRequest {
    std::string fileId;
    std::optional<std::string> popId;
    std::optional<int64_t> xChan, yChan;
};

inline constexpr int kPanelTitleHeight = 26;
inline constexpr int kPanelMinimumSize = 300;
inline constexpr int kPlotViewWidth = 430;
inline constexpr int kPlotViewHeight = 404;

// Top-left of the n-th new panel (n panels already there): cascading every six, its top 50 + 34 i
// below the desktop's top, but its bottom never below the desktop's bottom.
QPoint cascadedPanelOrigin(int existingPanels, const QSize& desktop, const QSize& panel);
// A title-bar drag: the panel stays inside its desktop.
QPoint clampedPanelOrigin(const QPoint& wanted, const QSize& desktop, const QSize& panel);
// A grip drag by (dx, dy) from the size at the press: the top left stays, at least 300 x 300.
QSize resizedPanelSize(const QSize& atPress, const QPoint& delta);

class PanelResizeHandle;

class GraphPanel final : public QWidget {
    Q_OBJECT
public:
    GraphPanel(std::unique_ptr<PlotPanelContent> content, const std::string& title, int width, int height,
               QWidget* parent = nullptr);
    ~GraphPanel() override;

    PlotPanelContent& content() const { return *content_; }
    QLabel* titleField() const { return titleField_; }
    PanelResizeHandle* resizeHandle() const { return resizeHandle_; }
    void setTitle(const std::string& title);

    std::function<void()> onParent, onPrev, onNext, onResized, onRemoved;

    void closePanel();
    bool isClosed() const { return closed_; }
    void parentClicked() { if (onParent) onParent(); }
    void prevClicked() { if (onPrev) onPrev(); }
    void nextClicked() { if (onNext) onNext(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutChildren();
    std::unique_ptr<PlotPanelContent> content_;
    QWidget* titleBar_;
    QLabel* titleField_;
    QWidget* border_ = nullptr;
    PanelResizeHandle* resizeHandle_;
    std::optional<QPoint> dragStart_;  // global position of the last press or drag step
    bool closed_ = false;
};

class PanelResizeHandle final : public QWidget {
    Q_OBJECT
public:
    explicit PanelResizeHandle(GraphPanel* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<GraphPanel> target_;
    std::optional<QPoint> dragStart_;
    QSize atPress_;
};

// The content of a panel when the application set no plot view: the plot's title on white.
std::unique_ptr<PlotPanelContent> makeTitleOnlyPanelContent(const PlotPanelRequest& request, std::string title);

}  // namespace sorvane
