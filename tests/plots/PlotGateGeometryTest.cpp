/*
 * Checks how gates stored in several old and new shapes become the payload dictionaries, migrated
 * geometry and outline polylines that plots use. Small builders assemble a GateGeom, makeGate
 * wraps it in a gate, and the PlotPayloadBuilder functions resolve the gate's channels to axes
 * through payloadChannels and payloadWorkspace. The geometry and migration tests compare the
 * fields that come out, and the GateDescDict tests also parse the dictionaries back and run gate
 * membership on sample events. The outline tests share OutlineFixture, which is filled in first
 * and read when outlines() is called. Expected numbers rest on X and Y axes that run 0...1000 and
 * a Z axis that runs to 2000.
 */
#include "plots/PlotGateGeometry.h"

#include "gating/GateDesc.h"
#include "gating/MetalGating.h"
#include "plots/PayloadFixture.h"
#include "plots/PlotPayloadBuilder.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>

using namespace kestrilo;
using namespace kestrilo::testing;
namespace ppb = kestrilo::PlotPayloadBuilder;

namespace {

// An argument of nullopt leaves that bound unset, which the code under test can tell apart from a
// stored 0. The other geometry fields stay at their defaults.
GateGeom bounds(std::optional<double> x0, std::optional<double> x1, std::optional<double> y0,
                std::optional<double> y1) {
    GateGeom g;
    g.x0 = x0;
    g.x1 = x1;
    g.y0 = y0;
    g.y1 = y1;
    return g;
}

// The same four numbers can be fractions of the axes or data values. Boxes read them as fractions,
// while ellipses read them as data values unless the caller also sets space to "disp".
GateGeom centre(std::optional<double> cx, std::optional<double> cy, std::optional<double> rx,
                std::optional<double> ry, std::optional<double> angle = std::nullopt) {
    GateGeom g;
    g.cx = cx;
    g.cy = cy;
    g.rx = rx;
    g.ry = ry;
    g.angle = angle;
    return g;
}

// Fills all eight channel fields at once, because an ellipse's payload carries them only as a
// complete set. The centre form already in the argument is kept.
GateGeom withFlowJoEllipse(GateGeom g) {
    g.chCx = 50;
    g.chCy = 60;
    g.chRx = 10;
    g.chRy = 5;
    g.chAngle = 0;
    g.gateRes = 256;
    g.gateChX = FjChanDef("linear", 0, 1000);
    g.gateChY = FjChanDef("linear", 0, 1000);
    return g;
}

// Resolves the axes the way a plot would and hands both to normalizedGeom. An axis is empty when
// the gate has no y channel or when its channel has no axis, so both situations can be tested by
// the choice of channels alone.
PlotValue::Dict geomOf(const GateObj& gate) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    const auto gx = ppb::axis(gate.xChan, chans, ws);
    const auto gy = gate.yChan ? ppb::axis(*gate.yChan, chans, ws) : std::nullopt;
    return ppb::normalizedGeom(gate, gx, gy);
}

// Reads a number without dereferencing a missing or non-real entry. The NAN returned after the
// recorded failure also fails the caller's comparison, since NaN is neither equal nor near to any
// value.
double real(const PlotValue::Dict& d, const char* key) {
    const PlotValue* v = plotvalue::get(d, key);
    if (!v || !v->asDouble()) {
        ADD_FAILURE() << key << " is not a real";
        return NAN;
    }
    return *v->asDouble();
}

}  // namespace

