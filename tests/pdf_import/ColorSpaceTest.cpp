// Colour-space resolution and conversion, ICC-based spaces built with the image tests' profile builder.
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFObjectParser.h"
#include "pdf_import/SorPDFColorSpace.h"

#include "image/ICCProfile.h"
#include "image/IccFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace kestrilo;
using Kind = SorPDFColorSpace::Resolved::Kind;

namespace {

std::shared_ptr<PDFDocument2> docWith(const std::vector<std::string>& objects) {
    std::string file = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n";
    for (size_t k = 0; k < objects.size(); ++k) file += std::to_string(k + 2) + " 0 obj " + objects[k] + " endobj\n";
    return PDFDocument2::open(ByteView::of(file));
}

PDFObj obj(const std::string& text) { return PDFObjectParser(PDFLexer(ByteView::of(text))).parseObject().value(); }

std::string iccStream(const std::string& dict, const std::vector<uint8_t>& profile) {
    return "<< " + dict + " /Length " + std::to_string(profile.size()) + " >> stream\n" +
           std::string(profile.begin(), profile.end()) + "\nendstream";
}

void expectColor(const std::optional<RGBAColor>& c, double r, double g, double b, double tol = 1e-9) {
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->r, r, tol);
    EXPECT_NEAR(c->g, g, tol);
    EXPECT_NEAR(c->b, b, tol);
    EXPECT_EQ(c->a, 1);
}

}  // namespace

TEST(SorPDFColorSpace, NamesAndFamilies) {
    const auto doc = docWith({});
    ASSERT_TRUE(doc);
    const PDFObj::Dict none;
    const auto kind = [&](const std::string& text, const PDFObj::Dict& res = {}) -> std::optional<Kind> {
        const auto r = SorPDFColorSpace::resolve(*doc, obj(text), res);
        if (!r) return std::nullopt;
        return r->kind;
    };
    EXPECT_EQ(kind("/G"), Kind::deviceGray);
    EXPECT_FALSE(kind("[/G]"));
    EXPECT_EQ(kind("[/DeviceGray]"), Kind::deviceGray);
    EXPECT_EQ(kind("/CalRGB"), Kind::deviceRGB);
    EXPECT_EQ(kind("[/CalRGB << /Gamma [2 2 2] >>]"), Kind::deviceRGB);
    EXPECT_EQ(kind("/Pattern"), Kind::pattern);
    EXPECT_EQ(kind("[/Pattern /DeviceRGB]"), Kind::pattern);
    EXPECT_FALSE(kind("/I"));
    EXPECT_EQ(kind("[/I /DeviceRGB 1 <FF0000 00FF00>]"), Kind::indexed);
    EXPECT_FALSE(kind("[/Indexed /DeviceRGB 1 ()]"));
    EXPECT_FALSE(kind("[]"));
    EXPECT_FALSE(kind("/Unknown"));
    // A resource that names itself, directly or in a cycle, ends after eight levels.
    const PDFObj::Dict cyclic = *obj("<< /A /B /B /A /Self [/Indexed /Self 1 <00>] >>").dictValue();
    EXPECT_FALSE(kind("/A", cyclic));
    EXPECT_FALSE(kind("/Self", cyclic));
    const PDFObj::Dict chain = *obj("<< /A /B /B /C /C /DeviceCMYK >>").dictValue();
    EXPECT_EQ(kind("/A", chain), Kind::deviceCMYK);
    const auto devn = SorPDFColorSpace::resolve(*doc, obj("[/DeviceN [/a /b /c] /DeviceGray 2 0 R]"), none);
    ASSERT_TRUE(devn);
    EXPECT_EQ(devn->components, 3);
    const auto nested = SorPDFColorSpace::resolve(*doc, obj("[/Indexed [/Separation /x /DeviceRGB 2 0 R] 0 <00>]"), none);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->componentCount(), 1);
}

