// Image XObjects to RGBA rasters and image annotations: sizes and bit depths, palettes, stencils,
// decode inversion, masks, soft masks and the clip, and the frame of a placed image.
#include "pdf_import/PDFImages.h"
#include "pdf_import/SorPDFImport.h"

#include "image/IccFixture.h"
#include "image/JPEGLibraryDecode.h"
#include "image/RGBADataURL.h"

#include "ImportPainterFixture.h"
#ifdef KESTRILO_JPEG_FIXTURE
#include "JpegFixture.h"
#endif

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::testing;

namespace {

// Builds small PDF objects with a PdfFixtureWriter and checks what the import makes of them at two
// levels. For pixels, a test adds image streams and calls decode, which opens the fixture,
// resolves the object by number and runs decodeImageXObject; pixel then reads RGBA values out of
// the raster. For annotations, a content stream goes through paint and the assertions read the
// JSON dictionary that comes out. Objects must be in the writer before it is handed on, but decode
// takes its own copy, so one writer can serve several decodes and grow between them.
std::string bytes(std::initializer_list<int> v) {
    std::string s;
    // The cast keeps the low eight bits, so a test can write 255 or 0xFF even where char is
    // signed. Appending char by char also keeps zero bytes, at which a plain string literal would
    // end.
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// Carries the opened document along with its raster. The image is empty both when the fixture does
// not open and when the decoder refuses the object, and the first case is also recorded as a test
// failure.
struct Decoded {
    std::shared_ptr<PDFDocument2> doc;
    std::optional<RGBAImage> image;
};

// The number in image is the one the writer gave the object. Null pointers mean no soft mask and
// no clip. The transform places the image on the page, which a clip in page coordinates needs, and
// fill is the colour a stencil paints with; without it the stencil test below expects black.
Decoded decode(PdfFixtureWriter w, int image, const LumMask* soft = nullptr, const std::vector<VecState::Subpath>* clip = nullptr,
               std::optional<PDFAffine> transform = std::nullopt, std::optional<std::array<uint8_t, 3>> fill = std::nullopt) {
    Decoded d;
    d.doc = openFixture(w);
    if (!d.doc) {
        // ADD_FAILURE marks the test as failed but does not leave the function, so the return is
        // needed to keep the null document from being dereferenced below. The ASSERT macros cannot
        // be used here, as they need a function that returns void.
        ADD_FAILURE() << "fixture does not open";
        return d;
    }
    d.image = decodeImageXObject(*d.doc, d.doc->resolveObject(image), soft, clip, transform, fill, {});
    return d;
}

// Rows follow one another without padding, four bytes a pixel: (2, 1) in an image 4 wide starts at
// (1 * 4 + 2) * 4 = 24. There is no range check, so x and y must lie inside the image.
std::vector<uint8_t> pixel(const RGBAImage& img, int64_t x, int64_t y) {
    const size_t at = size_t(y * img.width + x) * 4;
    return {img.bytes[at], img.bytes[at + 1], img.bytes[at + 2], img.bytes[at + 3]};
}

TEST(ImageDecoding, SizesAndBitDepths) {
    PdfFixtureWriter w;
    const int rgb16 = w.addStream("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16", std::string(6, '\0'));
    // Two 4-bit samples share the byte, high half first: 0xF gives 15 * 17 = 255 and 0x1 gives 17.
    const int gray4 = w.addStream("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4", bytes({0xF1}));
    // One pixel needs 12 bits, so two bytes hold it in full and the last four bits are padding;
    // the refusal is not for want of data.
    const int rgb4 = w.addStream("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 4", bytes({0xFF, 0xF0}));
    // The declared size is 64,008,000 pixels, about 256 MB as RGBA, although the stream itself
    // holds no bytes.
    const int huge = w.addStream("/Width 8001 /Height 8000 /ColorSpace /DeviceGray /BitsPerComponent 8", "");
    const int jpx = w.addStream("/Width 1 /Height 1 /Filter /JPXDecode", "x");
    EXPECT_FALSE(decode(w, rgb16).image);
    const Decoded g = decode(w, gray4);
    ASSERT_TRUE(g.image);
    EXPECT_EQ(pixel(*g.image, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(*g.image, 1, 0), (std::vector<uint8_t>{17, 17, 17, 255}));
    EXPECT_FALSE(decode(w, rgb4).image);
    EXPECT_FALSE(decode(w, huge).image);
    EXPECT_FALSE(decode(w, jpx).image);
}

#ifdef KESTRILO_JPEG_FIXTURE
TEST(ImageDecoding, JpegImagesTakeTheirOwnSize) {
    kestrilo::testing::HandJpeg grey;
    grey.width = 16;
    grey.height = 8;
    grey.dcOnlyBlock(40);
    grey.dcOnlyBlock(-80);  // DC is predicted: back below the first block
    const std::vector<uint8_t> jpeg = grey.build();
    PdfFixtureWriter w;
    // The dictionary claims 100 × 100 while the JPEG is 16 × 8; the size in the JPEG has to win,
    // or its samples would be laid out in rows of the wrong length.
    const int img = w.addStream("/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                std::string(jpeg.begin(), jpeg.end()));
    const Decoded d = decode(w, img);
    ASSERT_TRUE(d.image);
    EXPECT_EQ(d.image->width, 16);
    EXPECT_EQ(d.image->height, 8);
    // The image is two 8 × 8 blocks side by side, so these opposite corners fall in different
    // blocks.
    const std::vector<uint8_t> left = pixel(*d.image, 0, 0), right = pixel(*d.image, 15, 7);
    EXPECT_EQ(left[0], left[1]);
    EXPECT_EQ(left[1], left[2]);
    EXPECT_EQ(left[3], 255);
    EXPECT_GT(left[0], right[0]);  // the first block is lighter
    // Damaged JPEG data: no pixels.
    const int broken = w.addStream("/Width 8 /Height 8 /Filter /DCTDecode", std::string(jpeg.begin(), jpeg.begin() + 20));
    EXPECT_FALSE(decode(w, broken).image);
}

// A progressive JPEG (what cameras and browsers mostly write) comes in with its pixels as libjpeg
// decodes them; a page whose JPEG cannot be decoded keeps the frame, and the page says which picture
// was left out and why.
TEST(ImageDecoding, ProgressiveJpegsComeInAndAnUndecodableOneIsReportedWithItsPage) {
    const kestrilo::testing::RawImage picture = kestrilo::testing::testPicture(48, 32, 3);
    const std::vector<uint8_t> jpeg = kestrilo::testing::cjpeg(picture, {"-progressive", "-quality", "90", "-sample", "1x1"});
    ASSERT_FALSE(jpeg.empty()) << "cjpeg failed";
    // Guards the test itself: a baseline file would pass the pixel comparison without touching
    // progressive decoding.
    ASSERT_NE(kestrilo::testing::findMarker(jpeg, 0xC2), std::string::npos) << "cjpeg writes a progressive frame";

    PdfFixtureWriter w;
    const int good = w.addStream("/Type /XObject /Subtype /Image /Width 48 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                 std::string(jpeg.begin(), jpeg.end()));
    const Decoded d = decode(w, good);
    ASSERT_TRUE(d.image);
    ASSERT_EQ(std::make_pair(d.image->width, d.image->height), std::make_pair(int64_t(48), int64_t(32)));
    // libjpeg's own decoding of the file (no chroma is subsampled, so none is upsampled).
    const std::optional<kestrilo::testing::RawImage> oracle = kestrilo::testing::libjpegDecode(jpeg);
    ASSERT_TRUE(oracle);
    ASSERT_EQ(oracle->channels, 3);
    double error = 0;
    // The two rasters have different strides, four bytes a pixel with alpha against three without,
    // so they are compared channel by channel and alpha is left out.
    for (int64_t i = 0; i < 48 * 32; ++i)
        for (int c = 0; c < 3; ++c)
            error += std::abs(int(d.image->bytes[size_t(i) * 4 + size_t(c)]) - int(oracle->pixels[size_t(i) * 3 + size_t(c)]));
    // A mean over 4608 samples: the summed difference must stay under 2304, which leaves room for
    // rounding but not for a general shift in colour.
    EXPECT_LT(error / (48 * 32 * 3), 0.5);

    // One page: the progressive picture, then a progressive file cut off in its header.
    const int broken = w.addStream("/Type /XObject /Subtype /Image /Width 48 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                                   std::string(jpeg.begin(), jpeg.begin() + 30));
    const int content = w.addStream("", "q 96 0 0 64 10 10 cm /Im1 Do Q q 96 0 0 64 120 10 cm /Im2 Do Q");
    // The page names its parent and the parent lists the page, so the number of the page tree is
    // reserved first and its body is set once the page has a number.
    const int pages = w.reserve();
    const int page = w.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 240 100] /Contents " +
                           std::to_string(content) + " 0 R /Resources << /XObject << /Im1 " + std::to_string(good) +
                           " 0 R /Im2 " + std::to_string(broken) + " 0 R >> >> >>");
    w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    w.setRoot(w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>"));
    const std::vector<uint8_t> file = w.write();
    const std::vector<SorPDFImport::ImportedPage> imported = SorPDFImport::importAllPages(ByteView(file));
    ASSERT_EQ(imported.size(), 1u);
    std::vector<const Annotation*> images;
    for (const Annotation& a : imported[0].annots)
        if (a.type == "image") images.push_back(&a);
    ASSERT_EQ(images.size(), 2u) << "both frames keep their place";
    EXPECT_TRUE(images[0]->dataUrl) << "the progressive picture has its pixels";
    EXPECT_FALSE(images[1]->dataUrl);
    ASSERT_EQ(imported[0].leftOut.size(), 1u);
    EXPECT_NE(imported[0].leftOut[0].find("a picture left out: its JPEG data is damaged"), std::string::npos) << imported[0].leftOut[0];
}

// A small file that repeats one scan of a progressive JPEG many times is refused, not decoded in time
// that grows with every repeat; a few repeats still decode.
TEST(ImageDecoding, AProgressiveJpegRepeatingAScanWithoutEndIsRefused) {
    const kestrilo::testing::RawImage picture = kestrilo::testing::testPicture(48, 32, 3);
    const std::vector<uint8_t> jpeg = kestrilo::testing::cjpeg(picture, {"-progressive", "-quality", "90"});
    ASSERT_GE(jpeg.size(), 4u) << "cjpeg failed";
    size_t lastScan = std::string::npos;
    // Resumes two bytes on, past the marker just found, so the search moves forward and ends with
    // the last start-of-scan marker in the file.
    for (size_t at = kestrilo::testing::findMarker(jpeg, 0xDA); at != std::string::npos;
         at = kestrilo::testing::findMarker(jpeg, 0xDA, at + 2))
        lastScan = at;
    ASSERT_NE(lastScan, std::string::npos);
    // Keeps what precedes the last scan, appends that scan the given number of times without the
    // closing two-byte end marker, then writes one end marker. With times = 3 the file has two
    // scans more than the original.
    const auto repeated = [&](int times) {
        std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(lastScan));
        for (int i = 0; i < times; ++i) out.insert(out.end(), jpeg.begin() + std::ptrdiff_t(lastScan), jpeg.end() - 2);
        out.insert(out.end(), {0xFF, 0xD9});
        return out;
    };
    // The pair of calls pins the limit only loosely: 20 copies must pass and 2000 must not.
    EXPECT_TRUE(JPEGLibraryDecode::decode(ByteView(repeated(20))));
    EXPECT_FALSE(JPEGLibraryDecode::decode(ByteView(repeated(2000))));
}
#endif

TEST(ImageDecoding, IccBasedImagesConvertThroughTheirProfile) {
    const std::vector<uint8_t> profile = kestrilo::testing::srgbLikeProfile().build();
    PdfFixtureWriter w;
    const int icc = w.addStream("/N 3", std::string(profile.begin(), profile.end()));
    const int img = w.addStream("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/ICCBased " + std::to_string(icc) + " 0 R]",
                                bytes({128, 64, 192, 0, 255, 10}));
    const Decoded d = decode(w, img);
    ASSERT_TRUE(d.image);
    const std::vector<uint8_t> a = pixel(*d.image, 0, 0), b = pixel(*d.image, 1, 0);
    for (int c = 0; c < 3; ++c) {
        // The profile is close to sRGB, so the converted values should land near the stored ones;
        // a difference of two steps is allowed.
        EXPECT_NEAR(a[c], (std::vector<int>{128, 64, 192})[c], 2) << c;
        EXPECT_NEAR(b[c], (std::vector<int>{0, 255, 10})[c], 2) << c;
    }
    EXPECT_EQ(a[3], 255);
}

TEST(ImageDecoding, PalettesStencilsAndDecodeInversion) {
    PdfFixtureWriter w;
    const int indexed = w.addStream("/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]",
                                    bytes({3}));
    // In a stencil a 0 bit paints and a 1 bit leaves the page as it is, so 0x0F paints the left
    // four pixels and leaves the right four transparent.
    const int stencil = w.addStream("/Width 8 /Height 1 /ImageMask true", bytes({0x0F}));
    // Decode [1 0] swaps the two meanings, so now the right half is painted. The depth of 16 has
    // no effect, since a stencil has one bit a sample.
    const int stencilInv = w.addStream("/Width 8 /Height 1 /ImageMask true /Decode [1 0] /BitsPerComponent 16", bytes({0x0F}));
    const int grayInv = w.addStream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", bytes({10}));
    // Decode holds one pair for each channel, and here just the blue pair is reversed: 30 becomes
    // 255 - 30 = 225 while 10 and 20 stay.
    const int rgbInv = w.addStream("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [0 1 0 1 1 0]",
                                   bytes({10, 20, 30}));
    const int cmykPart = w.addStream("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Decode [1 0 1 0 1 0 0 1]",
                                     bytes({0, 0, 0, 0}));
    EXPECT_EQ(pixel(*decode(w, indexed).image, 0, 0), (std::vector<uint8_t>{0, 255, 0, 255}));  // index 3 clamps to 1
    const Decoded s = decode(w, stencil, nullptr, nullptr, std::nullopt, std::array<uint8_t, 3>{255, 0, 0});
    EXPECT_EQ(pixel(*s.image, 0, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*s.image, 7, 0)[3], 0);
    const Decoded si = decode(w, stencilInv);
    ASSERT_TRUE(si.image);
    EXPECT_EQ(pixel(*si.image, 0, 0)[3], 0);
    EXPECT_EQ(pixel(*si.image, 7, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(*decode(w, grayInv).image, 0, 0), (std::vector<uint8_t>{245, 245, 245, 255}));
    EXPECT_EQ(pixel(*decode(w, rgbInv).image, 0, 0), (std::vector<uint8_t>{10, 20, 225, 255}));
    EXPECT_EQ(pixel(*decode(w, cmykPart).image, 0, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(ImageDecoding, MasksSoftMasksAndTheClipFoldIntoAlpha) {
    PdfFixtureWriter w;
    const int smask = w.addStream("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({0, 100, 200, 255}));
    const std::string four(4 * 4 * 3, '\x80');
    const int withSMask = w.addStream("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " +
                                          std::to_string(smask) + " 0 R /Mask [128 128 0 0 0 255]",
                                      four);
    // The samples are 128, outside the key range 0 to 10, so nothing is keyed out. That makes this
    // opaque image the base for the soft mask and clip cases below.
    const int keyOnly = w.addStream("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10]", four);
    const Decoded a = decode(w, withSMask);
    ASSERT_TRUE(a.image);
    EXPECT_EQ(pixel(*a.image, 0, 0)[3], 0);  // the colour key R = 128 in [128, 128] wins over the mask
    const int keyMiss = w.addStream("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask " +
                                        std::to_string(smask) + " 0 R",
                                    four);
    const Decoded b = decode(w, keyMiss);
    // The 2 × 2 mask is stretched over 4 × 4 pixels without blending, so each mask sample covers a
    // 2 × 2 block: (1, 1) still reads the first sample, 0, and (2, 1) the second, 100.
    EXPECT_EQ(pixel(*b.image, 1, 1)[3], 0);
    EXPECT_EQ(pixel(*b.image, 2, 1)[3], 100);
    EXPECT_EQ(pixel(*b.image, 3, 3)[3], 255);
    EXPECT_EQ(pixel(*decode(w, keyOnly).image, 0, 0)[3], 255);

    // One row of two samples, 0 then 255, spread over the image: the left half turns transparent
    // and the right half stays opaque. It is passed in beside the image, not taken from the
    // image's dictionary.
    const LumMask half{{0, 255}, 2, 1};
    const Decoded soft = decode(w, keyOnly, &half);
    EXPECT_EQ(pixel(*soft.image, 0, 0)[3], 0);
    EXPECT_EQ(pixel(*soft.image, 3, 0)[3], 255);

    // A clip over the left half of an image placed at 0 0 100 100.
    VecState::Subpath left;
    left.points = {{0, 0}, {50, 0}, {50, 100}, {0, 100}};
    const std::vector<VecState::Subpath> clip{left};
    // The clip is in page units, so pixels are tested where the transform puts them. The centre of
    // column 0 lands at x = 12.5, inside the clip, and that of column 3 at 87.5, beyond its edge
    // at 50.
    const Decoded c = decode(w, keyOnly, nullptr, &clip, PDFAffine{100, 0, 0, 100, 0, 0});
    EXPECT_EQ(pixel(*c.image, 0, 2)[3], 255);
    EXPECT_EQ(pixel(*c.image, 3, 2)[3], 0);
    // A matrix of zeros has no inverse and gives the pixels no place on the page. The clip is then
    // left out, and the pixel that was cut away above stays opaque.
    const Decoded singular = decode(w, keyOnly, nullptr, &clip, PDFAffine{0, 0, 0, 0, 0, 0});
    EXPECT_EQ(pixel(*singular.image, 3, 2)[3], 255);
}

TEST(ImageDecoding, LuminosityMaskNeedsAnImageInItsGroup) {
    PdfFixtureWriter w;
    const int img = w.addStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0}));
    const int group = w.addStream("/Subtype /Form /Resources << /XObject << /I " + std::to_string(img) + " 0 R >> >>", "/I Do");
    const int empty = w.addStream("/Subtype /Form /Resources << /XObject << >> >>", "0 0 1 1 re f");
    const auto doc = openFixture(w);
    const std::optional<LumMask> m = lumMaskFromSoftMask(
        PDFObj::makeDict({{"S", PDFObj::makeName("Luminosity")}, {"G", PDFObj::makeRef(group, 0)}}), *doc);
    ASSERT_TRUE(m);
    // Red is weighted 77 parts in 256, so the pure red pixel gives 77 * 255 = 19635, and shifting
    // by eight bits leaves 76.
    EXPECT_EQ(m->samples, std::vector<uint8_t>{77 * 255 >> 8});
    // This group fills a rectangle but draws no image, so there are no samples to build a mask
    // from and the result is empty.
    EXPECT_FALSE(lumMaskFromSoftMask(PDFObj::makeDict({{"G", PDFObj::makeRef(empty, 0)}}), *doc));
}

struct Frame {
    double x, y, w, h;
};

// Paints a 2 × 1 image, red then blue, under the given matrix and page rotation and returns its
// annotation. The two colours make a swap of the pixels visible. If the count of annotations is
// not one, the test fails and an empty value comes back, so the index below stays in range.
JSONValue placed(const std::string& cm, int rotation = 0) {
    PdfFixtureWriter w;
    const int img = w.addStream("/Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                                bytes({255, 0, 0, 0, 0, 255}));
    const Painted p = paint("q " + cm + " cm /I Do Q", w, "/XObject << /I " + std::to_string(img) + " 0 R >>", 612, 792, rotation);
    if (p.annots.size() != 1) {
        ADD_FAILURE() << "expected one image";
        return {};
    }
    return p.annots[0];
}

TEST(ImageAnnotation, FrameFollowsTheFootprintAndKeepsTurnsAndMirrors) {
    const JSONValue up = placed("100 0 0 50 10 20");
    EXPECT_EQ(text(up, "type"), "image");
    EXPECT_DOUBLE_EQ(num(up, "x"), 10);
    // PDF measures up from the bottom and the annotation down from the top: the upper edge lies at
    // 20 + 50 = 70, and 792 - 70 = 722.
    EXPECT_DOUBLE_EQ(num(up, "y"), 722);
    EXPECT_DOUBLE_EQ(num(up, "w"), 100);
    EXPECT_DOUBLE_EQ(num(up, "h"), 50);
    EXPECT_FALSE(has(up, "rotation"));
    EXPECT_DOUBLE_EQ(num(up, "imgPxW"), 2);
    const std::optional<SorPDFImport::RGBAImage> px = SorPDFImport::decodeRGBADataURL(text(up, "dataUrl"));
    ASSERT_TRUE(px);
    EXPECT_EQ(px->bytes, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

    // A width of 0.2 is raised to 1, so a very thin image keeps a frame that is not thinner than
    // one unit.
    EXPECT_DOUBLE_EQ(num(placed("0.2 0 0 50 10 20"), "w"), 1);
    // Mirrored: the same frame, the same pixels, and a flip.
    const JSONValue mirrored = placed("-100 0 0 50 110 20");
    EXPECT_DOUBLE_EQ(num(mirrored, "x"), 10);
    EXPECT_DOUBLE_EQ(num(mirrored, "w"), 100);
    EXPECT_TRUE(*mirrored["flipH"]->asBool());
    EXPECT_EQ(text(mirrored, "dataUrl"), text(up, "dataUrl"));
    // On a page turned by 90 degrees the image turns with it, its box where the footprint lies.
    const JSONValue turned = placed("100 0 0 50 10 20", 90);
    EXPECT_DOUBLE_EQ(num(turned, "rotation"), 90);
    // The centre is compared because turning a box about its middle does not move it. Unturned it
    // lies at (60, 45), measured from the bottom left; the quarter turn swaps the two, giving (45,
    // 60) from the top left.
    EXPECT_DOUBLE_EQ(num(turned, "x") + num(turned, "w") / 2, 20 + 25);
    EXPECT_DOUBLE_EQ(num(turned, "y") + num(turned, "h") / 2, 10 + 50);
    // A 30 degree turn is kept.
    const double c = std::cos(M_PI / 6) * 100, s = std::sin(M_PI / 6) * 100;
    const JSONValue thirty = placed(pdfNumber(c) + " " + pdfNumber(s) + " " + pdfNumber(-s) + " " + pdfNumber(c) + " 200 200");
    EXPECT_NEAR(num(thirty, "rotation"), -30, 1e-4);  // counter-clockwise on the page, y down
    // The width is the length of the image's own side, not the extent of the turned footprint,
    // which would be about 137.
    EXPECT_NEAR(num(thirty, "w"), 100, 1e-4);

    PdfFixtureWriter w;
    const int jpx = w.addStream("/Subtype /Image /Width 1 /Height 1 /Filter /JPXDecode", "x");
    // With no cm operator the image fills the unit square. Its data cannot be decoded, yet the
    // annotation is still made, with a frame and without a dataUrl.
    const Painted p = paint("/I Do", w, "/XObject << /I " + std::to_string(jpx) + " 0 R >>");
    ASSERT_EQ(p.annots.size(), 1u);
    EXPECT_FALSE(has(p.annots[0], "dataUrl"));
    EXPECT_TRUE(has(p.annots[0], "w"));
}

TEST(ImageAnnotation, TheImportBudgetLeavesImagesBeyondItWithoutPixels) {
    PdfFixtureWriter w;
    const int img = w.addStream("/Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                std::string(256, '\x40'));
    // The content stream is empty; paint is called just to open a document that holds the image,
    // and the loop below places it directly.
    const Painted p = paint("", w, "/XObject << /I " + std::to_string(img) + " 0 R >>");
    // A raster counts as RGBA, 16 * 16 * 4 = 1024 bytes, although the grey stream has 256. The
    // first argument, 2048, therefore has room for two of the three images. The test keeps its own
    // pointer to the shared budget to read the skipped count afterwards.
    const auto budget = std::make_shared<PDFImageBudget>(16 * 16 * 4 * 2, 16 * 16 * 4);
    VecState state(PDFRect{0, 0, 100, 100}, 0);
    state.imageBudget = budget;
    for (int i = 0; i < 3; ++i) appendImageXObject(state, p.doc->resolveObject(img), *p.doc);
    ASSERT_EQ(state.annots.size(), 3u);
    EXPECT_TRUE(has(state.annots[0].dict, "dataUrl"));
    EXPECT_TRUE(has(state.annots[1].dict, "dataUrl"));
    EXPECT_FALSE(has(state.annots[2].dict, "dataUrl"));
    EXPECT_EQ(budget->skipped(), 1);
}

}  // namespace
