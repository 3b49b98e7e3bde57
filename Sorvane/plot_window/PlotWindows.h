#pragma once
// The standalone plot windows and the session's plot-window callbacks. Main thread only.
#include <QPointer>

#include <memory>
#include <vector>

class QMainWindow;

namespace kestrilo {
class SorvaneApp;
}

namespace sorvane {

// Serves the session's plot-window callbacks from the registry of live plot views: refresh all,
// refresh one sample's, close those of removed populations, and the live axes of an open plot.
void installPlotWindowHooks(const std::shared_ptr<kestrilo::SorvaneApp>& session);
// Makes the application shell install those hooks on every new session.
void enablePlotWindows();

// The standalone plot windows open now, oldest first.
std::vector<QPointer<QMainWindow>> openPlotWindows();

// The size of a new standalone plot window, its minimum, and how far a drill-down window is moved
// from the centred position.
inline constexpr int kPlotWindowWidth = 468, kPlotWindowHeight = 500, kPlotWindowMinSide = 300, kDrilldownOffset = 40;

}  // namespace sorvane
