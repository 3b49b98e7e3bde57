/*
 * Checks how slide pictures become page annotations. The first two tests call the geometry and
 * crop functions directly on small inputs worked out by hand. The rest build decks in memory and
 * import them, mostly through slideAnnots, which returns the annotations of a one-page deck. There
 * picXml writes a picture that names a relationship, and withMedia adds the medium and that
 * relationship under the same id. Fake decoders such as fourByTwo number their pixels, so that a
 * byte of the result tells which source pixel ended up there.
 */
#include "PptxFixture.h"
#include "foundation/RepairLog.h"
#include "image/RGBADataURL.h"
#include "pdf_import/FlatCommands.h"
#include "pptx_import/PptxPageAnnotations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace picture_test {
using namespace kestrilo;
using namespace pptx_fixture;

// Names the type, so that a braced list of pairs can be an array element or an argument and still
// become an object.
JSONValue::Object dict(std::initializer_list<std::pair<const std::string, JSONValue>> members) { return JSONValue::Object(members); }

TEST(PptxPageAnnotations, BoundsAndMapping) {
    using namespace PptxPageAnnotations;
    // With no width of its own, a text is measured by its length: 3 characters × size 10 × 0.58 =
    // 17.4 wide. The height of 12 is 1.2 times the size.
    EXPECT_EQ(annotationBounds(dict({{"type", "text"}, {"x", 0.0}, {"y", 0.0}, {"size", 10.0}, {"text", "abc"}})),
              (AnnotationBox{0, 0, 3 * 10 * 0.58, 12}));
    // The box holds two corners, not a corner and a size, and they come out in order: x 10 with
    // width -4 spans 6 to 10.
    EXPECT_EQ(annotationBounds(dict({{"type", "rect"}, {"x", 10.0}, {"y", 5.0}, {"w", -4.0}, {"h", 2.0}})),
              (AnnotationBox{6, 5, 10, 7}));
    // From here, geometry that gives no box: no points at all, a move without its y, and a
    // rectangle whose x is a string and whose size is absent.
    EXPECT_FALSE(annotationBounds(dict({{"type", "polygon"}, {"points", JSONValue::Array{}}})));
    EXPECT_FALSE(annotationBounds(dict({{"type", "bezier"}, {"commands", JSONValue::Array{dict({{"cmd", "M"}, {"x", 1.0}})}}})));
    EXPECT_FALSE(annotationBounds(dict({{"type", "rect"}, {"x", "1"}, {"y", 0.0}})));
    // The box takes in the control points, not just the ends of the curve: x1 = -1 gives the left
    // edge, y2 = 0 the top and y1 = 9 the bottom.
    EXPECT_EQ(annotationBounds(dict({{"type", "bezier"},
                                     {"commands", JSONValue::Array{dict({{"cmd", "M"}, {"x", 1.0}, {"y", 2.0}}),
                                                                   dict({{"cmd", "C"}, {"x1", -1.0}, {"y1", 9.0}, {"x2", 0.0}, {"y2", 0.0}, {"x", 3.0}, {"y", 4.0}})}}})),
              (AnnotationBox{-1, 0, 3, 9}));

    // Across, this placement maps x to 100 + (x − 50) · 2, so 60 goes to 120 and 70 to 140.
    const PagePlacement placement{100, 0, 50, 0, 2, 1};
    JSONValue::Object line = dict({{"type", "line"}, {"x", 60.0}, {"y", 0.0}, {"x2", 70.0}, {"y2", 0.0}, {"size", 2.0}});
    mapAnnotationGeometry(line, {}, 0.5, placement);
    EXPECT_EQ(num(line, "x"), 120);
    EXPECT_EQ(num(line, "x2"), 140);
    // The size follows the separate factor of 0.5 and not the placement's horizontal scale of 2,
    // which would have made it 4.
    EXPECT_EQ(num(line, "size"), 1);
    // The negative width spans 55 to 60, which maps to 110 and 120. The result is written from its
    // left edge with a positive width of 10.
    JSONValue::Object rect = dict({{"type", "rect"}, {"x", 60.0}, {"y", 0.0}, {"w", -5.0}, {"h", 1.0}});
    mapAnnotationGeometry(rect, {}, 1, placement);
    EXPECT_EQ(num(rect, "x"), 110);
    EXPECT_EQ(num(rect, "w"), 10);
    // A text's width scales by the same factor as its size, so its lines keep their proportions:
    // 10 becomes 5 and 40 becomes 20.
    JSONValue::Object text = dict({{"type", "text"}, {"x", 50.0}, {"y", 1.0}, {"size", 10.0}, {"w", 40.0}});
    mapAnnotationGeometry(text, {}, 0.5, {});
    EXPECT_EQ(num(text, "size"), 5);
    EXPECT_EQ(num(text, "w"), 20);
    // The transform would move x if it were applied. The size still takes the factor, 4 · 0.5 = 2.
    JSONValue::Object other = dict({{"type", "pdf"}, {"x", 5.0}, {"size", 4.0}});
    mapAnnotationGeometry(other, PlacementTransform{2, 0, 0, 2, 9, 9}, 0.5, {});
    EXPECT_EQ(num(other, "x"), 5) << "an unknown kind keeps its coordinates";
    EXPECT_EQ(num(other, "size"), 2);
}

