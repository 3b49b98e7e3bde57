/*
 * Builds packages from hand-made slides and media, reads the bytes back with the test reader and
 * checks part names, their order, content types and relationships. The path is PptxPackage::build,
 * then entriesOf for the list of parts, then part for the content of one of them;
 * expectEveryPartTyped goes over the whole list. Where xmllint, unzip or LibreOffice with
 * pdftotext are installed, they check the result as well. Without them the test ends as skipped,
 * after the earlier checks have run.
 */
#include "pptx_svg/PptxPackage.h"
#include "pptx_svg/PptxSlideBuilder.h"

#include "PackageCheck.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace kestrilo {
namespace {

using testing::ZipEntryRead;

// readZip compares the archive's fields with each other and with the data, so calling this already
// tests the container. On a failure it records the reason and returns an empty list, which is why
// callers assert the entry count before they index.
std::vector<ZipEntryRead> entriesOf(const std::vector<uint8_t>& archive) {
    std::string why;
    auto entries = testing::readZip(archive, &why);
    EXPECT_TRUE(entries) << why;
    return entries.value_or(std::vector<ZipEntryRead>{});
}

std::string part(const std::vector<ZipEntryRead>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return e.data;
    // A missing part is recorded as a failure and read as empty text, so the caller goes on and
    // its own checks fail too instead of crashing.
    ADD_FAILURE() << "no part " << name;
    return "";
}

using testing::contains;

// Every part needs a content type: an override by its name or a default by its extension.
void expectEveryPartTyped(const std::vector<ZipEntryRead>& entries) {
    const std::string types = part(entries, "[Content_Types].xml");
    std::set<std::string> overrides, defaults;
    // Collects what stands between the end of lead and the next double quote. lead must therefore
    // end with the opening quote of the attribute, and that attribute must be the first one in its
    // element.
    auto values = [&](const std::string& lead, std::set<std::string>& into) {
        for (size_t at = 0; (at = types.find(lead, at)) != std::string::npos;) {
            at += lead.size();
            into.insert(types.substr(at, types.find('"', at) - at));
        }
    };
    values("<Override PartName=\"", overrides);
    values("<Default Extension=\"", defaults);
    for (const auto& e : entries) {
        if (e.name == "[Content_Types].xml") continue;
        // The extension is what follows the last dot, so _rels/.rels gives rels. Both lookups are
        // case-sensitive. Override names start with a slash and ZIP entry names do not, hence the
        // added one.
        const std::string ext = e.name.substr(e.name.rfind('.') + 1);
        EXPECT_TRUE(overrides.contains("/" + e.name) || defaults.contains(ext)) << e.name << " has no content type";
    }
    for (const std::string& name : overrides) {
        bool present = false;
        for (const auto& e : entries) present = present || "/" + e.name == name;
        EXPECT_TRUE(present) << "override for a missing part " << name;
    }
}

// The eight bytes of the PNG signature and four zeros, not a picture that could be decoded. That
// is enough for tests that look at names, types and bytes, but not for a package that LibreOffice
// is to open.
std::vector<uint8_t> fakePng() { return {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0}; }

TEST(PptxPackage, EmptyExportIsAValidPackage) {
    auto archive = PptxPackage::build({}, {});
    ASSERT_TRUE(archive);
    const auto entries = entriesOf(*archive);
    ASSERT_EQ(entries.size(), 11u);
    const std::vector<std::string> order{"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                         "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
                                         "ppt/theme/theme1.xml", "ppt/slideMasters/slideMaster1.xml",
                                         "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                         "ppt/slideLayouts/slideLayout1.xml",
                                         "ppt/slideLayouts/_rels/slideLayout1.xml.rels"};
    for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(entries[i].name, order[i]);
    EXPECT_TRUE(contains(part(entries, "docProps/app.xml"), "<Slides>0</Slides>"));
    const std::string presentation = part(entries, "ppt/presentation.xml");
    EXPECT_TRUE(contains(presentation, "<p:sldIdLst></p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"5143500\"/>"));
    expectEveryPartTyped(entries);
}

TEST(PptxPackage, SlidesMediaAndReferences) {
    // The second slide has another size on purpose: a presentation has one slide size, and the
    // check further down shows that the first slide sets it.
    PptxSlideBuilder a(960, 540, 1), b(400, 300, 1), c(960, 540, 1);
    a.addRectOrEllipse("rect", 10, 10, 100, 50, 15, "#ff0000", 0.5, "#000", 1.0, 1, {}, {}, Gloss("#fff", 2.0, 50.0));
    a.addTextBox(0, 0, 100, 20, 0, "left", false, "#000",
                 {{{"Ünïcode <&> \"q\" 日本語", std::nullopt, false, false, "dashed", 11, std::nullopt}}}, {}, {});
    a.addImage(0, 0, 10, 10, 0, "image1.png", false, false, std::nullopt);
    b.addSvgImage(0, 0, 10, 10, 0, "image2.png", "image3.svg");
    // beginGroup returns a string that has to be handed back to endGroup, together with the
    // group's bounds, so the two calls must come as a pair around the members.
    std::string outer = b.beginGroup();
    b.addLineOrArrow(0, 0, 5, 5, "#00f", 1.0, 1, true, true, "triangle", "sm", "dot", {}, {});
    b.addCustGeom(0, 0, 5, 5, 0, true, {PptxSlideBuilder::PathCmd::moveTo(0, 0), PptxSlideBuilder::PathCmd::lineTo(5, 5)},
                  "#0f0", 0.5, "#000", 1.0, 1, {}, {}, {});
    b.endGroup(std::move(outer), {0, 0, 5, 5});
    const std::string svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>";
    PptxPackage::Media media{{"image1.png", fakePng()},
                             {"image2.png", fakePng()},
                             {"image3.svg", std::vector<uint8_t>(svg.begin(), svg.end())}};
    auto archive = PptxPackage::build({&a, &b, &c}, media);
    ASSERT_TRUE(archive);
    const auto entries = entriesOf(*archive);
    // 11 fixed parts, then a slide and its relationships for each of three slides, then three
    // media files. So slide n is at index 11 + 2 * (n - 1), slide 3 at 15, and the media fill 17
    // to 19.
    ASSERT_EQ(entries.size(), 11u + 6 + 3);
    EXPECT_EQ(entries[11].name, "ppt/slides/slide1.xml");
    EXPECT_EQ(entries[12].name, "ppt/slides/_rels/slide1.xml.rels");
    EXPECT_EQ(entries[15].name, "ppt/slides/slide3.xml");
    EXPECT_EQ(entries[17].name, "ppt/media/image1.png");
    EXPECT_EQ(entries[19].name, "ppt/media/image3.svg");
    EXPECT_EQ(part(entries, "ppt/slides/slide1.xml"), a.slideXml());
    const std::string types = part(entries, "[Content_Types].xml");
    EXPECT_TRUE(contains(types, "<Default Extension=\"png\" ContentType=\"image/png\"/><Default Extension=\"svg\" "
                                "ContentType=\"image/svg+xml\"/><Override"));
    EXPECT_FALSE(contains(types, "jpeg"));
    EXPECT_FALSE(contains(types, "gif"));
    const std::string presentation = part(entries, "ppt/presentation.xml");
    // Slide ids count from 256, the lowest the format allows, so the third slide has 258. Its
    // relationship is rId4, and the same id must point to slide3.xml in the presentation's
    // relationships.
    EXPECT_TRUE(contains(presentation, "<p:sldId id=\"258\" r:id=\"rId4\"/>"));
    EXPECT_TRUE(contains(presentation, "<p:sldSz cx=\"9144000\" cy=\"5143500\"/>"));  // the first slide's size
    EXPECT_TRUE(contains(part(entries, "ppt/_rels/presentation.xml.rels"),
                         "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                         "relationships/slide\" Target=\"slides/slide3.xml\"/>"));
    EXPECT_TRUE(contains(part(entries, "docProps/app.xml"), "<Slides>3</Slides>"));
    expectEveryPartTyped(entries);

    // GTEST_SKIP leaves the test at once, so a missing xmllint also passes over the unzip check
    // below. Keep checks that need no tool above this line.
    if (!testing::haveTool("xmllint")) GTEST_SKIP() << "xmllint is not installed; XML parts not checked";
    for (const auto& e : entries) {
        if (e.name.ends_with(".png")) continue;
        SCOPED_TRACE(e.name);
        EXPECT_EQ(testing::xmllintProblems(e.data), "");
    }
    if (!testing::haveTool("unzip")) GTEST_SKIP() << "unzip is not installed; archive checked by the own reader only";
    EXPECT_EQ(testing::unzipProblems(*archive), "");
}

TEST(PptxPackage, MediaExtensionsDecideTheDefaults) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {{"image1.png"}, {"Extension=\"png\""}, {"jpeg", "gif", "svg"}},
        {{"image1.JPEG", "image2.gif"}, {"Extension=\"jpeg\"", "Extension=\"gif\""}, {"png", "svg\""}},
        // A .jpg part gets a default of its own, else it would have no content type.
        {{"photo.jpg"}, {"Extension=\"jpeg\"", "Extension=\"jpg\""}, {"png"}},
    };
    for (const Case& c : cases) {
        PptxPackage::Media media;
        for (const auto& n : c.names) media[n] = fakePng();
        auto archive = PptxPackage::build({}, media);
        ASSERT_TRUE(archive);
        const auto entries = entriesOf(*archive);
        const std::string types = part(entries, "[Content_Types].xml");
        for (const auto& p : c.present) EXPECT_TRUE(contains(types, p)) << p;
        for (const auto& p : c.absent) EXPECT_FALSE(contains(types, p)) << p;
        // The upper-case name is left out because the helper would look for JPEG among the
        // defaults and find jpeg. Its default is covered by the list of expected strings.
        if (c.names[0] != "image1.JPEG") expectEveryPartTyped(entries);
    }
}

