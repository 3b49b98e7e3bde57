/*
 * Builds ICC profiles in memory, some valid and some deliberately damaged, and checks how
 * ICCProfile parses them, samples their curves and converts colours to sRGB. A profile starts as
 * an IccBuilder, becomes bytes in build() and goes through parse(); convert() then runs one colour
 * and records a failure if nothing comes back. Expected values come from closed formulas, from
 * LittleCMS, or from a second profile object parsed from the same or similar bytes. Tests that
 * change a tag by index rely on the order in which srgbLikeProfile() adds its tags.
 */
#include "image/ICCProfile.h"

#include "IccFixture.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <thread>

namespace kestrilo {
namespace {

using testing::Bytes;
using testing::IccBuilder;
using testing::curvGammaTag;
using testing::curvTag;
using testing::lutTag;
using testing::paraTag;
using testing::put16;
using testing::put32;
using testing::set32;
using testing::srgbLikeProfile;
using testing::xyzTag;

// Callers pass temporaries, as in parse(p.build()), and use the profile afterwards, so a profile
// must not refer back to these bytes.
std::shared_ptr<const ICCProfile> parse(const Bytes& bytes) { return ICCProfile::parse(ByteView(bytes)); }

// Linear light to sRGB encoding; 0.5 gives about 0.735. Negative input takes the straight line, so
// pow never gets a negative base.
double encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
// The inverse of encode, with the limit on the encoded side: 12.92 × 0.0031308 is about 0.04045.
double srgbDecode(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// Returns a value, so it can only use EXPECT, not ASSERT. On failure it hands back -1 in each
// channel, outside the 0 to 1 range of real results, so the caller's comparisons fail too instead
// of reading an empty optional.
ICCProfile::RGB convert(const ICCProfile& profile, std::vector<double> c) {
    const auto rgb = profile.toSRGB(c);
    EXPECT_TRUE(rgb.has_value());
    return rgb.value_or(ICCProfile::RGB{-1, -1, -1});
}

// Throws std::bad_variant_access if the profile did not become a grey curve. The caller must keep
// the profile alive while it uses the reference.
const ICCProfile::Curve& grayCurve(const ICCProfile& p) { return std::get<ICCProfile::GrayTRC>(p.transform()).curve; }

// The smallest grey profile these tests use: kTRC is its single tag, with no white point, and the
// PCS stays at the builder's "XYZ ".
IccBuilder grayWith(Bytes curve) {
    IccBuilder p;
    p.space = "GRAY";
    p.tag("kTRC", std::move(curve));
    return p;
}

TEST(ICCProfileParse, RejectsWhatItCannotUse) {
    // The intact profile that several cases damage in one place. Its size field is at byte 0, its
    // tag count at 128 and its 12-byte tag entries start at 132.
    const Bytes rgb = srgbLikeProfile().build();
    struct Case {
        const char* name;
        // A function rather than ready bytes, so each profile is built in the loop below under its
        // own trace.
        std::function<Bytes()> make;
    };
    // 131 bytes is one short of header plus tag count. The cut table keeps 140 bytes where six
    // entries need 132 + 72 = 204, and its size field is set to 140 as well, so that the size
    // check does not refuse it first.
    const std::vector<Case> cases = {
        {"131 bytes", [&] { return Bytes(rgb.begin(), rgb.begin() + 131); }},
        {"size field 127", [&] { Bytes b = rgb; set32(b, 0, 127); return b; }},
        {"size field beyond the bytes", [&] { Bytes b = rgb; set32(b, 0, uint32_t(b.size() + 1)); return b; }},
        {"Lab data space", [] { IccBuilder p = srgbLikeProfile(); p.space = "Lab "; return p.build(); }},
        {"non-ASCII data space", [] { IccBuilder p = srgbLikeProfile(); p.space = "\xC0GB "; return p.build(); }},
        {"unknown PCS", [] { IccBuilder p = srgbLikeProfile(); p.pcs = "RGB "; return p.build(); }},
        {"no tags", [] { IccBuilder p; return p.build(); }},
        {"4096 tags", [&] { Bytes b = rgb; set32(b, 128, 4096); return b; }},
        {"tag table cut short", [&] { Bytes b(rgb.begin(), rgb.begin() + 140); set32(b, 0, 140); return b; }},
        {"CMYK without a lookup table", [] { IccBuilder p = srgbLikeProfile(); p.space = "CMYK"; return p.build(); }},
        {"grey without kTRC", [] { IccBuilder p; p.space = "GRAY"; p.tag("rTRC", curvTag({})); return p.build(); }},
        {"grey with an unknown curve type", [] {
             Bytes c = curvTag({});
             c[0] = 'x';
             return grayWith(c).build();
         }},
        {"grey curve count above 65536", [] {
             Bytes c = curvTag({});
             // Byte 8 of a curv tag holds the entry count, after the signature and a zero word.
             set32(c, 8, 65537);
             return grayWith(c).build();
         }},
        {"grey curve entries past the end", [] {
             Bytes c = curvTag({0, 65535});
             // The count now claims 40 entries, 80 bytes, while only two entries, 4 bytes, follow
             // it.
             set32(c, 8, 40);
             return grayWith(c).build();
         }},
        {"RGB without bXYZ", [] {
             IccBuilder p = srgbLikeProfile();
             // Index 2 is bXYZ: srgbLikeProfile() adds the three colorants first, then the three
             // curves.
             p.tags.erase(p.tags.begin() + 2);
             return p.build();
         }},
        {"RGB colorant of 16 bytes", [] {
             IccBuilder p = srgbLikeProfile();
             // 16 bytes hold the signature, the zero word, X and Y, but not Z; a whole colorant
             // takes 20.
             p.tags[0].second.resize(16);
             return p.build();
         }},
        {"colorant tag lying past the end", [&] {
             Bytes b = rgb;
             // The offset itself is still inside the file, so a check of the offset alone would
             // let it through; offset plus size overruns by 12 bytes.
             set32(b, 132 + 4, uint32_t(b.size() - 8));  // rXYZ offset: 20 bytes from there overrun
             return b;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse(c.make()), nullptr);
    }
    // The control: the undamaged bytes do parse, so the refusals of its altered copies come from
    // the alterations.
    EXPECT_NE(parse(rgb), nullptr);
}

TEST(ICCProfileParse, LookupTableSizesThatWouldOverflowAreRefused) {
    // 8 inputs at 255 grid points: the grid count overflows 64 bits; the table is passed over, and a
    // CMYK profile without another usable table fails.
    Bytes lut(52, 0);
    // Bytes 8, 9 and 10 of the tag are the input channels, the output channels and the grid points
    // per input.
    lut[0] = 'm', lut[1] = 'f', lut[2] = 't', lut[3] = '1';
    lut[8] = 4, lut[9] = 3, lut[10] = 255;
    // 48 bytes of header, four input tables of 256 and 1000 bytes more, while four inputs at 255
    // points with three outputs claim about 12.7 billion grid bytes. No overflow yet, just far too
    // little data.
    lut.resize(48 + 4 * 256 + 1000, 0);
    IccBuilder p;
    p.space = "CMYK";
    p.pcs = "Lab ";
    p.tag("A2B0", lut);
    EXPECT_EQ(parse(p.build()), nullptr);
    // 255 to the eighth times three outputs is about 5.4e19, past the 1.8e19 that 64 bits hold, so
    // a wrapped product could look small enough for this short tag.
    lut[8] = 8;
    p.tags[0].second = lut;
    EXPECT_EQ(parse(p.build()), nullptr);
}

TEST(ICCProfileCurves, CurvAndParaSampleAsDefined) {
    struct Case {
        const char* name;
        Bytes tag;
        std::function<double(double)> expected;
    };
    const double g = 2.2, a = 0.9, b = 0.1, c = 0.05, d = 0.3, e = 0.02, f = 0.01;
    // Rounds as putS15 stores a number: 2.2 becomes 144179 / 65536, about 2.199997. The capital
    // letters below are these stored values; with the unrounded ones the 1e-12 tolerance could not
    // hold.
    const auto s15 = [](double v) { return std::lround(v * 65536.0) / 65536.0; };
    const double G = s15(g), A = s15(a), B = s15(b), C = s15(c), D = s15(d), E = s15(e), F = s15(f);
    // Functions with fewer parameters get the whole list too and must ignore the surplus.
    const std::vector<double> all{g, a, b, c, d, e, f};
    // Functions 1 and 2 get -b, so their lower branch ends at B / A, about 0.11, inside the
    // sampled range; with +b it would end below 0 and never be reached. Missing parameters count
    // as 0, so function 3 without d has no linear part. Gamma 02 33 is 2 + 51 / 256 = 2.19921875.
    const std::vector<Case> cases = {
        {"curv 0: identity", curvTag({}), [](double x) { return x; }},
        {"curv 1: gamma 02 33", curvGammaTag(0x0233), [](double x) { return std::pow(x, 2.19921875); }},
        {"para 0", paraTag(0, all), [=](double x) { return std::pow(x, G); }},
        {"para 1", paraTag(1, {g, a, -b}),
         [=](double x) { return x >= B / A ? std::pow(A * x - B, G) : 0.0; }},
        {"para 2", paraTag(2, {g, a, -b, c}),
         [=](double x) { return x >= B / A ? std::pow(A * x - B, G) + C : C; }},
        {"para 3", paraTag(3, all), [=](double x) { return x < D ? C * x : std::pow(A * x + B, G); }},
        {"para 3 without d", paraTag(3, {g, a, b, c}), [=](double x) { return std::pow(A * x + B, G); }},
        {"para 4", paraTag(4, all), [=](double x) { return x >= D ? std::pow(A * x + B, G) + E : C * x + F; }},
        {"para 4 with missing e and f", paraTag(4, {g, a, b, c, d}),
         [=](double x) { return x >= D ? std::pow(A * x + B, G) : C * x; }},
        {"para 7: identity", paraTag(7, all), [](double x) { return x; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto profile = parse(grayWith(k.tag).build());
        ASSERT_NE(profile, nullptr);
        const ICCProfile::Curve& curve = grayCurve(*profile);
        // The listed forms all end up as 256 samples, even the identity and a single gamma value.
        // Steps of 15 check 18 of them, including both ends, since 255 = 17 × 15.
        ASSERT_EQ(curve.size(), 256u);
        for (int i = 0; i < 256; i += 15) EXPECT_NEAR(curve[i], k.expected(i / 255.0), 1e-12) << "entry " << i;
    }
}

TEST(ICCProfileCurves, ParaType3WithSRGBParametersDecodesSRGB) {
    // The tag rounds these parameters to 1/65536 while srgbDecode uses them unrounded, hence a
    // tolerance of 2e-5 instead of 1e-12.
    const auto profile = parse(grayWith(paraTag(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045})).build());
    ASSERT_NE(profile, nullptr);
    const ICCProfile::Curve& curve = grayCurve(*profile);
    for (int i = 0; i < 256; ++i) EXPECT_NEAR(curve[i], srgbDecode(i / 255.0), 2e-5) << i;
}

TEST(ICCProfileCurves, EvaluationInterpolatesAndLimitsTheCell) {
    // Three entries make two cells, with nodes at 0, 0.5 and 1. Input 0.75 is halfway through the
    // second cell, so it gives (0.5 + 0.7) / 2 = 0.6.
    const ICCProfile::Curve curve{0.0, 0.5, 0.7};
    EXPECT_DOUBLE_EQ(ICCProfile::evaluate(curve, 0.25), 0.25);
    EXPECT_DOUBLE_EQ(ICCProfile::evaluate(curve, 0.75), 0.6);
    // Input 1.0 falls on the last entry, which has no right-hand neighbour; without limiting the
    // cell, interpolation would read past the end of the curve.
    EXPECT_DOUBLE_EQ(ICCProfile::evaluate(curve, 1.0), 0.7);  // last cell, f = 1
    // A single entry spans no cell, so the input comes back and the 0.3 is not used.
    EXPECT_DOUBLE_EQ(ICCProfile::evaluate({0.3}, 0.42), 0.42);
}

TEST(ICCProfileConvert, GreyTakesTheCurveAsLinearIntensity) {
    // 0.5 falls on the middle of the three entries, so the expected value needs no interpolation:
    // 10000 / 65535 is about 0.153, which encodes to about 0.43.
    const auto profile = parse(grayWith(curvTag({0, 10000, 65535})).build());
    ASSERT_NE(profile, nullptr);
    const auto rgb = convert(*profile, {0.5});
    const double expected = encode(10000.0 / 65535.0);
    EXPECT_DOUBLE_EQ(rgb.r, expected);
    EXPECT_EQ(rgb.r, rgb.g);
    EXPECT_EQ(rgb.g, rgb.b);
    // Too few components give an empty result, not a guess or a read past the end.
    EXPECT_FALSE(profile->toSRGB(std::vector<double>{}).has_value());
}

TEST(ICCProfileConvert, SRGBLikeMatrixProfileIsNearlyTheIdentity) {
    const auto profile = parse(srgbLikeProfile().build());
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(std::holds_alternative<ICCProfile::MatrixTRC>(profile->transform()));
    // The profile's curves and colorants undo the sRGB encoding that the conversion then applies
    // again. The two nearly cancel, but stored numbers are rounded, hence 2e-3.
    for (const std::array<double, 3> c : {std::array{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {0.2, 0.5, 0.8},
                                          {1.0, 0.0, 0.0}, {0.0, 0.7, 0.3}}) {
        const auto rgb = convert(*profile, {c[0], c[1], c[2]});
        EXPECT_NEAR(rgb.r, c[0], 2e-3);
        EXPECT_NEAR(rgb.g, c[1], 2e-3);
        EXPECT_NEAR(rgb.b, c[2], 2e-3);
    }
    EXPECT_FALSE(profile->toSRGB(std::vector<double>{0.5, 0.5}).has_value());
}

TEST(ICCProfileConvert, MissingGreenCurveIsLinear) {
    IccBuilder withCurve = srgbLikeProfile();
    IccBuilder without = srgbLikeProfile();
    without.tags.erase(without.tags.begin() + 4);  // gTRC
    // Index 4 is gTRC here as well. The two entries 0 and 65535 spell out the straight line that
    // the other profile has to assume.
    withCurve.tags[4].second = curvTag({0, 65535});
    const auto a = parse(withCurve.build()), b = parse(without.build());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The assumed line is stored as a real two-entry curve, so evaluate can treat it like any
    // other.
    EXPECT_EQ(std::get<ICCProfile::MatrixTRC>(b->transform()).gTRC, (ICCProfile::Curve{0.0, 1.0}));
    const auto x = convert(*a, {0.3, 0.6, 0.2}), y = convert(*b, {0.3, 0.6, 0.2});
    EXPECT_DOUBLE_EQ(x.g, y.g);
}

// Converts every colour on a grid with step `step` from `first` on, with our profile and with LittleCMS
// (relative colorimetric to its sRGB), and expects the two within `tolerance` per channel.
void expectAgreesWithLittleCMS(const Bytes& bytes, double first, double step, double tolerance) {
    const auto ours = parse(bytes);
    // ASSERT leaves this helper only; the test that called it goes on, though it is marked as
    // failed.
    ASSERT_NE(ours, nullptr);
    cmsHPROFILE in = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    ASSERT_NE(in, nullptr);
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // The flags keep LittleCMS from swapping the pipeline for an approximated one and from reusing
    // the previous pixel, so the reference is its direct result for each colour.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_DBL, out, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    // From 0 in steps of 0.25 each channel takes five values, and reaches 1.0 exactly because 0.25
    // is exact in binary. From 0.05 in steps of 0.3 it takes four and stops at 0.95.
    for (double r = first; r <= 1.0; r += step)
        for (double g = first; g <= 1.0; g += step)
            for (double b = first; b <= 1.0; b += step) {
                const double src[3] = {r, g, b};
                double ref[3];
                cmsDoTransform(t, src, ref, 1);
                const auto rgb = convert(*ours, {r, g, b});
                SCOPED_TRACE(::testing::Message() << r << " " << g << " " << b);
                // Out-of-gamut results are limited here but not by LittleCMS's unbounded mode.
                EXPECT_NEAR(rgb.r, std::clamp(ref[0], 0.0, 1.0), tolerance);
                EXPECT_NEAR(rgb.g, std::clamp(ref[1], 0.0, 1.0), tolerance);
                EXPECT_NEAR(rgb.b, std::clamp(ref[2], 0.0, 1.0), tolerance);
            }
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
}

// A gamma 1.8 profile with wide primaries, so the matrix path is not trivially sRGB.
TEST(ICCProfileConvert, MatrixProfileAgreesWithLittleCMS) {
    IccBuilder p;
    // Each channel has its curve in another form: a gamma of 1 + 205 / 256, about 1.80, a
    // parametric 1.8 and a six-entry table. The colorants add up to the D50 white, so device white
    // stays white.
    p.tag("rXYZ", xyzTag(0.6097, 0.3111, 0.0195))
        .tag("gXYZ", xyzTag(0.2053, 0.6257, 0.0609))
        .tag("bXYZ", xyzTag(0.1492, 0.0632, 0.7446))
        .tag("rTRC", curvGammaTag(0x01CD))
        .tag("gTRC", paraTag(0, {1.8}))
        .tag("bTRC", curvTag({0, 3000, 9000, 20000, 36000, 65535}))
        .tag("wtpt", xyzTag(0.9642, 1.0, 0.8249));
    expectAgreesWithLittleCMS(p.build(), 0.0, 0.25, 3e-3);
}

// A smooth RGB to Lab table: fine enough that trilinear (ours) and tetrahedral interpolation agree closely.
double labOf(const std::vector<double>& at, int j) {
    // Results are encoded values from 0 to 1, not Lab units: lightness runs from 0.2 to 0.8, the
    // other two from 0.3 to 0.7 around the neutral 0.5. Each is linear in the inputs, so the way
    // of interpolating inside a cell matters little beyond the rounding of the stored grid values.
    const double l = 0.2 + 0.6 * (0.3 * at[0] + 0.6 * at[1] + 0.1 * at[2]);
    if (j == 0) return l;
    if (j == 1) return 0.5 + 0.2 * (at[0] - at[1]);
    return 0.5 + 0.2 * (at[1] - at[2]);
}

TEST(ICCProfileConvert, LabLookupTableAgreesWithLittleCMS) {
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "mft2" : "mft1");
        IccBuilder p;
        p.pcs = "Lab ";
        p.tag("A2B0", lutTag(wide, 3, 3, 9, labOf, 256)).tag("wtpt", xyzTag(0.9642, 1.0, 0.8249));
        const Bytes bytes = p.build();
        const auto profile = parse(bytes);
        ASSERT_NE(profile, nullptr);
        const auto& lut = std::get<ICCProfile::LUT>(profile->transform());
        EXPECT_TRUE(lut.pcsIsLab);
        // The builder's default version is below 4, so the 16-bit table takes the legacy Lab scale
        // and the 8-bit one does not.
        EXPECT_EQ(lut.legacyLab16, wide);
        // On a 9-point grid 0.05, 0.35, 0.65 and 0.95 fall at 0.4, 2.8, 5.2 and 7.6, between the
        // nodes, so interpolation is really used.
        expectAgreesWithLittleCMS(bytes, 0.05, 0.3, 6e-3);
    }
}

TEST(ICCProfileConvert, Legacy16BitLabScalesOnlyBeforeVersion4) {
    const auto constant = [](const std::vector<double>&, int j) { return j == 0 ? 0.5 : 0.5; };
    IccBuilder v2;
    v2.pcs = "Lab ";
    v2.tag("A2B0", lutTag(true, 3, 3, 2, constant));
    IccBuilder v4 = v2;
    // The version field is the single difference between the two profiles, so it alone must decide
    // the scaling.
    v4.version = 0x04200000;
    const auto a = parse(v2.build()), b = parse(v4.build());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(std::get<ICCProfile::LUT>(a->transform()).legacyLab16);
    EXPECT_FALSE(std::get<ICCProfile::LUT>(b->transform()).legacyLab16);
    // Grid value 32768/65535 everywhere: L = 50.0008 and a = b = 0.5 at version 4; scaled by 65535/65280 at 2.
    const double o = 32768.0 / 65535.0;
    // Recomputes the red channel by hand: Lab to XYZ relative to D50, the red row of the XYZ to
    // linear sRGB matrix, then limiting and encoding. The grid is constant, so no interpolation
    // error enters and 1e-12 is enough.
    const auto labTo = [](double l, double aa, double bb) {
        const double fy = (l + 16) / 116, fx = fy + aa / 500, fz = fy - bb / 200;
        const auto inv = [](double t) { return t * t * t > 0.008856 ? t * t * t : (t - 16.0 / 116.0) / 7.787; };
        const double x = inv(fx) * 0.9642, y = inv(fy), z = inv(fz) * 0.8249;
        const auto c01 = [](double v) { return std::clamp(v, 0.0, 1.0); };
        return encode(c01(3.1338561 * x - 1.6168667 * y - 0.4906146 * z));
    };
    // The legacy encoding puts L = 100 at 65280, hex FF00, so a fraction of 65535 must be
    // stretched: 50.0008 becomes about 50.196.
    const double s = 65535.0 / 65280.0;
    EXPECT_NEAR(convert(*a, {0.3, 0.3, 0.3}).r, labTo(o * s * 100, o * s * 255 - 128, o * s * 255 - 128), 1e-12);
    EXPECT_NEAR(convert(*b, {0.3, 0.3, 0.3}).r, labTo(o * 100, o * 255 - 128, o * 255 - 128), 1e-12);
}

TEST(ICCProfileConvert, XYZLookupTableScalesByTheU1Fixed15Range) {
    // Each grid value is the same XYZ: D50 white encoded as value / 1.999969482421875.
    const double k = 65535.0 / 32768.0;
    // In this encoding 32768 stands for 1.0, so Y = 1 divided by k is stored as exactly 32768. A
    // reader that took 65535 for 1.0 would see half the intensity.
    const auto white = [k](const std::vector<double>&, int j) { return std::array{0.9642, 1.0, 0.8249}[j] / k; };
    IccBuilder p;
    p.tag("A2B0", lutTag(true, 3, 3, 2, white));
    const auto profile = parse(p.build());
    ASSERT_NE(profile, nullptr);
    // The three inputs differ on purpose: with a constant grid any colour must come out white.
    const auto rgb = convert(*profile, {0.1, 0.9, 0.4});
    EXPECT_NEAR(rgb.r, 1.0, 1e-3);
    EXPECT_NEAR(rgb.g, 1.0, 1e-3);
    EXPECT_NEAR(rgb.b, 1.0, 1e-3);
}

TEST(ICCProfileChoice, LookupTableWinsAndMustMatchTheComponentCount) {
    const auto black = [](const std::vector<double>&, int) { return 0.0; };
    IccBuilder rgb = srgbLikeProfile();
    // The matrix tags are still all there, so the chosen transform shows which kind wins. White
    // input tells them apart too: the table gives black, the matrix would give white.
    rgb.tag("A2B0", lutTag(false, 3, 3, 2, black));
    const auto withTable = parse(rgb.build());
    ASSERT_NE(withTable, nullptr);
    ASSERT_TRUE(std::holds_alternative<ICCProfile::LUT>(withTable->transform()));
    EXPECT_EQ(convert(*withTable, {1, 1, 1}), (ICCProfile::RGB{0, 0, 0}));

    // CMYK: an "A2B0" of 3 inputs is passed over for a valid 4-input "A2B1".
    IccBuilder cmyk;
    cmyk.space = "CMYK";
    cmyk.pcs = "Lab ";
    cmyk.tag("A2B0", lutTag(false, 3, 3, 2, black));
    // Lightness falls from 100 without ink to 0 with all four inks full. The 0.5 is stored as 128,
    // which decodes to exactly 0, so every colour is neutral.
    cmyk.tag("A2B1", lutTag(false, 4, 3, 3, [](const std::vector<double>& at, int j) {
        return j == 0 ? 1.0 - 0.25 * (at[0] + at[1] + at[2] + at[3]) : 0.5;
    }));
    const auto four = parse(cmyk.build());
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->componentCount(), 4);
    EXPECT_EQ(std::get<ICCProfile::LUT>(four->transform()).inputChannels, 4);
    const auto paper = convert(*four, {0, 0, 0, 0});
    EXPECT_NEAR(paper.r, 1.0, 0.01);  // L = 100 at no ink
    EXPECT_FALSE(four->toSRGB(std::vector<double>{0, 0, 0}).has_value());

    // A table with two outputs parses but converts nothing.
    IccBuilder two;
    two.space = "GRAY";
    two.tag("A2B0", lutTag(false, 1, 2, 2, black));
    const auto twoOut = parse(two.build());
    ASSERT_NE(twoOut, nullptr);
    EXPECT_FALSE(twoOut->toSRGB(std::vector<double>{0.5}).has_value());
}

TEST(ICCProfileCache, QuantisedKeysShareTheFirstResult) {
    const auto profile = parse(srgbLikeProfile().build());
    ASSERT_NE(profile, nullptr);
    // Components are limited to 0 to 1 before the lookup, so this colour and (1.0, 0.0, 0.5) below
    // share one entry.
    const auto limited = convert(*profile, {1.2, -0.1, 0.5});
    EXPECT_EQ(profile->cachedColourCount(), 1u);
    EXPECT_EQ(convert(*profile, {1.0, 0.0, 0.5}), limited);
    EXPECT_EQ(profile->cachedColourCount(), 1u);

    const auto first = convert(*profile, {0.5, 0.2, 0.9});
    // Close enough to 0.5 for the same key, so the first colour's result comes back. What a bin
    // returns thus depends on which of its colours came first.
    const auto second = convert(*profile, {0.5001, 0.2, 0.9});
    EXPECT_EQ(second, first);  // exactly: the cached triple
    EXPECT_EQ(profile->cachedColourCount(), 2u);
    // An empty cache makes the second colour compute its own result, which proves that the
    // equality above came from the cache and not from equal maths.
    const auto fresh = parse(srgbLikeProfile().build());
    EXPECT_NE(convert(*fresh, {0.5001, 0.2, 0.9}), first);  // the bins are shared, the colours differ
}

TEST(ICCProfileCache, StopsGrowingAtItsLimit) {
    const auto rgb = parse(srgbLikeProfile().build());
    ASSERT_NE(rgb, nullptr);
    size_t n = 0;
    // Stops after exactly kCacheLimit conversions. The count can only reach the limit if each pair
    // of steps of 1/4095 gets a key of its own.
    for (int r = 0; r < 4096 && n < ICCProfile::kCacheLimit; ++r)
        for (int g = 0; g < 64 && n < ICCProfile::kCacheLimit; ++g, ++n)
            (void)rgb->toSRGB(std::vector<double>{r / 4095.0, g / 4095.0, 0.0});
    EXPECT_EQ(rgb->cachedColourCount(), ICCProfile::kCacheLimit);
    // Blue was 0 in the whole loop, so this colour cannot be cached already. It must still
    // convert, just without being stored.
    const auto more = rgb->toSRGB(std::vector<double>{0.5, 0.5, 0.5});
    ASSERT_TRUE(more.has_value());
    EXPECT_EQ(rgb->cachedColourCount(), ICCProfile::kCacheLimit);
    EXPECT_EQ(rgb->toSRGB(std::vector<double>{0.5, 0.5, 0.5}), more);  // converted again, same answer
}

TEST(ICCProfileCache, ThreadsConvertingAtOnceAgreeWithOneThread) {
    const auto shared = parse(srgbLikeProfile().build());
    const auto alone = parse(srgbLikeProfile().build());
    ASSERT_NE(shared, nullptr);
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread appends to its own inner vector only, so the
    // test needs no lock and the shared state under test is the profile alone.
    std::vector<std::vector<ICCProfile::RGB>> results(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
                results[t].push_back(*shared->toSRGB(std::vector<double>{i / 1999.0, 0.3, 1 - i / 1999.0}));
        });
    for (auto& thread : threads) thread.join();
    // This profile sees every seventh colour only, while the shared one saw them all. Equality
    // therefore needs neighbours 1/1999 apart to have different cache keys; otherwise the shared
    // one could return a neighbour's result.
    for (int i = 0; i < 2000; i += 7) {
        const auto expected = *alone->toSRGB(std::vector<double>{i / 1999.0, 0.3, 1 - i / 1999.0});
        for (int t = 0; t < 4; ++t) EXPECT_EQ(results[t][i], expected);
    }
}

// Profiles of each kind whole rasters go through: gray curve, matrix with three kinds of curve,
// RGB to Lab and CMYK to XYZ tables.
std::vector<std::pair<std::string, Bytes>> rasterProfiles() {
    std::vector<std::pair<std::string, Bytes>> out;
    out.emplace_back("gray", grayWith(curvTag({0, 1000, 9000, 30000, 65535})).build());
    IccBuilder matrix;
    matrix.tag("rXYZ", xyzTag(0.6097, 0.3111, 0.0195))
        .tag("gXYZ", xyzTag(0.2053, 0.6257, 0.0609))
        .tag("bXYZ", xyzTag(0.1492, 0.0632, 0.7446))
        .tag("rTRC", curvGammaTag(0x01CD))
        .tag("gTRC", paraTag(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}))
        .tag("bTRC", curvTag({0, 3000, 9000, 20000, 36000, 65535}));
    out.emplace_back("matrix", matrix.build());
    IccBuilder lab;
    lab.pcs = "Lab ";
    lab.tag("A2B0", lutTag(true, 3, 3, 9, labOf, 256));
    out.emplace_back("rgb-lab", lab.build());
    IccBuilder cmyk;
    cmyk.space = "CMYK";
    // The sum of the inks drives all three outputs, and 0.05 × at[j] adds a part from one ink
    // each, so swapping two inks can change the colour and a mixed-up channel order shows.
    cmyk.tag("A2B0", lutTag(false, 4, 3, 5, [](const std::vector<double>& at, int j) {
        const double ink = 1 - 0.25 * (at[0] + at[1] + at[2] + at[3]);
        return std::clamp(ink * (j == 1 ? 0.45 : 0.4) + 0.05 * at[j], 0.0, 1.0);
    }, 256));
    out.emplace_back("cmyk-xyz", cmyk.build());
    return out;
}

TEST(ICCProfileRaster, EightBitRastersGiveThePixelByPixelBytes) {
    // A fixed seed, so a failure comes back with the same pixels.
    std::mt19937 random(11);
    for (const auto& [name, bytes] : rasterProfiles()) {
        SCOPED_TRACE(name);
        const auto bulk = parse(bytes);
        // A separate object from the same bytes, so neither path can take results from a cache the
        // other has filled.
        const auto single = parse(bytes);
        ASSERT_NE(bulk, nullptr);
        const size_t n = size_t(bulk->componentCount());
        // Every level of every channel, then random colours, then flat runs: more than one stretch of
        // the pool, with colours that repeat and colours that do not.
        std::vector<uint8_t> samples;
        for (int v = 0; v < 256; ++v)
            for (size_t k = 0; k < n; ++k) samples.push_back(uint8_t(v));
        for (int i = 0; i < 120'000; ++i)
            for (size_t k = 0; k < n; ++k) samples.push_back(uint8_t(random()));
        // Fourteen flat runs of 5000 equal pixels, each run 17 levels above the last. The highest
        // sample is 13 × 17 + 3 = 224, so nothing wraps.
        for (int i = 0; i < 70'000; ++i)
            for (size_t k = 0; k < n; ++k) samples.push_back(uint8_t(i / 5000 * 17 + k));
        const size_t pixels = samples.size() / n;
        std::vector<uint8_t> rgb(pixels * 3, 7);
        ASSERT_TRUE(bulk->toSRGB8(samples, rgb));
        size_t differing = 0;
        std::vector<double> c(n);
        for (size_t i = 0; i < pixels; ++i) {
            for (size_t k = 0; k < n; ++k) c[k] = samples[i * n + k] / 255.0;
            const auto s = single->toSRGB(c);
            ASSERT_TRUE(s.has_value());
            const double expected[3] = {s->r, s->g, s->b};
            for (int j = 0; j < 3; ++j) {
                const auto byte = uint8_t(std::clamp(std::round(expected[j] * 255), 0.0, 255.0));
                // Counts every mismatch but prints the first five only, since one error could
                // otherwise fill the log for some 190,000 pixels.
                if (rgb[i * 3 + j] != byte && differing++ < 5)
                    ADD_FAILURE() << "pixel " << i << " channel " << j << ": " << int(rgb[i * 3 + j]) << " not " << int(byte);
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

TEST(ICCProfileRaster, RefusesMismatchedSizesAndProfilesThatConvertNothing) {
    const auto rgbProfile = parse(srgbLikeProfile().build());
    ASSERT_NE(rgbProfile, nullptr);
    std::vector<uint8_t> out(6, 9);
    const std::vector<uint8_t> five(5, 0), six(6, 0);
    EXPECT_FALSE(rgbProfile->toSRGB8(five, out));                                   // not whole pixels
    EXPECT_FALSE(rgbProfile->toSRGB8(six, std::span<uint8_t>(out).first(3)));        // room for one of two
    // A refused call must leave the output alone; the 9s would show even a partial write.
    EXPECT_EQ(out, std::vector<uint8_t>(6, 9));
    EXPECT_TRUE(rgbProfile->toSRGB8(six, out));
    EXPECT_EQ(out, std::vector<uint8_t>(6, 0));

    IccBuilder two;
    two.space = "GRAY";
    two.tag("A2B0", lutTag(false, 1, 2, 2, [](const std::vector<double>&, int) { return 0.0; }));
    const auto twoOut = parse(two.build());
    ASSERT_NE(twoOut, nullptr);
    std::vector<uint8_t> gray(3, 9);
    // The sizes fit here, so the refusal comes from the two-output table.
    EXPECT_FALSE(twoOut->toSRGB8(std::vector<uint8_t>{128}, gray));
    EXPECT_EQ(gray, std::vector<uint8_t>(3, 9));
}

TEST(ICCProfileCache, OneThreadsRecentColoursKeepProfilesApart) {
    // The same colour, through two profiles in turn on one thread, each time: each its own answer.
    const auto near = parse(srgbLikeProfile().build());
    // Has no curve tags, so its channels count as linear, and its colorants are far from sRGB, so
    // the same colour has to come out differently.
    IccBuilder other;
    other.tag("rXYZ", xyzTag(0.2, 0.1, 0.0)).tag("gXYZ", xyzTag(0.3, 0.7, 0.1)).tag("bXYZ", xyzTag(0.1, 0.0, 0.7));
    const auto far = parse(other.build());
    ASSERT_NE(near, nullptr);
    ASSERT_NE(far, nullptr);
    const std::vector<double> colour{0.25, 0.5, 0.75};
    const auto a = convert(*near, colour);
    const auto b = convert(*far, colour);
    EXPECT_NE(a, b);
    // Alternates the profiles on one thread: a cache that matched the colour but not the profile
    // would return the other one's answer.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(convert(*near, colour), a);
        EXPECT_EQ(convert(*far, colour), b);
    }
    // A profile made after another was freed is a new profile to the threads' caches too.
    ICCProfile::RGB first;
    {
        // Freed at the end of this block, so the next profile may get the same address. A cache
        // that told profiles apart by address could then return this one's result.
        const auto gone = parse(other.build());
        first = convert(*gone, {0.1, 0.2, 0.3});
    }
    const auto fresh = parse(srgbLikeProfile().build());
    EXPECT_NE(convert(*fresh, {0.1, 0.2, 0.3}), first);
}

}  // namespace
}  // namespace kestrilo