TEST(NormalizedGeom, BoundsAndOldCentreFormOfBoxes) {
    struct Case {
        const char* name;
        std::string type;
        std::optional<int64_t> yChan;
        GateGeom geom;
        std::array<double, 4> expected;  // x0, x1, y0, y1
    };
    GateGeom both = centre(0.5, 0.5, 0.25, 0.25);
    both.x0 = 10;  // stored bounds win over the centre form
    // A fraction is turned into a data value through the axis: 0.5 - 0.25 = 0.25 of 0...1000 gives
    // 250, and 0.5 + 0.25 gives 750. The centre form applies only when cx and rx are there and no
    // x0 is stored; a lone x0 of 10 therefore yields 10, 0, 0, 0. When just the y half cannot be
    // converted, x is still converted and y becomes 0, 0.
    const Case cases[] = {
        {"stored bounds", "rect", kChanY, bounds(100, 1000, 50, 500), {100, 1000, 50, 500}},
        {"absent bounds are 0", "quad", kChanY, bounds(std::nullopt, 7, std::nullopt, std::nullopt), {0, 7, 0, 0}},
        {"centre form in fractions", "rect", kChanY, centre(0.5, 0.5, 0.25, 0.25), {250, 750, 250, 750}},
        {"negative radius ordered", "quad", kChanY, centre(0.5, 0.5, -0.25, -0.1), {250, 750, 400, 600}},
        {"centre form without y axis", "rect", std::nullopt, centre(0.5, 0.5, 0.25, 0.25), {250, 750, 0, 0}},
        {"centre form without cy", "rect", kChanY, centre(0.5, std::nullopt, 0.25, 0.25), {250, 750, 0, 0}},
        {"x0 present", "rect", kChanY, both, {10, 0, 0, 0}},
        {"no rx: stored bounds", "rect", kChanY, centre(0.5, 0.5, std::nullopt, 0.25), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotValue::Dict d = geomOf(makeGate("g1", c.type, kChanX, c.yChan, c.geom));
        // All four bounds are written even for a gate without a y channel, so a reader does not
        // have to test for missing keys.
        EXPECT_EQ(d.size(), 4u);
        EXPECT_NEAR(real(d, "x0"), c.expected[0], 1e-9);
        EXPECT_NEAR(real(d, "x1"), c.expected[1], 1e-9);
        EXPECT_NEAR(real(d, "y0"), c.expected[2], 1e-9);
        EXPECT_NEAR(real(d, "y1"), c.expected[3], 1e-9);
    }
    // Without an axis for the gate's channel the centre form cannot be converted: stored bounds, 0.
    GateObj noAxis = makeGate("g1", "rect", 9, kChanY, centre(0.5, 0.5, 0.25, 0.25));
    const PlotValue::Dict d = geomOf(noAxis);
    EXPECT_EQ(real(d, "x0"), 0.0);
    EXPECT_EQ(real(d, "x1"), 0.0);
}

TEST(NormalizedGeom, EllipseForms) {
    // Old bounding box in data values: a display-space ellipse.
    PlotValue::Dict box = geomOf(makeGate("g1", "ellipse", kChanX, kChanZ, bounds(750, 250, 100, 300)));
    // The bounds are given as 750, 250, so this also shows that their order does not matter: the
    // centre is 500 / 1000 = 0.5 and the radius 250 / 1000 = 0.25, still positive. On Z, 100...300
    // gives 200 / 2000 = 0.1 and 100 / 2000 = 0.05.
    EXPECT_NEAR(real(box, "cx"), 0.5, 1e-12);
    EXPECT_NEAR(real(box, "cy"), 0.1, 1e-12);  // Z runs to 2000
    EXPECT_NEAR(real(box, "rx"), 0.25, 1e-12);
    EXPECT_NEAR(real(box, "ry"), 0.05, 1e-12);
    EXPECT_EQ(real(box, "angle"), 0.0);
    EXPECT_EQ(box.at("space"), PlotValue("disp"));
    // The five ellipse numbers plus space. The original x0...y1 must not be passed on beside them.
    EXPECT_EQ(box.size(), 6u);

    // Box with one y bound only: y collapses to 0.
    PlotValue::Dict flat = geomOf(makeGate("g1", "ellipse", kChanX, kChanY, bounds(250, 750, 100, std::nullopt)));
    EXPECT_EQ(real(flat, "cy"), 0.0);
    EXPECT_EQ(real(flat, "ry"), 0.0);

    // Centre form: copied with defaults; no space unless stored.
    PlotValue::Dict bare = geomOf(makeGate("g1", "ellipse", kChanX, kChanY));
    // Missing radii default to 1, unlike the centre and angle, which default to 0. Comparing whole
    // dictionaries also proves that no extra key such as space slips in.
    EXPECT_EQ(bare, (PlotValue::Dict{{"cx", 0.0}, {"cy", 0.0}, {"rx", 1.0}, {"ry", 1.0}, {"angle", 0.0}}));
    GateGeom disp = centre(0.4, 0.6, 0.1, 0.2, 0.3);
    disp.space = "disp";
    PlotValue::Dict d = geomOf(makeGate("g1", "ellipse", kChanX, kChanY, disp));
    EXPECT_EQ(d, (PlotValue::Dict{{"cx", 0.4}, {"cy", 0.6}, {"rx", 0.1}, {"ry", 0.2}, {"angle", 0.3},
                                  {"space", "disp"}}));
}

TEST(NormalizedGeom, FlowJoEllipseFieldsAllOrNone) {
    // The centre form stays in data values here, so the channel fields are added beside cx, cy,
    // rx, ry and angle and do not replace them.
    const GateGeom all = withFlowJoEllipse(centre(500, 500, 100, 50));
    const PlotValue::Dict d = geomOf(makeGate("g1", "ellipse", kChanX, kChanY, all));
    for (const char* key : {"chCx", "chCy", "chRx", "chRy", "chAngle", "gateRes"}) {
        SCOPED_TRACE(key);
        ASSERT_TRUE(plotvalue::get(d, key));
        EXPECT_TRUE(plotvalue::get(d, key)->asDouble());
    }
    ASSERT_TRUE(plotvalue::dict(d, "gateChX"));
    // A channel definition travels as a nested dictionary in the form that FjChanDef::dict()
    // gives, not as a single value.
    EXPECT_EQ(*plotvalue::dict(d, "gateChX"), FjChanDef("linear", 0, 1000).dict());
    ASSERT_TRUE(plotvalue::dict(d, "gateChY"));

    // Any one of the eight missing: none of them.
    using Drop = void (*)(GateGeom&);
    // The lambdas capture nothing, so each converts to the plain function pointer type and one
    // array can hold them. A ninth field in the set would need its own entry here and in the key
    // list below.
    const Drop drops[] = {
        [](GateGeom& g) { g.chCx.reset(); },    [](GateGeom& g) { g.chCy.reset(); },
        [](GateGeom& g) { g.chRx.reset(); },    [](GateGeom& g) { g.chRy.reset(); },
        [](GateGeom& g) { g.chAngle.reset(); }, [](GateGeom& g) { g.gateRes.reset(); },
        [](GateGeom& g) { g.gateChX.reset(); }, [](GateGeom& g) { g.gateChY.reset(); },
    };
    for (size_t i = 0; i < std::size(drops); ++i) {
        SCOPED_TRACE(i);
        // Starts from a fresh copy each time, so exactly one field is missing. Reusing the same
        // object would pile up the removals and hide a field that is not checked on its own.
        GateGeom seven = all;
        drops[i](seven);
        const PlotValue::Dict partial = geomOf(makeGate("g1", "ellipse", kChanX, kChanY, seven));
        // cx, cy, rx, ry and angle remain, so an incomplete channel set does not cost the ellipse
        // its ordinary geometry.
        EXPECT_EQ(partial.size(), 5u);
        for (const char* key : {"chCx", "chCy", "chRx", "chRy", "chAngle", "gateRes", "gateChX", "gateChY"})
            EXPECT_FALSE(plotvalue::get(partial, key)) << key;
    }
}

TEST(NormalizedGeom, OtherKinds) {
    GateGeom poly;
    poly.poly = std::vector<GateVertex>{{1, 2}, {3, 4}, {5, -6}};
    // Only gateRes and gateChY are set, without gateChX. A polygon passes on whichever of these it
    // has, in contrast to the all-or-none rule for ellipses.
    poly.gateRes = 256;
    poly.gateChY = FjChanDef("log", 1, 1e5, 1, 5);
    GateGeom range = bounds(10, 20, 30, 40);
    GateGeom bisector;
    bisector.c = 42;
    GateGeom lowSide = bisector;
    lowSide.side = "lo";
    const PlotValue::List vertices{PlotValue::List{1.0, 2.0}, PlotValue::List{3.0, 4.0}, PlotValue::List{5.0, -6.0}};
    struct Case {
        std::string type;
        GateGeom geom;
        PlotValue::Dict expected;
    };
    // Each kind writes only its own keys: a range with y bounds 30 and 40 still yields just x0 and
    // x1. Defaults fill the gaps, with 0 for range bounds, an empty list for missing vertices and
    // "hi" for a bisector's side. An unknown kind gives an empty dictionary, not an error.
    const Case cases[] = {
        {"poly", poly,
         {{"poly", vertices}, {"gateRes", 256.0}, {"gateChY", FjChanDef("log", 1, 1e5, 1, 5).dict()}}},
        {"freehand", GateGeom{}, {{"poly", PlotValue::List{}}}},
        {"range", range, {{"x0", 10.0}, {"x1", 20.0}}},
        {"range", GateGeom{}, {{"x0", 0.0}, {"x1", 0.0}}},
        {"bisector", bisector, {{"c", 42.0}, {"side", "hi"}}},
        {"bisector", lowSide, {{"c", 42.0}, {"side", "lo"}}},
        {"star", range, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(geomOf(makeGate("g1", c.type, kChanX, kChanY, c.geom)), c.expected);
    }
}

TEST(GateDescDict, KeysAndTransformsByKind) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    GateGeom disp = centre(0.5, 0.5, 0.1, 0.1);
    disp.space = "disp";
    struct Case {
        const char* name;
        GateObj gate;
        bool xTrans, yTrans;
    };
    // Transforms are attached to gates that are tested in display space: polygons, freehand shapes
    // and ellipses with space "disp". The old box ellipse belongs with them because normalizedGeom
    // turns its bounds into a display-space ellipse. Each axis is decided separately, so channel 7
    // on x or channel 4 on y drops that one transform and keeps the other.
    const Case cases[] = {
        {"rect", makeGate("g1", "rect", kChanX, kChanY, bounds(1, 2, 3, 4)), false, false},
        {"data ellipse", makeGate("g1", "ellipse", kChanX, kChanY, centre(500, 500, 10, 10)), false, false},
        {"display ellipse", makeGate("g1", "ellipse", kChanX, kChanLog, disp), true, true},
        {"old box ellipse", makeGate("g1", "ellipse", kChanX, kChanY, bounds(100, 200, 100, 200)), true, true},
        {"poly", makeGate("g1", "poly", kChanX, kChanY), true, true},
        {"freehand without y", makeGate("g1", "freehand", kChanX, std::nullopt), true, false},
        {"poly on a missing x channel", makeGate("g1", "poly", 7, kChanY), false, true},
        {"poly on a missing y channel", makeGate("g1", "poly", kChanX, 4), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotValue::Dict d = ppb::gateDescDict(c.gate, chans, ws);
        EXPECT_EQ(d.at("type"), PlotValue(c.gate.type));
        EXPECT_EQ(d.at("xChan"), PlotValue(c.gate.xChan));  // an integer, not a real
        // A gate without a y channel still writes the key, with -1 in place of a channel index.
        EXPECT_EQ(d.at("yChan"), PlotValue(c.gate.yChan.value_or(-1)));
        EXPECT_TRUE(plotvalue::dict(d, "geom"));
        EXPECT_EQ(d.count("xTrans") == 1, c.xTrans);
        EXPECT_EQ(d.count("yTrans") == 1, c.yTrans);
        // The dereference of yChan relies on the table: every case that expects a y transform also
        // has a y channel.
        if (c.yTrans) EXPECT_EQ(d.at("yTrans"), PlotValue(*ppb::axisTransformDict(*c.gate.yChan, chans, ws)));
    }
}

// The content computation reads these dictionaries with GateDesc::parse; what parse reads back must be
// the gate, and membership must follow.
TEST(GateDescDict, ParsedBackByGateDesc) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();

    GateObj rect = makeGate("g1", "rect", kChanX, kChanY, centre(0.5, 0.5, 0.25, 0.25));
    const GateDesc r = GateDesc::parse(ppb::gateDescDict(rect, chans, ws));
    EXPECT_EQ(r.type, "rect");
    EXPECT_EQ(r.xChan, kChanX);
    EXPECT_EQ(r.yChan, kChanY);
    EXPECT_NEAR(r.x0, 250, 1e-9);
    EXPECT_NEAR(r.x1, 750, 1e-9);
    EXPECT_NEAR(r.y0, 250, 1e-9);
    EXPECT_NEAR(r.y1, 750, 1e-9);
    // Against the box 250...750 on both axes, event 0 fails on x = 100 and event 3 on x = 800,
    // while event 4 fails on y = 760. Events 1 and 2 lie inside, so the result lists their
    // indices.
    const std::vector<float> xs{100, 300, 700, 800, 500}, ys{500, 300, 700, 500, 760};
    EXPECT_EQ(MetalGating::applyGate(r, {0, 1, 2, 3, 4}, xs, &ys, false), (std::vector<int32_t>{1, 2}));

    GateGeom polyGeom;
    polyGeom.poly = std::vector<GateVertex>{{100, 100}, {900, 100}, {900, 900}, {100, 900}};
    const GateDesc p = GateDesc::parse(ppb::gateDescDict(makeGate("g2", "poly", kChanX, kChanLog, polyGeom), chans, ws));
    EXPECT_EQ(p.poly.size(), 4u);
    // Must stop the test on failure, because the toDisp call below dereferences yTrans.
    ASSERT_TRUE(p.xTrans && p.yTrans);
    EXPECT_EQ(p.polyDisp.size(), 4u);  // tested in display space, through both transforms
    // The y channel is kChanLog. A linear 0...1000 axis would put 1000 at 1, so 0.6 shows that the
    // channel's own scale survived the trip through the dictionary.
    EXPECT_NEAR(p.yTrans->toDisp(1000), 0.6, 1e-9);

    const GateDesc e = GateDesc::parse(
        ppb::gateDescDict(makeGate("g3", "ellipse", kChanX, kChanY, bounds(400, 600, 400, 600)), chans, ws));
    EXPECT_EQ(e.space, "disp");
    EXPECT_NEAR(e.cx, 0.5, 1e-12);
    EXPECT_NEAR(e.rx, 0.1, 1e-12);
    EXPECT_TRUE(e.xTrans && e.yTrans);
    // With centre 0.5 and radius 0.1, x = 590 is 0.09 from the centre and inside, while x = 650 is
    // 0.15 away and outside. All three events sit at the centre in y, so x alone decides.
    const std::vector<float> ex{500, 590, 650}, ey{500, 500, 500};
    EXPECT_EQ(MetalGating::applyGate(e, {0, 1, 2}, ex, &ey, false), (std::vector<int32_t>{0, 1}));

    const GateDesc fj = GateDesc::parse(ppb::gateDescDict(
        makeGate("g4", "ellipse", kChanX, kChanY, withFlowJoEllipse(centre(500, 500, 100, 50))), chans, ws));
    EXPECT_TRUE(fj.ellRaster);  // the FlowJo channel test is available

    GateGeom split;
    split.c = 300;
    split.side = "lo";
    const GateDesc b = GateDesc::parse(ppb::gateDescDict(makeGate("g5", "bisector", kChanX, std::nullopt, split), chans, ws));
    // The -1 written for a missing y channel comes back as it was, so "no y" stays distinct from
    // channel 0.
    EXPECT_EQ(b.yChan, -1);
    EXPECT_EQ(b.c, 300);
    EXPECT_FALSE(b.sideHi);
}

// A population is resolved from these dictionaries alone: each carries its gate's id and parent, so a
// child counts only the events of its parent that it holds, and a top gate stays at the top.
TEST(GateDescDict, CarriesIdAndParentSoAChildResolvesUnderItsParent) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    // Taken alone, child would hold events 1, 2 and 3, and grandchild event 3. Within top, which
    // holds 0 and 1, child keeps only event 1, and grandchild is left with nothing. Ignoring a
    // parent would therefore change the result at both lower levels.
    const GateObj gates[] = {
        makeGate("top", "rect", kChanX, kChanY, bounds(0, 500, 0, 1000)),
        makeGate("child", "rect", kChanX, kChanY, bounds(250, 1000, 0, 1000), "top"),
        makeGate("grandchild", "range", kChanX, std::nullopt, bounds(700, 1000, std::nullopt, std::nullopt), "child"),
    };
    std::unordered_map<std::string, GateDesc> descs;
    for (const GateObj& gate : gates) descs.emplace(gate.id, GateDesc::parse(ppb::gateDescDict(gate, chans, ws)));
    EXPECT_EQ(descs.at("child").id, "child");
    EXPECT_EQ(descs.at("child").parentId, std::optional<std::string>("top"));
    EXPECT_EQ(descs.at("top").parentId, std::nullopt);

    // x: inside top only, inside top and child, inside child only (twice).
    const auto xs = std::make_shared<const std::vector<float>>(std::vector<float>{100, 300, 600, 800});
    const auto ys = std::make_shared<const std::vector<float>>(std::vector<float>{500, 500, 500, 500});
    // Captures xs and ys by reference, so they must outlive the reader. Any channel other than X
    // and Y gives a null column.
    const MetalGating::ChannelReader reader = [&](int64_t chan) -> MetalGating::Column {
        return chan == kChanX ? xs : chan == kChanY ? ys : nullptr;
    };
    const std::pair<const char*, std::vector<int32_t>> expected[] = {
        {"top", {0, 1}}, {"child", {1}}, {"grandchild", {}}};
    for (const auto& [id, members] : expected) {
        // A new memo for each population, so none of them can be answered from what an earlier
        // pass of the loop stored.
        MetalGating::PopulationMemo memo;
        const MetalGating::Population pop =
            MetalGating::resolvePopulation(descs, std::string(id), "f", 1, 4, reader, memo, false);
        // An empty population and an unresolved one are different results. Grandchild must come
        // back as a real, empty list and not as null.
        ASSERT_TRUE(pop) << id;
        EXPECT_EQ(*pop, members) << id;
    }
}

