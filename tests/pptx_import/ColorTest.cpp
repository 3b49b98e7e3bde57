/*
 * Feeds DrawingML colour elements, written as XML snippets, to a bare importer and compares what
 * comes back: a hex string without '#' and an alpha from resolveDrawingColor, or a '#'-prefixed
 * pair from firstChildColor. A table covers the colour kinds and their transforms, and a second
 * test covers input that yields no colour.
 */
#include "PptxFixture.h"

#include <gtest/gtest.h>

namespace color_test {
using namespace kestrilo;
using namespace pptx_fixture;

TEST(PptxColors, ElementsAndTransformsToHex) {
    struct Row { const char* xml; const char* hex; double alpha; };
    // Percentages are in thousandths of a percent, so 75000 is 0.75. lumMod works on HSL
    // lightness: 4472C4 becomes 2F5597, whereas scaling the channels by 0.75 would give about
    // 335593. Halves round up, 255 × 0.5 to 128. An unreadable transform is skipped, alpha is held
    // within 0 to 1, and the first of two alphas counts.
    const Row rows[] = {
        {"<a:srgbClr val='ff8000'/>", "FF8000", 1.0},
        {"<a:schemeClr val='tx1'/>", "000000", 1.0},
        {"<a:schemeClr val='phClr'/>", "4472C4", 1.0},
        {"<a:schemeClr val='bg1'/>", "FFFFFF", 1.0},
        {"<a:sysClr val='windowText' lastClr='000000'/>", "000000", 1.0},
        {"<a:sysClr val='window'/>", "FFFFFF", 1.0},  // a window-coloured box stays white
        {"<a:prstClr val='red'/>", "FF0000", 1.0},
        {"<a:prstClr val='noSuchName'/>", "000000", 1.0},
        {"<a:scrgbClr r='100000' g='50000' b='0'/>", "FF8000", 1.0},
        {"<a:hslClr hue='0' sat='100000' lum='50000'/>", "FF0000", 1.0},
        {"<a:hslClr hue='7200000' sat='100000' lum='25000'/>", "008000", 1.0},
        {"<a:srgbClr val='4472C4'><a:lumMod val='75000'/></a:srgbClr>", "2F5597", 1.0},
        {"<a:srgbClr val='4472C4'><a:lumMod val='20000'/><a:lumOff val='80000'/></a:srgbClr>", "DAE3F3", 1.0},
        {"<a:srgbClr val='FFFFFF'><a:lumMod val='50000'/></a:srgbClr>", "808080", 1.0},
        {"<a:srgbClr val='FF0000'><a:shade val='50000'/></a:srgbClr>", "800000", 1.0},
        {"<a:srgbClr val='FF0000'><a:tint val='50000'/></a:srgbClr>", "FF8080", 1.0},
        {"<a:srgbClr val='808080'><a:satMod val='200000'/></a:srgbClr>", "808080", 1.0},
        {"<a:srgbClr val='FF0000'><a:shade val='x'/><a:tint val='50000'/></a:srgbClr>", "FF8080", 1.0},
        {"<a:srgbClr val='FF0000'><a:shade val='inf'/></a:srgbClr>", "FF0000", 1.0},
        {"<a:srgbClr val='fff'><a:shade val='50000'/></a:srgbClr>", "FFF", 1.0},
        {"<a:srgbClr val='000000'><a:alpha val='50000'/></a:srgbClr>", "000000", 0.5},
        {"<a:srgbClr val='000000'><a:alpha val='150000'/></a:srgbClr>", "000000", 1.0},
        {"<a:srgbClr val='000000'><a:alpha val='-10'/></a:srgbClr>", "000000", 0.0},
        {"<a:srgbClr val='000000'><a:alpha val='20000'/><a:alpha val='90000'/></a:srgbClr>", "000000", 0.2},
    };
    auto importer = bareImporter();
    for (const Row& row : rows) {
        const Snippet s = snippet(row.xml);
        const ResolvedColor color = importer->resolveDrawingColor(s.element);
        // A missing colour reads as "none", which no row expects, so it fails as a plain
        // comparison that prints the XML.
        EXPECT_EQ(color.hex.value_or("none"), row.hex) << row.xml;
        EXPECT_DOUBLE_EQ(color.alpha, row.alpha) << row.xml;
    }
}

TEST(PptxColors, MissingPiecesGiveNoColour) {
    auto importer = bareImporter();
    // In order: no value, an unknown slot, a missing blue, an unreadable saturation, and an
    // element that is no colour.
    for (const char* xml : {"<a:srgbClr/>", "<a:schemeClr val='accent9'/>", "<a:scrgbClr r='1' g='2'/>",
                            "<a:hslClr hue='0' sat='x' lum='0'/>", "<a:gradFill/>"}) {
        const Snippet s = snippet(xml);
        EXPECT_FALSE(importer->resolveDrawingColor(s.element).hex) << xml;
    }
    const Snippet parent = snippet("<a:solidFill><a:schemeClr val='accent9'/><a:srgbClr val='00ff00'/></a:solidFill>");
    EXPECT_EQ(importer->firstChildColor(parent.element), (ColorAndAlpha{"#00FF00", 1.0}))
        << "an unresolved slot gives way to the next sibling";
    const Snippet none = snippet("<a:solidFill/>");
    EXPECT_EQ(importer->firstChildColor(none.element), ColorAndAlpha{});
}

}  // namespace color_test