TEST(SorPDFColorSpace, DeviceAndLabConversion) {
    const auto doc = docWith({});
    const PDFObj::Dict none;
    const auto convert = [&](const std::string& space, std::vector<double> c) {
        return SorPDFColorSpace::toRGB(*doc, *SorPDFColorSpace::resolve(*doc, obj(space), none), c);
    };
    expectColor(convert("/DeviceRGB", {1.2, -0.1}), 1.2, -0.1, 0);
    expectColor(convert("/DeviceCMYK", {0, 0, 0, 1}), 0, 0, 0);
    expectColor(convert("/DeviceCMYK", {1, 0, 0, 0}), 0, 1, 1);
    expectColor(convert("/DeviceGray", {}), 0, 0, 0);
    EXPECT_FALSE(convert("/Pattern", {1}));
    expectColor(convert("[/Lab]", {100, 0, 0}), 1, 1, 0.9998, 1e-4);
    expectColor(convert("[/Lab]", {50, 0, 0}), 0.4663, 0.4663, 0.4662, 1e-4);
    expectColor(convert("[/Lab]", {0, 0, 0}), 0, 0, 0);
    // a* = 150 is clamped to the default 100; a narrower range clamps further.
    const auto wide = convert("[/Lab]", {50, 150, 0});
    const auto clamped = convert("[/Lab]", {50, 100, 0});
    ASSERT_TRUE(wide && clamped);
    EXPECT_EQ(*wide, *clamped);
    EXPECT_EQ(*convert("[/Lab << /Range [-10 10 -10 10] >>]", {50, 100, 0}), *convert("[/Lab]", {50, 10, 0}));
}

TEST(SorPDFColorSpace, SeparationDeviceNAndIndexed) {
    const auto doc = docWith({"<< /FunctionType 2 /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>"});
    const PDFObj::Dict none;
    const auto convert = [&](const std::string& space, std::vector<double> c) {
        return SorPDFColorSpace::toRGB(*doc, *SorPDFColorSpace::resolve(*doc, obj(space), none), c);
    };
    // No components is a full tint through the tint transform: red in CMYK terms.
    expectColor(convert("[/Separation /Red /DeviceCMYK 2 0 R]", {}), 1, 0, 0);
    expectColor(convert("[/Separation /Red /DeviceCMYK 2 0 R]", {0.5}), 1, 0.5, 0.5);
    // Three colourants take the grey of the largest tint, without the transform.
    expectColor(convert("[/DeviceN [/a /b /c] /DeviceCMYK 2 0 R]", {0.2, 0.7, 0.1}), 0.3, 0.3, 0.3);
    // A tint transform that does not evaluate falls back to the grey as well.
    expectColor(convert("[/Separation /x /DeviceRGB 99 0 R]", {0.25}), 0.75, 0.75, 0.75);

    const std::string indexed = "[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000FF>]";
    expectColor(convert(indexed, {2.5}), 0, 0, 1);  // 2.5 rounds to entry 3
    // A table one byte short of the last entry makes that entry absent.
    EXPECT_FALSE(convert("[/Indexed /DeviceRGB 3 <000000 FF0000 00FF00 0000>]", {3}));
    expectColor(convert(indexed, {1}), 1, 0, 0);
    expectColor(convert(indexed, {-0.4}), 0, 0, 0);      // rounds to 0
    EXPECT_FALSE(convert(indexed, {-0.6}));
    EXPECT_FALSE(convert(indexed, {4}));
    expectColor(convert("[/Indexed /DeviceRGB 0 <FF0000 00FF00>]", {0}), 1, 0, 0);
    EXPECT_FALSE(convert("[/Indexed /DeviceRGB 0 <FF0000 00FF00>]", {1}));
}

