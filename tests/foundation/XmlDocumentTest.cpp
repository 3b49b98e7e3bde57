/*
 * Checks the XML tree: a document is parsed whole into an optional, then read through XmlElement
 * handles that look up children, attributes and text by local name and, if given, namespace. Most
 * tests go through load, which returns nothing on failure and fills in an XmlError when asked.
 * Later tests cover refused input, the depth limit, entities and the lifetime of handles. The last
 * one compares the tree with the event parser's output on larger files.
 */
#include "foundation/XmlDocument.h"

#include "foundation/XmlEventParser.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrilo::ByteView;
using kestrilo::XmlDocument;
using kestrilo::XmlDocumentOptions;
using kestrilo::XmlElement;
using kestrilo::XmlError;
using kestrilo::XmlErrorKind;

namespace {

// Lookups compare namespace names as plain text, so these constants must match the xmlns values in
// the test documents character for character.
constexpr std::string_view kDrawing = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kPresentation = "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Several callers pass a temporary string and go on using the document after it is gone, so the
// parsed tree must not point into xml.
std::optional<XmlDocument> load(std::string_view xml, XmlDocumentOptions options = {}, XmlError* error = nullptr) {
    return XmlDocument::parse(ByteView::of(xml), options, error);
}

std::vector<std::string> namesOf(const std::vector<XmlElement>& elements) {
    std::vector<std::string> out;
    for (const XmlElement& e : elements) out.emplace_back(e.name());
    return out;
}

// The root counts as level 1, so nested(512) reaches level 512 exactly. It is built with loops, so
// a depth of 300,000 costs no stack here.
std::string nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e>";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
}

// The second sldId has its attributes the other way round from the first, which lets the test tell
// document order from a sorted or fixed order.
const char* const kPresentationXml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
    "<p:sldIdLst><p:sldId id=\"257\" r:id=\"rId3\"/><p:sldId r:id=\"rId2\" id=\"256\"/></p:sldIdLst>"
    "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
    "<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr></p:defaultTextStyle>"
    "</p:presentation>";

}  // namespace

TEST(XmlDocument, NamesAttributesAndChildrenAsWritten) {
    const auto doc = load(kPresentationXml);
    ASSERT_TRUE(doc);
    const XmlElement root = doc->root();
    EXPECT_EQ(root.name(), "p:presentation");
    EXPECT_EQ(root.prefix(), "p");
    EXPECT_EQ(root.localName(), "presentation");
    EXPECT_FALSE(root.parent());
    EXPECT_EQ(namesOf(root.children()),
              (std::vector<std::string>{"p:sldIdLst", "p:sldSz", "p:defaultTextStyle"}));

    const XmlElement size = root.firstChild("sldSz");
    ASSERT_TRUE(size);
    // Handles compare equal when they stand for the same node, even if they were reached by
    // different routes.
    EXPECT_EQ(size.parent(), root);
    EXPECT_EQ(size.attribute("cx"), std::optional<std::string_view>("9144000"));
    // A missing attribute gives nullopt, which keeps it distinct from one that is present but
    // empty.
    EXPECT_EQ(size.attribute("cz"), std::nullopt);

    const auto ids = root.firstChild("sldIdLst").children("sldId");
    ASSERT_EQ(ids.size(), 2u);
    const auto attrs = ids[1].attributes();
    ASSERT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs[0].name, "r:id");  // document order
    EXPECT_EQ(attrs[0].value, "rId2");
    EXPECT_EQ(attrs[1].name, "id");
}

