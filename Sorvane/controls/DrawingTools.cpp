/*
 * Stores the settings of the drawing tools. Of the setters only chooseMode emits a signal; the
 * others change their value silently.
 */
#include "controls/DrawingTools.h"

namespace sorvane {

// Without an arrowHead the earlier one is kept. Both fields are set before the signal, so its
// receivers read the new state.
void DrawingTools::chooseMode(const std::string& mode, const std::optional<std::string>& arrowHead) {
    if (arrowHead) arrowHead_ = *arrowHead;
    mode_ = mode;
    emit modeChanged();
}

void DrawingTools::setArrowStyle(const std::string& style, const std::string& size) {
    arrowStyle_ = style;
    arrowSize_ = size;
}

void DrawingTools::setLineDash(const std::optional<std::string>& dash) { lineDash_ = dash; }

void DrawingTools::setLineWidth(double width) { lineWidth_ = width; }

void DrawingTools::setTextSize(double pt) { textSize_ = pt; }

void DrawingTools::setColor(const std::string& target, const std::string& color) {
    (target == "fill" ? fill_ : stroke_) = color;
}

}  // namespace sorvane