TEST(MigrateLegacyGateGeom, RewritesOldForms) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    GateGeom dispEllipse = centre(0.5, 0.5, 0.1, 0.1);
    dispEllipse.space = "disp";
    // Holds both forms at once. The stored bounds win, and since nothing needs converting, cx and
    // rx must stay in place as well.
    GateGeom boxAndCentre = bounds(1, 2, 3, 4);
    boxAndCentre.cx = 0.5;
    boxAndCentre.rx = 0.1;
    // The angle and c have no place in a box. The expected rectMigrated has bounds only, so a
    // conversion has to clear every centre-form field and these two extras.
    GateGeom rectWithExtras = centre(0.5, 0.5, 0.25, 0.25);
    rectWithExtras.angle = 1;
    rectWithExtras.c = 9;

    GateGeom rectMigrated = bounds(250, 750, 250, 750);
    GateGeom rectNoY = bounds(250, 750, 0, 0);
    GateGeom boxEllipse;  // from the box 400...600 x 200...600 on X (0...1000) and Z (0...2000)
    boxEllipse.cx = 0.5;
    boxEllipse.cy = 0.2;
    boxEllipse.rx = 0.1;
    boxEllipse.ry = 0.1;
    boxEllipse.angle = 0;
    boxEllipse.space = "disp";
    // The box and the data ellipse describe the same shape, so they share one result: 400 / 2000 =
    // 0.2 for cy and 200 / 2000 = 0.1 for ry, with 500 / 1000 and 100 / 1000 on X.
    GateGeom dataEllipse = boxEllipse;  // cx 500, cy 400, rx 100, ry 200 on X and Z
    dataEllipse.cy = 0.2;

    struct Case {
        const char* name;
        GateObj gate;
        GateGeom expected;
    };
    // Migration changes a gate completely or leaves it exactly as stored. A rectangle needs its x
    // axis, but a missing y axis only sets y to 0, 0. An ellipse needs both axes and its full
    // centre, radii or box, so one absent value keeps the old form. Quadrants stay untouched here
    // although normalizedGeom does convert their centre form.
    const Case cases[] = {
        {"rect centre form", makeGate("g", "rect", kChanX, kChanY, rectWithExtras), rectMigrated},
        {"rect centre form without y", makeGate("g", "rect", kChanX, std::nullopt, centre(0.5, 0.5, 0.25, 0.25)), rectNoY},
        {"rect centre form on missing y", makeGate("g", "rect", kChanX, 9, centre(0.5, 0.5, 0.25, 0.25)), rectNoY},
        {"rect with bounds", makeGate("g", "rect", kChanX, kChanY, boxAndCentre), boxAndCentre},
        {"rect on missing x", makeGate("g", "rect", 9, kChanY, centre(0.5, 0.5, 0.25, 0.25)),
         centre(0.5, 0.5, 0.25, 0.25)},
        {"quadrant untouched", makeGate("g", "quad", kChanX, kChanY, centre(0.5, 0.5, 0.25, 0.25)),
         centre(0.5, 0.5, 0.25, 0.25)},
        {"ellipse box", makeGate("g", "ellipse", kChanX, kChanZ, bounds(600, 400, 200, 600)), boxEllipse},
        {"ellipse box without x1", makeGate("g", "ellipse", kChanX, kChanZ, bounds(600, std::nullopt, 200, 600)),
         bounds(600, std::nullopt, 200, 600)},
        {"ellipse already in display space", makeGate("g", "ellipse", kChanX, kChanY, dispEllipse), dispEllipse},
        {"ellipse without y", makeGate("g", "ellipse", kChanX, std::nullopt, centre(500, 500, 10, 10)),
         centre(500, 500, 10, 10)},
        {"data ellipse", makeGate("g", "ellipse", kChanX, kChanZ, centre(500, 400, 100, 200)), dataEllipse},
        {"data ellipse without cy", makeGate("g", "ellipse", kChanX, kChanZ, centre(500, std::nullopt, 100, 200)),
         centre(500, std::nullopt, 100, 200)},
        {"data ellipse without ry", makeGate("g", "ellipse", kChanX, kChanZ, centre(500, 400, 100, std::nullopt)),
         centre(500, 400, 100, std::nullopt)},
        {"polygon untouched", makeGate("g", "poly", kChanX, kChanY, centre(0.5, 0.5, 0.25, 0.25)),
         centre(0.5, 0.5, 0.25, 0.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The migration edits the gate in place, so it works on a copy and the case keeps the
        // original id and type to compare with.
        GateObj gate = c.gate;
        ppb::migrateLegacyGateGeom(gate, chans, ws);
        // Compare within rounding: the conversions go through the axes.
        const GateGeom& g = gate.geom;
        const GateGeom& e = c.expected;
        // Pointers to members let one loop cover every optional number. They can share a list
        // because these fields all have the same type.
        for (auto field : {&GateGeom::x0, &GateGeom::x1, &GateGeom::y0, &GateGeom::y1, &GateGeom::cx, &GateGeom::cy,
                           &GateGeom::rx, &GateGeom::ry, &GateGeom::angle, &GateGeom::c}) {
            // Presence is checked before the values, since the next line dereferences both sides.
            // A mismatch here ends the whole test, so later cases do not run.
            ASSERT_EQ((g.*field).has_value(), (e.*field).has_value());
            if ((g.*field)) EXPECT_NEAR(*(g.*field), *(e.*field), 1e-9);
        }
        EXPECT_EQ(g.space, e.space);
        EXPECT_EQ(g.poly, e.poly);
        EXPECT_EQ(gate.id, c.gate.id);  // only the geometry changes
        EXPECT_EQ(gate.type, c.gate.type);
    }
}

TEST(MigrateLegacyGateGeom, RotatedDataEllipsePassesThroughItsSemiAxisEnds) {
    const auto chans = payloadChannels();
    const auto ws = payloadWorkspace();
    const double a = std::numbers::pi / 4;
    GateObj gate = makeGate("g", "ellipse", kChanX, kChanZ, centre(500, 1000, 100, 50, a));
    ppb::migrateLegacyGateGeom(gate, chans, ws);
    const GateGeom& g = gate.geom;
    // Guards the dereferences below; a gate left unconverted would still have its numbers but no
    // space, which the next check catches.
    ASSERT_TRUE(g.cx && g.cy && g.rx && g.ry && g.angle);
    EXPECT_EQ(g.space, std::optional<std::string>("disp"));
    // X spans 1000 and Z 2000, so the first semi-axis end (+70.7, +70.7) lies at (+0.0707, +0.0354).
    const double s = std::sqrt(0.5);
    EXPECT_NEAR(*g.cx, 0.5, 1e-12);
    EXPECT_NEAR(*g.cy, 0.5, 1e-12);
    // The first semi-axis end is (100 * 0.7071, 100 * 0.7071) in data values. Divided by the axis
    // spans it becomes (0.0707, 0.0354), with a length of about 0.079.
    EXPECT_NEAR(*g.rx, std::hypot(0.1 * s, 0.05 * s), 1e-12);
    // The angle follows the first semi-axis alone: 0.0354 / 0.0707 = 0.5, about 26.6 degrees where
    // the data angle was 45. The second semi-axis supplies only its length to ry.
    EXPECT_NEAR(*g.angle, std::atan(0.5), 1e-12);
    EXPECT_NEAR(*g.ry, std::hypot(0.05 * s, 0.025 * s), 1e-12);  // end (-35.4, +35.4)
}

// --- Outlines -------------------------------------------------------------------------------------

namespace {

// Holds everything gateOutlines needs, with no gates at first. Tests change the members and then
// call outlines(), which reads them afresh each time, so one fixture can be queried again after a
// change.
struct OutlineFixture {
    std::vector<FCSChannel> chans = payloadChannels();
    FlowWorkspace ws = payloadWorkspace();
    FileWs fileWs;
    PlotItem item;
    // Covers x pixels 60...220 and y pixels 18...178; the bare 60, 220, 18 and 178 in the expected
    // points are these edges.
    ViewRect area{60, 18, 160, 160};
    bool hist = false;

    OutlineFixture() {
        item.xChan = kChanX;
        item.yChan = kChanY;
    }
    // Needs an item whose x channel is set and has an axis, as both are dereferenced unchecked. In
    // histogram mode the y axis is left empty whatever the item's y channel says.
    std::vector<PlotValue::Dict> outlines(const GateCtx& ctx = GateCtx::all()) const {
        const auto tx = ppb::axis(*item.xChan, chans, ws);
        const auto ty = hist ? std::nullopt : ppb::axis(item.yChan.value_or(-1), chans, ws);
        return ppb::gateOutlines(item, fileWs, chans, ws, area, *tx, ty, hist, ctx);
    }
};

// Tile pixels of data values on the fixture's X and Y axes in the area (60, 18, 160, 160).
double px(double v) { return 60 + 160 * v / 1000; }
// Screen y grows downward, so the scale is flipped: py(0) is 178 at the bottom and py(1000) is 18
// at the top.
double py(double v) { return 18 + 160 * (1 - v / 1000); }

}  // namespace

TEST(GateOutlines, RectangleClockwiseFromTopLeft) {
    OutlineFixture f;
    GateObj g = makeGate("g1", "rect", kChanX, kChanY, bounds(100, 1000, 50, 500));
    g.color = "#00ff00";
    addGate(f.fileWs, g);
    const auto out = f.outlines();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].at("id"), PlotValue("g1"));
    EXPECT_EQ(out[0].at("color"), PlotValue("#00ff00"));
    // The width used when the plot item holds no style override for the gate.
    EXPECT_EQ(out[0].at("lineWidth"), PlotValue(2.0));
    EXPECT_EQ(out[0].at("closed"), PlotValue(true));
    // In pixels this is (76, 98), (220, 98), (220, 170), (76, 170). The top edge comes from the
    // larger y value, 500, because of the flipped scale.
    expectNear(reals(&out[0].at("pts")), {px(100), py(500), px(1000), py(500), px(1000), py(50), px(100), py(50)});
}