TEST(XmlDocument, NamespacedLookupFollowsTheDeclarationsInScope) {
    // The same slide id list written with other prefixes, a default namespace and a redeclaration.
    const auto doc = load(
        "<presentation xmlns=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:rel=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:x=\"urn:other\">"
        "<sldIdLst><sldId id=\"256\" x:id=\"wrong\" rel:id=\"rId7\"/></sldIdLst>"
        "<x:sldSz/>"
        "<inner xmlns:x=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><x:t>a</x:t></inner>"
        "<plain xmlns=\"\"><t/></plain>"
        "</presentation>");
    ASSERT_TRUE(doc);
    const XmlElement root = doc->root();
    EXPECT_EQ(root.namespaceUri(), kPresentation);

    // A failed lookup gives a null element whose own lookups are null too, so the chain needs just
    // one check at its end.
    const XmlElement id = root.firstChild("sldIdLst", kPresentation).firstChild("sldId", kPresentation);
    ASSERT_TRUE(id);
    // An attribute without a prefix has no namespace, even where a default namespace is declared,
    // so it is found without naming one.
    EXPECT_EQ(id.attribute("id"), std::optional<std::string_view>("256"));
    EXPECT_EQ(id.attribute("id", kRelationships), std::optional<std::string_view>("rId7"));
    EXPECT_EQ(id.attribute("id", "urn:other"), std::optional<std::string_view>("wrong"));
    EXPECT_EQ(id.attribute("id", kDrawing), std::nullopt);

    EXPECT_FALSE(root.firstChild("sldSz", kPresentation));  // x: is urn:other here
    EXPECT_TRUE(root.firstChild("sldSz", "urn:other"));
    EXPECT_TRUE(root.firstChild("sldSz"));  // by local name alone

    const XmlElement t = root.firstChild("inner").firstChild("t", kDrawing);
    ASSERT_TRUE(t);
    EXPECT_EQ(t.namespaceUri(), kDrawing);  // the inner x: binding wins
    // xmlns="" removes the default namespace for the elements below, so the result is nullopt and
    // not the URI of the root.
    EXPECT_EQ(root.firstChild("plain").firstChild("t").namespaceUri(), std::nullopt);  // default unbound
}

TEST(XmlDocument, ChildrenAreFilteredByLocalNameAndNamespace) {
    const auto doc = load(
        "<a:p xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:o=\"urn:o\">"
        "<o:r>other</o:r>text<!-- note --><a:r><a:t>one</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p>");
    ASSERT_TRUE(doc);
    const XmlElement p = doc->root();
    EXPECT_EQ(namesOf(p.children("r")), (std::vector<std::string>{"o:r", "a:r", "a:r"}));
    EXPECT_EQ(namesOf(p.children("r", kDrawing)), (std::vector<std::string>{"a:r", "a:r"}));
    // The namespace filter matters here: by local name alone the first match would be o:r with the
    // text "other".
    EXPECT_EQ(p.firstChild("r", kDrawing).text(), "one");
    EXPECT_EQ(namesOf(p.children()).size(), 4u);  // text and comments are not children
    EXPECT_FALSE(p.firstChild("missing"));
}

TEST(XmlDocument, DescendantsInPreOrder) {
    const auto doc = load("<r><a><b/><c><d/></c></a><e/><a><b/></a></r>");
    ASSERT_TRUE(doc);
    // Each element comes before its own children, and siblings follow in document order. The
    // starting element itself is not in the list.
    EXPECT_EQ(namesOf(doc->root().descendants()), (std::vector<std::string>{"a", "b", "c", "d", "e", "a", "b"}));
    EXPECT_TRUE(doc->root().firstChild("e").descendants().empty());
}

TEST(XmlDocument, TextJoinsAllCharacterDataBelow) {
    const auto doc = load("<t>a &amp; <b>b<![CDATA[<c>]]></b>&#x1F600;<!-- not text --></t>");
    ASSERT_TRUE(doc);
    // References are decoded and CDATA is taken literally, so <c> is text and not an element. The
    // comment adds nothing.
    EXPECT_EQ(doc->root().text(), "a & b<c>😀");
    EXPECT_EQ(doc->root().firstChild("b").text(), "b<c>");
}

TEST(XmlDocument, WhitespaceOnlyTextIsKeptOnlyOnRequest) {
    const std::string run = "<a:r xmlns:a=\"urn:a\">\n  <a:t> </a:t>\n</a:r>";
    const auto dropped = load(run);
    ASSERT_TRUE(dropped);
    // The single space inside a:t is dropped along with the indentation. A caller for whom such
    // spaces are content has to set the option.
    EXPECT_EQ(dropped->root().firstChild("t").text(), "");
    EXPECT_EQ(dropped->root().text(), "");

    const auto kept = load(run, {.preserveWhitespaceText = true});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->root().firstChild("t").text(), " ");
    // The two spaces of indentation and the one from a:t join into three between the newlines.
    EXPECT_EQ(kept->root().text(), "\n   \n");
}

