#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeResidentDump() { line("residentdump SKIPPED (not built yet)"); }
void probeDocPerf() { line("docperf SKIPPED (not built yet)"); }
void probeDragPerf() { line("dragperf SKIPPED (not built yet)"); }
void probeDragScale() { line("dragscale SKIPPED (not built yet)"); }
void probeLayoutPerf() { line("layoutperf SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
