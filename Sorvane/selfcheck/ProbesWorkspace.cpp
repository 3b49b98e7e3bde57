#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeStatsCompWorkspace() { line("statscomp SKIPPED (not built yet)"); }
void probeStatsCompLayout() { line("statscomp SKIPPED (not built yet)"); }
void probeGraphPanel() { line("graphpanel SKIPPED (not built yet)"); }
void probeGraphPanelFront() { line("graphpanelfront SKIPPED (not built yet)"); }
void probeCompUndo() { line("compundo SKIPPED (not built yet)"); }
void probeCompResetOrig() { line("compresetorig SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