TEST(GateOutlines, ClippingToThePlotArea) {
    struct Case {
        const char* name;
        GateObj gate;
        std::vector<std::vector<double>> expected;  // pts of each entry
    };
    GateGeom twoPoints;
    twoPoints.poly = std::vector<GateVertex>{{100, 100}, {200, 300}};
    GateGeom triangle;
    triangle.poly = std::vector<GateVertex>{{100, 100}, {500, 100}, {300, 400}};
    // A quadrant is drawn as its split lines, not as a box. In the first such case x = 200 and y =
    // 300 meet at pixel (92, 130); one segment runs from there to the bottom edge and the other to
    // the right edge, as the ends at 1e12 are cut at the area. A split that lies outside the area
    // draws nothing. Boxes are clipped to the area and remain closed.
    const Case cases[] = {
        {"rect right of the area", makeGate("g", "rect", kChanX, kChanY, bounds(1100, 1500, 100, 200)), {}},
        {"rect over the right edge", makeGate("g", "rect", kChanX, kChanY, bounds(500, 1500, 100, 200)),
         {{px(500), py(200), px(1000), py(200), px(1000), py(100), px(500), py(100)}}},
        {"quadrant", makeGate("g", "quad", kChanX, kChanY, bounds(200, 1e12, -1e12, 300)),
         {{px(200), 178, px(200), py(300)}, {px(200), py(300), 220, py(300)}}},
        {"quadrant open to the low x end", makeGate("g", "quad", kChanX, kChanY, bounds(-1e12, 300, 200, 1e12)),
         {{px(300), py(200), px(300), 18}, {60, py(200), px(300), py(200)}}},
        {"quadrant with both splits outside", makeGate("g", "quad", kChanX, kChanY, bounds(-1e12, 1200, 1500, 1e12)),
         {}},
        {"polygon", makeGate("g", "poly", kChanX, kChanY, triangle),
         {{px(100), py(100), px(500), py(100), px(300), py(400)}}},
        {"polygon of two points", makeGate("g", "poly", kChanX, kChanY, twoPoints), {}},
        {"range on a two-dimensional plot", makeGate("g", "range", kChanX, kChanY, bounds(1, 2, 3, 4)), {}},
        {"unknown kind", makeGate("g", "star", kChanX, kChanY, bounds(1, 200, 3, 400)), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutlineFixture f;
        addGate(f.fileWs, c.gate);
        const auto out = f.outlines();
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            // Quadrant segments are the only open outlines in this table; closing one would only
            // draw it back over itself.
            EXPECT_EQ(out[i].at("closed"), PlotValue(c.gate.type != "quad"));
            expectNear(reals(&out[i].at("pts")), c.expected[i]);
        }
    }
}