TEST(XmlDocument, MalformedDocumentsAreRefused) {
    struct Case {
        const char* name;
        std::string xml;
    };
    const Case cases[] = {
        {"empty", ""},
        {"only a declaration", "<?xml version=\"1.0\"?>"},
        {"truncated inside a tag", "<a><b c=\"1"},
        {"truncated after a start tag", "<a><b>text"},
        {"mismatched end tag", "<a><b></c></a>"},
        {"bad UTF-8", "<a>\xff</a>"},
        {"truncated UTF-8", "<a>ab\xe3\x81</a>"},
        {"encoded surrogate", "<a>\xed\xa0\x80</a>"},
        {"bad UTF-8 in a name", "<a\xc3>x</a\xc3>"},
        {"two roots", "<a/><b/>"},
        {"text outside the root", "<a/>junk"},
        {"CDATA outside the root", "<a/><![CDATA[x]]>"},
        {"not XML", "PK\x03\x04 binary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a kind or message left from an earlier case cannot make
        // a later one pass.
        XmlError error;
        EXPECT_FALSE(load(c.xml, {}, &error));
        EXPECT_EQ(error.kind, XmlErrorKind::Malformed);
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(XmlDocument, SyntaxErrorsGiveTheirLineAndColumn) {
    XmlError error;
    EXPECT_FALSE(load("<a>\n  <b></c>\n</a>", {}, &error));
    // The wrong end tag starts at byte 9, on the second line of an 18-byte document. The line is
    // checked exactly, the column and offset only within bounds.
    EXPECT_EQ(error.line, 2u);
    EXPECT_GT(error.column, 1u);
    EXPECT_LT(error.offset, 16u);
}

TEST(XmlDocument, ReadsLatin1AndUtf16Documents) {
    const auto latin1 = load("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>");
    ASSERT_TRUE(latin1);
    EXPECT_EQ(latin1->root().text(), "café");

    // The length is needed because each ASCII character carries a NUL byte: a 2-byte byte order
    // mark plus eight 2-byte units make 18. There is no declaration, so the mark alone tells the
    // encoding.
    const auto wide = load(std::string("\xff\xfe<\0r\0>\0\xe9\0<\0/\0r\0>\0", 18));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->root().text(), "é");
}

TEST(XmlDocument, NestingBeyondTheLimitIsRefused) {
    // No options are passed, so this and the loop below pin the default limit: 512 levels are
    // accepted and 513 are not.
    EXPECT_TRUE(load(nested(512)));
    for (const int depth : {513, 300'000}) {
        SCOPED_TRACE(depth);
        XmlError error;
        EXPECT_FALSE(load(nested(depth), {}, &error));
        EXPECT_EQ(error.kind, XmlErrorKind::DepthLimit);
    }
    XmlError error;
    EXPECT_FALSE(load(nested(4), {.maxDepth = 3}, &error));
    EXPECT_EQ(error.kind, XmlErrorKind::DepthLimit);
}

TEST(XmlDocument, NestingBeyondTheLimitCanBePruned) {
    uint64_t pruned = 0;
    // Giving a counter changes the outcome: elements that are too deep are left out and counted,
    // and the parse succeeds instead of failing with DepthLimit.
    const auto doc = load("<a><b><c><d>x<e/></d><d/></c><c2>z</c2></b><b2/></a>", {.maxDepth = 3, .prunedTooDeep = &pruned});
    ASSERT_TRUE(doc);
    EXPECT_EQ(pruned, 3u);  // two <d> and the <e> inside one
    const XmlElement c = doc->root().firstChild("b").firstChild("c");
    ASSERT_TRUE(c);
    // c is on level 3, the last one allowed, so it stays but loses both of its children.
    EXPECT_TRUE(c.children().empty());
    EXPECT_EQ(doc->root().firstChild("b").firstChild("c2").text(), "z");
    EXPECT_TRUE(doc->root().firstChild("b2"));

    // Deep enough that removing it recursively would exhaust the stack.
    pruned = 0;
    const auto deep = load("<r>" + nested(300'000) + "<after/></r>", {.prunedTooDeep = &pruned});
    ASSERT_TRUE(deep);
    // The nested elements occupy levels 2 to 300,001. Those on levels 2 to 512 stay, which is 511
    // of them, and the other 299,489 are removed and counted one by one.
    EXPECT_EQ(pruned, 300'000u - 511);  // <r> is level 1
    EXPECT_TRUE(deep->root().firstChild("after"));
}

TEST(XmlDocument, EntitiesFromADoctypeAreNeitherExpandedNorFetched) {
    kestrilo::testing::TempDir dir;
    const auto secret = dir / "secret.txt";
    // The file really exists, so if the entity were fetched its content would show up in the text
    // compared below.
    kestrilo::testing::writeFileText(secret, "TOP-SECRET-42");
    std::string laughs = "<!DOCTYPE lolz [<!ENTITY lol0 \"lol\">";
    for (int i = 1; i <= 10; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        // Each entity names the one before it ten times, so expanding lol10 would give 10^10
        // copies of a three-letter word.
        for (int k = 0; k < 10; ++k) laughs += "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz>&lol10;</lolz>";
    const std::string external = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><r a=\"&e;\">&e;</r>";

    const auto bomb = load(laughs);
    // The document is accepted, not refused: the reference stays in the text as ordinary
    // characters, so nothing grows.
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->root().text(), "&lol10;");  // left as written

    const auto leak = load(external);
    ASSERT_TRUE(leak);
    EXPECT_EQ(leak->root().text(), "&e;");
    EXPECT_EQ(leak->root().attribute("a"), std::optional<std::string_view>("&e;"));
}

TEST(XmlDocument, ElementsSurviveMovingTheDocument) {
    auto doc = load(kPresentationXml);
    ASSERT_TRUE(doc);
    const XmlElement size = doc->root().firstChild("sldSz");
    XmlDocument moved = std::move(*doc);
    // Destroys the moved-from object as well. The handle must keep working through the new owner,
    // so the nodes cannot live inside the XmlDocument object itself.
    doc.reset();
    EXPECT_EQ(size.attribute("cy"), std::optional<std::string_view>("6858000"));
    EXPECT_EQ(moved.root().firstChild("sldSz"), size);
}

// Callers chain lookups without checking each step, which works only because each query on a null
// element gives an empty result.
TEST(XmlDocument, NullElementsGiveEmptyResults) {
    const XmlElement none;
    EXPECT_FALSE(none);
    EXPECT_EQ(none.name(), "");
    EXPECT_EQ(none.namespaceUri(), std::nullopt);
    EXPECT_FALSE(none.parent());
    EXPECT_TRUE(none.children().empty());
    EXPECT_FALSE(none.firstChild("x"));
    EXPECT_TRUE(none.descendants().empty());
    EXPECT_TRUE(none.attributes().empty());
    EXPECT_EQ(none.attribute("x"), std::nullopt);
    EXPECT_EQ(none.attribute("x", "urn:x"), std::nullopt);
    EXPECT_EQ(none.text(), "");
}

namespace {

// Element names and attributes in document order, as the event parser sees them.
class StartRecorder : public kestrilo::XmlEventHandler {
public:
    // One line per start tag, in the format that describe also writes. The two must stay
    // identical, since the lines are compared as text.
    std::vector<std::string> starts;
    void startElement(std::string_view name, std::span<const kestrilo::XmlAttribute> attributes) override {
        std::string line(name);
        for (const auto& a : attributes) line += " " + std::string(a.name) + "=" + std::string(a.value);
        starts.push_back(line);
    }
};

std::string describe(const XmlElement& e) {
    std::string line(e.name());
    for (const auto& a : e.attributes()) line += " " + std::string(a.name) + "=" + std::string(a.value);
    return line;
}

}  // namespace

TEST(XmlDocument, AgreesWithTheEventParserOnRealWorkspaces) {
    for (const char* name : {"flowjo/simple_poly_and_rect.wsp", "flowjo/8_color_ICS_simple.wsp"}) {
        SCOPED_TRACE(name);
        const auto path = kestrilo::testing::sharedDataFile(name);
        // Ends the whole test as skipped at the first absent file, so a checkout without the
        // shared data does not report a failure.
        if (!path) GTEST_SKIP() << "shared data not present: " << name;
        const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*path);
        StartRecorder events;
        // The event parser returns an error or nothing, so false means success here, the reverse
        // of XmlDocument::parse below.
        ASSERT_FALSE(kestrilo::XmlEventParser::parse(ByteView(bytes), events));
        const auto doc = XmlDocument::parse(ByteView(bytes));
        ASSERT_TRUE(doc);
        // The root followed by its descendants in pre-order is the order in which start tags
        // appear in the file, so the lists can be compared directly. Attribute order and xmlns
        // declarations have to agree as well.
        std::vector<std::string> tree{describe(doc->root())};
        for (const XmlElement& e : doc->root().descendants()) tree.push_back(describe(e));
        // Guards against two lists that agree only because almost nothing was read.
        EXPECT_GT(tree.size(), 10u);
        EXPECT_EQ(tree, events.starts);
    }
}
