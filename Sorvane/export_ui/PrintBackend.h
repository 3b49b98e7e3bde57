#pragma once
// Printing a prepared PDF: the pages go to the printer as they are, on a paper of the first page's
// size with no margins and no scaling. A print dialog chooses the printer; the job goes to CUPS, or
// to a file when the dialog asks for one. Tests use a backend that records the jobs.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace sorvane {

struct PrintJob {
    std::string printer;  // empty: to the file below
    std::string outputFile;
    std::vector<uint8_t> bytes;
    double mediaWidthPt = 0, mediaHeightPt = 0;
    bool landscape = false;
    int pageCount = 0;
    std::vector<std::pair<std::string, std::string>> options;  // CUPS job options, in order
};

class PrintBackend {
public:
    virtual ~PrintBackend() = default;
    // Lets the user choose where to print (printer or file); false when cancelled.
    virtual bool choose(PrintJob& job, QWidget* parent) = 0;
    // Sends the job; false with a message when the printer refused it.
    virtual bool submit(const PrintJob& job, std::string& error) = 0;
};

// The job options that print the pages unscaled on the first page's paper, without margins.
std::vector<std::pair<std::string, std::string>> unscaledPrintOptions(double widthPt, double heightPt, bool landscape);

// What a program built without CUPS says when asked to print to a printer.
extern const char* const kNoPrintingSupport;

// A Qt print dialog, then CUPS (or the file).
std::shared_ptr<PrintBackend> makeCupsPrintBackend();

}  // namespace sorvane
