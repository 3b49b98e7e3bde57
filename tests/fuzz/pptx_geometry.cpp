// Shape outlines of the PowerPoint import from frames, transforms and adjust values of any size
// (NaN and infinities included), a preset name and the rest of the input as custom-geometry XML.
// Whatever they hold, every outline number is finite and every arc stays within its segment bound.
#include "foundation/XmlDocument.h"
#include "pptx_import/PptxGeometry.h"
#include "pptx_import/PptxGeometryCustom.h"
#include "pptx_import/PptxGeometryPreset.h"

#include "FuzzCheck.h"
#include "FuzzInput.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Input = kestrilo::fuzz::FieldInput;

// An input byte modulo the list's length picks the name: with 28 names, byte 30 gives entry 2,
// "flowChartConnector". Adding or removing a name changes which preset a stored input reaches.
const char* const kPresetNames[] = {
    "rect", "ellipse", "flowChartConnector", "roundRect", "flowChartTerminator", "line", "leftBracket",
    "bracketPair", "leftBrace", "bracePair", "triangle", "diamond", "parallelogram", "trapezoid", "hexagon",
    "star5", "star32", "upArrow", "rightArrow", "arc", "pie", "chord", "blockArc", "donut", "heart", "cloud",
    "flowChartMerge", "wedgeRectCallout"};
const char* const kGuideNames[] = {"adj", "adj1", "adj2", "adj3"};

// A missing "commands" entry, or one that is not an array, counts as zero, so such an outline
// passes the bounds below.
size_t commandCount(const kestrilo::JSONValue::Object& d) {
    const auto found = d.find("commands");
    if (found == d.end()) return 0;
    const kestrilo::JSONValue::Array* list = found->second.asArray();
    return list ? list->size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrilo;
    Input in(data, size);
    ShapeFrame frame;
    // The order of these reads is the input's layout: moving, adding or dropping one shifts every
    // later field of stored inputs.
    frame.x = in.number(), frame.y = in.number(), frame.width = in.number(), frame.height = in.number();
    frame.rotation = in.number();
    const uint8_t flips = in.byte();
    frame.flipH = flips & 1, frame.flipV = flips & 2;
    // Braces evaluate their items from left to right, so the six numbers are taken in a fixed
    // order; function arguments would not promise that.
    PlacementTransform t{in.number(), in.number(), in.number(), in.number(), in.number(), in.number()};
    AdjustValues adjust;
    // A count byte of 7 gives two draws. The right side of the assignment is evaluated first, so
    // each number is read before the byte that names it, and a name drawn twice keeps its last
    // value.
    for (int n = in.byte() % 5; n > 0; --n) adjust[kGuideNames[in.byte() % 4]] = in.number();
    const char* name = kPresetNames[in.byte() % std::size(kPresetNames)];
    const double width = in.number();

    // Runs once with the drawn values, which may be NaN or infinite, and once with those read from
    // the XML, on the same name, frame and transform.
    auto checkPreset = [&](const AdjustValues& values) {
        const std::vector<JSONValue::Object> out =
            presetGeometryOutline(name, frame, t, "#000000", "#FFFFFF", values, width);
        fuzz::require(out.size() <= 2, "a preset gives at most two outlines");
        for (const JSONValue::Object& d : out) {
            fuzz::require(allNumbersFinite(JSONValue(d)), "preset outline numbers are finite");
            fuzz::require(commandCount(d) <= 2 * 64 + 3, "preset arcs are bounded");
        }
    };
    checkPreset(adjust);

    // Taken after the last field read, since it is whatever the fields left over.
    const ByteView xml = in.rest();
    const std::optional<XmlDocument> doc = XmlDocument::parse(xml);
    // Bytes that are not XML end the input here, with the drawn preset already checked.
    if (!doc) return 0;
    const AdjustValues read = readAdjustValues(doc->root());
    for (const auto& [key, value] : read) fuzz::require(std::isfinite(value), "read adjust values are finite");
    checkPreset(read);
    if (const auto custom = customGeometryOutline(doc->root(), frame, t, "#000000", "#FFFFFF", width)) {
        fuzz::require(!custom->empty(), "custom geometry is nothing or not empty");
        // Summed over all the outlines, so the budget binds the shape as a whole and not each
        // outline.
        size_t total = 0;
        for (const JSONValue::Object& d : *custom) {
            fuzz::require(allNumbersFinite(JSONValue(d)), "custom outline numbers are finite");
            total += commandCount(d);
        }
        fuzz::require(total <= 100000, "custom geometry keeps at most its command budget");
    }
    return 0;
}
