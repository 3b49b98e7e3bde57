/*
 * Checks the PPTX importer from package bytes to extracted page objects, using small decks
 * assembled in memory by the fixture helpers. The usual path is a map of part names to XML, zipped
 * and passed to create, after which a test reads the importer's fields or the JSON-like pages from
 * extractPages. Some tests remove or overwrite parts in the map before zipping, so the package
 * differs from a regular deck in one known respect. Path resolution, slide number parsing and text
 * marking are called directly as static functions. Theme state lives on the importer and changes
 * when another theme is read, so the order of calls matters there.
 */
#include "PptxFixture.h"

#include "foundation/NumberText.h"

#include <gtest/gtest.h>

namespace importer_test {
using namespace kestrilo;
using namespace pptx_fixture;

const std::string kRedBox = shapeXml(10, 20, 100, 50, "<a:solidFill><a:srgbClr val='FF0000'/></a:solidFill>");

TEST(PptxImporter, OpensPackagesAndEchoesThePage) {
    // Empty input and bytes that are not a ZIP both make create return a false result, so callers
    // must test it before use.
    EXPECT_FALSE(SorPPTXImport::create({}));
    EXPECT_FALSE(SorPPTXImport::create(bytesOf("not a zip at all, just some text of some length")));

    DeckOptions noPresentation;
    // Without the presentation part there is neither a slide list nor a slide size, so the page
    // has to come from the file name search and the 720 by 540 default.
    std::map<std::string, std::string> parts = deckParts({kRedBox}, noPresentation);
    parts.erase("ppt/presentation.xml");
    auto importer = SorPPTXImport::create(buildPackage(parts));
    ASSERT_TRUE(importer);
    // The same importer is extracted twice with different offsets, which shows that a second call
    // works and that the page reports the offsets of its own call, negative values included.
    for (auto [dropX, dropY] : {std::pair{0.0, 0.0}, std::pair{12.5, -3.0}}) {
        const auto pages = importer->extractPages(dropX, dropY, false);
        ASSERT_EQ(pages.size(), 1u) << "slides found by file name";
        EXPECT_EQ(num(pages[0], "width"), 720);
        EXPECT_EQ(num(pages[0], "height"), 540);
        EXPECT_EQ(num(pages[0], "unitScale"), 1.3333333333333333);
        EXPECT_EQ(num(pages[0], "dropX"), dropX);
        EXPECT_EQ(num(pages[0], "dropY"), dropY);
    }

    auto empty = SorPPTXImport::create(buildPackage({{"docProps/app.xml", "<a/>"}}));
    ASSERT_TRUE(empty) << "a ZIP without slides still opens";
    EXPECT_TRUE(empty->extractPages(0, 0, false).empty());
}

TEST(PptxImporter, DamagedSlidesAreSkipped) {
    std::map<std::string, std::string> parts = deckParts({kRedBox, kRedBox, shapeXml(1, 2, 3, 4)});
    // The elements are never closed, so this slide cannot be parsed. It must cost one page and not
    // the whole deck.
    parts["ppt/slides/slide2.xml"] = "<p:sld><unclosed>";
    const auto pages = SorPPTXImport::create(buildPackage(parts))->extractPages(0, 0, false);
    ASSERT_EQ(pages.size(), 2u);
    // The width identifies the slide: 3 belongs to the last shape, whereas a red box would give
    // 100.
    EXPECT_EQ(num(*pages[1].at("annots").asArray()->at(0).asObject(), "w"), 3) << "the third slide comes second";

    // This replacement is well-formed XML but holds no shape tree, and it is dropped just like the
    // unparsable one.
    parts["ppt/slides/slide2.xml"] = "<p:sld " + std::string(kNs) + "><p:cSld/></p:sld>";
    EXPECT_EQ(SorPPTXImport::create(buildPackage(parts))->extractPages(0, 0, false).size(), 2u) << "no spTree";
}

TEST(PptxPackage, SlideSizeAndOrder) {
    DeckOptions options;
    // List order decides slide order, not the id values or file names: rIdS3 comes first although
    // its id is the higher of the first two. The unresolvable rIdNone is passed over, and slide 2
    // is left out because nothing lists it.
    options.presentation = "<p:presentation " + std::string(kNs) +
                           "><p:sldIdLst><p:sldId id='257' r:id='rIdS3'/><p:sldId id='256' r:id='rIdS1'/>"
                           "<p:sldId id='258' r:id='rIdNone'/></p:sldIdLst><p:sldSz cx='12192000' cy='6858000'/></p:presentation>";
    auto importer = SorPPTXImport::create(buildDeck({shapeXml(0, 0, 1, 1), shapeXml(0, 0, 2, 2), shapeXml(0, 0, 3, 3)}, options));
    EXPECT_EQ(importer->slidePaths(), (std::vector<std::string>{"ppt/slides/slide3.xml", "ppt/slides/slide1.xml"}));
    // Sizes are stored in EMU, 12700 to the point: 12192000 / 12700 = 960 and 6858000 / 12700 =
    // 540.
    EXPECT_EQ(importer->slideWidthPt, 960);
    EXPECT_EQ(importer->slideHeightPt, 540);

    std::map<std::string, std::string> byName;
    // The map iterates as text, putting slide10 before slide2, so the expected 1, 2, 9, 10 needs a
    // numeric sort.
    for (int n : {10, 9, 1, 2}) byName["ppt/slides/slide" + NumberText::integer(n) + ".xml"] = slideXml("");
    byName["ppt/presentation.xml"] = "<p:presentation " + std::string(kNs) + "><p:sldSz cx='x' cy='1'/></p:presentation>";
    auto fallback = SorPPTXImport::create(buildPackage(byName));
    EXPECT_EQ(fallback->slidePaths(), (std::vector<std::string>{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml",
                                                                "ppt/slides/slide9.xml", "ppt/slides/slide10.xml"}));
    EXPECT_EQ(fallback->slideWidthPt, 720) << "an unparsable width keeps the default";
    // Twenty digits overflow the integer types, and the key falls back to 0 instead of throwing.
    EXPECT_EQ(SorPPTXImport::slideNumberKey("ppt/slides/slide99999999999999999999.xml"), 0);
}

TEST(PptxPackage, RelationshipTargets) {
    struct Row { const char* base; const char* target; const char* path; };
    // A leading slash ignores the base folder, surplus parent steps stop at the package root, and
    // single dots and empty segments vanish.
    const Row rows[] = {{"ppt/slides/", "../media/image1.png", "ppt/media/image1.png"},
                        {"ppt/slides/", "/ppt/media/image1.png", "ppt/media/image1.png"},
                        {"ppt/slides/", "../../../../x.xml", "x.xml"},
                        {"ppt/slides/", "./a//b.xml", "ppt/slides/a/b.xml"}};
    for (const Row& row : rows) EXPECT_EQ(SorPPTXImport::resolvePartPath(row.base, row.target), row.path) << row.target;

    std::map<std::string, std::string> parts = deckParts({""});
    parts["ppt/slides/_rels/slide1.xml.rels"] =
        "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
        "<Relationship Id='rId1' Type='x/slideLayout' Target='../slideLayouts/slideLayout1.xml'/>"
        "<Relationship Id='rId2' Type='x/hyperlink' Target='http://example.invalid/' TargetMode='External'/>"
        "<Relationship Id='rId3' Type='x/image' Target='../media/a.png'/>"
        "<Relationship Id='rId3' Type='x/image' Target='../media/b.png'/></Relationships>";
    auto importer = SorPPTXImport::create(buildPackage(parts));
    const RelationshipMap rels = importer->relationshipsOfPart("ppt/slides/slide1.xml");
    // The external target gets no entry, and of the two relationships sharing rId3 the later one
    // wins.
    EXPECT_EQ(rels, (RelationshipMap{{"rId1", "ppt/slideLayouts/slideLayout1.xml"}, {"rId3", "ppt/media/b.png"}}));
    EXPECT_EQ(importer->relatedPartPath("ppt/slides/slide1.xml", "hyperlink"), "ppt/slides/http:/example.invalid");
    EXPECT_FALSE(importer->relatedPartPath("ppt/slides/slide1.xml", "chart"));
    EXPECT_TRUE(importer->relationshipsOfPart("").empty());
}

TEST(PptxPackage, ThemesPerSlide) {
    const std::string twoColors = "<a:accent1><a:srgbClr val='112233'/></a:accent1><a:dk1><a:sysClr val='windowText' lastClr='abcdef'/></a:dk1>";
    DeckOptions options;
    options.themeColors = twoColors;
    // Line widths are EMU too, so 6350 becomes 0.5 and 25400 becomes 2.0. The unreadable middle
    // width is dropped without a placeholder, which moves the third one up to index 1.
    const std::string fonts =
        "<a:fontScheme name='f'><a:majorFont><a:latin typeface='Heading'/></a:majorFont>"
        "<a:minorFont><a:latin typeface='Body'/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme><a:lnStyleLst><a:ln w='6350'/><a:ln w='bad'/><a:ln w='25400'/></a:lnStyleLst></a:fmtScheme>";
    options.extraParts["ppt/theme/theme1.xml"] = themeXml(twoColors, fonts);
    options.extraParts["ppt/theme/theme10.xml"] = themeXml("<a:accent1><a:srgbClr val='999999'/></a:accent1>");
    auto importer = SorPPTXImport::create(buildDeck({""}, options));
    EXPECT_EQ(importer->themeColors.at("accent1"), "112233") << "theme1 sorts before theme10";
    // A system colour is taken from its lastClr value and stored in upper case.
    EXPECT_EQ(importer->themeColors.at("dk1"), "ABCDEF");
    EXPECT_EQ(importer->themeColors.at("accent2"), "ED7D31") << "colours the theme leaves out keep their defaults";
    EXPECT_EQ(importer->themeLineWidths, (std::vector<double>{0.5, 2.0}));
    EXPECT_EQ(importer->themeMajorFont, "Heading");
    EXPECT_EQ(importer->themeMinorFont, "Body");

    // Reading a second theme into the same importer shows what carries over: colours and line
    // widths go back to defaults first, while fonts stay until a theme supplies new ones.
    importer->readTheme(std::string("ppt/theme/theme10.xml"));
    EXPECT_EQ(importer->themeColors.at("accent1"), "999999");
    EXPECT_EQ(importer->themeColors.at("dk1"), "000000") << "defaults are restored before every theme";
    EXPECT_EQ(importer->themeLineWidths, (std::vector<double>{1.0, 1.5, 2.0}));
    EXPECT_EQ(importer->themeMajorFont, "Heading") << "a theme without a font scheme keeps the fonts";
}

TEST(PptxPackage, TwoMastersTwoThemes) {
    const std::string accentBox = shapeXml(0, 0, 10, 10, "<a:solidFill><a:schemeClr val='accent1'/></a:solidFill>");
    std::map<std::string, std::string> parts = deckParts({accentBox, accentBox, accentBox});
    // Slide 2 gets its own chain of layout, master and theme, linked through the relationship part
    // beside each file. Copying a layout or master body does not copy its links, so those are
    // written separately.
    parts["ppt/slides/_rels/slide2.xml.rels"] = relsXml({{"rId1", "../slideLayouts/slideLayout2.xml|slideLayout"}});
    parts["ppt/slideLayouts/slideLayout2.xml"] = parts["ppt/slideLayouts/slideLayout1.xml"];
    parts["ppt/slideLayouts/_rels/slideLayout2.xml.rels"] = relsXml({{"rId1", "../slideMasters/slideMaster2.xml|slideMaster"}});
    parts["ppt/slideMasters/slideMaster2.xml"] = parts["ppt/slideMasters/slideMaster1.xml"];
    parts["ppt/slideMasters/_rels/slideMaster2.xml.rels"] = relsXml({{"rId1", "../theme/theme2.xml|theme"}});
    parts["ppt/theme/theme1.xml"] = themeXml("<a:accent1><a:srgbClr val='AA0000'/></a:accent1>");
    parts["ppt/theme/theme2.xml"] = themeXml("<a:accent1><a:srgbClr val='00BB00'/></a:accent1>");
    // Placed after the slide that uses theme2, this slide would come out as 00BB00 if the previous
    // slide's theme simply stayed in force.
    parts["ppt/slides/_rels/slide3.xml.rels"] = relsXml({{"rId1", "../slideLayouts/slideLayout3.xml|slideLayout"}});
    parts["ppt/slideLayouts/slideLayout3.xml"] = parts["ppt/slideLayouts/slideLayout1.xml"];  // no master
    const auto pages = SorPPTXImport::create(buildPackage(parts))->extractPages(0, 0, false);
    ASSERT_EQ(pages.size(), 3u);
    auto fillOf = [&](size_t page) { return str(*pages[page].at("annots").asArray()->at(0).asObject(), "fillColor"); };
    EXPECT_EQ(fillOf(0), "#AA0000");
    EXPECT_EQ(fillOf(1), "#00BB00");
    EXPECT_EQ(fillOf(2), "#AA0000") << "a layout without a master takes the first theme";
}

TEST(PptxImporter, TextOverEarlierPicturesGetsMarkup) {
    auto annot = [](std::initializer_list<std::pair<const std::string, JSONValue>> members) {
        return JSONValue::Object(members);
    };
    const JSONValue::Object picture = annot({{"type", "image"}, {"x", 0.0}, {"y", 0.0}, {"w", 100.0}, {"h", 100.0}});
    // The point (10, 10) lies inside the picture's 0 to 100 square, while x = 200 in the next item
    // lies outside. The text mixes characters special to HTML with a newline.
    const JSONValue::Object over = annot({{"type", "text"}, {"x", 10.0}, {"y", 10.0}, {"size", 12.0}, {"text", "a<b & c>\nd"}});
    const JSONValue::Object beside = annot({{"type", "text"}, {"x", 200.0}, {"y", 10.0}, {"size", 12.0}, {"text", "x"}});
    const JSONValue::Object marked = annot({{"type", "text"}, {"x", 10.0}, {"y", 10.0}, {"html", "<b>k</b>"}, {"text", "k"}});

    // Vector order is drawing order, and the items are changed in place.
    std::vector<JSONValue::Object> after = {picture, over, beside, marked};
    SorPPTXImport::markTextOverImages(after);
    // Special characters become entities and the newline becomes a break tag; escaping must not
    // touch that tag.
    EXPECT_EQ(str(after[1], "html"), "a&lt;b &amp; c&gt;<br>d");
    EXPECT_FALSE(has(after[2], "html"));
    // This text also lies over the picture, but markup it already has is kept, not rebuilt from
    // the plain text.
    EXPECT_EQ(str(after[3], "html"), "<b>k</b>");

    std::vector<JSONValue::Object> before = {over, picture};
    SorPPTXImport::markTextOverImages(before);
    EXPECT_FALSE(has(before[0], "html")) << "a picture drawn later does not count";
}

}  // namespace importer_test
