// The import reads a document element by element; the plain reading over the whole tree is its
// oracle, on documents chosen for the places where the two could part: text that closes after the
// shapes inside it, text that gives nothing between shapes, nodes reused at one depth by siblings
// whose attributes differ, transforms and viewports up the chain, excluded and hidden subtrees.
#include "SvgTreeImport.h"

#include "pptx_svg/SVGImport.h"
#include "foundation/RepairLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo {
namespace svg_import_agreement_test {

std::string svg(const std::string& body, const std::string& rootAttributes = "") {
    return "<svg xmlns='http://www.w3.org/2000/svg' " + rootAttributes + ">" + body + "</svg>";
}

TEST(SVGImportAgreement, ElementByElementEqualsTheTree) {
    const std::vector<std::string> docs{
        svg("<rect x='1' y='2' width='10' height='20'/><circle cx='5' cy='5' r='5' fill='red'/>"),
        svg("<g transform='translate(5,0)' style='fill:#00F;stroke:rgb(1,2,3)'>"
            "<line x1='1' y1='1' x2='1' y2='1' transform='scale(2)'/>"
            "<g transform='rotate(30)' stroke-width='3'><ellipse rx='4' ry='2'/><path d='M0 0 C 5 10 15 10 20 0 Z'/></g>"
            "<rect x='0' y='0' width='4' height='4' rx='1'/></g><polyline points='0,0 10,10 20,0'/>",
            "viewBox='10 20 100 100'"),
        // Siblings at one depth: the second must not see the first's attributes.
        svg("<g><rect width='3' height='4' fill='#123456' transform='scale(3)'/><rect width='3' height='4'/></g>"),
        svg("<svg x='10' y='10' width='100' height='50' viewBox='0 0 10 10'><line x1='1' y1='1' x2='2' y2='2'/>"
            "<svg viewBox='0 0 0 10' x='3'><rect width='1' height='1'/></svg></svg><rect width='2' height='2'/>"),
        svg("<defs><rect width='1' height='1'/><g><circle r='3'/></g></defs><clipPath><path d='M0 0 L5 5'/></clipPath>"
            "<g display='none'><rect width='1' height='1'/></g><rect width='1' height='1' style='display:none'/>"
            "<g visibility='hidden'><rect width='1' height='1'/><rect width='2' height='2' visibility='visible'/></g>"),
        // Inherited values kept per open element: a sibling at one depth, and the children under it,
        // must not see what the one before gave or read.
        svg("<g style='stroke:red;stroke-width:4'><rect width='1' height='1'/><g><line x2='1'/></g></g>"
            "<g><rect width='1' height='1'/><g><line x2='2'/></g></g>"
            "<g fill='#0f0' font-size='20'><g><text>t</text></g></g><g><g><text>u</text></g></g>"
            "<g style='visibility:hidden'><g><rect width='3' height='3'/></g></g><g><g><rect width='4' height='4'/></g></g>"),
        // Text closes after what it holds; empty text leaves no gap between the shapes around it.
        svg("<rect width='1' height='1'/><text x='10' y='20' font-size='10'>Hel<tspan>lo</tspan> <a>World</a>"
            "<rect width='5' height='5'/></text><text> \n </text><circle r='2'/><text y='5'>  <![CDATA[x]]>  </text>"
            "<text x='10 20 30' y='5 6' fill='none'>a<text>b</text>c</text><line x2='3'/>"),
        svg("<svg:g xmlns:svg='http://www.w3.org/2000/svg'><svg:rect width='2' height='3'/></svg:g>"
            "<rect width='1e400' height='1'/><circle r='1e308' cx='1e308'/><polygon points='1,2 3,4'/>"
            "<text x='1e308' transform='scale(10)'>far</text><text>kept</text>"),
        "<svg:svg xmlns:svg='http://www.w3.org/2000/svg'><svg:text>a</svg:text></svg:svg>",
        "<SVG><rect width='1' height='1'/></SVG>",
        "<html><rect width='1' height='1'/></html>",
        "<svg><rect width='1' height='1'/>",
        "",
    };
    for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        const auto streamed = SVGImport::parseAnnotations(doc);
        const auto byTree = svg_tree_import::annotationsByTree(doc);
        ASSERT_EQ(streamed.size(), byTree.size());
        for (size_t i = 0; i < streamed.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(streamed[i], byTree[i]);
            EXPECT_EQ(streamed[i].type, byTree[i].type);
            EXPECT_EQ(streamed[i].text, byTree[i].text);
        }
    }
}

