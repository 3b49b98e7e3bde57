/*
 * Opens standalone plot windows and answers a session's requests about live plots. Two lists carry
 * the state: the view registry, which the refresh, close and live-axes functions walk, and the
 * window list, which openPlotWindow appends to and a closing window leaves. enablePlotWindows
 * hands installPlotWindowHooks to the application shell, and the hooks forward a session's
 * callbacks to the static PlotView functions. Closing runs through the view: its onRequestClose
 * callback closes the window around it.
 */
#include "plot_window/PlotWindows.h"

#include "plot_window/PlotView.h"
#include "plot_window/PlotWindowsDetail.h"
#include "plots/AxisResolver.h"
#include "plots/PlotCatalog.h"
#include "session/SorvaneApp.h"
#include "shell/AppDelegate.h"
#include "shell/SessionWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

#include <algorithm>

namespace sorvane {
namespace {

std::vector<QPointer<QMainWindow>>& plotWindowList() {
    static std::vector<QPointer<QMainWindow>> list;
    return list;
}

// A standalone plot window: registered with its session while open.
class PlotWindow final : public QMainWindow {
public:
    // Closing also deletes the window and, with it, the plot view it owns as central widget.
    PlotWindow() { setAttribute(Qt::WA_DeleteOnClose); }

protected:
    void closeEvent(QCloseEvent* event) override {
        unregisterSessionWindow(this);
        // The window still exists during its close event, so its QPointer is not null yet and has
        // to be matched by address. Entries already null go in the same pass.
        std::erase_if(plotWindowList(), [this](const QPointer<QMainWindow>& w) { return !w || w == this; });
        QMainWindow::closeEvent(event);
    }
};

}  // namespace

std::vector<PlotView*>& plotViewRegistry() {
    static std::vector<PlotView*> views;
    return views;
}

std::vector<QPointer<QMainWindow>> openPlotWindows() {
    // A window destroyed without a close event leaves a null entry behind, which is dropped here
    // before the list is copied out.
    std::erase_if(plotWindowList(), [](const QPointer<QMainWindow>& w) { return !w; });
    return plotWindowList();
}

std::vector<PlotView*> PlotView::allPlotViews() { return plotViewRegistry(); }

void PlotView::refreshAll() {
    // The loop runs over a copy made of QPointers: a refresh that adds or destroys views cannot
    // invalidate the iteration, and a view destroyed on the way reads as null and is skipped.
    for (const QPointer<PlotView>& view : std::vector<QPointer<PlotView>>(
             plotViewRegistry().begin(), plotViewRegistry().end())) {
        if (!view) continue;
        view->refresh();
        view->updateGateOverlay();
    }
}

void PlotView::refreshForFile(const std::string& fileId) {
    for (const QPointer<PlotView>& view : std::vector<QPointer<PlotView>>(
             plotViewRegistry().begin(), plotViewRegistry().end())) {
        if (!view || view->fileId != fileId) continue;
        view->refresh();
        view->updateGateOverlay();
    }
}

void PlotView::closeForRemovedPopulations(const std::string& fileId,
                                                const std::unordered_set<std::string>& removed) {
    // Matches are collected first and closed afterwards, because closing can destroy views and so
    // change the registry being walked. A view without a base population never matches.
    std::vector<QPointer<PlotView>> closing;
    for (PlotView* view : plotViewRegistry())
        if (view->fileId == fileId && view->basePop && removed.count(*view->basePop)) closing.emplace_back(view);
    for (const QPointer<PlotView>& view : closing)
        if (view && view->onRequestClose) view->onRequestClose();
}

std::tuple<int64_t, int64_t, std::string> PlotView::currentAxes() const {
    return {selectedX(), selectedY(), graphTypeKey()};
}

PlotView* PlotView::openPlotWindow(const std::string& fileId, const std::optional<std::string>& popId,
                                               std::optional<int64_t> xChan, std::optional<int64_t> yChan,
                                               std::optional<int64_t> typeIndex) {
    const Session session = currentSession();
    auto* window = new PlotWindow;
    auto* view = new PlotView(window);
    view->resize(kPlotWindowWidth, kPlotWindowHeight);
    // The requested population, axes and type are stored before reloadControls runs; the window
    // title is read from the view only after it.
    view->pendingBasePop = popId;
    view->pendingX = xChan;
    view->pendingY = yChan;
    view->pendingType = typeIndex;
    view->reloadControls(fileId);

    // On Linux every window carries the menu bar; the plot keeps its content size below it.
    int menuHeight = 0;
    if (AppDelegate* delegate = AppDelegate::instance()) {
        delegate->installMenuBar(*window);
        menuHeight = window->menuBar()->sizeHint().height();
    }
    // With a menu bar 22 high, for example, the window becomes 468 × 522 and the plot keeps its
    // 500. Without an AppDelegate the added height is 0.
    window->resize(kPlotWindowWidth, kPlotWindowHeight + menuHeight);
    window->setMinimumSize(kPlotWindowMinSide, kPlotWindowMinSide);
    window->setWindowTitle(QString::fromStdString(view->plotTitle()));
    registerSessionWindow(window, session);
    lastActiveSession() = session;
    window->setCentralWidget(view);
    // Centres the frame on the available area of the window's screen, or of the primary screen. A
    // window opened for a population is then shifted 40 right and down, so it does not hide one at
    // the centre.
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft() + (popId ? QPoint(kDrilldownOffset, kDrilldownOffset) : QPoint()));
    }
    // The callbacks hold the window weakly: called after it is gone, they do nothing.
    QPointer<PlotWindow> weakWindow = window;
    view->onRequestClose = [weakWindow] {
        if (weakWindow) weakWindow->close();
    };
    view->onTitleChanged = [weakWindow](const std::string& title) {
        if (weakWindow) weakWindow->setWindowTitle(QString::fromStdString(title));
    };
    plotWindowList().emplace_back(window);
    // Every size change re-lays (the view does) and re-renders the plot.
    QObject::connect(view, &PlotView::frameChanged, view, &PlotView::refresh);
    window->show();
    window->raise();
    window->activateWindow();
    return view;
}

