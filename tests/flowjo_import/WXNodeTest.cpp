/*
 * Parses small hand-written XML strings with parseWspTree and checks what the resulting nodes
 * answer to lookups by tag and attribute, then tries the pattern helpers and layout lookups on
 * inputs whose answers can be worked out by hand. The last test reads real workspaces twice, once
 * into WXNode and once through XmlDocument, and compares the two sets of counts. The tests share
 * no state, so they can run in any order. A parsed root owns its tree, and the raw node pointers
 * taken from it are good only while that root lives.
 */
#include "flowjo_import/WXNode.h"
#include "flowjo_import/WspRegex.h"

#include "foundation/ByteReader.h"
#include "foundation/XmlDocument.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace kestrilo {
namespace {

// Binary mode keeps line endings and bytes as stored. A file that can't be opened gives an empty
// string, not an error.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(WXNode, KeepsPrefixedNamesAndResolvedValues) {
    const auto root = parseWspTree(
        "<Workspace><gating:PolygonGate data-type:name=\"a &amp; b\" gating:id=\"7\"/><PolygonGate/></Workspace>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->findAll("gating:PolygonGate").size(), 1u);
    EXPECT_EQ(root->findAll("PolygonGate").size(), 1u);
    EXPECT_TRUE(root->findAll("polygongate").empty());
    const WXNode* gate = root->findFirst("gating:PolygonGate");
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->attr("data-type:name"), "a & b");
    // The prefix is part of an attribute's name, and an absent attribute reads as an empty string,
    // just like an empty value.
    EXPECT_EQ(gate->attr("name"), "");
    EXPECT_EQ(gate->integer("gating:id"), 7);
}

TEST(WXNode, QueriesWalkInDocumentOrder) {
    const auto root = parseWspTree("<a id=\"0\"><b id=\"1\"><a id=\"2\"/></b><a id=\"3\"/></a>");
    ASSERT_TRUE(root);
    const auto all = root->findAll("a");
    // The search includes the node it starts from and goes depth first, so the nested id 2 comes
    // before the later sibling id 3.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], root.get());
    EXPECT_EQ(all[1]->attr("id"), "2");
    EXPECT_EQ(all[2]->attr("id"), "3");
    EXPECT_EQ(root->findFirst("a"), root.get());
    ASSERT_TRUE(root->child("a"));
    EXPECT_EQ(root->child("a")->attr("id"), "3");  // the direct child, never the node itself
    EXPECT_EQ(root->child("missing"), nullptr);
    EXPECT_EQ(root->findFirst("missing"), nullptr);
}

TEST(WXNode, TextIsTheElementsOwnCharacterData) {
    const auto root = parseWspTree("<r>x<e>inner</e>y<![CDATA[hidden]]></r>");
    ASSERT_TRUE(root);
    // Text before and after a child element is joined: x and y give xy. The child's own text and
    // the CDATA section are left out.
    EXPECT_EQ(root->text, "xy");
    EXPECT_EQ(root->children.at(0)->text, "inner");
    const auto indented = parseWspTree("<r>\n  <c/>\n</r>");
    ASSERT_TRUE(indented);
    EXPECT_EQ(indented->text, "\n  \n");
}

TEST(WXNode, FailedDocuments) {
    EXPECT_FALSE(parseWspTree(""));
    EXPECT_FALSE(parseWspTree("<a><b></b>"));              // outermost never closed
    EXPECT_FALSE(parseWspTree("<a>\xff</a>"));             // not UTF-8
    // 2000 nested tags, none of them closed, must end in a null result and not in a crash.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "<d>";
    EXPECT_FALSE(parseWspTree(deep));
    const auto trailing = parseWspTree("<a><b/></a><junk");  // an error after the root closed
    ASSERT_TRUE(trailing);
    EXPECT_EQ(trailing->tag, "a");
    EXPECT_EQ(trailing->children.size(), 1u);
}

