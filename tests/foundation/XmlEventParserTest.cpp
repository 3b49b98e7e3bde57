/*
 * Checks the event parser, which reports a document to a handler as it reads and returns an
 * XmlError, or nothing on success. A Recorder turns the callbacks into short lines, and the tests
 * compare that list with the expected one. Events delivered before a failure stay in the list, so
 * several tests check both the error and how far reading got. The rest covers depth and entity
 * limits, external files, and handlers that stop or throw.
 */
#include "foundation/XmlEventParser.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kestrilo::ByteView;
using kestrilo::XmlAttribute;
using kestrilo::XmlError;
using kestrilo::XmlErrorKind;
using kestrilo::XmlEventParser;
using kestrilo::XmlTextKind;

namespace xml_event_parser_test {

// Writes every event as one line: "<name a=v b=w", ">name", "'text" or "#cdata", merging
// consecutive pieces of text of one kind so that tests do not depend on how expat splits runs.
class Recorder : public kestrilo::XmlEventHandler {
public:
    std::vector<std::string> events;
    // Empty means that the recorder does not stop the parse.
    std::string stopAtStartOf;  // stop when this element starts
    bool throwAtText = false;

    void startElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
        std::string line = "<" + std::string(name);
        for (const XmlAttribute& a : attributes) line += " " + std::string(a.name) + "=" + std::string(a.value);
        events.push_back(line);
        // The event is stored before the stop is requested, so the element that triggers it is the
        // last line in the list.
        if (!stopAtStartOf.empty() && name == stopAtStartOf) stopParsing();
    }
    void endElement(std::string_view name) override { events.push_back(">" + std::string(name)); }
    void characters(std::string_view text, XmlTextKind kind) override {
        if (throwAtText) throw std::runtime_error("receiver failed");
        const char mark = kind == XmlTextKind::Cdata ? '#' : '\'';
        // Stored lines begin with a mark and so are never empty, which makes [0] valid once the
        // list has an entry. Text pieces "a" and "b" in a row give one line 'ab, while a tag or a
        // change of kind starts a new line.
        if (!events.empty() && events.back()[0] == mark) events.back() += text;
        else events.push_back(mark + std::string(text));
    }
};

// Passes 512 explicitly, so tests that use this helper do not depend on the parser's default
// limit. Tests that pass other options call the parser directly.
std::optional<XmlError> parse(std::string_view xml, Recorder& recorder, uint32_t maxDepth = 512) {
    return XmlEventParser::parse(ByteView::of(xml), recorder, {.maxDepth = maxDepth});
}

std::string nested(int depth) {
    std::string xml;
    for (int i = 0; i < depth; ++i) xml += "<e>";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    return xml;
}

// Eleven levels of tenfold entities: 10^10 "lol"s if expanded.
std::string billionLaughs() {
    // Entity i consists of ten references to entity i - 1, so each level multiplies the size by
    // ten. The document itself stays below a kilobyte, while full expansion would take 30 GB.
    std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol0 \"lol\">\n";
    for (int i = 1; i <= 10; ++i) {
        xml += " <!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) xml += "&lol" + std::to_string(i - 1) + ";";
        xml += "\">\n";
    }
    return xml + "]>\n<lolz>&lol10;</lolz>";
}

TEST(XmlEventParser, DeliversNamesAsWrittenAttributesInOrderAndText) {
    Recorder r;
    const auto error = parse(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gating:PolygonGate xmlns:gating=\"http://www.isac-net.org/std/Gating-ML/v2.0/gating\" "
        "gating:id=\"G1\" data-type:name=\"FSC-A\" z=\"1\" a=\"2\">x<b/>y</gating:PolygonGate>",
        r);
    // The prefix data-type is not declared, yet the parse succeeds: names are passed on as written
    // and prefixes are not resolved. The xmlns declaration arrives as an ordinary attribute.
    EXPECT_FALSE(error);
    EXPECT_EQ(r.events, (std::vector<std::string>{
                            "<gating:PolygonGate xmlns:gating=http://www.isac-net.org/std/Gating-ML/v2.0/gating "
                            "gating:id=G1 data-type:name=FSC-A z=1 a=2",
                            "'x", "<b", ">b", "'y", ">gating:PolygonGate"}));
}

TEST(XmlEventParser, ResolvesEntitiesAndCharacterReferences) {
    Recorder r;
    EXPECT_FALSE(parse("<!DOCTYPE r [<!ENTITY who \"World &amp; co\">]>"
                       "<r v=\"&lt;&#x41;&#66;&quot;\">&who; &gt; &#x1F600;</r>",
                       r));
    // Entities declared in the document are expanded here, and the &amp; inside the value of who
    // is decoded as well. In the attribute, &#x41; and &#66; give A and B.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<r v=<AB\"", "'World & co > 😀", ">r"}));
}

TEST(XmlEventParser, TellsCdataApartFromCharacters) {
    Recorder r;
    EXPECT_FALSE(parse("<t>a<![CDATA[<b>&amp;]]>c</t>", r));
    // Inside CDATA, markup and references are plain characters, so &amp; stays five characters
    // long.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<t", "'a", "#<b>&amp;", "'c", ">t"}));
}