void PlotView::openDrilldownWindow(const std::string& popId) {
    const Session session = currentSession();
    const auto axes = kestrilo::AxisResolver::axesForViewingPop(session->gates(fileId), popId);
    // Without axes from the gates, x is channel 0 and y channel 1, or 0 when there are fewer than
    // two channels. Gate axes with x alone get a y that differs from it: x = 1 gives y = 0, x = 3
    // gives y = 1.
    int64_t x = 0, y = chans.size() >= 2 ? 1 : 0;
    if (axes) {
        x = axes->x;
        y = axes->y ? *axes->y : (axes->x == 1 ? 0 : 1);
    }
    // A set onDrilldown takes the request over, and no window is opened here.
    if (onDrilldown) return onDrilldown(fileId, popId, x, y);
    // An empty combo box reports index -1, which is raised to 0.
    openPlotWindow(fileId, popId, x, y, std::max(typePop->currentIndex(), 0));
}

void installPlotWindowHooks(const std::shared_ptr<kestrilo::SorvaneApp>& session) {
    session->onRefreshAllPlotWindows = [] { PlotView::refreshAll(); };
    session->onRefreshPlotWindowsForFile = [](const std::string& fileId) { PlotView::refreshForFile(fileId); };
    session->onCloseMatchingPlotWindows = [](const std::string& fileId, const std::unordered_set<std::string>& popIds) {
        PlotView::closeForRemovedPopulations(fileId, popIds);
    };
    // The plot in the key window when it shows the population, else the newest such plot.
    session->plotLiveAxes = [](const std::string& fileId,
                               const std::optional<std::string>& popId) -> std::optional<kestrilo::AxisResolution> {
        // The registry runs from oldest to newest, so each match replaces the one before and the
        // last one stands, unless a match in the active window ends the search. A popId of none
        // matches views without a base population.
        const PlotView* found = nullptr;
        for (const PlotView* view : plotViewRegistry()) {
            if (view->fileId != fileId || view->basePop != popId) continue;
            found = view;
            if (view->window() == QApplication::activeWindow()) break;
        }
        if (!found) return std::nullopt;
        const auto [x, y, type] = found->currentAxes();
        // A histogram has no y axis, so its y selection is left out of the answer.
        return kestrilo::AxisResolution{x, type == "hist" ? std::nullopt : std::optional<int64_t>(y), type};
    };
}

void enablePlotWindows() { AppDelegate::plotWindowHooks() = installPlotWindowHooks; }

}  // namespace sorvane