TEST(PptxPictures, CropRaster) {
    std::vector<uint8_t> pixels(15 * 2 * 4);
    // All four bytes of a pixel hold its index, so the first byte of a cropped pixel names the
    // source pixel it came from. The 30 indices fit in a byte.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i / 4);
    // A quarter of 15 columns off each side leaves columns 3.75 to 11.25: the nearest edges, 4 to 11.
    const auto crop = SorPPTXImport::cropRasterRGBA(pixels, 15, 2, 0.25, 0, 0.25, 0);
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 7);
    EXPECT_EQ(crop->height, 2);
    EXPECT_EQ(crop->rgba[0], 4) << "starts at column 4";
    // The crop is 7 wide, so byte 7 · 4 starts its second row. In the source that is row 1, column
    // 4: 15 + 4 = 19.
    EXPECT_EQ(crop->rgba[7 * 4], 15 + 4) << "second row";
    // pptxgenjs's crop of a 160 × 90 picture (a sixth off each side, 11.8 % off the top, 17.6 % off the
    // bottom): rows 10.6 to 74.1 come in as 11 to 74, not as 10 to 73, a row higher and stretched.
    std::vector<uint8_t> photo(160 * 90 * 4);
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = uint8_t(i / 4 / 160);  // each pixel its row
    const auto cropped = SorPPTXImport::cropRasterRGBA(photo, 160, 90, 0.16667, 0.11765, 0.16667, 0.17647);
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->width, 106);  // columns 26.7 to 133.3: 27 to 133
    EXPECT_EQ(cropped->height, 63);
    EXPECT_EQ(cropped->rgba[0], 11) << "the first row kept";
    // The bottom edge at 74 is exclusive, so the last row is 73. The last byte is an alpha, which
    // holds the row number like the other channels here.
    EXPECT_EQ(cropped->rgba.back(), 73) << "the last row kept";

    std::vector<uint8_t> wide(100 * 4, 1);
    // A negative fraction asks for room outside the picture. The left edge of -10 is held at
    // column 0 and the right edge falls at 80.
    const auto negative = SorPPTXImport::cropRasterRGBA(wide, 100, 1, -0.1, 0, 0.2, 0);
    EXPECT_EQ(negative->width, 80) << "the right fifth cut off; the room the left edge adds holds no pixels";
    // 100 × 2 pixels need 800 bytes and the buffer holds 400, so the size must be checked before
    // any row is copied.
    EXPECT_FALSE(SorPPTXImport::cropRasterRGBA(wide, 100, 2, 0, 0, 0, 0)) << "short buffer";
    EXPECT_FALSE(SorPPTXImport::cropRasterRGBA(wide, 100, 1, std::nan(""), 0, 0, 0));
    // Edges far out of range must be limited before they are turned into integers, as converting
    // 1e300 would be undefined. One column is still left.
    EXPECT_EQ(SorPPTXImport::cropRasterRGBA(wide, 100, 1, 1e300, 0, -1e300, 0)->width, 1);
    EXPECT_FALSE(SorPPTXImport::cropRasterRGBA(wide, 0, 1, 0, 0, 0, 0));
}

