#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probePDFImport() { line("pdfimport SKIPPED (not built yet)"); }
void probePDFJpegReal() { line("pdfjpegreal SKIPPED (not built yet)"); }
void probeModernPDF() { line("modernpdf SKIPPED (not built yet)"); }
void probeImportUndo() { line("importundo SKIPPED (not built yet)"); }
void probePDFStitching() { line("pdfstitching SKIPPED (not built yet)"); }
void probePDFPPTXReal() { line("pdfpptxreal SKIPPED (not built yet)"); }
void probePDFLinearReal() { line("pdflinearreal SKIPPED (not built yet)"); }
void probePPTXPreset() { line("pptxpreset SKIPPED (not built yet)"); }
void probeAI() { line("ai SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
