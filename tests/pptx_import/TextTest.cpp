/*
 * Follows the text of a shape from its XML to the laid-out lines: placeholder defaults, runs and
 * markup, spacing, bullets, and the place of the text in its frame. The early tests call the steps
 * of PptxTextBody on a bare importer, while the frame tests go through textBodyToHTML or import a
 * slide. Many then rebuild the annotation record a page would hold and lay it out with TextLayout,
 * comparing the importer's placement with the layout's own measures. Frames and annotations are in
 * points and the layout in pixels, 4/3 to the point, so widths and offsets are converted between
 * them.
 */
#include "PptxFixture.h"
#include "pptx_import/PptxTextBody.h"
#include "render_records/LayoutRender.h"
#include "text/AnnotFontResolver.h"
#include "text/TextLayout.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace text_test {
using namespace kestrilo;
using namespace pptx_fixture;

// The shape's properties are empty, so it has no frame; tests that need one pass it separately.
// The third part lets a test turn the shape into a placeholder.
std::string spWithBody(std::string_view paragraphs, std::string_view bodyPr = "<a:bodyPr/>", std::string_view nvPr = "<p:nvPr/>") {
    return "<p:sp><p:nvSpPr><p:cNvPr id='2' name='t'/><p:cNvSpPr/>" + std::string(nvPr) + "</p:nvSpPr><p:spPr/><p:txBody>" +
           std::string(bodyPr) + std::string(paragraphs) + "</p:txBody></p:sp>";
}

std::optional<TextBodyContent> read(const SorPPTXImport& importer, const std::string& paragraphs,
                                    std::string_view nvPr = "<p:nvPr/>") {
    // A shape built here has default body properties, so what the result holds comes from the
    // paragraphs, the placeholder and the importer's defaults.
    const Snippet s = snippet(spWithBody(paragraphs, "<a:bodyPr/>", nvPr));
    return PptxTextBody::readTextBody(s.element, importer);
}

// Runs the two steps that write a text's keys, in order, on one annotation. The reduction is the
// fraction taken off the line spacing. A body without readable text gives an empty object, so a
// test that looks for a key then fails on the missing key.
JSONValue::Object styleKeys(const SorPPTXImport& importer, const std::string& paragraphs, double reduction = 0) {
    const auto content = read(importer, paragraphs);
    JSONValue::Object annot;
    if (!content) return annot;
    PptxTextBody::textStyleKeys(*content, annot);
    PptxTextBody::paragraphSpacingKeys(*content, reduction, annot);
    return annot;
}

// Three sources are merged for each kind of placeholder: the layout's shape first, then the
// master's, then the master's text styles. For the body, the alignment ctr comes from the layout
// over the master's r, the size 28 from the body style, and the font from the theme's minor face,
// which the style refers to by +mn-ea.
TEST(PptxPlaceholders, LayoutMasterAndTextStylesMerge) {
    DeckOptions options;
    options.extraParts["ppt/slideLayouts/slideLayout1.xml"] =
        "<p:sldLayout " + std::string(kNs) + "><p:cSld><p:spTree>"
        "<p:sp><p:nvSpPr><p:cNvPr id='2' name=''/><p:cNvSpPr/><p:nvPr><p:ph type='title'/></p:nvPr></p:nvSpPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr sz='4400'/></a:lvl1pPr></a:lstStyle><a:p/></p:txBody></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id='3' name=''/><p:cNvSpPr/><p:nvPr><p:ph idx='1'/></p:nvPr></p:nvSpPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr algn='ctr'/></a:lstStyle><a:p/></p:txBody></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id='4' name=''/><p:cNvSpPr/><p:nvPr><p:ph type='pic' idx='13'/></p:nvPr></p:nvSpPr>"
        "<p:txBody><a:bodyPr/><a:p><a:pPr><a:defRPr sz='x'/></a:pPr></a:p></p:txBody></p:sp>"
        "<p:sp><p:nvSpPr><p:cNvPr id='5' name=''/><p:cNvSpPr/><p:nvPr><p:ph type='ftr'/></p:nvPr></p:nvSpPr></p:sp>"
        "</p:spTree></p:cSld></p:sldLayout>";
    options.extraParts["ppt/slideMasters/slideMaster1.xml"] =
        "<p:sldMaster " + std::string(kNs) + "><p:cSld><p:spTree>"
        "<p:sp><p:nvSpPr><p:cNvPr id='2' name=''/><p:cNvSpPr/><p:nvPr><p:ph type='title'/></p:nvPr></p:nvSpPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr sz='3200'/></a:lvl1pPr></a:lstStyle><a:p/></p:txBody></p:sp>"
        "</p:spTree></p:cSld><p:txStyles><p:titleStyle/><p:bodyStyle><a:lvl1pPr algn='r'><a:defRPr sz='2800'>"
        "<a:latin typeface=''/><a:ea typeface='+mn-ea'/></a:defRPr></a:lvl1pPr></p:bodyStyle></p:txStyles></p:sldMaster>";
    options.extraParts["ppt/theme/theme1.xml"] =
        themeXml("", "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Head'/></a:majorFont>"
                     "<a:minorFont><a:latin typeface='Body'/></a:minorFont></a:fontScheme>");
    auto importer = SorPPTXImport::create(buildDeck({""}, options));
    // The pages are not looked at. The call is made for the table of placeholder defaults that is
    // read from the importer after it.
    importer->extractPages(0, 0, false);
    const PlaceholderDefaultsTable& table = importer->phDefaults;
    EXPECT_EQ(table.at("title").sizePt, 44.0) << "the layout wins over the master";
    // The layout's second shape gives an index and no type, and such a placeholder counts as a
    // body. It is stored under the type and again under type and index, as the next check shows.
    EXPECT_EQ(table.at("body"), (PlaceholderTextDefaults{"ctr", 28.0, "Body"}));
    EXPECT_EQ(table.at("body:1").align, "ctr");
    EXPECT_TRUE(table.count("pic") && table.count("pic:13"));
    // The size in the file is not a number, so the entry exists but has no size.
    EXPECT_FALSE(table.at("pic").sizePt);
    EXPECT_FALSE(table.count("ftr")) << "a placeholder without a text body";
    EXPECT_EQ(table.at("_other"), PlaceholderTextDefaults{}) << "otherStyle missing: an entry with nothing";
    EXPECT_EQ(table.at("ctrTitle"), PlaceholderTextDefaults{});

    // A reference to the theme's minor face cannot be resolved when the theme has none, and the
    // result is then no face rather than the reference's own text.
    importer->themeMinorFont.reset();
    const Snippet rPr = snippet("<a:rPr><a:latin typeface='+mn-lt'/></a:rPr>");
    EXPECT_FALSE(importer->resolveTypeface(rPr.element));
    const Snippet plain = snippet("<a:rPr><a:cs typeface='Arial'/></a:rPr>");
    // With no Latin face on the run, the face for complex scripts is used.
    EXPECT_EQ(importer->resolveTypeface(plain.element), "Arial");
}

TEST(PptxTextBody, RunsSizesAndPlaceholderDefaults) {
    auto importer = bareImporter();
    // Text that is just spaces or line breaks counts as no text, so no empty annotation is made
    // for it.
    EXPECT_FALSE(read(*importer, "<a:p><a:r><a:t>   </a:t></a:r></a:p>"));
    EXPECT_FALSE(read(*importer, "<a:p><a:br/><a:br/></a:p>"));
    EXPECT_FALSE(PptxTextBody::readTextBody(snippet("<p:sp/>").element, *importer));

    // The key is the type, a colon and the index. A placeholder with neither attribute is a body
    // with an empty index, which gives "body:". The entry supplies what the runs leave open, the
    // alignment and the font, while its size of 32 gives way to the sizes on the runs.
    importer->phDefaults["body:"] = {"r", 32.0, "PlaceFont"};
    const auto content = read(*importer,
                              "<a:p><a:r><a:rPr sz='2400'/><a:t>ab</a:t></a:r><a:r><a:rPr sz='1200'/><a:t>cdefg</a:t></a:r></a:p>",
                              "<p:nvPr><p:ph/></p:nvPr>");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->baseSize, 24) << "the first run sets the base size";
    // Five characters at 12 points outweigh two at 24. The base size is a different measure and
    // follows the first run.
    EXPECT_EQ(content->dominantSize, 12) << "the size with more characters";
    EXPECT_EQ(content->align, "right");
    EXPECT_EQ(content->dominantFont, "PlaceFont");
    EXPECT_TRUE(content->rich);

    // A field's shown text is kept as a run, but the properties on it are not read: neither the
    // bold nor the size of 9 points arrives, and the size stays 0.
    const auto field = read(*importer, "<a:p><a:fld type='slidenum'><a:rPr b='1' sz='900'/><a:t>7</a:t></a:fld></a:p>");
    ASSERT_TRUE(field);
    const TextRun& run = field->paragraphs[0].runs.at(0);
    EXPECT_EQ(run.text, "7");
    EXPECT_FALSE(run.bold);
    EXPECT_EQ(run.size, 0);
}

