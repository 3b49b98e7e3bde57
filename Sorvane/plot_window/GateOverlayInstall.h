#pragma once
// Lays the gate overlay over the GL view of every plot view made from now on, with the drawing and
// editing tools acting on that view's plot, selection, handles and labels. Main thread, at start-up.

namespace sorvane {

void enableGateOverlays();

}  // namespace sorvane