TEST(GateOutlines, EllipsesInDisplayAndDataSpace) {
    GateGeom disp = centre(0.5, 0.5, 0.25, 0.125);
    disp.space = "disp";
    const GateGeom data = centre(500, 500, 250, 125);  // the same ellipse on linear axes
    std::vector<std::vector<double>> points;
    for (const GateGeom& geom : {disp, data}) {
        OutlineFixture f;
        addGate(f.fileWs, makeGate("g", "ellipse", kChanX, kChanY, geom));
        const auto out = f.outlines();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].at("closed"), PlotValue(true));
        points.push_back(reals(&out[0].at("pts")));
        // Points are stored flat as x, y pairs, hence two numbers per outline point.
        ASSERT_EQ(points.back().size(), 2u * ppb::kEllipseOutlinePoints);
    }
    // Both forms must agree point by point, which also fixes the same starting point and direction
    // for the two.
    expectNear(points[1], points[0], 1e-9);
    // t = 0 at +rx; a quarter turn on, +ry, upward on screen.
    EXPECT_NEAR(points[0][0], 60 + 160 * 0.75, 1e-9);
    EXPECT_NEAR(points[0][1], 18 + 160 * 0.5, 1e-9);
    // Index 24 is the x of point 12, a quarter turn when the outline has 48 points. The indices 24
    // and 25 must be adjusted if kEllipseOutlinePoints changes. The point is the centre plus ry:
    // 0.5 + 0.125 = 0.625 up the area, hence 1 - 0.625 = 0.375 from its top.
    EXPECT_NEAR(points[0][24], 60 + 160 * 0.5, 1e-9);
    EXPECT_NEAR(points[0][25], 18 + 160 * 0.375, 1e-9);

    // Rotated a quarter turn: +rx now points up.
    GateGeom turned = disp;
    turned.angle = std::numbers::pi / 2;
    OutlineFixture f;
    addGate(f.fileWs, makeGate("g", "ellipse", kChanX, kChanY, turned));
    const auto out = f.outlines();
    ASSERT_EQ(out.size(), 1u);
    const auto pts = reals(&out[0].at("pts"));
    EXPECT_NEAR(pts[0], 60 + 160 * 0.5, 1e-9);
    EXPECT_NEAR(pts[1], 18 + 160 * 0.25, 1e-9);
}