// A text that looks the same throughout is kept as plain text with keys for its style, and one
// that varies gets markup as well. These cases sit on both sides of that line and check the exact
// markup.
TEST(PptxTextBody, PlainOrRichAndMarkup) {
    auto importer = bareImporter();
    {
        // Both runs are bold, yet the break between them is enough to make the text rich. The
        // plain text still carries the break as a newline.
        const auto annot = styleKeys(*importer, "<a:p><a:r><a:rPr b='1'/><a:t>one</a:t></a:r><a:br/><a:r><a:rPr b='1'/><a:t>two</a:t></a:r></a:p>");
        EXPECT_EQ(str(annot, "html"), "<b>one</b><br><b>two</b>");
        EXPECT_EQ(str(annot, "text"), "one\ntwo");
    }
    {
        const auto annot = styleKeys(*importer, "<a:p><a:r><a:rPr b='true'/><a:t>x</a:t></a:r></a:p>");
        EXPECT_TRUE(annot.at("bold").asBool().value_or(false)) << "xsd:boolean true is bold";
        // A single bold run needs no markup, since one key says it for the whole text.
        EXPECT_FALSE(has(annot, "html"));
    }
    {
        const auto annot = styleKeys(*importer, "<a:p><a:r><a:rPr baseline='30000'/><a:t>up</a:t></a:r></a:p>");
        EXPECT_EQ(str(annot, "script"), "sup");
        EXPECT_EQ(str(styleKeys(*importer, "<a:p><a:r><a:rPr baseline='-25000'/><a:t>d</a:t></a:r></a:p>"), "script"), "sub");
        // A shift of 50 is 0.05 %, too small to count as a superscript.
        EXPECT_FALSE(has(styleKeys(*importer, "<a:p><a:r><a:rPr baseline='50'/><a:t>d</a:t></a:r></a:p>"), "script"));
    }
    {
        const auto annot = styleKeys(*importer,
                                     "<a:p><a:pPr algn='ctr'/><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr algn='r'/><a:r><a:t>b</a:t></a:r></a:p>");
        // Paragraphs with different alignments each get a block of their own. When they agree, the
        // alignment moves to a single key, as the next check shows.
        EXPECT_EQ(str(annot, "html"),
                  "<div style=\"text-align:center;margin:0\">a</div><div style=\"text-align:right;margin:0\">b</div>");
        EXPECT_EQ(str(styleKeys(*importer, "<a:p><a:pPr algn='ctr'/><a:r><a:t>a</a:t></a:r></a:p><a:p><a:pPr algn='ctr'/><a:r><a:t>b</a:t></a:r></a:p>"),
                      "textAlign"),
                  "center");
    }
    {
        const auto annot = styleKeys(*importer,
                                     "<a:p><a:r><a:rPr sz='1000'/><a:t>a&amp;b&gt;\"'</a:t></a:r><a:r><a:rPr b='1' sz='2000'>"
                                     "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></a:rPr><a:t>x&lt;y</a:t></a:r></a:p>");
        // The first run sets the base size of 10, so the run of 20 is written as 2em. Ampersands
        // and angle brackets are escaped and quotes are left alone. The wrappers nest in a fixed
        // order, colour outside size outside bold, and the string is compared as a whole.
        EXPECT_EQ(str(annot, "html"),
                  "a&amp;b&gt;\"'<span style=\"color:#FF0000\"><span style=\"font-size:2.000000em\"><b>x&lt;y</b></span></span>");
        // The text's own colour stays the first run's black; the red is carried by the markup.
        EXPECT_EQ(str(annot, "color"), "#000000");
    }
    {
        const auto annot = styleKeys(*importer, "<a:p><a:r><a:rPr u='sng'/><a:t>a</a:t></a:r><a:r><a:t>b</a:t></a:r></a:p>");
        // The kind of underline travels in an attribute of the tag, so it is not reduced to a
        // plain underline.
        EXPECT_NE(str(annot, "html").find("<u data-us=\"single\""), std::string::npos) << str(annot, "html");
    }
}

// Kerning as the deck asks it: "kern" is the size (hundredths of a point) from which a run is
// kerned, on the run, in its paragraph's defaults or in the presentation's; without one, at every
// size. The flag reaches the laid-out text.
TEST(PptxTextBody, TextIsKernedFromTheSizeItsKernGives) {
    struct Case {
        const char* name;
        std::string rPr, pPr;
        std::optional<std::string> presentationKern;
        bool kerned;
    };
    // The comparison is "at least": 18-point text is kerned from 1800 but not from 2400. A value
    // of 1200 in the presentation leaves 10-point text unkerned, and the run's own 0 overrides
    // that, since every size reaches 0.
    const Case cases[] = {
        {"no kern anywhere", "sz='1800'", "", std::nullopt, true},
        {"from 12 pt, 18 pt text", "sz='1800' kern='1200'", "", std::nullopt, true},
        {"from 24 pt, 18 pt text", "sz='1800' kern='2400'", "", std::nullopt, false},
        {"from the size itself", "sz='1800' kern='1800'", "", std::nullopt, true},
        {"the paragraph's defaults", "sz='1800'", "<a:pPr><a:defRPr kern='2400'/></a:pPr>", std::nullopt, false},
        {"the presentation's, above the size", "sz='1000'", "", "1200", false},
        {"the presentation's, below the size", "sz='1800'", "", "1200", true},
        {"the run's own over the presentation's", "sz='1000' kern='0'", "", "1200", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckOptions options;
        // This replaces the whole presentation part, so the slide list and the slide size have to
        // be given again or the deck would have no slide to import.
        if (c.presentationKern)
            options.presentation = "<p:presentation " + std::string(kNs) +
                                   "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/></p:sldIdLst>"
                                   "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:defaultTextStyle><a:lvl1pPr><a:defRPr kern=\"" +
                                   *c.presentationKern + "\"/></a:lvl1pPr></p:defaultTextStyle></p:presentation>";
        const std::string body = "<p:txBody><a:bodyPr/><a:p>" + c.pPr + "<a:r><a:rPr " + c.rPr +
                                 "/><a:t>AVATAR</a:t></a:r></a:p></p:txBody>";
        const auto annots = slideAnnots(shapeXml(20, 20, 400, 150, {}, body), options);
        // The shape may yield other annotations beside its text, so the text is looked up by type
        // and not by position.
        const auto found = std::find_if(annots.begin(), annots.end(), [](const auto& a) { return str(a, "type") == "text"; });
        ASSERT_NE(found, annots.end());
        // Going through JSON checks that the flag survives being stored and read back, not just
        // that the importer set it.
        const Annotation record = Annotation::decode(JSONValue(*found).toJson());
        EXPECT_EQ(record.kern.value_or(false), c.kerned);
        // The flag must also reach the model that the drawing uses, which is built from the
        // record.
        EXPECT_EQ(LayoutRender::textModel(record).kern, c.kerned);
    }
}

// Each paragraph of one text box is laid out with its own alignment, as the slide shows it.
// The record a page holds of an imported text: its size, text and markup.
Annotation textRecord(const JSONValue::Object& annot) {
    // Width, alignment and wrapping are left to the caller, because the tests that use this set
    // them differently.
    Annotation record;
    record.type = "text";
    record.size = num(annot, "size");
    record.text = std::optional<std::string>(str(annot, "text"));
    record.html = std::optional<std::string>(str(annot, "html"));
    return record;
}

TEST(PptxTextBody, EachParagraphIsLaidOutWithItsOwnAlignment) {
    // Side insets of zero make the text as wide as the shape, so the expected edges are simply 0
    // and 400.
    const std::string body =
        "<p:txBody><a:bodyPr lIns='0' rIns='0' wrap='square'/>"
        "<a:p><a:r><a:rPr sz='1800'/><a:t>Left words</a:t></a:r></a:p>"
        "<a:p><a:pPr algn='r'/><a:r><a:rPr sz='1800'/><a:t>Right words</a:t></a:r></a:p>"
        "<a:p><a:pPr algn='ctr'/><a:r><a:rPr sz='1800'/><a:t>Centre words</a:t></a:r></a:p>"
        "<a:p><a:r><a:rPr sz='1800'/><a:t>Left again</a:t></a:r></a:p></p:txBody>";
    const auto annots = slideAnnots(shapeXml(20, 20, 400, 150, {}, body));
    const auto found = std::find_if(annots.begin(), annots.end(), [](const auto& a) { return str(a, "type") == "text"; });
    ASSERT_NE(found, annots.end());
    Annotation record = textRecord(*found);
    // The width goes in without conversion to pixels, so the layout's width can be compared with
    // 400 directly.
    record.w = num(*found, "w");
    record.textAlign = std::optional<std::string>(str(*found, "textAlign"));
    if (const auto autoWidth = found->find("autoWidth"); autoWidth != found->end()) record.autoWidth = autoWidth->second.asBool();
    ASSERT_FALSE(str(*found, "html").empty()) << "mixed alignments make the text rich";
    const TextLayout::Model model = LayoutRender::textModel(record);
    const std::optional<TextLayout::Result> laid = TextLayout::layout(model);
    ASSERT_TRUE(laid);
    ASSERT_EQ(laid->runsLocal.size(), 4u) << "one run a paragraph";
    const double W = laid->w;
    EXPECT_NEAR(W, 400, 0.5) << "the box's width, not the text's";
    // A run knows where it starts but not where it ends. The end is found by measuring its text at
    // the size and style it was laid out with.
    auto extent = [&](size_t i) {
        const TextLayout::Run& run = laid->runsLocal[i];
        const double width = TextLayout::measureText(model, run.text, run.px, run.bold, run.italic,
                                                     AnnotFontResolver::shared());
        return std::pair{run.lx, run.lx + width};
    };
    EXPECT_NEAR(extent(0).first, 0, 0.01);
    EXPECT_NEAR(extent(1).second, W, 0.5) << "the right-aligned paragraph ends at the box's right edge";
    // Ending at the right edge is not enough, since a run across the full width would do that too.
    // The words must also start in the right half.
    EXPECT_GT(extent(1).first, W / 2);
    // The two edges add up to the width when the run's middle is at half of it.
    EXPECT_NEAR(extent(2).first + extent(2).second, W, 0.5) << "the centred paragraph is centred";
    EXPECT_NEAR(extent(3).first, 0, 0.01) << "a paragraph after the others is left as it says";
}

// A run is laid out at the size its file gives, in hundredths of a point, whatever its share of the
// paragraph's size: 28 among 18 is not 28.008.
TEST(PptxTextBody, RunsAreLaidOutAtTheSizesTheirFileGives) {
    // Sizes in hundredths of a point. 1333 is there because its share of 18 points has no short
    // decimal form, and the last run returns to the base size to show that a change does not carry
    // over.
    const std::vector<std::pair<std::string, int>> runs = {{"base", 1800}, {"big", 2800}, {"small", 1600}, {"odd", 1333}, {"tail", 1800}};
    std::string paragraph = "<p:txBody><a:bodyPr wrap='none'/><a:p>";
    for (const auto& [text, size] : runs)
        paragraph += "<a:r><a:rPr sz='" + std::to_string(size) + "'/><a:t>" + text + " </a:t></a:r>";
    paragraph += "</a:p></p:txBody>";
    const auto annots = slideAnnots(shapeXml(20, 20, 500, 60, {}, paragraph));
    const auto found = std::find_if(annots.begin(), annots.end(), [](const auto& a) { return str(a, "type") == "text"; });
    ASSERT_NE(found, annots.end());
    Annotation record = textRecord(*found);
    // Unwrapped, the text stays on one line and no run is split, so each can be found by its full
    // text.
    record.noWrap = true;
    record.autoWidth = true;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(record));
    ASSERT_TRUE(laid);
    std::map<std::string, double> pxOf;
    // The runs' texts all differ, which is what makes the text usable as a key.
    for (const TextLayout::Run& r : laid->runsLocal) pxOf[r.text] = r.px;
    // Checked before the loop divides by it: operator[] would create a missing entry as 0.
    ASSERT_TRUE(pxOf.count("base ")) << record.html->str();
    for (const auto& [text, size] : runs) {
        ASSERT_TRUE(pxOf.count(text + " ")) << text;
        // Comparing ratios removes the factor from points to pixels. The big run must be 2800/1800
        // = 1.555556 times the base, to within one millionth.
        EXPECT_NEAR(pxOf[text + " "] / pxOf["base "], size / 1800.0, 1e-6) << text;
    }
}