TEST(WXNode, NumbersAndIntegers) {
    const auto root = parseWspTree(
        "<n a=\"1.5e3\" b=\" 1\" c=\"1 \" d=\"12abc\" e=\"\" f=\"-2.5\" "
        "i=\"+7\" j=\"-3\" k=\"7.0\" l=\"-\" m=\"99999999999999999999\"/>");
    ASSERT_TRUE(root);
    struct Case { const char* name; double num; int64_t integer; };
    // The whole value must be a number: a space at either end or trailing letters give 0, the same
    // as an absent attribute (zz). integer() also refuses 7.0 and 1.5e3, and gives 0 for m, which
    // is too big for int64_t, where num() still gives 1e20.
    const Case cases[] = {{"a", 1500, 0}, {"b", 0, 0},  {"c", 0, 0},  {"d", 0, 0},  {"e", 0, 0}, {"f", -2.5, 0},
                          {"i", 7, 7},    {"j", -3, -3}, {"k", 7, 0}, {"l", 0, 0}, {"m", 1e20, 0}, {"zz", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(root->num(c.name), c.num) << c.name;
        EXPECT_EQ(root->integer(c.name), c.integer) << c.name;
    }
}

TEST(WspRegex, GroupsContainmentAndReplacement) {
    const auto groups = firstMatchGroups("$P12N", "^\\$P(\\d+)N$");
    ASSERT_TRUE(groups);
    // Entry 0 is the whole match and the captures follow from 1.
    EXPECT_EQ(*groups, (std::vector<std::string>{"$P12N", "12"}));
    EXPECT_TRUE(firstMatchGroups("$p12n", "^\\$P(\\d+)N$"));
    EXPECT_FALSE(firstMatchGroups("$P12S", "^\\$P(\\d+)N$"));
    // A pattern that does not compile gives no result instead of throwing.
    EXPECT_FALSE(firstMatchGroups("abc", "(unclosed"));
    const auto optional = firstMatchGroups("ac", "a(b)?c");
    ASSERT_TRUE(optional);
    // A group that took no part in the match keeps its place as an empty string, so later groups
    // would not shift down.
    EXPECT_EQ(*optional, (std::vector<std::string>{"ac", ""}));

    EXPECT_TRUE(containsOrMatches("CD4 PE-Cy7", "pe-cy"));  // plain: containment ignoring case
    EXPECT_FALSE(containsOrMatches("CD4", "CD8"));
    EXPECT_TRUE(containsOrMatches("Comp-FITC-A", "^comp-(.*)"));
    EXPECT_FALSE(containsOrMatches("x(y", "x(y"));  // a parenthesis makes it a (broken) pattern

    EXPECT_EQ(replaceMatches("a1b22c", "(\\d+)", [](const auto& g) { return "<" + g[1] + ">"; }), "a<1>b<22>c");
    EXPECT_EQ(removeMatches("Font SIZE 12 text", "size \\d+ "), "Font text");
    // With a broken pattern the text comes back unchanged.
    EXPECT_EQ(removeMatches("keep", "(bad"), "keep");
}

TEST(WXNode, LayoutLookups) {
    const auto root = parseWspTree(
        "<r><Axis dimension=\"y\" n=\"1\"/><Axis dimension=\"x\" n=\"2\"/><T name=\"LayoutGates\"/>"
        "<WindowPosition width=\"5\" height=\"50\"/><WindowPosition width=\"11\" height=\"12\" n=\"3\"/></r>");
    ASSERT_TRUE(root);
    std::vector<const WXNode*> nodes;
    for (const auto& child : root->children) nodes.push_back(child.get());
    ASSERT_TRUE(firstAxisNode(nodes, "x"));
    // The first Axis has dimension y, so it is passed over for the second.
    EXPECT_EQ(firstAxisNode(nodes, "x")->attr("n"), "2");
    EXPECT_EQ(firstAxisNode(nodes, "z"), nullptr);
    EXPECT_EQ(layoutGatesTraits(nodes), nodes[2]);
    ASSERT_TRUE(windowPositionNode(nodes));
    // The 5 by 50 window is passed over and the 11 by 12 one taken, so being first in the list is
    // not enough.
    EXPECT_EQ(windowPositionNode(nodes)->attr("n"), "3");

    const auto [color, fraction] = tintFraction("fill TINTED.35 x", "#ff0000");
    EXPECT_EQ(color, "#ff0000");
    // The fraction is read from the digits after TINTED, here .35; text without that word gives 0.
    EXPECT_DOUBLE_EQ(fraction, 0.35);
    EXPECT_EQ(tintFraction("plain", "#000000").second, 0);
}

// Counts every element and attribute both ways: our tree against an independent DOM reading.
void expectSameCounts(const std::string& relative) {
    const auto path = testing::sharedDataFile(relative);
    // The skip and the fatal checks return from this helper alone, so the calling test still goes
    // on to its next file.
    if (!path) GTEST_SKIP() << "shared data file " << relative << " not present";
    const std::string text = readText(*path);
    const auto root = parseWspTree(text);
    ASSERT_TRUE(root);
    const auto document = XmlDocument::parse(ByteView::of(text));
    ASSERT_TRUE(document);

    std::map<std::string, size_t> expectedTags;
    size_t expectedAttributes = 0;
    const auto dom = document->root();
    std::vector<XmlElement> all = dom.descendants();
    // descendants() leaves out the root itself while findAll counts the node it starts from, so
    // the root is added here to make both sides comparable.
    all.insert(all.begin(), dom);
    for (const auto& element : all) {
        ++expectedTags[std::string(element.name())];
        expectedAttributes += element.attributes().size();
    }
    EXPECT_EQ(root->tag, dom.name());
    for (const auto& [tag, count] : expectedTags) EXPECT_EQ(root->findAll(tag).size(), count) << tag;
    size_t attributes = 0, nodes = 0;
    for (const auto& [tag, count] : expectedTags)
        for (const WXNode* node : root->findAll(tag)) {
            attributes += node->attrs.size();
            ++nodes;
        }
    EXPECT_EQ(nodes, all.size());
    EXPECT_EQ(attributes, expectedAttributes);
}

TEST(WXNode, RealWorkspaceTreesMatchAnIndependentReading) {
    expectSameCounts("flowjo/simple_poly_and_rect.wsp");
    expectSameCounts("flowjo/8_color_ICS_simple.wsp");
}

}  // namespace
}  // namespace kestrilo
