#include "PptxFixture.h"
#include "pptx_svg/PPTXExport.h"
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxSlideBuilder.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace round_trip_test {
using namespace kestrilo;
using namespace pptx_fixture;

Annotation shape(const char* type, double x, double y, double w, double h) {
    Annotation a;
    a.id = std::string("a") + type;
    a.type = type;
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.color = "#112233";
    a.size = 2;
    a.fillColor = "#AABBCC";
    return a;
}

Annotation segment(const char* type, double x, double y, double x2, double y2) {
    Annotation a = shape(type, x, y, 0, 0);
    a.w.reset(), a.h.reset(), a.fillColor.reset();
    a.x2 = x2, a.y2 = y2;
    if (std::string_view(type) == "arrow") a.arrowHead = "end";
    return a;
}

struct Box { double minX, minY, maxX, maxY; };

// The box of an annotation in its own units: layout pixels before, points after.
std::optional<Box> boxOf(const JSONValue::Object& annot) {
    const std::string type = str(annot, "type");
    if (type == "line" || type == "arrow") {
        return Box{std::min(num(annot, "x"), num(annot, "x2")), std::min(num(annot, "y"), num(annot, "y2")),
                   std::max(num(annot, "x"), num(annot, "x2")), std::max(num(annot, "y"), num(annot, "y2"))};
    }
    if (type == "polygon") {
        Box box{1e300, 1e300, -1e300, -1e300};
        for (const JSONValue& p : *annot.at("points").asArray()) {
            const double x = *p.asArray()->at(0).asDouble(), y = *p.asArray()->at(1).asDouble();
            box = {std::min(box.minX, x), std::min(box.minY, y), std::max(box.maxX, x), std::max(box.maxY, y)};
        }
        return box;
    }
    if (type == "text") return Box{num(annot, "x"), num(annot, "y"), num(annot, "x"), num(annot, "y")};
    if (has(annot, "w") && has(annot, "h"))
        return Box{num(annot, "x"), num(annot, "y"), num(annot, "x") + num(annot, "w"), num(annot, "y") + num(annot, "h")};
    return std::nullopt;
}

// The annotations written on one slide of a deck and read back from it; none when either step fails.
std::optional<JSONValue::Array> throughADeck(const std::vector<Annotation>& annots) {
    PptxSlideBuilder slide(960, 540, 1);
    for (const Annotation& annot : annots) {
        if (!PPTXExport::drawAnnot(slide, annot, 0, 0)) return std::nullopt;
    }
    const std::optional<std::vector<uint8_t>> package = PptxPackage::build({&slide}, {});
    if (!package) return std::nullopt;
    auto importer = SorPPTXImport::create(*package);
    if (!importer) return std::nullopt;
    auto pages = importer->extractPages(0, 0, false);
    if (pages.size() != 1 || std::abs(num(pages[0], "width") - 960 * 0.75) > 1e-9) return std::nullopt;
    return std::move(*pages[0].at("annots").asArray());
}

TEST(PptxRoundTrip, ExportedKindsAndBoxesComeBack) {
    Annotation polygon = shape("polygon", 0, 0, 0, 0);
    polygon.w.reset(), polygon.h.reset();
    polygon.points = std::vector<std::vector<double>>{{400, 300}, {520, 310}, {460, 420}};
    polygon.closed = true;
    Annotation text;
    text.id = "at";
    text.type = "text";
    text.x = 600, text.y = 400;
    text.size = 18;
    // The export widens a text box by 2 % about its centre; a short text keeps that inside the tolerance.
    text.text = "Trip";
    text.color = "#000000";
    const std::vector<Annotation> annots = {
        shape("rect", 40, 60, 200, 100), shape("ellipse", 300, 80, 120, 90), segment("line", 50, 400, 350, 450),
        segment("arrow", 600, 100, 700, 300), polygon, text,
    };
    const std::optional<JSONValue::Array> back = throughADeck(annots);
    ASSERT_TRUE(back) << "written as a slide 960 pixels wide and read back as 720 points";
    const JSONValue::Array& imported = *back;
    ASSERT_EQ(imported.size(), annots.size());
    for (size_t i = 0; i < annots.size(); ++i) {
        const JSONValue::Object& back = *imported[i].asObject();
        SCOPED_TRACE(*annots[i].type);
        EXPECT_EQ(str(back, "type"), *annots[i].type);
        JSONValue::Object before;
        before["type"] = *annots[i].type;
        const std::pair<const char*, const OptionalNumber*> fields[] = {
            {"x", &annots[i].x}, {"y", &annots[i].y}, {"w", &annots[i].w},
            {"h", &annots[i].h}, {"x2", &annots[i].x2}, {"y2", &annots[i].y2}};
        for (const auto& [key, field] : fields) {
            if (*field) before[key] = **field;
        }
        if (annots[i].points) {
            JSONValue::Array points;
            for (const auto& p : *annots[i].points) points.emplace_back(JSONValue::Array{p[0], p[1]});
            before["points"] = std::move(points);
        }
        const auto want = boxOf(before), got = boxOf(back);
        ASSERT_TRUE(want && got);
        // Layout pixels are 0.75 points.
        EXPECT_NEAR(got->minX, want->minX * 0.75, 0.5);
        EXPECT_NEAR(got->minY, want->minY * 0.75, 0.5);
        EXPECT_NEAR(got->maxX, want->maxX * 0.75, 0.5);
        EXPECT_NEAR(got->maxY, want->maxY * 0.75, 0.5);
    }
}

}  // namespace round_trip_test