TEST(PptxTextBody, SpacingKeys) {
    auto importer = bareImporter();
    // 150000 thousandths of a percent is a line spacing of 1.5.
    const std::string pct = "<a:pPr><a:lnSpc><a:spcPct val='150000'/></a:lnSpc></a:pPr>";
    {
        const auto annot = styleKeys(*importer, "<a:p>" + pct + "<a:r><a:t>a</a:t></a:r></a:p><a:p>" + pct + "<a:r><a:t>b</a:t></a:r></a:p>");
        EXPECT_EQ(str(annot, "lineSpacingMode"), "mult");
        EXPECT_EQ(num(annot, "lineSpacing"), 1.5);
        // When all paragraphs agree there is one value for the text and no list for each
        // paragraph.
        EXPECT_FALSE(has(annot, "paraLineSpacing"));
    }
    {
        const auto annot = styleKeys(*importer, "<a:p><a:pPr><a:lnSpc><a:spcPts val='1800'/></a:lnSpc></a:pPr><a:r><a:t>a</a:t></a:r></a:p>");
        EXPECT_EQ(str(annot, "lineSpacingMode"), "pt");
        EXPECT_EQ(num(annot, "lineSpacingPt"), 18);
    }
    {
        // No spacing is given in the file, but a reduction of 0.2 still has to be written, as
        // single spacing less a fifth: 0.8.
        const auto annot = styleKeys(*importer, "<a:p><a:r><a:t>a</a:t></a:r></a:p>", 0.2);
        EXPECT_EQ(str(annot, "lineSpacingMode"), "mult");
        EXPECT_DOUBLE_EQ(num(annot, "lineSpacing"), 0.8);
    }
    {
        const auto annot = styleKeys(*importer,
                                     "<a:p><a:pPr><a:spcBef><a:spcPct val='50000'/></a:spcBef></a:pPr><a:r><a:rPr sz='2000'/><a:t>a</a:t></a:r></a:p>"
                                     "<a:p>" + pct + "<a:r><a:t>b</a:t></a:r></a:p><a:p>" + pct + "<a:r><a:t>c</a:t></a:r></a:p>");
        const JSONValue::Array& before = *annot.at("paraSpaceBefore").asArray();
        // The list has one entry for each paragraph so that positions match. A paragraph with no
        // space before it holds an empty object, and a list in which nobody has a value, as for
        // the space after, is not written.
        ASSERT_EQ(before.size(), 3u);
        EXPECT_EQ(num(*before[0].asObject(), "value"), 10) << "half the base size of 20";
        EXPECT_TRUE(before[1].asObject()->empty());
        EXPECT_FALSE(has(annot, "paraSpaceAfter"));
        // The first paragraph has no line spacing and the other two have 1.5, which becomes the
        // value for the whole text.
        EXPECT_EQ(num(annot, "lineSpacing"), 1.5);
    }
}

TEST(PptxBullets, NumberingWalkAndNumerals) {
    // Builds just enough of each paragraph for the numbering, its properties, and walks the list
    // once, since a number depends on the paragraphs before it. The snippet stays alive until the
    // markers are copied out. A paragraph without a marker shows as "-".
    auto markers = [](const std::string& paragraphs) {
        const Snippet s = snippet("<p:txBody>" + paragraphs + "</p:txBody>");
        std::vector<TextParagraph> list;
        for (const XmlElement& p : s.element.children("p")) {
            TextParagraph paragraph;
            paragraph.properties = p.firstChild("pPr");
            list.push_back(paragraph);
        }
        PptxTextBody::assignBulletMarkers(list);
        std::vector<std::string> out;
        for (const TextParagraph& paragraph : list) out.push_back(paragraph.bullet.value_or("-"));
        return out;
    };
    // Within this test the name stands for a numbered paragraph and hides the fixture's function
    // that reads a number.
    auto num = [](const std::string& attributes) { return "<a:p><a:pPr><a:buAutoNum " + attributes + "/></a:pPr></a:p>"; };
    const std::string plain = "<a:p/>";
    // A paragraph with no numbering ends the list, so the count starts again at A.
    EXPECT_EQ(markers(num("type='alphaUcParenR'") + num("type='alphaUcParenR'") + plain + num("type='alphaUcParenR'")),
              (std::vector<std::string>{"A)", "B)", "-", "A)"}));
    // Both paragraphs say startAt 4, yet the second is 5: a repeated start value continues the
    // list and does not restart it.
    EXPECT_EQ(markers(num("type='romanLcPeriod' startAt='4'") + num("type='romanLcPeriod' startAt='4'")),
              (std::vector<std::string>{"iv.", "v."}));
    // With no type given the numbers are plain with a full stop. A change of type begins a new
    // list at 1.
    EXPECT_EQ(markers(num("") + num("") + num("type='arabicParenR'")), (std::vector<std::string>{"1.", "2.", "1)"}));
    EXPECT_EQ(markers("<a:p><a:pPr><a:buChar char='\xE2\x80\xA2'/></a:pPr></a:p><a:p><a:pPr><a:buChar char=''/></a:pPr></a:p>"),
              (std::vector<std::string>{"\xE2\x80\xA2", "-"}));
    // buNone hides the marker but the paragraph is still counted, because its numbering is there
    // beside it: the next one is 3.
    EXPECT_EQ(markers(num("") + "<a:p><a:pPr><a:buNone/><a:buAutoNum/></a:pPr></a:p>" + num("")),
              (std::vector<std::string>{"1.", "-", "3."}));
    // A start value that is not a number, or too large to hold, falls back to 1.
    EXPECT_EQ(markers(num("startAt='x'") + num("type='arabicParenBoth' startAt='99999999999999999999'")),
              (std::vector<std::string>{"1.", "(1)"}));

    // There is no digit for zero in this numbering, so 26 is z and 27 is aa. 28 is 1 × 26 + 2, or
    // ab; 702 is 26 × 26 + 26, or zz; and 703 is the first with three letters. A value below 1 is
    // treated as 1.
    EXPECT_EQ(PptxTextBody::alphaNumeral(28, false), "ab");
    EXPECT_EQ(PptxTextBody::alphaNumeral(702, false), "zz");
    EXPECT_EQ(PptxTextBody::alphaNumeral(703, true), "AAA");
    EXPECT_EQ(PptxTextBody::alphaNumeral(0, false), "a");
    EXPECT_EQ(PptxTextBody::romanNumeral(1994, true), "MCMXCIV");
    EXPECT_EQ(PptxTextBody::romanNumeral(0, false), "i");
    EXPECT_EQ(PptxTextBody::romanNumeral(4000, false), "mmmm");
    // Beyond 3999 each further thousand is one more m, so a huge number would give an enormous
    // string. The length is cut at 100 characters.
    EXPECT_EQ(PptxTextBody::romanNumeral(int64_t(1) << 62, false).size(), 100u) << "bounded";
}

