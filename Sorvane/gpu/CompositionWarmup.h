#pragma once
// A window's first composition of a GL view into it makes a software rasteriser build the toolkit
// compositor's code for that (tens of milliseconds), in the turn that opens the view. A GL view of one
// pixel, under the window's other widgets and gone after the window has composed it once, has that
// done in an idle turn instead. GUI thread.
class QWidget;

namespace sorvane {

// Shows the warming view in window when it composes through OpenGL (a window holding a GL view does);
// false when it does not, or is warmed or warming already. The view goes after its first composition.
bool warmComposition(QWidget& window);
// The same for each visible top-level window.
void warmCompositionOfWindows();

}  // namespace sorvane
