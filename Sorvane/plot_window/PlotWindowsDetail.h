#pragma once
// Private to the plot window library: the live plot views in the order they were made. A view
// enters at the end of its constructor and leaves in its destructor, so the list never holds a
// view that is gone. Main thread only.
#include <vector>

namespace sorvane {

class PlotView;

std::vector<PlotView*>& plotViewRegistry();

}  // namespace sorvane
