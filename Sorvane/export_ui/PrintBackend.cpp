/*
 * Asks where a prepared PDF should go, then delivers it either to a file or to a CUPS queue. The
 * PrintJob carries everything between the two steps: choose fills in the printer or the output
 * file, and submit tells the cases apart by whether the printer name is empty. So choose has to
 * return true before submit is called. The CUPS path exists only in builds that define
 * SORVANE_HAVE_CUPS; the file path works in any build.
 */
#include "export_ui/PrintBackend.h"

#include "foundation/Files.h"
#include "foundation/NumberText.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>

#ifdef SORVANE_HAVE_CUPS
#include <cups/cups.h>
#endif

namespace sorvane {

const char* const kNoPrintingSupport = "printing support is not built in";

std::vector<std::pair<std::string, std::string>> unscaledPrintOptions(double widthPt, double heightPt, bool landscape) {
    // Sizes are rounded to whole points, so an A4 page of 595.28 by 841.89 becomes Custom.595x842.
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
    // Writes the answer into the job. False covers a dismissed dialog and also a print to file
    // without a file name, so the caller needs no separate check.
    bool choose(PrintJob& job, QWidget* parent) override {
        QPrinter printer(QPrinter::HighResolution);
        // Orientation and paper are set before the dialog is built, so it opens with the job's own
        // page.
        printer.setPageOrientation(job.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        printer.setPageSize(QPageSize(QSizeF(job.mediaWidthPt, job.mediaHeightPt), QPageSize::Point));
        printer.setFullPage(true);
        QPrintDialog dialog(&printer, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        // PDF output or a nameless printer both mean a file. The printer name is cleared because
        // submit reads an empty one as "write to outputFile".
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
            // "Print to file" writes the prepared bytes themselves, whole or not at all.
            try {
                kestrilo::writeFileAtomically(job.outputFile, std::span<const uint8_t>(job.bytes.data(), job.bytes.size()));
                return true;
            } catch (const std::exception& e) {
                error = e.what();
                return false;
            }
        }
#ifdef SORVANE_HAVE_CUPS
        return submitToCups(job, error);
#else
        error = kNoPrintingSupport;
        return false;
#endif
    }

private:
#ifdef SORVANE_HAVE_CUPS
    // The bytes go to the scheduler as the job's one document: no file of them is left anywhere.
    static bool submitToCups(const PrintJob& job, std::string& error) {
        // Puts the stage's text and, if CUPS offers one, its last error string into error, then
        // returns false so that a caller can return the result directly.
        const auto failed = [&error](const char* what) {
            const char* said = cupsLastErrorString();
            error = std::string(what) + (said && *said ? std::string(": ") + said : std::string());
            return false;
        };
        // A queue's instance ("queue/instance") prints on its queue.
        const std::string queue = job.printer.substr(0, job.printer.find('/'));
        cups_option_t* options = nullptr;
        int count = 0;
        // cupsAddOption may move the array and returns the new count, so both are carried from one
        // call to the next.
        for (const auto& [name, value] : job.options) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
        const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), "Sorvane", count, options);
        // Freed before the id is checked, so success and failure both release the options.
        cupsFreeOptions(count, options);
        if (id == 0) return failed("the printer took no job");
        // From here on a job exists in the queue. A failure to start or send its document cancels
        // it, so no job without a complete document stays behind.
        if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, "Sorvane", CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE) {
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
            return failed("the printer took no document");
        }
        constexpr size_t kChunk = 1 << 16;
        // Sent in pieces of 65536 bytes, the last one shorter: 150000 bytes go as 65536, 65536 and
        // 18928.
        for (size_t at = 0; at < job.bytes.size(); at += kChunk) {
            const size_t n = std::min(kChunk, job.bytes.size() - at);
            if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(job.bytes.data() + at), n) !=
                HTTP_STATUS_CONTINUE) {
                cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
                cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
                return failed("the document did not reach the printer");
            }
        }
        // IPP success codes run up to this constant, so a job accepted with substituted options
        // still counts as printed.
        if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
            return failed("the printer refused the document");
        return true;
    }
#endif
};

}  // namespace

std::shared_ptr<PrintBackend> makeCupsPrintBackend() { return std::make_shared<CupsPrintBackend>(); }

}  // namespace sorvane
