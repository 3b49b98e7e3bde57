#pragma once
// Images of a view under test, written to the private folder with a line each: the view's own
// drawing as PNG at twice its size, its PDF drawing, and a drawing of its controls made by hand
// (which shows what the controls hold where the view's own drawing does not).
#include <string_view>

class QPainter;
class QWidget;

namespace sorvane::selfcheck {

// "selfcheck_<tag>.png" and "selfcheck_<tag>.pdf".
void dumpViewImages(QWidget* view, std::string_view tag);
// "selfcheck_<tag>_manualraster.png".
void dumpManualRaster(QWidget* view, std::string_view tag);
// Draws the view's visible controls and their subviews, in root coordinates (top-left origin).
void rasterizeControls(QWidget* view, QWidget* root, QPainter& painter);

}  // namespace sorvane::selfcheck
