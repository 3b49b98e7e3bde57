#include "selfcheck/Probes.h"
#include "selfcheck/SelfCheck.h"

namespace sorvane::selfcheck {

void probeTextCaret() { line("caret SKIPPED (not built yet)"); }
void probePasteCaret() { line("pastecaret SKIPPED (not built yet)"); }

}  // namespace sorvane::selfcheck
