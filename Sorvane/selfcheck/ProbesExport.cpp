#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeGradientPDF() { line("gradientpdf SKIPPED (not built yet)"); }
void probeImagePDF() { line("imagepdf SKIPPED (not built yet)"); }
void probeExportAI() { line("exportai SKIPPED (not built yet)"); }
void probeUnderline() { line("underline SKIPPED (not built yet)"); }
void probeImagePNG() { line("imgpng SKIPPED (not built yet)"); }
void probeImageRound() { line("imground SKIPPED (not built yet)"); }
void probeClipboardSVG() { line("clipboardsvg SKIPPED (not built yet)"); }
void probeDash() { line("dash SKIPPED (not built yet)"); }
void probeBoolOrient() { line("boolorient SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
