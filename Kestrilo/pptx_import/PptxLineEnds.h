#pragma once
// The head and tail ends of a DrawingML line ("headEnd", "tailEnd" of an "ln"). Arrowheads of a
// straight line are the arrow annotation's own; ovals and diamonds, and every end of a bent or
// curved line, are small shapes of the line's colour at its ends.
#include "foundation/XmlDocument.h"
#include "vector_geometry/GeoTypes.h"
#include "workspace_model/JSONValue.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo::PptxLineEnds {

struct Ends {
    std::optional<std::string> arrowHead;  // "start", "end" or "both"
    std::string arrowStyle = "classic";
    std::string arrowSize = "medium";
    std::vector<JSONValue::Object> marks;  // shapes drawn at the ends
};

// start and end are the line's end points, each with the neighbouring point its direction comes
// from, in slide points; width in points. With arrowsAsShapes, arrowheads are marks too.
Ends read(XmlElement ln, GeoPoint start, GeoPoint beforeStart, GeoPoint end, GeoPoint beforeEnd, double width,
          const std::string& color, double alpha, bool arrowsAsShapes);

// The annotation becomes an arrow when the ends give it a head.
void applyArrow(const Ends& ends, JSONValue::Object& annot);

}  // namespace kestrilo::PptxLineEnds