// The frame is given in EMU, 12700 to the point: a 100 × 50 frame at (10, 20), the numbers that
// the tests below expect. Effects go inside the blip through blipInner; the crop and stretch
// follow it through fillInner. The default embed id is the one withMedia defines.
std::string picXml(std::string_view blipInner, std::string_view fillInner, std::string_view xfrmAttributes = {},
                   std::string_view embed = "rIdImg") {
    return "<p:pic><p:nvPicPr><p:cNvPr id='4' name='p'/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed='" +
           std::string(embed) + "'>" + std::string(blipInner) + "</a:blip>" + std::string(fillInner) +
           "</p:blipFill><p:spPr><a:xfrm " + std::string(xfrmAttributes) +
           "><a:off x='127000' y='254000'/><a:ext cx='1270000' cy='635000'/></a:xfrm></p:spPr></p:pic>";
}

// The name keeps its case and extension in the part name, so a test chooses through it how the
// importer treats the medium.
DeckOptions withMedia(const std::string& name, const std::string& bytes) {
    DeckOptions options;
    options.extraParts["ppt/media/" + name] = bytes;
    // A relationship part given here replaces the one deckParts would write for slide 1. It
    // therefore has to repeat the layout link, or the slide would lose its way to the master and
    // theme.
    options.extraParts["ppt/slides/_rels/slide1.xml.rels"] =
        relsXml({{"rId1", "../slideLayouts/slideLayout1.xml|slideLayout"}, {"rIdImg", "../media/" + name + "|image"}});
    return options;
}

// A 4 × 2 raster whose red channel counts pixels; the "bytes" of the medium are ignored.
SorPPTXImport::ImageDecode fourByTwo(std::string* seenExtension = nullptr) {
    // The lambda keeps a copy of the pointer, so the string behind it must live until the import
    // is over.
    return [seenExtension](std::span<const uint8_t>, const std::string& ext) -> std::optional<SorPPTXImport::DecodedImage> {
        if (seenExtension) *seenExtension = ext;
        SorPPTXImport::DecodedImage image{std::vector<uint8_t>(4 * 2 * 4, 255), 4, 2};
        // Red runs from 0 to 7, with the second row starting at 4. Green, blue and alpha stay at
        // 255.
        for (size_t i = 0; i < 8; ++i) image.rgba[i * 4] = uint8_t(i);
        return image;
    };
}