TEST(SVGImportAgreement, ALargeGeneratedDocument) {
    std::string body;
    for (int g = 0; g < 300; ++g) {
        body += "<g transform='translate(" + std::to_string(g % 7 * 10) + "," + std::to_string(g % 5) + ") rotate(" +
                std::to_string(g % 90) + ")' style='fill:#3366cc;stroke:rgb(10,20,30)'" +
                (g % 11 == 0 ? " visibility='hidden'" : "") + ">";
        for (int k = 0; k < 6; ++k) {
            const std::string v = std::to_string(k * 3);
            switch (k % 3) {
                case 0: body += "<rect x='" + v + "' width='12' height='8' rx='" + std::to_string(k % 2) + "'/>"; break;
                case 1: body += "<path d='M" + v + " 0 C 5 10 15 10 20 0 S 35 -10 40 0 L 40 20 Z'/>"; break;
                default: body += "<text x='" + v + "' y='30' font-size='9'>Sample " + v + "</text>";
            }
        }
        body += "</g>";
    }
    const std::string doc = svg(body, "viewBox='5 5 100 100'");
    const auto streamed = SVGImport::parseAnnotations(doc);
    const auto byTree = svg_tree_import::annotationsByTree(doc);
    ASSERT_EQ(streamed.size(), byTree.size());
    EXPECT_GT(streamed.size(), 1000u);
    for (size_t i = 0; i < streamed.size(); ++i) ASSERT_EQ(streamed[i], byTree[i]) << i;
}

// A document nested past the reader's depth keeps every element within it, before and after the
// deep part, and says how much it left out.
TEST(SVGImportAgreement, NestingPastTheReaderKeepsWhatIsWithinIt) {
    std::string deep = "<rect width='1' height='1' fill='blue'/>";
    for (int i = 0; i < 600; ++i) deep = "<g>" + deep + "</g>";
    const std::string doc = svg("<rect width='5' height='5' fill='red'/>" + deep + "<circle cx='5' cy='5' r='5'/>");
    RepairLog::Capture capture;
    const auto streamed = SVGImport::parseAnnotations(doc);
    ASSERT_EQ(streamed.size(), 2u);
    EXPECT_EQ(streamed[0].fillColor, "#ff0000");
    EXPECT_EQ(streamed, svg_tree_import::annotationsByTree(doc));
    const std::vector<std::string> lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[SVGImport] elements nested deeper than 512 levels left out: 1");
}

// Records of one import share their repeated texts; a write to one leaves the others as they were.
TEST(SVGImportAgreement, SharedTextsAreCopiedOnWrite) {
    auto a = SVGImport::parseAnnotations(svg("<rect width='1' height='1' fill='red'/><rect width='2' height='2' fill='red'/>"));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_TRUE(a[0].fillColor.sharesStorageWith(a[1].fillColor));
    *a[0].fillColor = "#00ff00";
    EXPECT_EQ(a[0].fillColor, "#00ff00");
    EXPECT_EQ(a[1].fillColor, "#ff0000");
    a[1].type->append("x");
    EXPECT_EQ(a[0].type, "rect");
    EXPECT_EQ(a[1].type, "rectx");
}

}  // namespace svg_import_agreement_test
}  // namespace kestrilo