TEST(PptxBullets, SymbolFontCharactersBecomeTheCharactersTheyDraw) {
    auto marker = [](std::string_view font, std::string_view ch) {
        // The font matters as much as the character, because the same code stands for different
        // drawings in different symbol fonts.
        const Snippet s = snippet("<a:pPr><a:buFont typeface='" + std::string(font) + "'/><a:buChar char='" + std::string(ch) + "'/></a:pPr>");
        return PptxTextBody::bulletMarker(s.element, 1).value_or("-");
    };
    // LibreOffice writes its bullets as a symbol font's private-use codes; PowerPoint writes the bytes.
    EXPECT_EQ(marker("Wingdings", "\xEF\x81\xAC"), "\xE2\x97\x8F");  // U+F06C: a black circle
    EXPECT_EQ(marker("Wingdings", "\xC2\xA7"), "\xE2\x96\xAA");       // "§": a small square
    EXPECT_EQ(marker("Wingdings", "\xC3\x98"), "\xE2\x9E\xA2");       // "Ø": an arrowhead
    EXPECT_EQ(marker("Symbol", "\xEF\x82\xB7"), "\xE2\x80\xA2");     // U+F0B7: a bullet
    EXPECT_EQ(marker("Symbol", "\xEF\x80\xAD"), "\xE2\x80\x93");     // U+F02D: a dash
    EXPECT_EQ(marker("Arial", "\xEF\x82\x95"), "\xE2\x80\xA2") << "an unknown private-use code draws as a bullet";
    EXPECT_EQ(marker("Arial", "\xE2\x80\x93"), "\xE2\x80\x93") << "a real character stays as it is";
    // The same letter code, 0x6C, is drawn as a circle in the first case. In an ordinary font it
    // has to stay a letter.
    EXPECT_EQ(marker("Arial", "l"), "l");
}

std::optional<JSONValue::Object> frameText(const SorPPTXImport& importer, const std::string& paragraphs,
                                           const std::string& bodyPr, ShapeFrame frame,
                                           PlacementTransform transform = {}) {
    // The shape's own XML has no frame, so the frame and the transform given here alone decide
    // where the text goes.
    const Snippet s = snippet(spWithBody(paragraphs, bodyPr));
    return importer.textBodyToHTML(s.element, frame, transform);
}

TEST(PptxTextFrames, TextKeepsTheFamilyItsRunsAreSetIn) {
    auto importer = bareImporter();
    struct Case { const char* face; bool mono, serif; };
    for (const Case& c : {Case{"Liberation Mono", true, false}, Case{"Liberation Serif", false, true},
                          Case{"DejaVu Sans", false, false}}) {
        SCOPED_TRACE(c.face);
        const auto annot = frameText(*importer, std::string("<a:p><a:r><a:rPr sz='2000'><a:latin typeface='") + c.face +
                                                    "'/></a:rPr><a:t>Heading</a:t></a:r></a:p>",
                                     "<a:bodyPr/>", ShapeFrame{0, 0, 300, 60, 0, false, false});
        ASSERT_TRUE(annot);
        // The face's name is kept as the file writes it, and the mono flag is set beside it.
        EXPECT_EQ(str(*annot, "fontName"), c.face);
        const bool mono = annot->count("mono") && annot->at("mono").asBool().value_or(false);
        EXPECT_EQ(mono, c.mono);
        Annotation record;  // as the page holds it
        record.type = "text";
        record.text = std::optional<std::string>(str(*annot, "text"));
        record.fontName = std::optional<std::string>(str(*annot, "fontName"));
        if (mono) record.mono = true;
        // The family the layout picks from the record: 2 for mono, the serif family for serif, and
        // 0 for sans.
        EXPECT_EQ(TextLayout::familyOf(LayoutRender::textModel(record)), c.mono ? 2 : c.serif ? AnnotFontResolver::kSerifFamily : 0);
    }
}

// A paragraph in sans with a word in serif and one in mono, as LibreOffice writes a slide: each run
// is laid out, measured and drawn in its own installed family, the paragraph's face stays the
// text's.
TEST(PptxTextFrames, RunsInAFamilyOfTheirOwnKeepIt) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    // A name that resolves below the first named family has fallen back to a built-in one. The
    // test would then compare fallback faces with each other, so it is skipped.
    if (fonts.familyForName("Liberation Serif", 0) < AnnotFontResolver::kFirstNamedFamily ||
        fonts.familyForName("Liberation Mono", 0) < AnnotFontResolver::kFirstNamedFamily)
        GTEST_SKIP() << "Liberation Serif and Mono (fonts-liberation2) are not installed";
    auto importer = bareImporter();
    const auto run = [](const char* face, const char* text) {
        return std::string("<a:r><a:rPr sz='1800'><a:latin typeface='") + face + "'/></a:rPr><a:t>" + text + "</a:t></a:r>";
    };
    const auto annot = frameText(*importer,
                                 "<a:p>" + run("Liberation Sans", "Plain text, then ") + run("Liberation Serif", "Times") +
                                     run("Liberation Sans", " and ") + run("Liberation Mono", "mono") +
                                     run("Liberation Sans", " in one paragraph.") + "</a:p>",
                                 "<a:bodyPr/>", ShapeFrame{0, 0, 600, 60, 0, false, false});
    ASSERT_TRUE(annot);
    // The sans runs have 40 characters against 5 and 4, so theirs is the face of the whole text
    // and the other two are carried in the markup.
    EXPECT_EQ(str(*annot, "fontName"), "Liberation Sans");
    Annotation record;  // as the page holds it
    record.type = "text";
    record.text = std::optional<std::string>(str(*annot, "text"));
    record.html = std::optional<std::string>(str(*annot, "html"));
    record.fontName = std::optional<std::string>(str(*annot, "fontName"));
    record.size = 18;
    record.noWrap = true;
    record.autoWidth = true;
    const std::optional<TextLayout::Result> laid = TextLayout::layout(LayoutRender::textModel(record));
    ASSERT_TRUE(laid);
    std::map<std::string, int64_t> familyOf;
    // The map is keyed by the run's text, which works because the five texts differ.
    for (const TextLayout::Run& r : laid->runsLocal) familyOf[r.text] = r.fam;
    ASSERT_TRUE(familyOf.count("Times") && familyOf.count("mono")) << record.html->str();
    EXPECT_EQ(fonts.namedFamily(familyOf["Times"]), "Liberation Serif");
    EXPECT_EQ(fonts.namedFamily(familyOf["mono"]), "Liberation Mono");
    // The rest of the paragraph must stay in sans. A serif or mono run that leaked into what
    // follows would show here.
    for (const auto& [text, fam] : familyOf)
        if (text != "Times" && text != "mono") EXPECT_EQ(fonts.namedFamily(fam), "Liberation Sans") << text;
    // Measured in their own faces: the mono word is as wide as four of its cells.
    const TextLayout::Run* mono = nullptr;
    // The pointer refers into the layout result, which lives to the end of the test.
    for (const TextLayout::Run& r : laid->runsLocal)
        if (r.text == "mono") mono = &r;
    ASSERT_TRUE(mono);
    const double cell = fonts.measure("m", mono->fam, false, false, mono->px);
    EXPECT_NEAR(fonts.measure("mono", mono->fam, false, false, mono->px), 4 * cell, 1e-6);
    // In a mono face i is as wide as m, so a ratio above 1.5 shows that the sans run is not
    // measured in the mono face.
    EXPECT_GT(cell, fonts.measure("i", familyOf[" and "], false, false, mono->px) * 1.5);
}