TEST(PptxBackgrounds, FillsAndPicturesCoverTheSlideFirst) {
    // White text would not show on a bare page, so this shape makes sense only with its background
    // imported.
    const std::string text = shapeXml(10, 10, 200, 40, "<a:noFill/>",
                                      "<p:txBody><a:bodyPr/><a:p><a:r><a:rPr><a:solidFill><a:srgbClr val='FFFFFF'/>"
                                      "</a:solidFill></a:rPr><a:t>White title</a:t></a:r></a:p></p:txBody>");
    DeckOptions navy;
    navy.slideBackground = "<p:bg><p:bgPr><a:solidFill><a:srgbClr val='1F3864'/></a:solidFill></p:bgPr></p:bg>";
    const auto filled = slideAnnots(text, navy);
    // The background comes first because later annotations are drawn over earlier ones.
    ASSERT_EQ(filled.size(), 2u);
    EXPECT_EQ(str(filled[0], "type"), "rect");
    EXPECT_EQ(str(filled[0], "fillColor"), "#1F3864");
    EXPECT_EQ(num(filled[0], "x"), 0);
    // The default deck is 9144000 × 6858000 EMU, which at 12700 to the point is 720 × 540.
    EXPECT_EQ(num(filled[0], "w"), 720);
    EXPECT_EQ(num(filled[0], "h"), 540);
    EXPECT_EQ(str(filled[1], "text"), "White title");

    // A picture, named by the slide's own relationships, stretched over the slide.
    DeckOptions photo = withMedia("photo.png", "x");
    photo.slideBackground = "<p:bg><p:bgPr><a:blipFill><a:blip r:embed='rIdImg'/><a:stretch/></a:blipFill></p:bgPr></p:bg>";
    const auto pictured = slideAnnots(text, photo, fourByTwo());
    ASSERT_EQ(pictured.size(), 2u);
    EXPECT_EQ(str(pictured[0], "type"), "image");
    EXPECT_EQ(num(pictured[0], "w"), 720);
    EXPECT_EQ(num(pictured[0], "h"), 540);
    EXPECT_TRUE(has(pictured[1], "html")) << "text over the picture";

    // Without its own, the slide takes its master's; the master's theme reference gives its colour.
    DeckOptions inherited;
    // deckParts adds a master only where none is given, so this one replaces the default. The
    // slide reaches it through the default relationships, by way of its layout.
    inherited.extraParts["ppt/slideMasters/slideMaster1.xml"] =
        "<p:sldMaster " + std::string(kNs) + "><p:cSld><p:bg><p:bgRef idx='1001'><a:srgbClr val='203040'/></p:bgRef>"
        "</p:bg><p:spTree/></p:cSld></p:sldMaster>";
    const auto fromMaster = slideAnnots(text, inherited);
    ASSERT_EQ(fromMaster.size(), 2u);
    EXPECT_EQ(str(fromMaster[0], "fillColor"), "#203040");

    DeckOptions white;
    white.slideBackground = "<p:bg><p:bgPr><a:solidFill><a:srgbClr val='FFFFFF'/></a:solidFill></p:bgPr></p:bg>";
    EXPECT_EQ(slideAnnots(text, white).size(), 1u) << "a white background is the page itself";
    EXPECT_EQ(slideAnnots(text).size(), 1u);
}

TEST(PptxPictures, RasterPlacementEffectsAndCrop) {
    std::string extension;
    // The part name ends in PNG, but the decoder is handed the extension in lower case. srcRect
    // counts in thousandths of a percent, so l='50000' cuts off the left half, columns 0 and 1 of
    // 4.
    const auto annots = slideAnnots(picXml("<a:grayscl/>", "<a:srcRect l='50000'/>"), withMedia("photo.PNG", "x"), fourByTwo(&extension));
    EXPECT_EQ(extension, "png");
    ASSERT_EQ(annots.size(), 1u);
    const JSONValue::Object& image = annots[0];
    EXPECT_EQ(str(image, "type"), "image");
    // The crop does not change the frame: the remaining half is stretched over the full 100 × 50.
    EXPECT_EQ(num(image, "x"), 10);
    EXPECT_EQ(num(image, "y"), 20);
    EXPECT_EQ(num(image, "w"), 100);
    EXPECT_EQ(num(image, "h"), 50);
    EXPECT_EQ(num(image, "imgPxW"), 2) << "cropped to the right half";
    EXPECT_EQ(str(image, "originalDataUrl"), str(image, "dataUrl"));
    const auto decoded = SorPDFImport::decodeRGBADataURL(str(image, "dataUrl"));
    ASSERT_TRUE(decoded);
    // Pixel 2 (red 2) in grey: 0.299·2 + 0.587·255 + 0.114·255 = 179.353.
    EXPECT_EQ(decoded->bytes[0], 179);
    // An upright picture has no rotation key at all, rather than a rotation of zero.
    EXPECT_FALSE(has(image, "rotation"));
}