TEST(XmlEventParser, KeepsWhitespaceBetweenElements) {
    Recorder r;
    EXPECT_FALSE(parse("<g>\n  <rect/>\r\n</g>", r));
    // Indentation reaches the handler as text, so one that does not want it has to filter it. The
    // \r\n arrives as \n, since XML normalizes line ends.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<g", "'\n  ", "<rect", ">rect", "'\n", ">g"}));
}

TEST(XmlEventParser, ReadsUtf16AndLatin1Documents) {
    Recorder latin1;
    EXPECT_FALSE(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>", latin1));
    EXPECT_EQ(latin1.events, (std::vector<std::string>{"<r", "'café", ">r"}));

    // The length is explicit because the text is full of NUL bytes: a 2-byte mark and eight 2-byte
    // units.
    const std::string utf16le("\xff\xfe<\0r\0>\0\xe9\0<\0/\0r\0>\0", 18);
    Recorder wide;
    EXPECT_FALSE(parse(utf16le, wide));
    EXPECT_EQ(wide.events, (std::vector<std::string>{"<r", "'é", ">r"}));
}

TEST(XmlEventParser, MalformedDocumentsFailWithTheirPosition) {
    struct Case {
        const char* name;
        std::string xml;
        uint64_t line;
        // Lines and columns count from 1. The position is where the offending part begins, not
        // necessarily its tag: for the wrong end tag, column 8 is the name after "</". When text
        // simply runs out, it lies one past the last character, 11 for ten characters.
        uint64_t column;
    };
    const Case cases[] = {
        {"empty", "", 1, 1},
        {"truncated inside a tag", "<a>\n<b c=\"1", 2, 1},  // where the unfinished token starts
        {"truncated after a start tag", "<a><b>text", 1, 11},
        {"mismatched end tag", "<a>\n  <b></c></a>", 2, 8},
        {"bad UTF-8", "<a>\n\xff</a>", 2, 1},
        {"truncated UTF-8", "<a>ab\xe3\x81</a>", 1, 6},
        {"encoded surrogate", "<a>\xed\xa0\x80</a>", 1, 4},
        {"undeclared entity", "<a>&nope;</a>", 1, 4},
        {"two roots", "<a/><b/>", 1, 5},
        {"unknown encoding", "<?xml version=\"1.0\" encoding=\"x-nonesuch\"?><a/>", 1, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        const auto error = parse(c.xml, r);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, XmlErrorKind::Malformed);
        EXPECT_FALSE(error->message.empty());
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->column, c.column);
    }
}

TEST(XmlEventParser, EventsBeforeAnErrorStayDelivered) {
    Recorder r;
    const auto error = parse("<root><done/></root><junk", r);
    ASSERT_TRUE(error);
    // The second element breaks the document only after the first root was complete. A handler
    // must therefore treat what it has collected as provisional until the parse returns without an
    // error.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<root", "<done", ">done", ">root"}));
}

TEST(XmlEventParser, NestingBeyondTheLimitStops) {
    Recorder atLimit;
    EXPECT_FALSE(parse(nested(512), atLimit));

    Recorder beyond;
    const auto error = parse(nested(513), beyond);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, XmlErrorKind::DepthLimit);
    EXPECT_EQ(beyond.events.size(), 512u);  // the 513th start is never delivered, nor anything after

    Recorder small;
    const auto tight = parse(nested(4), small, 3);
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->kind, XmlErrorKind::DepthLimit);
    // The start on level 4 is withheld, and no end events follow for the three elements already
    // open, so a handler cannot count on balanced calls after an error.
    EXPECT_EQ(small.events, (std::vector<std::string>{"<e", "<e", "<e"}));
}