// pptxgenjs names a face only on the runs given one: the others are in the theme's body face, even
// where a named face has more characters than they do.
TEST(PptxTextFrames, RunsThatNameNoFaceAreInTheThemesBodyFace) {
    auto importer = bareImporter();
    importer->themeMinorFont = "Liberation Sans";
    // A null face leaves the element out altogether, which is the case under test: the run says
    // nothing about its face.
    const auto run = [](const char* face, const char* text) {
        const std::string latin = face ? std::string("<a:latin typeface='") + face + "'/>" : "";
        return "<a:r><a:rPr sz='1600'>" + latin + "</a:rPr><a:t>" + text + "</a:t></a:r>";
    };
    const auto annot = frameText(*importer,
                                 "<a:p>" + run("Liberation Serif", "Serif heading") + run(nullptr, " and ") +
                                     run("Liberation Mono", "mono_italic(x)") + run(nullptr, " in a line.") + "</a:p>",
                                 "<a:bodyPr/>", ShapeFrame{0, 0, 600, 60, 0, false, false});
    ASSERT_TRUE(annot);
    // The unnamed runs are counted together as the theme's face: 5 + 11 = 16 characters, against
    // 14 in mono and 13 in serif. Counted one by one they would lose to both.
    EXPECT_EQ(str(*annot, "fontName"), "Liberation Sans");
    EXPECT_FALSE(has(*annot, "mono"));
    EXPECT_EQ(str(*annot, "html"),
              "<span style=\"font-family:'Liberation Serif'\">Serif heading</span> and "
              "<span style=\"font-family:'Liberation Mono'\">mono_italic(x)</span> in a line.");

    // The face wins when the unnamed runs are fewer characters, and they keep the theme's face.
    const auto mostlyMono = frameText(*importer, "<a:p>" + run(nullptr, "x = ") + run("Liberation Mono", "mono_italic(x)") + "</a:p>",
                                      "<a:bodyPr/>", ShapeFrame{0, 0, 600, 60, 0, false, false});
    ASSERT_TRUE(mostlyMono);
    // Here the unnamed run has 4 characters against 14, so the mono face becomes the text's. The
    // unnamed run then needs a span with the theme's face, or it would be drawn in mono.
    EXPECT_EQ(str(*mostlyMono, "fontName"), "Liberation Mono");
    EXPECT_EQ(str(*mostlyMono, "html"), "<span style=\"font-family:'Liberation Sans'\">x = </span>mono_italic(x)");
}

// Without insets in the file, 7.2 points are kept at the left and right and 3.6 at the top and
// bottom. In this box that leaves 200 - 14.4 = 185.6 for the text.
TEST(PptxTextFrames, AnchorInsetsAndWidth) {
    auto importer = bareImporter();
    const std::string oneRun = "<a:p><a:r><a:rPr sz='1800'/><a:t>Short</a:t></a:r></a:p>";
    const ShapeFrame box{100, 50, 200, 50, 0, false, false};
    {
        const auto annot = frameText(*importer, oneRun, "<a:bodyPr anchor='ctr'/>", box);
        ASSERT_TRUE(annot);
        EXPECT_NEAR(num(*annot, "x"), 107.2, 1e-9);
        // The first line's box starts at the top offset; the annotation starts where the layout's
        // shorter line sits in it.
        const double drop = PptxTextBody::firstLineDrop(*annot).value_or(0);
        EXPECT_GT(drop, 0);
        // The line is 1.2 × 18 = 21.6 high, so centring it in the 50 of the frame leaves (50 -
        // 21.6) / 2 = 14.2 above it.
        EXPECT_NEAR(num(*annot, "y"), 50 + 14.2 + drop, 1e-9);
        EXPECT_NEAR(num(*annot, "w"), 185.6, 1e-9);
        EXPECT_FALSE(annot->at("autoWidth").asBool().value_or(true));
        EXPECT_EQ(num(*annot, "size"), 18);
    }
    {
        const auto annot = frameText(*importer, oneRun, "<a:bodyPr wrap='none'/>", box);
        EXPECT_TRUE(annot->at("autoWidth").asBool().value_or(false));
        // Text that does not wrap takes its own width, so no width is written. Centred text is the
        // exception below: it needs the frame's width to be centred in, and a separate key keeps
        // it from wrapping.
        EXPECT_FALSE(has(*annot, "w"));
        const auto centred = frameText(*importer, "<a:p><a:pPr algn='ctr'/><a:r><a:t>S</a:t></a:r></a:p>", "<a:bodyPr wrap='none'/>", box);
        EXPECT_NEAR(num(*centred, "w"), 185.6, 1e-9);
        EXPECT_TRUE(centred->at("noWrap").asBool().value_or(false));
    }
    {
        const auto scaled = frameText(*importer, "<a:p><a:r><a:rPr sz='2000'/><a:t>x</a:t></a:r></a:p>",
                                      "<a:bodyPr><a:normAutofit fontScale='62500'/></a:bodyPr>", box);
        // 62.5 % of 20 points. A scale of 1 % would give 0.2, and the size is held at 1 so that
        // the text does not vanish.
        EXPECT_EQ(num(*scaled, "size"), 12.5);
        const auto floor = frameText(*importer, "<a:p><a:r><a:rPr sz='2000'/><a:t>x</a:t></a:r></a:p>",
                                     "<a:bodyPr><a:normAutofit fontScale='1000'/></a:bodyPr>", box);
        EXPECT_DOUBLE_EQ(num(*floor, "size"), 1.0);
    }
    {
        // A group that doubles everything also doubles the text's size and width. When the shape
        // grows to fit its text, the size stays at the 18 of the file and just the width is
        // doubled, with half a percent added so that rounding does not break a line that fitted.
        const PlacementTransform doubled{2, 0, 0, 2, 0, 0};
        const auto annot = frameText(*importer, oneRun, "<a:bodyPr/>", box, doubled);
        EXPECT_EQ(num(*annot, "size"), 36);
        EXPECT_NEAR(num(*annot, "w"), 371.2, 1e-9);
        const auto autofit = frameText(*importer, oneRun, "<a:bodyPr><a:spAutoFit/></a:bodyPr>", box, doubled);
        EXPECT_EQ(num(*autofit, "size"), 18);
        EXPECT_NEAR(num(*autofit, "w"), 1.005 * 371.2, 1e-9);
    }
    {
        // Anchored to the bottom, a text taller than its frame would start above the frame. It is
        // held at the top inset instead, 50 + 3.6.
        const std::string tall = "<a:p><a:r><a:t>" + std::string(400, 'w') + "</a:t></a:r></a:p>";
        const auto annot = frameText(*importer, tall, "<a:bodyPr anchor='b'/>", box);
        EXPECT_NEAR(num(*annot, "y"), 53.6 + PptxTextBody::firstLineDrop(*annot).value_or(0), 1e-9)
            << "taller than the frame: the top inset";
    }
    {
        // The text's corner is turned with the shape about (50, 50): (7.2, 3.6) goes to (96.4,
        // 7.2). What was down is now left, so the first line's drop is taken from x and not added
        // to y.
        const auto turned = frameText(*importer, oneRun, "<a:bodyPr/>", ShapeFrame{0, 0, 100, 100, 90, false, false});
        EXPECT_NEAR(num(*turned, "rotation"), 90, 1e-9);
        EXPECT_NEAR(num(*turned, "x"), 100 - 3.6 - PptxTextBody::firstLineDrop(*turned).value_or(0), 1e-9);
        EXPECT_NEAR(num(*turned, "y"), 7.2, 1e-9);
    }
    // The insets need 14.4 of the 10 points there are. With no width left to wrap in, the text
    // takes its own.
    EXPECT_TRUE(frameText(*importer, oneRun, "<a:bodyPr/>", ShapeFrame{0, 0, 10, 40, 0, false, false})->at("autoWidth").asBool().value_or(false));
}