TEST(SorPDFColorSpace, IccBasedSpaces) {
    const std::vector<uint8_t> rgb = kestrilo::testing::srgbLikeProfile().build();
    ASSERT_TRUE(ICCProfile::parse(ByteView(rgb)));
    const auto doc = docWith({
        iccStream("/N 3", rgb),                       // 2
        iccStream("/N 4", rgb),                       // 3: N disagrees with the profile
        iccStream("/N 3 /Alternate /Missing", rgb),   // 4
        "<< /N 1 /Length 3 >> stream\nxyz\nendstream", // 5: not a profile, N 1
    });
    ASSERT_TRUE(doc);
    const PDFObj::Dict none;
    const auto r = [&](int n) { return SorPDFColorSpace::resolve(*doc, PDFObj::makeArray({PDFObj::makeName("ICCBased"), PDFObj::makeRef(n, 0)}), none); };
    ASSERT_TRUE(r(2));
    EXPECT_EQ(r(2)->kind, Kind::icc);
    EXPECT_EQ(r(3)->kind, Kind::deviceCMYK);
    EXPECT_EQ(r(4)->kind, Kind::icc);
    EXPECT_EQ(r(4)->base->kind, Kind::deviceRGB);  // the missing alternate falls back by N
    EXPECT_EQ(r(5)->kind, Kind::deviceGray);
    // Through the profile: in-gamut colours come back as sRGB; too few components take the fallback.
    const std::vector<double> mid = {0.5, 0.25, 0.75};
    expectColor(SorPDFColorSpace::toRGB(*doc, *r(2), mid), 0.5, 0.25, 0.75, 0.01);
    const std::vector<double> two = {1.5, 0.2};
    expectColor(SorPDFColorSpace::toRGB(*doc, *r(2), two), 1.5, 0.2, 0);
    // Two threads resolving the same space at once both get a usable profile.
    SorPDFColorSpace::ResolvedPtr a, b;
    std::thread t1([&] { a = r(2); }), t2([&] { b = r(2); });
    t1.join();
    t2.join();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->profile && b->profile);
}

TEST(SorPDFColorSpace, IccCacheTellsProfilesApartByContent) {
    // Two profiles of one size that agree in every sampled byte (offsets 0, 8, 16, ...) but not in
    // others must not share an entry.
    kestrilo::testing::IccBuilder p = kestrilo::testing::srgbLikeProfile();
    std::vector<uint8_t> first = p.build();
    std::vector<uint8_t> second = first;
    // Change a byte off the 8-byte grid inside the red primary's data: a different profile.
    size_t changed = 0;
    for (size_t k = first.size() - 40; k < first.size(); ++k) {
        if (k % 8 != 0) { changed = k; break; }
    }
    second[changed] ^= 0x01;
    const auto pa = SorPDFColorSpace::cachedICCProfile(first);
    const auto pb = SorPDFColorSpace::cachedICCProfile(second);
    EXPECT_NE(pa.get(), pb.get());
    EXPECT_EQ(SorPDFColorSpace::cachedICCProfile(first).get(), pa.get());
}

TEST(SorPDFColorSpace, IccCacheKeepsWithinItsBudget) {
    // Each distinct profile once stayed for the life of the process. Now the least recently used go
    // first once the cache is full, and profiles too large to keep are parsed but never kept.
    const std::vector<uint8_t> base = kestrilo::testing::srgbLikeProfile().build();
    const auto variant = [&](uint32_t k) {
        std::vector<uint8_t> p = base;
        for (int b = 0; b < 4; ++b) p[84 + b] = uint8_t(k >> (8 * b));  // the profile id: no effect on parsing
        return p;
    };
    const std::vector<uint8_t> first = variant(0xC0FFEE);
    const auto kept = SorPDFColorSpace::cachedICCProfile(first);
    ASSERT_TRUE(kept);
    EXPECT_EQ(SorPDFColorSpace::cachedICCProfile(first).get(), kept.get());
    for (uint32_t k = 1; k <= 2 * SorPDFColorSpace::kMaxCachedICCProfiles; ++k) ASSERT_TRUE(SorPDFColorSpace::cachedICCProfile(variant(k)));
    EXPECT_NE(SorPDFColorSpace::cachedICCProfile(first).get(), kept.get());
    // The newest ones are still there.
    const std::vector<uint8_t> last = variant(2 * SorPDFColorSpace::kMaxCachedICCProfiles);
    const auto recent = SorPDFColorSpace::cachedICCProfile(last);
    EXPECT_EQ(SorPDFColorSpace::cachedICCProfile(last).get(), recent.get());

    std::vector<uint8_t> large = base;
    large.resize(SorPDFColorSpace::kMaxCachedICCProfileBytes + 1, 0);  // bytes past the declared size are ignored
    const auto a = SorPDFColorSpace::cachedICCProfile(large);
    ASSERT_TRUE(a);
    EXPECT_NE(SorPDFColorSpace::cachedICCProfile(large).get(), a.get());
}
