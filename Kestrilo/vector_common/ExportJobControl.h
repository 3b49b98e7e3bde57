#pragma once
// The handle of one running export: the interface cancels through it, the export reports progress
// through it and polls it. And the resolutions the export dialog offers.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class ExportJobControl {
public:
    using ProgressHandler = std::function<void(double fraction, const std::string& message)>;

    explicit ExportJobControl(ProgressHandler progressHandler = {}) : progressHandler_(std::move(progressHandler)) {}

    // From any thread, any number of times.
    void cancel();
    bool isCancelled() const;
    // False once cancelled (the handler is not called then); else the handler gets the fraction
    // limited to 0...1 (not a number: 0), outside the lock, on the reporting thread.
    bool report(double fraction, const std::string& message);

private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
    const ProgressHandler progressHandler_;
};

namespace ExportCatalog {

inline const std::vector<int> pdfDpiPresets{72, 144, 200, 300, 600};
inline constexpr int defaultPdfDpi = 300;
inline const std::vector<int> pngDpiPresets{72, 144, 300, 600};
inline constexpr int defaultPngDpi = 144;

// The layout's resolution, never below 300; 300 without one.
double pptxPlotRasterDpi(std::optional<double> layoutDpi);

}  // namespace ExportCatalog

}  // namespace kestrilo