// A shape's text sits in the rectangle its preset keeps for text, the insets measured inside it: an
// ellipse's inscribed rectangle, a rounded rectangle's clear of its corners.
TEST(PptxTextFrames, TextSitsInTheRectangleItsShapeKeepsForIt) {
    const std::string body = "<p:txBody><a:bodyPr wrap='square' anchor='t'/><a:p><a:r><a:rPr sz='1800'/><a:t>Gate B</a:t>"
                             "</a:r></a:p></p:txBody>";
    // The fill gives the shape an outline annotation too, so the text is picked out by type.
    const auto textOf = [&](const std::string& geometry) {
        const auto annots = slideAnnots(shapeXml(20, 30, 200, 100, geometry + "<a:solidFill><a:srgbClr val='ED7D31'/></a:solidFill>", body));
        const auto found = std::find_if(annots.begin(), annots.end(), [](const auto& a) { return str(a, "type") == "text"; });
        return found == annots.end() ? std::optional<JSONValue::Object>() : std::optional(*found);
    };
    // The plain rectangle is the reference. Its text has the same size and insets as the others,
    // so the differences below show nothing but the preset's text rectangle.
    const auto plain = textOf("<a:prstGeom prst='rect'><a:avLst/></a:prstGeom>");
    ASSERT_TRUE(plain);
    EXPECT_NEAR(num(*plain, "w"), 200 - 2 * 7.2, 1e-9);
    struct Case {
        const char* name;
        std::string geometry;
        double inX, inY;  // how far the text rectangle stands in from the frame
    } cases[] = {
        {"ellipse", "<a:prstGeom prst='ellipse'><a:avLst/></a:prstGeom>", 100 * (1 - std::sqrt(0.5)), 50 * (1 - std::sqrt(0.5))},
        {"rounded rectangle", "<a:prstGeom prst='roundRect'><a:avLst/></a:prstGeom>", 100 * 0.16667 * 0.29289,
         100 * 0.16667 * 0.29289},
        {"round ends", "<a:prstGeom prst='roundRect'><a:avLst><a:gd name='adj' fmla='val 50000'/></a:avLst></a:prstGeom>",
         50 * 0.29289, 50 * 0.29289},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = textOf(c.geometry);
        ASSERT_TRUE(text);
        EXPECT_NEAR(num(*text, "x") - num(*plain, "x"), c.inX, 1e-3);
        EXPECT_NEAR(num(*text, "y") - num(*plain, "y"), c.inY, 1e-3);
        // The text rectangle moves in from both sides, so the width loses the inset twice.
        EXPECT_NEAR(num(*text, "w"), num(*plain, "w") - 2 * c.inX, 1e-3);
    }
}

TEST(PptxTextFrames, AnchoredTextSitsByItsLaidOutLines) {
    auto importer = bareImporter();
    const ShapeFrame box{100, 50, 200, 100, 0, false, false};
    struct Case { const char* text; int lines; };
    // The first fits one line of the frame though a rough count of its letters says two.
    for (const Case& c : {Case{"Sample text of cells", 1}, Case{"Sample text of cells in a shape with a label", 2}}) {
        SCOPED_TRACE(c.text);
        const std::string body = std::string("<a:p><a:r><a:rPr sz='1800'/><a:t>") + c.text + "</a:t></a:r></a:p>";
        const auto bottom = frameText(*importer, body, "<a:bodyPr anchor='b'/>", box);
        ASSERT_TRUE(bottom);
        const double advance = PptxTextBody::laidOutAdvance(*bottom).value_or(0);
        // The bounds tell the line counts apart: one line lies between 18 and 23.4 and two between
        // 36 and 46.8, so the ranges do not overlap.
        EXPECT_GT(advance, c.lines * 18 * 1.0);
        EXPECT_LT(advance, c.lines * 18 * 1.3);
        // The annotation starts lower than the line's box by the drop. Taking it back off gives
        // the top of the text block as the anchoring counts it.
        const double top = num(*bottom, "y") - PptxTextBody::firstLineDrop(*bottom).value_or(0);
        EXPECT_NEAR(top + advance, 150 - 3.6, 1e-6) << "the last line on the bottom inset";
        const auto centred = frameText(*importer, body, "<a:bodyPr anchor='ctr'/>", box);
        const double middle = num(*centred, "y") - PptxTextBody::firstLineDrop(*centred).value_or(0) + advance / 2;
        // Top and bottom insets are equal, so the middle of the text is the middle of the frame,
        // 50 + 100 / 2. The height measured for the bottom anchor serves again because the text
        // and the width are the same.
        EXPECT_NEAR(middle, 100, 1e-6);
    }
}

TEST(PptxTextFrames, ALabelInAShapeGrownToItsTextWrapsInsideTheInsets) {
    auto importer = bareImporter();
    const std::string label = "<a:p><a:r><a:rPr sz='1200'/><a:t>A label much longer than its shape is wide</a:t></a:r></a:p>";
    const auto wrapped = frameText(*importer, label, "<a:bodyPr><a:spAutoFit/></a:bodyPr>", ShapeFrame{0, 0, 120, 24, 0, false, false});
    ASSERT_TRUE(wrapped);
    // A text that is really too long for its shape must get a width, although the shape is marked
    // as grown to its text. Left to its own width it would run out at the side.
    EXPECT_FALSE(wrapped->at("autoWidth").asBool().value_or(true));
    EXPECT_NEAR(num(*wrapped, "w"), 1.005 * (120 - 14.4), 1e-9);
    // One that nearly fits its line keeps it, as the shape was grown for one line.
    const auto kept = frameText(*importer, "<a:p><a:r><a:rPr sz='1200'/><a:t>Short label ok</a:t></a:r></a:p>",
                                "<a:bodyPr><a:spAutoFit/></a:bodyPr>", ShapeFrame{0, 0, 100, 24, 0, false, false});
    EXPECT_TRUE(kept->at("autoWidth").asBool().value_or(false));
}

TEST(PptxTextFrames, MarkersFollowTheText) {
    auto importer = bareImporter();
    const std::string list =
        "<a:p><a:pPr marL='228600'><a:buAutoNum type='arabicPeriod'/></a:pPr><a:r><a:rPr><a:solidFill><a:srgbClr val='00FF00'/>"
        "</a:solidFill></a:rPr><a:t>first</a:t></a:r></a:p><a:p><a:pPr marL='228600'><a:buAutoNum type='arabicPeriod'/></a:pPr>"
        "<a:r><a:t>second</a:t></a:r></a:p>";
    const auto annot = frameText(*importer, list, "<a:bodyPr/>", ShapeFrame{0, 0, 300, 100, 0, false, false});
    ASSERT_TRUE(annot);
    // The margin of 228600 EMU is 18 points, added to the left inset.
    EXPECT_NEAR(num(*annot, "x"), 7.2 + 18, 1e-9) << "wrapping text moves right by the margin";
    // The markers are annotations of their own, carried under this key beside the text. The
    // pointers taken from here on refer into the result and are valid as long as it is.
    const JSONValue::Array* bullets = annot->at("_bullets").asArray();
    ASSERT_TRUE(bullets);
    ASSERT_EQ(bullets->size(), 2u);
    const JSONValue::Object& first = *(*bullets)[0].asObject();
    const JSONValue::Object& second = *(*bullets)[1].asObject();
    EXPECT_EQ(str(first, "text"), "1.");
    // A marker takes the colour of its paragraph's text, and the second item's green would be
    // wrong here: colours are kept for each paragraph.
    EXPECT_EQ(str(first, "color"), "#00FF00");
    EXPECT_EQ(str(second, "text"), "2.");
    EXPECT_NEAR(num(first, "x"), 7.2, 1e-9);
    EXPECT_GT(num(second, "y"), num(first, "y")) << "the second marker sits on a lower line";

    // Unwrapped text gets no markers. Neither does the text under the transform below, which maps
    // every x to 0 and so leaves no width to lay the lines out in.
    const auto unwrapped = frameText(*importer, list, "<a:bodyPr wrap='none'/>", ShapeFrame{0, 0, 300, 100, 0, false, false});
    EXPECT_FALSE(has(*unwrapped, "_bullets"));
    const auto degenerate = frameText(*importer, list, "<a:bodyPr/>", ShapeFrame{0, 0, 300, 100, 0, false, false},
                                      PlacementTransform{0, 0, 0, 1, 0, 0});
    EXPECT_FALSE(has(*degenerate, "_bullets"));
}

// A kerned paragraph that fits its line only kerned: the next paragraph's marker stands on the
// line the text is laid out on, not one lower.
TEST(PptxTextFrames, MarkersFollowKernedLines) {
    AnnotFontResolver& fonts = AnnotFontResolver::shared();
    if (fonts.familyForName("Liberation Sans", 0) < AnnotFontResolver::kFirstNamedFamily)
        GTEST_SKIP() << "Liberation Sans (fonts-liberation2), whose pairs the words kern in, is not installed";
    const std::string words = "AVAVAVAVAVAV To WAVY";
    TextLayout::Model m;
    // The same words are measured without and with kerning, to find a width that tells the two
    // apart.
    m.text = words;
    m.sizePt = 18;
    const double unkerned = TextLayout::naturalWidth(m, 18, fonts);
    m.kern = true;
    const double kerned = TextLayout::naturalWidth(m, 18, fonts);
    // The later steps rely on a real gap between the widths. With more than 4 pixels, the middle
    // lies at least 2 away from either.
    ASSERT_LT(kerned, unkerned - 4) << "the words kern in the installed sans";
    auto importer = bareImporter();
    const std::string list = "<a:p><a:pPr><a:buChar char='-'/></a:pPr><a:r><a:rPr sz='1800'/><a:t>" + words +
                             "</a:t></a:r></a:p><a:p><a:pPr><a:buChar char='-'/></a:pPr><a:r><a:rPr sz='1800'/><a:t>second</a:t></a:r></a:p>";
    // Insets of 7.2 points either side; the text's width (points) between the two widths.
    const double width = (kerned + unkerned) / 2 * 0.75 + 14.4;
    const auto annot = frameText(*importer, list, "<a:bodyPr/>", ShapeFrame{0, 0, width, 200, 0, false, false});
    ASSERT_TRUE(annot && has(*annot, "_bullets"));
    EXPECT_TRUE(annot->at("kern").asBool().value_or(false));
    const JSONValue::Array& bullets = *annot->at("_bullets").asArray();
    ASSERT_EQ(bullets.size(), 2u);
    Annotation record = Annotation::decode(JSONValue(*annot).toJson());
    record.w = num(*annot, "w") * (4.0 / 3.0);  // slide points in the page's pixels, as a page holds it
    const auto laid = TextLayout::layout(LayoutRender::textModel(record));
    ASSERT_TRUE(laid);
    // Two lines, the first from paragraph 0 and the second from paragraph 1. It has to hold before
    // the second line's top can stand for the second paragraph.
    ASSERT_EQ(laid->paraOf, (std::vector<int64_t>{0, 1})) << "each paragraph on one line";
    // The markers must be as far apart as the lines the page will draw, with the layout's pixels
    // turned into points.
    EXPECT_NEAR(num(*bullets[1].asObject(), "y") - num(*bullets[0].asObject(), "y"), laid->lineTops[1] * 0.75, 1e-6);
}