TEST(PptxPackage, SameExportGivesTheSameBytes) {
    PptxSlideBuilder a(800, 600, 0.5);
    a.addRectOrEllipse("ellipse", 1, 2, 3, 4, 0, "#123", 1, {}, {}, 1, {}, {}, {});
    PptxPackage::Media media{{"image2.png", fakePng()}, {"image1.png", fakePng()}};
    auto first = PptxPackage::build({&a}, media), second = PptxPackage::build({&a}, media);
    ASSERT_TRUE(first && second);
    // Comparing whole archives means that the order of parts, the ZIP header fields and the
    // compressed data must all repeat for equal input.
    EXPECT_EQ(*first, *second);
    const auto entries = entriesOf(*first);
    // The builder's scale applies to the slide size too: 800 * 0.5 * 9525 = 3810000 and 600 * 0.5
    // * 9525 = 2857500.
    EXPECT_TRUE(contains(part(entries, "ppt/presentation.xml"), "<p:sldSz cx=\"3810000\" cy=\"2857500\"/>"));
}

TEST(PptxPackage, DeflatedPackagesAreSmallAndLibreOfficeOpensThem) {
    PptxSlideBuilder slide(960, 540, 1);
    // 200 nearly equal shapes give long, repetitive XML, which is what makes the size limits below
    // easy to meet when the parts are deflated and impossible when they are stored.
    for (int i = 0; i < 200; ++i)
        slide.addRectOrEllipse(i % 2 ? "rect" : "ellipse", 4.0 * i, 100, 30, 20, 0, "#1565c0", 1, "#000", 1.0, 1, {}, {}, {});
    slide.addTextBox(20, 20, 400, 40, 0, "left", false, "#000",
                     {{{"Deflated deck", std::nullopt, false, false, "none", 24, std::nullopt}}}, {}, {});
    auto archive = PptxPackage::build({&slide}, {});
    ASSERT_TRUE(archive);
    const auto entries = entriesOf(*archive);
    const std::string xml = part(entries, "ppt/slides/slide1.xml");
    for (const ZipEntryRead& e : entries)
        if (e.name == "ppt/slides/slide1.xml") {
            EXPECT_EQ(e.method, 8);
            EXPECT_LT(e.storedSize, xml.size() / 5);
        }
    EXPECT_LT(archive->size(), xml.size() / 2);
    if (!testing::haveTool("soffice") || !testing::haveTool("pdftotext"))
        GTEST_SKIP() << "LibreOffice (soffice) or pdftotext is not installed";
    testing::TempDir dir;
    testing::writeFileBytes(dir / "deck.pptx", *archive);
    // A profile of its own keeps the conversion apart from the settings, and from a running
    // instance, of the user's LibreOffice.
    const std::string profile = "file://" + (dir / "profile").string();
    const std::string convert = "soffice -env:UserInstallation=" + profile + " --headless --convert-to pdf --outdir '" +
                                dir.path().string() + "' '" + (dir / "deck.pptx").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    ASSERT_EQ(std::system(("pdftotext '" + (dir / "deck.pdf").string() + "' '" + (dir / "deck.txt").string() + "'").c_str()), 0);
    const std::vector<uint8_t> words = testing::readFileBytes(dir / "deck.txt");
    EXPECT_TRUE(contains(std::string(words.begin(), words.end()), "Deflated deck"));
}

}  // namespace
}  // namespace kestrilo