TEST(GateOutlines, HistogramBandsAndSplits) {
    OutlineFixture f;
    f.hist = true;
    f.item.graphType = "hist";
    // A histogram has no y channel, so bands and splits take their vertical extent from the plot
    // area.
    f.item.yChan.reset();
    GateGeom split;
    split.c = 400;
    addGate(f.fileWs, makeGate("r", "range", kChanX, std::nullopt, bounds(200, 600, std::nullopt, std::nullopt)));
    addGate(f.fileWs, makeGate("b", "bisector", kChanX, std::nullopt, split));
    addGate(f.fileWs, makeGate("wide", "range", kChanX, std::nullopt, bounds(-500, 2000, std::nullopt, std::nullopt)));
    const auto out = f.outlines();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].at("closed"), PlotValue(true));
    // The band reaches from the top edge, 18, to the bottom edge, 178, between px(200) = 92 and
    // px(600) = 156.
    expectNear(reals(&out[0].at("pts")), {px(200), 18, px(600), 18, px(600), 178, px(200), 178});
    EXPECT_EQ(out[1].at("closed"), PlotValue(false));
    expectNear(reals(&out[1].at("pts")), {px(400), 18, px(400), 178});
    // The range -500...2000 exceeds the axis on both sides, so it is cut to the full area and not
    // dropped.
    expectNear(reals(&out[2].at("pts")), {60, 18, 220, 18, 220, 178, 60, 178});
}