TEST(XmlEventParser, NestingBeyondTheLimitCanBePassedOver) {
    // Two elements past a limit of 3, one of them holding more; what follows them is still read.
    const std::string xml = "<a><b><c><d>x<e/></d><d>y</d></c><c2>z</c2></b><b2/></a>";
    Recorder r;
    uint64_t passedOver = 0;
    EXPECT_FALSE(XmlEventParser::parse(ByteView::of(xml), r, {.maxDepth = 3, .passedOverTooDeep = &passedOver}));
    // Counts the elements at which skipping began, here the two d elements. The e inside the first
    // one is not counted separately, and the text within both is not delivered either.
    EXPECT_EQ(passedOver, 2u);
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a", "<b", "<c", ">c", "<c2", "'z", ">c2", ">b", "<b2", ">b2", ">a"}));

    Recorder deep;
    passedOver = 0;
    EXPECT_FALSE(XmlEventParser::parse(ByteView::of("<r>" + nested(200'000) + "<after/></r>"), deep,
                                       {.passedOverTooDeep = &passedOver}));
    // All levels past the limit hang below a single element, so however deep the chain goes it
    // counts once.
    EXPECT_EQ(passedOver, 1u);
    EXPECT_EQ(deep.events.size(), 1026u);  // <r, 511 levels opened and closed, <after, >after, >r
    EXPECT_EQ(deep.events[deep.events.size() - 3], "<after");
}

TEST(XmlEventParser, VeryDeepDocumentsFailWithoutExhaustingTheStack) {
    Recorder r;
    // The depth has to be refused by the limit, at level 513, long before 200,000 elements are
    // open.
    const auto error = parse(nested(200'000), r);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, XmlErrorKind::DepthLimit);
}

TEST(XmlEventParser, BillionLaughsFailsFast) {
    Recorder r;
    const auto error = parse(billionLaughs(), r);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, XmlErrorKind::EntityLimit);
    size_t delivered = 0;
    // Adds up the recorded text, since merging turns many pieces into one long line. Partial
    // expansion is allowed as long as the total stays below 64 MiB.
    for (const std::string& e : r.events) delivered += e.size();
    EXPECT_LT(delivered, size_t{64} << 20);  // stopped at a few MiB, not 30 GB
}

TEST(XmlEventParser, QuadraticBlowupFailsToo) {
    // One large entity referenced many times: no nesting, but the same growth.
    std::string xml = "<!DOCTYPE r [<!ENTITY big \"" + std::string(100'000, 'x') + "\">]><r>";
    // The source is about 200 KB, half of it the entity and half the references, but 20,000 times
    // 100,000 characters would be 2 GB. A limit on nesting alone would let this through.
    for (int i = 0; i < 20'000; ++i) xml += "&big;";
    xml += "</r>";
    Recorder r;
    const auto error = parse(xml, r);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, XmlErrorKind::EntityLimit);
}

TEST(XmlEventParser, ExternalEntitiesAndDtdsAreNeverRead) {
    kestrilo::testing::TempDir dir;
    const auto secret = dir / "secret.txt";
    kestrilo::testing::writeFileText(secret, "TOP-SECRET-42");
    const auto dtd = dir / "evil.dtd";
    // The DTD holds no text to look for; it declares an entity that points to the secret file, so
    // a leak would need both files to be read.
    kestrilo::testing::writeFileText(dtd, "<!ENTITY leak SYSTEM \"file://" + secret.string() + "\">");
    // Three ways in: an external entity used directly, a parameter entity that pulls in the DTD,
    // and the DTD named by the DOCTYPE itself.
    const std::string documents[] = {
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.string() + "\">]><r a=\"1\">[&e;]</r>",
        "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd.string() + "\"> %p;]><r a=\"1\">[&leak;]</r>",
        "<!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r a=\"1\">[&leak;]</r>",
    };
    for (const std::string& xml : documents) {
        SCOPED_TRACE(xml);
        Recorder r;
        (void)parse(xml, r);  // failing or not, the file stays unread
        std::string all;
        for (const std::string& e : r.events) all += e;
        EXPECT_EQ(all.find("TOP-SECRET"), std::string::npos);
        // Without this check the test would also pass if parsing failed before anything was
        // delivered.
        EXPECT_NE(all.find("<r a=1"), std::string::npos);  // the document itself was read
    }
}

TEST(XmlEventParser, ReceiverCanStopTheParse) {
    Recorder r;
    r.stopAtStartOf = "b";
    const auto error = parse("<a><b><c/></b>tail</a>", r);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, XmlErrorKind::Aborted);
    // Once stopped, the parser sends nothing more: the child c, the end of b and the text after it
    // are all missing.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a", "<b"}));  // not even the end of b

    Recorder again;  // a stop does not carry over to the next parse
    EXPECT_FALSE(parse("<a/>", again));
}

TEST(XmlEventParser, ExceptionsFromTheReceiverComeBackOut) {
    Recorder r;
    r.throwAtText = true;
    EXPECT_THROW((void)parse("<a>text<b/></a>", r), std::runtime_error);
    // The start of b is missing, so no further events reach a handler after it has thrown.
    EXPECT_EQ(r.events, (std::vector<std::string>{"<a"}));
}

TEST(XmlEventParser, ReadsRealWorkspaces) {
    for (const char* name : {"flowjo/simple_poly_and_rect.wsp", "flowjo/8_color_ICS_simple.wsp"}) {
        SCOPED_TRACE(name);
        const auto path = kestrilo::testing::sharedDataFile(name);
        if (!path) GTEST_SKIP() << "shared data not present: " << name;
        const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*path);
        Recorder r;
        EXPECT_FALSE(XmlEventParser::parse(ByteView(bytes), r));
        // Must come first, because front() and back() below need at least one event.
        ASSERT_FALSE(r.events.empty());
        // rfind with position 0 tests whether the line starts with the given text. The trailing
        // space demands at least one attribute and excludes longer element names.
        EXPECT_EQ(r.events.front().rfind("<Workspace ", 0), 0u);
        EXPECT_EQ(r.events.back(), ">Workspace");
        bool prefixed = false;
        // Looks for at least one element whose prefix came through unchanged, since handlers see
        // names as written.
        for (const std::string& e : r.events) prefixed = prefixed || e.rfind("<gating:", 0) == 0;
        EXPECT_TRUE(prefixed);
    }
}

}  // namespace xml_event_parser_test
