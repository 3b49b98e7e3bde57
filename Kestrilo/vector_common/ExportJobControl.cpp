/*
 * Guards a cancel flag with a mutex, passes progress to a handler until the flag is set, and
 * raises a layout's resolution to at least 300.
 */
#include "vector_common/ExportJobControl.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

void ExportJobControl::cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
}

bool ExportJobControl::isCancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

bool ExportJobControl::report(double fraction, const std::string& message) {
    if (isCancelled()) return false;
    if (progressHandler_) progressHandler_(std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0), message);
    return true;
}

double ExportCatalog::pptxPlotRasterDpi(std::optional<double> layoutDpi) {
    if (!layoutDpi) return 300;
    const double s = *layoutDpi / 96;
    // A layout of 600 gives s = 6.25 and returns 600; 96 gives s = 1 and returns 300; zero,
    // negative and NaN values fail the test.
    return std::isfinite(s) && s >= 1 ? std::max(s * 96, 300.0) : 300;  // an infinite resolution would be no raster at all
}

}  // namespace kestrilo