namespace round_trip_test {

// A text written out and read back starts where it did, whatever its size and spacing: the writer
// places its box for the file's taller first line and the reader takes that line back off.
TEST(PptxRoundTrip, TextComesBackWhereItWasAtAnySpacing) {
    struct Case {
        const char* name;
        double size;
        std::optional<std::string> mode;
        std::optional<double> spacing, spacingPt;
    };
    for (const Case& c : {Case{"single", 18, std::nullopt, std::nullopt, std::nullopt},
                          Case{"half again", 24, std::string("mult"), 1.5, std::nullopt},
                          Case{"points", 12, std::string("pt"), std::nullopt, 30.0}}) {
        SCOPED_TRACE(c.name);
        Annotation text;
        text.id = "t";
        text.type = "text";
        text.x = 200, text.y = 120;
        text.size = c.size;
        // Short: the export widens a text box by 2 % about its centre.
        text.text = "Trip";
        text.color = "#000000";
        text.lineSpacingMode = c.mode;
        text.lineSpacing = c.spacing;
        text.editSpacing().lineSpacingPt = c.spacingPt;
        const std::optional<JSONValue::Array> imported = throughADeck({text});
        ASSERT_TRUE(imported);
        ASSERT_EQ(imported->size(), 1u);
        const JSONValue::Object& back = *(*imported)[0].asObject();
        EXPECT_NEAR(num(back, "x"), 200 * 0.75, 0.5);
        EXPECT_NEAR(num(back, "y"), 120 * 0.75, 0.5);
    }
}

}  // namespace round_trip_test

namespace round_trip_test {
// Text drawn kerned comes back kerned and text drawn without kerning comes back without it: a run
// that names no kern size is kerned at every size, so the unkerned one must say so.
TEST(PptxRoundTrip, TextKeepsWhetherItIsKerned) {
    for (const bool kerned : {true, false}) {
        SCOPED_TRACE(kerned ? "kerned" : "not kerned");
        Annotation text;
        text.id = "t";
        text.type = "text";
        text.x = 200, text.y = 120;
        text.size = 24;
        text.text = "AVATAR";
        text.color = "#000000";
        if (kerned) text.kern = true;
        const auto annots = throughADeck({text});
        ASSERT_TRUE(annots);
        const auto back = std::find_if(annots->begin(), annots->end(), [](const JSONValue& v) {
            return str(*v.asObject(), "type") == "text";
        });
        ASSERT_NE(back, annots->end());
        const JSONValue::Object& o = *back->asObject();
        const bool backKerned = has(o, "kern") && o.at("kern").asBool().value_or(false);
        EXPECT_EQ(backKerned, kerned);
    }
}
}  // namespace round_trip_test
