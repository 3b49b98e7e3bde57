#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeToolbar() { line("toolbar SKIPPED (not built yet)"); }
void probeArrowPreview() { line("arrowPreview SKIPPED (not built yet)"); }
void probeDiagArrow() { line("diagarrow SKIPPED (not built yet)"); }
void probeToolbarWidth() { line("tbwidth SKIPPED (not built yet)"); }
void probeShapeButtons() { line("shapebtn SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
