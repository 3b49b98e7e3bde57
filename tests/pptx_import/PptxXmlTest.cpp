/*
 * Checks how elements and attributes are found by name and how attribute text becomes numbers and
 * booleans. The lookup tests parse small literals and query the root, while the number and boolean
 * tests pass text straight to the converters. An absent attribute is an empty optional, which the
 * converters accept, so a lookup can be fed to them without a check in between.
 */
#include "pptx_import/PptxXml.h"

#include <gtest/gtest.h>

namespace pptx_xml_test {
using namespace kestrilo;
using namespace kestrilo::PptxXml;

// Throws on bad XML so that a mistyped literal stops the test here and not in a later lookup.
XmlDocument parse(std::string_view text) {
    auto doc = XmlDocument::parse(ByteView::of(text));
    if (!doc) throw std::runtime_error("fixture does not parse");
    return std::move(*doc);
}

// The three x elements have different prefixes or none, and one is nested, so matching must ignore
// the prefix. The child search returns n = 1 and 3, and the descendant search 1, 2 and 3.
TEST(PptxXmlAccess, ChildrenAndDescendantsByLocalName) {
    XmlDocument doc = parse(
        "<p:r xmlns:p='u' xmlns:a='v'><a:x n='1'><q:x xmlns:q='w' n='2'/></a:x><!-- c -->text<x n='3'/>"
        "<a:y/></p:r>");
    const XmlElement root = doc.root();
    const auto xs = childElements(root, "x");
    ASSERT_EQ(xs.size(), 2u);
    EXPECT_EQ(attributeValue(xs[0], "n"), "1");
    EXPECT_EQ(attributeValue(xs[1], "n"), "3");
    EXPECT_EQ(attributeValue(firstChildElement(root, "x"), "n"), "1");
    EXPECT_FALSE(firstChildElement(root, "z"));
    const auto all = descendantElements(root, "x");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(attributeValue(all[1], "n"), "2") << "pre-order: a match, then the matches inside it";
    EXPECT_EQ(attributeValue(firstDescendantElement(root, "x"), "n"), "1");
    // A default-constructed element acts as one without children, so the result of a failed search
    // can be searched again.
    EXPECT_TRUE(childElements(XmlElement(), "x").empty());
    EXPECT_FALSE(firstChildElement(XmlElement(), "x"));
}

// The name as written is tried first, which is why "id" gives 256 although r:id comes earlier. No
// attribute is called plain "embed", so there the local name decides.
TEST(PptxXmlAccess, AttributesQualifiedFirstThenLocal) {
    XmlDocument doc = parse("<e xmlns:r='u' r:id='rId7' id='256' r:embed='rId2' other:embed='x'/>");
    EXPECT_EQ(attributeValue(doc.root(), "id"), "256") << "plain id before the prefixed one";
    EXPECT_EQ(attributeValue(doc.root(), "r:id"), "rId7");
    EXPECT_EQ(attributeValue(doc.root(), "embed"), "rId2") << "first by local name in document order";
    EXPECT_FALSE(attributeValue(doc.root(), "missing"));
}

// The whole text must be a number: surrounding spaces, a unit or a decimal comma reject it, while
// hexadecimal is accepted. Text that overflows a double, such as 1e999, gives no value instead of
// infinity.
TEST(PptxXmlNumbers, WholeTextFiniteNumbersOnly) {
    struct Row { const char* text; std::optional<double> value; };
    const Row rows[] = {
        {"12700", 12700.0}, {"-5", -5.0}, {"+3", 3.0}, {"1e3", 1000.0}, {"0x10", 16.0}, {"2.5", 2.5},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1pt", std::nullopt}, {"", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseNumber(std::string_view(row.text)), row.value) << row.text;
    EXPECT_FALSE(parseNumber(std::nullopt));
}

// Matching is case-sensitive, and an absent attribute counts as false.
TEST(PptxXmlNumbers, BooleansAcceptBothSchemaSpellings) {
    EXPECT_TRUE(isTrue(std::string_view("1")));
    EXPECT_TRUE(isTrue(std::string_view("true")));
    EXPECT_FALSE(isTrue(std::string_view("0")));
    EXPECT_FALSE(isTrue(std::string_view("TRUE")));
    EXPECT_FALSE(isTrue(std::nullopt));
}

}  // namespace pptx_xml_test