// A crop in fractions of a small picture shows that part of it, where the file puts it: every point
// of the frame shows the pixel the crop puts there, not one shifted by the fractions of a pixel that
// cropping to whole pixels would drop (pptxgenjs crops in thirds and seventeenths).
TEST(PptxPictures, AFractionalCropShowsItsPartOfThePictureAtItsPlace) {
    // srcRect is what goes into the deck; l, t, r and b repeat it as fractions for the expected
    // positions. The two must agree, as 33333 does with 0.33333.
    struct Case {
        const char* name;
        int64_t width, height;
        const char* srcRect;
        double l, t, r, b;
    } cases[] = {
        {"a third off each side", 10, 3, "l='33333' r='33333'", 0.33333, 0, 0.33333, 0},
        {"seventeenths off the top and bottom", 4, 90, "t='11765' b='17647'", 0, 0.11765, 0, 0.17647},
        {"a crop on whole pixels", 8, 8, "l='25000' t='50000'", 0.25, 0.5, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pixel holds its column in red and its row in green.
        const SorPPTXImport::ImageDecode decode = [&](std::span<const uint8_t>, const std::string&) {
            // The sides are at most 90, so a column or row number fits in one byte.
            SorPPTXImport::DecodedImage image{std::vector<uint8_t>(size_t(c.width * c.height * 4)), c.width, c.height};
            for (int64_t y = 0; y < c.height; ++y)
                for (int64_t x = 0; x < c.width; ++x) {
                    uint8_t* p = &image.rgba[size_t((y * c.width + x) * 4)];
                    p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0, p[3] = 255;
                }
            return std::optional(image);
        };
        const auto annots =
            slideAnnots(picXml("", std::string("<a:srcRect ") + c.srcRect + "/><a:stretch/>"), withMedia("p.png", "x"), decode);
        ASSERT_EQ(annots.size(), 1u);
        EXPECT_EQ(num(annots[0], "x"), 10);
        EXPECT_EQ(num(annots[0], "w"), 100);
        const auto decoded = SorPDFImport::decodeRGBADataURL(str(annots[0], "dataUrl"));
        ASSERT_TRUE(decoded);
        // The raster's size is not fixed here. It may differ from the crop's own pixel count, so
        // the samples below are taken by their share of the frame.
        ASSERT_GT(decoded->width, 0);
        ASSERT_GT(decoded->height, 0);
        // At a share f of the frame the file shows the picture at l + f·(1 − l − r) of its width.
        const double x0 = c.l * double(c.width), x1 = (1 - c.r) * double(c.width);
        const double y0 = c.t * double(c.height), y1 = (1 - c.b) * double(c.height);
        // The two ends of the frame are left out, since they lie on its border. In the first case
        // the crop runs from 3.333 to 6.667, so at f = 0.25 the point is at 4.167 and must show
        // column 4.
        for (int i = 1; i < 200; ++i) {
            const double f = i / 200.0;
            const double sx = x0 + f * (x1 - x0), sy = y0 + f * (y1 - y0);
            const auto near = [](double v) { return std::abs(v - std::round(v)) < 0.05; };
            if (near(sx) || near(sy)) continue;  // on an edge between two pixels either may show
            // The clamp keeps the index inside the raster whatever the rounding of the product.
            const int64_t col = std::min<int64_t>(int64_t(f * double(decoded->width)), decoded->width - 1);
            const int64_t row = std::min<int64_t>(int64_t(f * double(decoded->height)), decoded->height - 1);
            const uint8_t* p = &decoded->bytes[size_t((row * decoded->width + col) * 4)];
            EXPECT_EQ(p[0], int64_t(sx)) << "across, at " << f;
            EXPECT_EQ(p[1], int64_t(sy)) << "down, at " << f;
        }
    }
}

TEST(PptxPictures, ARectangleFilledWithAPictureIsThatPicture) {
    // No crop and no effects: the rectangle's fill alone has to lead to the same annotation as a
    // picture element with this frame.
    const std::string blip = "<a:prstGeom prst='rect'><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed='rIdImg'/>"
                             "<a:stretch/></a:blipFill>";
    const auto plain = slideAnnots(shapeXml(10, 20, 100, 50, blip + "<a:ln><a:noFill/></a:ln>"), withMedia("p.png", "x"),
                                   fourByTwo());
    ASSERT_EQ(plain.size(), 1u) << "no empty outline over the picture";
    EXPECT_EQ(str(plain[0], "type"), "image");
    EXPECT_EQ(num(plain[0], "x"), 10);
    EXPECT_EQ(num(plain[0], "y"), 20);
    EXPECT_EQ(num(plain[0], "w"), 100);
    EXPECT_EQ(num(plain[0], "h"), 50);

    const auto outlined = slideAnnots(
        shapeXml(10, 20, 100, 50, blip + "<a:ln w='25400'><a:solidFill><a:srgbClr val='FF0000'/></a:solidFill></a:ln>"),
        withMedia("p.png", "x"), fourByTwo());
    ASSERT_EQ(outlined.size(), 2u);
    EXPECT_EQ(str(outlined[0], "type"), "image") << "the picture under its outline";
    // With an opaque fill, the outline would hide the picture drawn before it.
    EXPECT_EQ(str(outlined[1], "fillColor"), "transparent");
    EXPECT_EQ(str(outlined[1], "color"), "#FF0000");

    // An ellipse would show the picture's corners outside it: it keeps its outline alone.
    std::string ellipse = blip;
    // The quotes are part of the six characters replaced, so the match is the attribute's value
    // and not some other use of the word.
    ellipse.replace(ellipse.find("'rect'"), 6, "'ellipse'");
    for (const auto& annot : slideAnnots(shapeXml(10, 20, 100, 50, ellipse + "<a:ln w='12700'><a:solidFill>"
                                                                   "<a:srgbClr val='000000'/></a:solidFill></a:ln>"),
                                         withMedia("p.png", "x"), fourByTwo()))
        EXPECT_NE(str(annot, "type"), "image");
}

TEST(PptxPictures, RotationFlipsAndGroups) {
    // Rotation counts in 60000ths of a degree: 5400000 / 60000 = 90.
    const auto turned = slideAnnots(picXml("", "", "rot='5400000'"), withMedia("a.png", "x"), fourByTwo());
    EXPECT_EQ(num(turned.at(0), "rotation"), 90);
    // 240 / 60000 is 0.004 degrees, too small to count as a turn, so the key is left out.
    EXPECT_FALSE(has(slideAnnots(picXml("", "", "rot='240'"), withMedia("a.png", "x"), fourByTwo()).at(0), "rotation"));
    const auto mirrored = slideAnnots(picXml("", "", "flipH='1'"), withMedia("a.png", "x"), fourByTwo());
    const auto pixels = SorPDFImport::decodeRGBADataURL(str(mirrored.at(0), "dataUrl"));
    // The flip is made in the pixels themselves: the first row 0 1 2 3 becomes 3 2 1 0.
    EXPECT_EQ(pixels->bytes[0], 3) << "a flipped picture imports flipped";

    // The group shows a child space 1270000 wide in a frame 2540000 wide, so it doubles x and
    // leaves y alone. The picture's span of 10 to 110 becomes 20 to 220, with its centre at 120.
    const std::string group =
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id='9' name='g'/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm>"
        "<a:off x='0' y='0'/><a:ext cx='2540000' cy='1270000'/><a:chOff x='0' y='0'/><a:chExt cx='1270000' cy='1270000'/>"
        "</a:xfrm></p:grpSpPr>" + picXml("", "") + "</p:grpSp>";
    const auto scaled = slideAnnots(group, withMedia("a.png", "x"), fourByTwo());
    EXPECT_EQ(num(scaled.at(0), "w"), 200);
    EXPECT_EQ(num(scaled.at(0), "x") + num(scaled.at(0), "w") / 2, 2 * 60) << "the mapped centre stays the centre";
}

TEST(PptxPictures, MissingPiecesGiveNothing) {
    // The picture names an id that the slide's relationships do not contain.
    EXPECT_TRUE(slideAnnots(picXml("", "", "", "rIdNone"), withMedia("a.png", "x"), fourByTwo()).empty());
    EXPECT_TRUE(slideAnnots(picXml("", ""), withMedia("a.png", "x")).empty()) << "no decoder";
    // The default relationships hold the layout link alone, so rIdImg leads nowhere although a
    // decoder is there.
    EXPECT_TRUE(slideAnnots(picXml("", ""), DeckOptions{}, fourByTwo()).empty()) << "no relationship";
    // A decoder that succeeds with a 0 × 0 image is not a failure. The annotation stays and its
    // data URL states the zero size, but the keys for pixel size and original are left out.
    auto empty = [](std::span<const uint8_t>, const std::string&) {
        return std::optional<SorPPTXImport::DecodedImage>(SorPPTXImport::DecodedImage{{}, 0, 0});
    };
    const auto zero = slideAnnots(picXml("", ""), withMedia("a.png", "x"), empty);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_NE(str(zero[0], "dataUrl").find("w=0;h=0"), std::string::npos);
    EXPECT_FALSE(has(zero[0], "imgPxW") || has(zero[0], "originalDataUrl"));
    // A 2 × 1 raster needs 8 bytes and this one has 7, so the picture is dropped.
    auto shortBuffer = [](std::span<const uint8_t>, const std::string&) {
        return std::optional<SorPPTXImport::DecodedImage>(SorPPTXImport::DecodedImage{std::vector<uint8_t>(7), 2, 1});
    };
    EXPECT_TRUE(slideAnnots(picXml("", ""), withMedia("a.png", "x"), shortBuffer).empty())
        << "a data URL never claims pixels it does not hold";
}

TEST(PptxPictures, PdfWrappedInAMetafile) {
    const std::string pdf = tinyPdf(200, 100, "1 0 0 rg 0 50 100 50 re f 0 0 1 rg 150 0 50 50 re f");
    // The PDF has to be found between the bytes before it and a second end marker after its own.
    const std::string emf = "EMF header junk " + pdf + "trailing %%EOF junk";
    // No decoder is passed, so what comes back can stem only from the PDF's own drawing commands.
    const auto annots = slideAnnots(picXml("", ""), withMedia("wrapped.emf", emf));
    ASSERT_EQ(annots.size(), 2u) << "two rectangles of the page";
    // The page (200 × 100) fills the 100 × 50 frame at (10, 20): scale 0.5.
    EXPECT_NEAR(num(annots[0], "x"), 10, 1e-6);
    // PDF measures y from the bottom: the rectangle over y 50 to 100 touches the top of the page,
    // and so the top of the frame at 20.
    EXPECT_NEAR(num(annots[0], "y"), 20, 1e-6);
    EXPECT_NEAR(num(annots[0], "w"), 50, 1e-6);
    EXPECT_NEAR(num(annots[1], "x"), 10 + 75, 1e-6);

    // The left 100 units of the page now fill the 100-point frame, so the horizontal scale is 1
    // instead of 0.5. The second rectangle starts at 150, past the cut.
    const auto cropped = slideAnnots(picXml("", "<a:srcRect r='50000'/>"), withMedia("wrapped.emf", emf));
    ASSERT_EQ(cropped.size(), 1u) << "the rectangle right of the crop is dropped";
    EXPECT_NEAR(num(cropped[0], "w"), 100, 1e-6) << "the visible half fills the frame";

    // Without an end marker no PDF can be cut out. The decoder is supplied in both cases to show
    // that it is not used as a substitute.
    EXPECT_TRUE(slideAnnots(picXml("", ""), withMedia("a.emf", "%PDF-1.4 without an end"), fourByTwo()).empty());
    EXPECT_TRUE(slideAnnots(picXml("", ""), withMedia("a.wmf", "no pdf here"), fourByTwo()).empty())
        << "a metafile never falls back to the decoder";
}

// A curved path of the page is placed and cropped with the rest of it, whatever form its commands take.
TEST(PptxPictures, CurvesOfAWrappedPdfArePlacedAndCroppedLikeItsRectangles) {
    // Left: a rectangle and a curved shape over x 0..100; right: a curved shape over x 150..200 (page 200 x 100).
    const std::string pdf = tinyPdf(200, 100,
                                    "1 0 0 rg 0 50 100 50 re f 0 0 1 rg 0 0 m 100 0 100 40 0 40 c f "
                                    "0 1 0 rg 150 0 m 200 0 200 50 150 50 c f");
    const std::string emf = "EMF " + pdf + " %%EOF";
    // Collects the points of a path, control points included, whichever way its commands are
    // stored. An annotation without a commands array gives an empty list.
    const auto pointsOf = [](const JSONValue::Object& annot) {
        std::vector<std::pair<double, double>> points;
        const auto found = annot.find("commands");
        if (found != annot.end() && found->second.asArray())
            forEachCommandPoint(*found->second.asArray(), [&](double x, double y) { points.emplace_back(x, y); });
        return points;
    };
    // Leaves out the plain rectangle, so index 0 is the left curve and index 1 the right one.
    const auto curves = [&](const std::vector<JSONValue::Object>& annots) {
        std::vector<std::vector<std::pair<double, double>>> out;
        for (const auto& a : annots)
            if (str(a, "type") == "bezier") out.push_back(pointsOf(a));
        return out;
    };
    // The page fills the 100 x 50 frame at (10, 20): scale 0.5.
    const auto whole = curves(slideAnnots(picXml("", ""), withMedia("wrapped.emf", emf)));
    ASSERT_EQ(whole.size(), 2u);
    // On the page the left curve spans y 0 to 40 from the bottom, or 60 to 100 from the top.
    // Halved and moved by 20, that is 50 to 70.
    for (const auto& [x, y] : whole[0]) {
        EXPECT_GE(x, 10 - 1e-6);
        EXPECT_LE(x, 10 + 50 + 1e-6);
        EXPECT_GE(y, 20 + 30 - 1e-6) << "the page's lower band, in the frame";
        EXPECT_LE(y, 20 + 50 + 1e-6);
    }
    // min_element on an empty list would return the end, which must not be dereferenced.
    ASSERT_FALSE(whole[1].empty());
    // Pairs compare by their first member, so the smallest pair carries the smallest x: 10 + 150 ·
    // 0.5 = 85.
    EXPECT_NEAR(std::min_element(whole[1].begin(), whole[1].end())->first, 10 + 75, 1e-6);

    const auto cropped = curves(slideAnnots(picXml("", "<a:srcRect r='50000'/>"), withMedia("wrapped.emf", emf)));
    ASSERT_EQ(cropped.size(), 1u) << "the curve right of the crop is dropped";
    double maxX = 0;
    for (const auto& [x, y] : cropped[0]) maxX = std::max(maxX, x);
    // The control points at x = 100 reach 110. The curve itself bulges only to x = 75, so this
    // value shows that control points are mapped too.
    EXPECT_NEAR(maxX, 10 + 100, 1e-6) << "the visible half fills the frame";
}

// One medium behind many pictures is decoded only while the import's picture budget lasts; the rest
// are left out with one repair line, not decoded.
TEST(PptxPictures, DecodingStopsAtTheImportBudget) {
    std::string spTree;
    // The six pictures name the same relationship, so they share one medium.
    for (int i = 0; i < 6; ++i) spTree += picXml("", "");
    int decodes = 0;
    const SorPPTXImport::ImageDecode counting = [&](std::span<const uint8_t> bytes, const std::string& ext) {
        ++decodes;
        return fourByTwo()(bytes, ext);  // 32 bytes each
    };
    // The importer is created here and not through slideAnnots, because the budget has to be set
    // between opening the deck and extracting its pages.
    const auto importer = SorPPTXImport::create(buildDeck({spTree}, withMedia("a.png", "x")), counting);
    ASSERT_TRUE(importer);
    // Two pictures take 64 of the 80 bytes. The third brings the sum to 96: it has been decoded,
    // but is left out, and the last three are not decoded. That makes 3 decodes, 2 annotations and
    // 4 pictures left out.
    importer->pictureByteBudget = 80;
    // The capture must be in place before the extraction, or the repair line would not be
    // recorded.
    const RepairLog::Capture repairs;
    const auto pages = importer->extractPages(0, 0, false);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].at("annots").asArray()->size(), 2u);
    EXPECT_EQ(decodes, 3) << "the decode that crossed the budget is the last";
    const std::vector<std::string> lines = repairs.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[PPTXImport] 4 pictures left out: beyond the decoded-image budget"),
              lines.end());
}

}  // namespace picture_test