// A marker is drawn in the face its list names (LibreOffice writes OpenSymbol for its squares); a
// symbol font's code read as the character it draws, a number, or a list naming no face: the text's.
TEST(PptxTextFrames, MarkersAreInTheFaceTheirListNames) {
    auto importer = bareImporter();
    struct Case { const char* pPr; const char* marker; const char* face; };
    // The first marker is a real character and keeps the face named for it. The second is a symbol
    // font's code that has been replaced by another character, which that font would draw wrongly,
    // so it goes to the text's face. Numbers do so as well, even if a bullet font is named.
    for (const Case& c : {Case{"<a:buFont typeface='OpenSymbol'/><a:buChar char='\xE2\x96\xA0'/>", "\xE2\x96\xA0", "OpenSymbol"},
                          Case{"<a:buFont typeface='Wingdings' charset='2'/><a:buChar char='\xEF\x81\xAC'/>", "\xE2\x97\x8F",
                               "Liberation Serif"},
                          Case{"<a:buChar char='\xE2\x80\xA2'/>", "\xE2\x80\xA2", "Liberation Serif"},
                          Case{"<a:buFont typeface='StarSymbol'/><a:buAutoNum type='arabicPeriod'/>", "1.", "Liberation Serif"}}) {
        SCOPED_TRACE(c.marker);
        const auto annot = frameText(*importer,
                                     std::string("<a:p><a:pPr marL='228600' indent='-228600'>") + c.pPr +
                                         "</a:pPr><a:r><a:rPr sz='2000'><a:latin typeface='Liberation Serif'/></a:rPr>"
                                         "<a:t>Item</a:t></a:r></a:p>",
                                     "<a:bodyPr/>", ShapeFrame{0, 0, 300, 100, 0, false, false});
        ASSERT_TRUE(annot && has(*annot, "_bullets"));
        const JSONValue::Array* bullets = annot->at("_bullets").asArray();
        ASSERT_TRUE(bullets && bullets->size() == 1u);
        const JSONValue::Object& marker = *(*bullets)[0].asObject();
        EXPECT_EQ(str(marker, "text"), c.marker);
        EXPECT_EQ(str(marker, "fontName"), c.face);
    }
}

TEST(PptxTextFrames, ListLevelsKeepTheirMargins) {
    auto importer = bareImporter();
    // Margin and indent are in EMU, 12700 to the point. The marker is set to half the text's size,
    // so its size shows whether it follows its own item.
    auto item = [](int marL, int indent, std::string_view size, std::string_view text) {
        return "<a:p><a:pPr marL='" + std::to_string(marL) + "' indent='" + std::to_string(indent) +
               "'><a:buSzPct val='50000'/><a:buChar char='\xE2\x80\xA2'/></a:pPr><a:r><a:rPr sz='" + std::string(size) +
               "'/><a:t>" + std::string(text) + "</a:t></a:r></a:p>";
    };
    // Levels at 18 and 54 points, each hanging its marker 18 points to the left.
    const std::string list = item(228600, -228600, "2000", "Top level") + item(685800, -228600, "1600", "Second level") +
                             item(228600, -228600, "2000", "Top again");
    const auto annot = frameText(*importer, list, "<a:bodyPr/>", ShapeFrame{0, 0, 400, 200, 0, false, false});
    ASSERT_TRUE(annot);
    // Items with different margins cannot share one text box. The first becomes the annotation
    // itself and the others follow under the key that also holds the markers.
    EXPECT_EQ(str(*annot, "text"), "Top level");
    EXPECT_NEAR(num(*annot, "x"), 7.2 + 18, 1e-9);
    EXPECT_DOUBLE_EQ(num(*annot, "size"), 20);
    const JSONValue::Array* following = annot->at("_bullets").asArray();
    ASSERT_TRUE(following);
    std::vector<const JSONValue::Object*> texts, markers;
    for (const JSONValue& value : *following) {
        const JSONValue::Object& a = *value.asObject();
        (str(a, "text") == "\xE2\x80\xA2" ? markers : texts).push_back(&a);
    }
    ASSERT_EQ(texts.size(), 2u);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(str(*texts[0], "text"), "Second level");
    EXPECT_NEAR(num(*texts[0], "x"), 7.2 + 54, 1e-9) << "the second level keeps its own margin";
    EXPECT_DOUBLE_EQ(num(*texts[0], "size"), 16);
    // The deeper level starts further right and still ends at the same right edge, so its width is
    // smaller by its margin: 331.6.
    EXPECT_NEAR(num(*texts[0], "w"), 400 - 14.4 - 54, 1e-9);
    EXPECT_GT(num(*texts[0], "y"), num(*annot, "y") + 20) << "below the first line";
    EXPECT_GT(num(*texts[1], "y"), num(*texts[0], "y") + 16);
    EXPECT_NEAR(num(*texts[1], "x"), 7.2 + 18, 1e-9);
    EXPECT_NEAR(num(*markers[0], "x"), 7.2, 1e-9);
    // 54 points of margin less 18 of hanging indent.
    EXPECT_NEAR(num(*markers[1], "x"), 7.2 + 36, 1e-9) << "the hanging indent puts the marker left of the margin";
    EXPECT_DOUBLE_EQ(num(*markers[0], "size"), 10) << "half the text's size";
}

// Lines are as far apart as the file's spacing says, taken of its single spacing, 1.2 times the size,
// whatever line the layout's own face has.
TEST(PptxTextFrames, LinePitchIsTheFilesSpacingOfTwelveTenthsTheSize) {
    // The pitch is found as the difference in height between two paragraphs and one, which cancels
    // whatever the first line adds by itself.
    auto importer = bareImporter();
    auto paragraph = [](std::string_view spacing, std::string_view text) {
        return "<a:p><a:pPr>" + std::string(spacing) + "</a:pPr><a:r><a:rPr sz='1800'/><a:t>" + std::string(text) + "</a:t></a:r></a:p>";
    };
    struct Case {
        const char* spacing;
        double pitch;  // points
    };
    // Single spacing of 18-point text is 1.2 × 18 = 21.6, and 150 % of that is 32.4. Spacing in
    // points is taken as it stands, whatever the size.
    for (const Case& c : {Case{"", 21.6}, Case{"<a:lnSpc><a:spcPct val='150000'/></a:lnSpc>", 32.4},
                          Case{"<a:lnSpc><a:spcPts val='3000'/></a:lnSpc>", 30}}) {
        SCOPED_TRACE(c.spacing);
        const ShapeFrame frame{0, 0, 300, 200, 0, false, false};
        const auto one = frameText(*importer, paragraph(c.spacing, "first"), "<a:bodyPr/>", frame);
        const auto two = frameText(*importer, paragraph(c.spacing, "first") + paragraph(c.spacing, "second"), "<a:bodyPr/>", frame);
        ASSERT_TRUE(one && two);
        const auto oneHigh = PptxTextBody::laidOutHeight(*one), twoHigh = PptxTextBody::laidOutHeight(*two);
        ASSERT_TRUE(oneHigh && twoHigh);
        EXPECT_NEAR(*twoHigh - *oneHigh, c.pitch, 0.05);
    }
}

// The layout of a text annotation as the page draws it, in points from the annotation's corner.
std::optional<TextLayout::Result> laidOut(const JSONValue::Object& annot) {
    // Fields are copied just when the annotation has them, because a spacing or width set to zero
    // would not mean the same as one left out. The width is the one length turned into pixels
    // here; size and spacing stay in points.
    Annotation record;
    record.type = "text";
    record.size = num(annot, "size");
    if (has(annot, "w")) record.w = num(annot, "w") * (4.0 / 3.0);
    record.text = std::optional<std::string>(str(annot, "text"));
    if (has(annot, "html")) record.html = std::optional<std::string>(str(annot, "html"));
    if (has(annot, "fontName")) record.fontName = std::optional<std::string>(str(annot, "fontName"));
    if (has(annot, "lineSpacingMode")) record.lineSpacingMode = std::optional<std::string>(str(annot, "lineSpacingMode"));
    if (has(annot, "lineSpacing")) record.lineSpacing = num(annot, "lineSpacing");
    if (has(annot, "lineSpacingPt")) record.editSpacing().lineSpacingPt = num(annot, "lineSpacingPt");
    if (const auto autoWidth = annot.find("autoWidth"); autoWidth != annot.end()) record.autoWidth = autoWidth->second.asBool();
    return TextLayout::layout(LayoutRender::textModel(record));
}

