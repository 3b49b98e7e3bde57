#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeZoomClamp() { line("zoomclamp SKIPPED (not built yet)"); }
void probeAnnotMSAA() { line("annotmsaa SKIPPED (not built yet)"); }
void probeMarquee() { line("marquee SKIPPED (not built yet)"); }
void probeColorPickerGradient() { line("colorpicker_gradient_autoopen SKIPPED (not built yet)"); }
void probeAxisLock() { line("axislock SKIPPED (not built yet)"); }
void probeGridSnap() { line("gridsnap SKIPPED (not built yet)"); }
void probeZOrderBands() { line("zorderbands SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