TEST(GateOutlines, GateOrderMatchingAndStyles) {
    OutlineFixture f;
    addGate(f.fileWs, makeGate("a", "rect", kChanX, kChanY, bounds(100, 200, 100, 200)));
    addGate(f.fileWs, makeGate("child", "rect", kChanX, kChanY, bounds(100, 200, 100, 200), "a"));
    addGate(f.fileWs, makeGate("otherAxes", "rect", kChanX, kChanZ, bounds(100, 200, 100, 200)));
    GateObj scoped = makeGate("scoped", "rect", kChanX, kChanY, bounds(300, 400, 300, 400));
    // The group restricts where this gate applies, and the link id is the key under which its
    // style is looked up below.
    scoped.groupId = 2;
    scoped.linkId = "L7";
    addGate(f.fileWs, scoped);
    addGate(f.fileWs, makeGate("q", "quad", kChanX, kChanY, bounds(500, 1e12, 500, 1e12)));
    // An id in the order list without a gate behind it must be skipped, without disturbing the
    // gates that follow.
    f.fileWs.gateOrder.insert(f.fileWs.gateOrder.begin(), "missing");
    f.item.gateStyle = std::map<std::string, GateStyleOverride>{{"L7", GateStyleOverride{"#123456", 3.5}}};

    const auto ids = [](const std::vector<PlotValue::Dict>& out) {
        std::vector<std::string> ids;
        for (const auto& entry : out) ids.push_back(*entry.at("id").asString());
        return ids;
    };
    const auto all = f.outlines(GateCtx::all());
    // "child" is absent because the item shows the top level, and "otherAxes" because its y
    // channel is Z. "q" appears twice, once for each of its split lines.
    EXPECT_EQ(ids(all), (std::vector<std::string>{"a", "scoped", "q", "q"}));
    // Gate "a" is given no colour here and has no override, so it shows the default; "scoped"
    // takes its colour and width from the "L7" entry.
    EXPECT_EQ(all[0].at("color"), PlotValue("#e11"));
    EXPECT_EQ(all[1].at("color"), PlotValue("#123456"));
    EXPECT_EQ(all[1].at("lineWidth"), PlotValue(3.5));
    // The all-samples context leaves out the gate tied to a group, while the context of group 2
    // has it in addition to the ungrouped gates.
    EXPECT_EQ(ids(f.outlines(GateCtx::allSamples())), (std::vector<std::string>{"a", "q", "q"}));
    EXPECT_EQ(ids(f.outlines(GateCtx::group(2))), (std::vector<std::string>{"a", "scoped", "q", "q"}));

    // With a population selected, only gates directly under it are drawn, so the top-level gates,
    // "a" included, disappear.
    f.item.popId = "a";
    EXPECT_EQ(ids(f.outlines()), (std::vector<std::string>{"child"}));
}