double firstBaseline(const JSONValue::Object& annot) {
    const auto laid = laidOut(annot);
    // NaN fails every comparison, so a text that could not be laid out fails the check that uses
    // it and cannot pass by accident.
    if (!laid || laid->runsLocal.empty()) return std::nan("");
    // The run's offset is in pixels from the annotation's corner. Divided by 4/3 it is in points
    // and can be added to the annotation's own y.
    return num(annot, "y") + laid->runsLocal.front().ly / (4.0 / 3.0);
}

// A line is as tall as the file's spacing, with a fifth of the size below its baseline whatever the
// face: at single spacing the first baseline sits one size below the top inset, as LibreOffice sets a
// deck's text (a face's own descent, 0.3 of the size in a mono face, would lift it). More spacing
// lowers the first line.
TEST(PptxTextFrames, TheFirstLineIsAsTallAsItsSpacing) {
    auto importer = bareImporter();
    // Two paragraphs with the same settings, so the text has a second line and the first is not a
    // special case of a text with one line.
    auto paragraph = [](std::string_view spacing, std::string_view size, std::string_view face) {
        const std::string run = "<a:rPr sz='" + std::string(size) + "'>" +
                                (face.empty() ? std::string() : "<a:latin typeface='" + std::string(face) + "'/>") + "</a:rPr>";
        return "<a:p><a:pPr>" + std::string(spacing) + "</a:pPr><a:r>" + run + "<a:t>First line</a:t></a:r></a:p><a:p><a:pPr>" +
               std::string(spacing) + "</a:pPr><a:r>" + run + "<a:t>second</a:t></a:r></a:p>";
    };
    struct Case {
        const char* spacing;
        const char* size;
        const char* face;
        double line;  // points
    };
    const ShapeFrame frame{10, 20, 300, 200, 0, false, false};
    // The last number is the height of the line: 1.2 × the size for single spacing, 1.5 times that
    // for 150 %, or the points given. The cases with a named face have the same heights as those
    // without, since the face must not matter.
    for (const Case& c : {Case{"", "2000", "", 24}, Case{"<a:lnSpc><a:spcPct val='150000'/></a:lnSpc>", "2000", "", 36},
                          Case{"<a:lnSpc><a:spcPts val='3000'/></a:lnSpc>", "2000", "", 30}, Case{"", "1200", "", 14.4},
                          Case{"", "2000", "Liberation Mono", 24}, Case{"", "3200", "Liberation Serif", 38.4}, Case{"", "2000", "Liberation Serif", 24}, Case{"", "3200", "", 38.4}}) {
        SCOPED_TRACE(std::string(c.spacing) + " " + c.size + " " + c.face);
        const auto annot = frameText(*importer, paragraph(c.spacing, c.size, c.face), "<a:bodyPr/>", frame);
        ASSERT_TRUE(annot);
        // Top of the frame, top inset, then the line's height less the fifth below its baseline.
        // For 20 points at single spacing that is 20 + 3.6 + 24 - 4 = 43.6, one size below the
        // inset.
        EXPECT_NEAR(firstBaseline(*annot), 20 + 3.6 + c.line - 0.2 * num(*annot, "size"), 0.05);
    }
    const auto single = frameText(*importer, paragraph("", "2000", ""), "<a:bodyPr/>", frame);
    const auto wide = frameText(*importer, paragraph("<a:lnSpc><a:spcPct val='150000'/></a:lnSpc>", "2000", ""), "<a:bodyPr/>", frame);
    EXPECT_NEAR(firstBaseline(*wide) - firstBaseline(*single), 12, 0.05) << "half a line of 24 points more above it";
}

// Each paragraph's lines are as tall as its own largest run: an 18-point paragraph after a 24-point
// one is not pitched as 24-point text, and keeps its own alignment.
TEST(PptxTextFrames, ParagraphsOfOtherSizesArePitchedByTheirOwn) {
    auto importer = bareImporter();
    auto paragraph = [](std::string_view pPr, std::string_view runs) {
        return "<a:p>" + std::string(pPr) + std::string(runs) + "</a:p>";
    };
    auto run = [](std::string_view size, std::string_view text) {
        return "<a:r><a:rPr sz='" + std::string(size) + "'/><a:t>" + std::string(text) + "</a:t></a:r>";
    };
    // The large run stands in the middle of the first paragraph, so the line's height cannot
    // simply come from the first run, and neither of the later paragraphs has any text of that
    // size.
    const std::string body = paragraph("", run("1800", "Plain, then ") + run("2400", "large") + run("1800", " words")) +
                             paragraph("", run("1800", "Second paragraph")) +
                             paragraph("<a:pPr algn='r'/>", run("1800", "Third, to the right"));
    const auto annot = frameText(*importer, body, "<a:bodyPr/>", ShapeFrame{0, 0, 400, 200, 0, false, false});
    ASSERT_TRUE(annot);
    // The first paragraph is the annotation itself and the others are in its list. There are no
    // bullets here, so what the list holds is text.
    std::vector<const JSONValue::Object*> texts{&*annot};
    if (const JSONValue::Array* following = annot->find("_bullets") != annot->end() ? annot->at("_bullets").asArray() : nullptr) {
        for (const JSONValue& value : *following) texts.push_back(value.asObject());
    }
    ASSERT_EQ(texts.size(), 3u) << "one annotation a paragraph";
    auto descent = [](double size) { return 0.2 * size; };  // below each line's baseline
    const double b1 = firstBaseline(*texts[0]), b2 = firstBaseline(*texts[1]), b3 = firstBaseline(*texts[2]);
    EXPECT_NEAR(b1, 3.6 + 1.2 * 24 - descent(24), 0.05) << "the first line is as tall as its largest run";
    // From one baseline to the next is the part of the upper line below its baseline plus the part
    // of the lower one above: 4.8 + 21.6 - 3.6 = 22.8. Between two lines of 18 points it is the
    // plain pitch of 21.6.
    EXPECT_NEAR(b2 - b1, descent(24) + 1.2 * 18 - descent(18), 0.05);
    EXPECT_NEAR(b3 - b2, 1.2 * 18, 0.05);
    EXPECT_EQ(str(*texts[2], "textAlign"), "right");
    EXPECT_NEAR(num(*texts[2], "w"), 400 - 14.4, 1e-9) << "the frame's width, to align in";
}

// Lines and markers are placed from the text laid out at its width on the slide: a line that fits
// its frame is one line, so what follows it is one line pitch lower, whether it is the next line of one
// text or the first of the next level's.
TEST(PptxTextFrames, ListLinesAreLaidOutAtTheirWidthOnTheSlide) {
    auto importer = bareImporter();
    auto item = [](int marL, std::string_view text) {
        return "<a:p><a:pPr marL='" + std::to_string(marL) + "' indent='-228600'><a:buChar char='-'/></a:pPr><a:r><a:rPr sz='2000'/><a:t>" +
               std::string(text) + "</a:t></a:r></a:p>";
    };
    // About 340 points at 20 points: inside the 368 the first level has, not inside three quarters of it.
    const std::string line = "Compensation from single stains";
    struct Case {
        const char* name;
        std::string body;
    };
    // With two levels the next item is a text of its own and its place has to be computed. With
    // one level it is just the next line of the same text. Both must give the same distance.
    for (const Case& c : {Case{"levels", item(228600, line) + item(685800, "next")},
                          Case{"one level", item(228600, line) + item(228600, "next")}}) {
        SCOPED_TRACE(c.name);
        const auto annot = frameText(*importer, c.body, "<a:bodyPr/>", ShapeFrame{0, 0, 400, 200, 0, false, false});
        ASSERT_TRUE(annot);
        const JSONValue::Array* following = annot->at("_bullets").asArray();
        ASSERT_TRUE(following);
        std::vector<double> markerTops;
        for (const JSONValue& value : *following) {
            // Texts and markers share the list, and a marker is recognised by its character, which
            // none of the items' texts consists of.
            if (str(*value.asObject(), "text") == "-") markerTops.push_back(num(*value.asObject(), "y"));
        }
        ASSERT_EQ(markerTops.size(), 2u);
        // A pitch of 1.2 × 20 = 24 points. Had the first item broken into two lines, it would be
        // 48.
        EXPECT_NEAR(markerTops[1] - markerTops[0], 24, 0.05) << "one line of 20 points at single spacing, not two";
    }
}

}  // namespace text_test
