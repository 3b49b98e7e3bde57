/*
 * Checks how a styled FlowJo text box, given as attributes and HTML content, becomes a text
 * annotation. Some tests call single steps directly, such as decoding references, replacing input
 * fields, cleaning and filtering by font size; others run the whole conversion and compare members
 * of the resulting JSON object. Conversions normally start with a fresh page and counter. The
 * tests for blank and repeated boxes share both across calls, because the ids and the keys of
 * boxes already seen carry over from one box to the next.
 */
#include "flowjo_import/WspRichText.h"

#include "flowjo_import/WXNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo::WspConvert {
namespace wsp_rich_text_test {

WXNode textBox(std::map<std::string, std::string, std::less<>> attrs) {
    WXNode box;
    box.tag = "StyledText";
    box.attrs = std::move(attrs);
    return box;
}

// The annotation of one box converted on a fresh page.
std::optional<JSONValue::Object> annotationOf(const std::string& content,
                                              std::map<std::string, std::string, std::less<>> attrs = {}) {
    // With the counter at 0 and no keys seen, the result can't depend on an earlier box, and its
    // id is a0.
    TextBoxContext page;
    int64_t counter = 0;
    return textBoxAnnotation(textBox(std::move(attrs)), content, page, counter);
}

// An absent key yields a marker string, so a comparison fails with a readable value instead of
// throwing. The marker is static because a reference is returned. For a key that is present, the
// reference lasts only as long as the object, so don't pass a temporary.
const JSONValue& member(const JSONValue::Object& object, const std::string& key) {
    static const JSONValue missing = JSONValue("<missing>");
    const auto it = object.find(key);
    return it == object.end() ? missing : it->second;
}

TEST(WspRichText, DecodesOneLevelOfCharacterReferences) {
    // One pass only: &amp;lt; becomes &lt; and not <. References that name no valid character stay
    // as written, such as the surrogate D800 and 1114112, one past the last code point 10FFFF. The
    // value 100000041 in hex would turn into 41, the letter A, if it were cut to 32 bits.
    const struct {
        std::string in, out;
    } cases[] = {
        {"&#x41;&#65;&Lt;&AMP;", "AA<&AMP;"},
        {"&#X42;&#x263a;", "B\u263a"},
        {"&#xD800;|&#1114112;|&#x110000;|&#x100000041;", "&#xD800;|&#1114112;|&#x110000;|&#x100000041;"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&amp;lt;", "&lt;"},
        {"&LT;b&GT; &Quot;q&quot; a&NBSP;b", "<b> \"q\" a b"},
        {"&#\u0661\u0662;", "&#\u0661\u0662;"},  // digits of another script do not read
        {"no references", "no references"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHtmlEntities(c.in), c.out) << c.in;
    // The length is given because a string built from the bare literal would end at the zero byte
    // and hold just "a". That also keeps this case out of the table.
    EXPECT_EQ(decodeHtmlEntities("a&#0;b"), std::string("a\0b", 3));
}

TEST(WspRichText, PercentDecodingRefusesBrokenSequences) {
    // A plus sign stays a plus sign and is not read as a space. One bad sequence refuses the whole
    // value: %FF has proper hex digits, but the byte is not valid UTF-8.
    EXPECT_EQ(percentDecoded("%3CAnno%20x%3E"), "<Anno x>");
    EXPECT_EQ(percentDecoded("caf%C3%A9+"), "caf\u00e9+");
    for (const char* broken : {"%zz", "%4", "abc%", "%FF"}) EXPECT_EQ(percentDecoded(broken), std::nullopt) << broken;
}

TEST(WspRichText, InputFieldsBecomeTheSampleNameOrNothing) {
    const std::string anno = "<input type=\"text\" value=\"%3CAnno+name%3D%22%24FIL%22%3E\" />";
    // The value decodes to a tag beginning with <Anno, so the field gives way to the sample name
    // without its .fcs ending. A decoded Statistic tag, tested below, leaves nothing behind.
    EXPECT_EQ(replaceInputValues("A " + anno + " B", "S1.fcs"), "A S1 B");
    EXPECT_EQ(replaceInputValues(anno, "S1.FCS"), "S1.FCS");  // the extension test respects case
    EXPECT_EQ(replaceInputValues("<INPUT VALUE=\"%3canno%3E\">", "x.fcs"), "x");
    EXPECT_EQ(replaceInputValues("a<input value=\"%3CStatistic+name%3D%22Mean%22%3E\"/>b", "S1.fcs"), "ab");
    // An undecodable value is tested as written, so it can never name an annotation.
    EXPECT_EQ(replaceInputValues("<input value=\"%3CAnno%zz\">", "S1.fcs"), "");
    // Here the element itself stays in the text, unlike the encoded values above.
    EXPECT_EQ(replaceInputValues("<input value=\"plain\">", "S1.fcs"), "<input value=\"plain\">");
}

TEST(WspRichText, CleaningDecodesTwiceDropsInputsAndFoldsWhiteSpace) {
    // The first pass turns &amp;amp; into &amp; and the second into &. Escaped tags therefore come
    // out as real markup, as the next case shows, and cleaning leaves them in place.
    EXPECT_EQ(cleanStyledHtml("&amp;amp;", ""), "&");
    EXPECT_EQ(cleanStyledHtml("&amp;lt;b&amp;gt;x", ""), "<b>x");
    EXPECT_EQ(cleanStyledHtml(" \t a\r\n\tb    c  ", ""), "a b c");
    EXPECT_EQ(cleanStyledHtml("x<input type=\"checkbox\">y", ""), "xy");
    EXPECT_EQ(cleanStyledHtml("x<input type=\"a\"></input>", ""), "x<input type=\"a\"></input>");
    // The sample name has to be filled in before leftover input fields are dropped, or "S2" would
    // be lost.
    EXPECT_EQ(cleanStyledHtml("<input value=\"%3CAnno%3E\"/> tube", "S2.fcs"), "S2 tube");
}

TEST(WspRichText, FontSizesAndTheSmallTextFilter) {
    // Sizes come in document order, with the unit ignored: 24px gives 24 and 10pt gives 10.
    EXPECT_EQ(styledFontSizes("<font style=\"font-size: 24px\">a</font><span style=\"FONT-SIZE:10pt\">"),
              (std::vector<int64_t>{24, 10}));
    EXPECT_TRUE(styledFontSizes("font-size: large").empty());
    // The list is laid out like a regex match: the whole element first, then its opening tag,
    // content and closing tag. With a largest size of 24 the limit is 12, so 11 is dropped.
    const std::vector<std::string> small{"<font style=\"font-size:11\">x</font>", "<font style=\"font-size:11\">", "x",
                                         "</font>"};
    EXPECT_EQ(smallFontFilter(small, 24), "");
    EXPECT_EQ(smallFontFilter(small, 22), small[0]);  // 11 is not below 22 / 2
    // An element that states no size is kept.
    EXPECT_EQ(smallFontFilter({"<font>x</font>", "<font>", "x", "</font>"}, 24), "<font>x</font>");
}

TEST(WspRichText, BoxBecomesATextAnnotation) {
    const std::string content =
        "<html><body><p><font style=\"font-size:18px;color:#336699\"><b>CD4</b> &amp;amp; CD8</font></p></body></html>";
    // Points become pixels at 4/3: x 72 gives 96, y 36.4 gives 48.53 and so 49, width 150 gives
    // 200. The height does not show up in the result. The fill's leading alpha pair 80 is removed.
    const auto annotation = annotationOf(content, {{"x", "72"}, {"y", "36.4"}, {"width", "150"},
                                                   {"height", "999"}, {"fill", "#80FF0000"}});
    ASSERT_TRUE(annotation);
    const JSONValue::Object expected{
        {"id", "a0"},          {"type", "text"},   {"x", 96},           {"y", 49},
        {"w", 200},            {"autoWidth", true}, {"fillColor", "#FF0000"}, {"html", nullptr},
        {"text", "CD4 & CD8"}, {"size", 18},        {"color", "#336699"}, {"bold", true},
        {"italic", false},     {"rotation", 0},    {"textAlign", "left"},
    };
    // Whole objects are compared, so an extra or a missing member fails too.
    EXPECT_EQ(JSONValue(*annotation), JSONValue(expected)) << JSONValue(*annotation).write();
}

TEST(WspRichText, TextSetMuchSmallerThanTheRestIsDropped) {
    const auto textOf = [](const std::string& content) {
        const auto annotation = annotationOf(content);
        return annotation ? *member(*annotation, "text").asString() : std::string("<none>");
    };
    // The largest size is 24, so text below 12 goes: 10 is dropped here, while 12 in the next case
    // stays.
    EXPECT_EQ(textOf("<font style=\"font-size:24\">Big</font><font style=\"font-size:10\">tiny</font>"), "Big");
    EXPECT_EQ(textOf("<font style=\"font-size:24\">Big</font><font style=\"font-size:12\">small</font>"), "Bigsmall");
    // Font elements are no tree: the inner closing tag ends the outer small element's match.
    EXPECT_EQ(textOf("<font style=\"font-size:4\">a<font style=\"font-size:20\">b</font>c</font>"
                     "<font style=\"font-size:20\">d</font>"),
              "cd");
}

TEST(WspRichText, SizeColourAndStyleFromTheMarkup) {
    // Unstyled text gets size 14 and black, and sizes below 6 are raised to 6. Weight 700 counts
    // as bold, 500 does not. The br and big cases make sure that a tag merely starting with b is
    // not taken for bold.
    const struct {
        std::string content;
        int64_t size;
        std::string color;
        bool bold, italic;
    } cases[] = {
        {"plain", 14, "#000000", false, false},
        {"<span style=\"font-size:4\">x</span>", 6, "#000000", false, false},
        {"<span style=\"font-weight: 700\">x</span>", 14, "#000000", true, false},
        {"<span style=\"font-weight: 500\">x</span>", 14, "#000000", false, false},
        {"<span style=\"FONT-WEIGHT:Bold\">x</span>", 14, "#000000", true, false},
        {"<b>x</b><br>", 14, "#000000", true, false},
        {"<br><big>x</big>", 14, "#000000", false, false},
        {"<i>x</i>", 14, "#000000", false, true},
        {"<span style=\"font-style: italic\">x</span>", 14, "#000000", false, true},
        {"<font color=\"#ABC\">x</font>", 14, "#ABC", false, false},
        {"<span style=\"background-color: #ffeeee; color: #112233\">x</span>", 14, "#ffeeee", false, false},
        {"<font style=\"font-size:30\">a</font><font style=\"font-size:20\">b</font>", 30, "#000000", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const auto annotation = annotationOf(c.content);
        // Ends the test before an absent annotation is dereferenced; the trace above names the
        // markup that failed.
        ASSERT_TRUE(annotation);
        EXPECT_EQ(member(*annotation, "size"), JSONValue(c.size));
        EXPECT_EQ(member(*annotation, "color"), JSONValue(c.color));
        EXPECT_EQ(member(*annotation, "bold"), JSONValue(c.bold));
        EXPECT_EQ(member(*annotation, "italic"), JSONValue(c.italic));
    }
}

TEST(WspRichText, LineBreaksComeFromParagraphsAndBreaks) {
    // Four breaks in a row shrink to two newlines, which is one blank line. Newlines in the source
    // are plain white space, so "x\ny" becomes "x y".
    const struct {
        std::string content, text;
    } cases[] = {
        {"<p>one</p><p>two</p>", "one\ntwo"},
        {"a<br><BR/><br><br>b", "a\n\nb"},
        {"<p>  a  </p>\n\n<p>\tb</p>", "a\nb"},
        {"<div>x\ny</div>", "x y"},
    };
    for (const auto& c : cases) {
        const auto annotation = annotationOf(c.content);
        ASSERT_TRUE(annotation) << c.content;
        EXPECT_EQ(member(*annotation, "text"), JSONValue(c.text)) << c.content;
    }
}

TEST(WspRichText, BoxesWithoutVisibleTextGiveNothing) {
    TextBoxContext page;
    int64_t counter = 5;
    // No sample name is supplied, so the Anno field has nothing to put in its place.
    for (const char* content : {"", "<p> </p><br>", "<input value=\"%3CStatistic+name%3D%22Mean%22%3E\"/>",
                                "<input value=\"%3CAnno+name%3D%22x%22%3E\"/>"})
        EXPECT_FALSE(textBoxAnnotation(textBox({}), content, page, counter)) << content;
    // A blank box uses up no id and leaves no key, so it can't suppress a later box at the same
    // spot.
    EXPECT_EQ(counter, 5);
    EXPECT_TRUE(page.seenKeys.empty());
}

TEST(WspRichText, RepeatedBoxAtTheSamePlaceIsKeptOnce) {
    TextBoxContext page;
    page.scale = 2;  // cells of 12 pixels
    int64_t counter = 3;
    // Page and counter are captured by reference, so each call sees the keys left by the calls
    // before it.
    const auto convert = [&](const char* x, const char* y, const char* content) {
        return textBoxAnnotation(textBox({{"x", x}, {"y", y}}), content, page, counter);
    };
    const auto first = convert("0", "0", "Population A");
    ASSERT_TRUE(first);
    EXPECT_EQ(member(*first, "id"), JSONValue("a3"));
    // 4 points are 5 pixels, still inside the first cell, and both texts begin with "Populati". 10
    // points are 13 pixels, past the cell's 12.
    EXPECT_FALSE(convert("4", "4", "Population B"));  // same cell, same first 8 characters
    EXPECT_TRUE(convert("10", "0", "Population B"));  // next cell
    EXPECT_TRUE(convert("0", "0", "Populace"));
    // Three boxes were kept, taking the counter from 3 to 6; the dropped one used no id.
    EXPECT_EQ(counter, 6);
}

TEST(WspRichText, FillFromTheBox) {
    // Only # with six or eight digits is accepted. In the long form alpha 00 means no fill, and
    // another pair is cut off without being checked, as zz shows.
    const struct {
        const char* fill;
        std::optional<std::string> out;
    } cases[] = {
        {"#00FF0000", std::nullopt}, {"#80FF0000", "#FF0000"}, {"#F00", std::nullopt},
        {"#123456", "#123456"},      {"FF0000", std::nullopt}, {"", std::nullopt},
        {"#zzFF0000", "#FF0000"},    {"#1234567", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(styledTextFill(textBox({{"fill", c.fill}})), c.out) << c.fill;
    EXPECT_EQ(styledTextFill(textBox({})), std::nullopt);
    const auto annotation = annotationOf("x", {{"fill", "#00FF0000"}});
    ASSERT_TRUE(annotation);
    // A box without a fill says so in words instead of leaving the member out.
    EXPECT_EQ(member(*annotation, "fillColor"), JSONValue("transparent"));
}

TEST(WspRichText, HugeCoordinatesAreClampedNotFatal) {
    // 1e400 is beyond the range of a double, whose largest value is about 1.8e308. Coordinates are
    // held to plus or minus 2^53, the limit up to which a double represents every whole number,
    // and a width that is not a number becomes 1.
    const auto annotation = annotationOf("x", {{"x", "1e400"}, {"y", "-1e400"}, {"width", "nan"}});
    ASSERT_TRUE(annotation);
    EXPECT_EQ(member(*annotation, "x"), JSONValue(9007199254740992.0));
    EXPECT_EQ(member(*annotation, "y"), JSONValue(-9007199254740992.0));
    EXPECT_EQ(member(*annotation, "w"), JSONValue(1));
    EXPECT_NO_THROW((void)JSONValue(*annotation).write());
}

TEST(WspRichText, PixelsAndLeadingCharacters) {
    const struct {
        double points;
        // Halves round away from zero: 0.375 points are 0.5 pixels and give 1, and -0.375 gives
        // -1.
        int64_t pixels;
    } cases[] = {{0, 0}, {72, 96}, {0.375, 1}, {-0.375, -1}, {1.125, 2}, {595.2744, 794}, {841.8888, 1123}};
    for (const auto& c : cases) EXPECT_EQ(pointsToPixels(c.points), c.pixels) << c.points;
    EXPECT_EQ(leadingCharacters("abc", 8), "abc");
    EXPECT_EQ(leadingCharacters("abcdefghij", 8), "abcdefgh");
    // Characters are counted as a reader sees them, not as bytes or code points. An e with its
    // combining accent is one, and so is a flag made of two regional indicators, so the cut never
    // splits either.
    EXPECT_EQ(leadingCharacters("e\u0301e\u0301x", 2), "e\u0301e\u0301");
    EXPECT_EQ(leadingCharacters("\U0001F1EF\U0001F1F5\U0001F1EB\U0001F1F7", 1), "\U0001F1EF\U0001F1F5");
    EXPECT_EQ(leadingCharacters("abc", 0), "");
}

}  // namespace wsp_rich_text_test
}  // namespace kestrilo::WspConvert
