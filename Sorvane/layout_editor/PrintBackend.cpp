/*
 * Lets the user pick a print target, then sends prepared bytes to a file or a CUPS queue. choose
 * records the target in the job, and an empty printer name there is what makes submit write to the
 * output file.
 */
#include "layout_editor/PrintBackend.h"

#include "foundation/Files.h"
#include "foundation/NumberText.h"

#include <QPrintDialog>
#include <QPrinter>

#include <cmath>
#include <filesystem>
#include <fstream>

#ifdef SORVANE_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace sorvane {

// Sizes are rounded to whole points: 595.28 by 841.89 gives "Custom.595x842". Orientation 4 is
// landscape and 3 portrait, as in IPP.
std::vector<std::pair<std::string, std::string>> unscaledPrintOptions(double widthPt, double heightPt, bool landscape) {
    const auto whole = [](double v) { return kestrilo::NumberText::integer(int64_t(std::llround(v))); };
    return {{"media", "Custom." + whole(widthPt) + "x" + whole(heightPt)},
            {"orientation-requested", landscape ? "4" : "3"},
            {"print-scaling", "none"},
            {"fit-to-page", "false"},
            {"page-left", "0"},
            {"page-right", "0"},
            {"page-top", "0"},
            {"page-bottom", "0"}};
}

namespace {

class CupsPrintBackend final : public PrintBackend {
public:
    bool choose(PrintJob& job, QWidget* parent) override {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageSize(QPageSize(QSizeF(job.mediaWidthPt, job.mediaHeightPt), QPageSize::Point));
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, parent);
        // Cancelling leaves the job untouched.
        if (dialog.exec() != QDialog::Accepted) return false;
        // PDF output or a missing printer name means printing to a file. Without a file name there
        // is no target, and the choice counts as not made.
        if (printer.outputFormat() == QPrinter::PdfFormat || printer.printerName().isEmpty()) {
            job.printer.clear();
            job.outputFile = printer.outputFileName().toStdString();
            return !job.outputFile.empty();
        }
        job.printer = printer.printerName().toStdString();
        return true;
    }

    bool submit(const PrintJob& job, std::string& error) override {
        if (job.printer.empty()) {
            // "Print to file" writes the prepared bytes themselves.
            std::ofstream out(job.outputFile, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(job.bytes.data()), std::streamsize(job.bytes.size()));
            if (!out) error = job.outputFile;
            return bool(out);
        }
#ifdef SORVANE_HAVE_CUPS
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::temp_directory_path(ec) / "sorvane-print.pdf";
        {
            // The inner scope closes the stream, so the bytes are flushed before CUPS opens the
            // file.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(job.bytes.data()), std::streamsize(job.bytes.size()));
            if (!out) {
                error = file.string();
                return false;
            }
        }
        cups_option_t* options = nullptr;
        int count = 0;
        // cupsAddOption may move the array and returns the new count, so both are carried through
        // the loop.
        for (const auto& [name, value] : job.options) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
        // Job id 0 means failure.
        const int id = cupsPrintFile(job.printer.c_str(), file.c_str(), "Sorvane", count, options);
        cupsFreeOptions(count, options);
        std::filesystem::remove(file, ec);
        if (id == 0) error = cupsLastErrorString() ? cupsLastErrorString() : "";
        return id != 0;
#else
        // Builds without CUPS can still print to a file, which returns earlier.
        error = "CUPS";
        return false;
#endif
    }
};

}  // namespace

std::shared_ptr<PrintBackend> makeCupsPrintBackend() { return std::make_shared<CupsPrintBackend>(); }

}  // namespace sorvane
