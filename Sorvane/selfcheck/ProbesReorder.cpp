#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeWindowEdge() { line("edge SKIPPED (not built yet)"); }
void probeGroupPillReorder() { line("grouppillreorder SKIPPED (not built yet)"); }
void probeLayoutTabReorder() { line("layouttabreorder SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
