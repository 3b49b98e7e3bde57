// Draw records of annotations: kinds, defaults, colours, line rotation, gloss, and the page builder
// whose chunks come back in input order whatever the processor count.
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

using namespace kestrilo;
using namespace kestrilo::LayoutRender;

namespace {

// A null id leaves the field unset; the check is needed because a std::string must not be built
// from a null pointer. The type has no such check and must not be null.
Annotation make(const char* type, const char* id = "a1") {
    Annotation a;
    a.type = type;
    if (id) a.id = id;
    return a;
}

// The result points into the record passed in. Many callers pass a temporary, so they must copy
// the shape or read it within the same expression. std::get throws if the body holds another kind.
const AnnotStoreShape& shapeOf(const AnnotStoreRecord& r) { return std::get<AnnotStoreShape>(r.body); }

}  // namespace

TEST(ParallelChunks, PlanFollowsCountAndProcessors) {
    struct Row {
        size_t n;
        int64_t processors;
        size_t maxChunks;
        std::vector<ChunkRange> chunks;
    };
    // The rows fit this rule: one chunk per started 512 items, capped by the processors and by
    // maxChunks, with the chunk length rounded up. For 1025 items, 16 processors and a cap of 4
    // that is 3 chunks of length 342, the last one 341. Zero items give no chunk, and zero
    // processors count as one.
    const Row rows[] = {
        {0, 8, 8, {}},
        {511, 8, 8, {{0, 511}}},
        {512, 8, 8, {{0, 512}}},
        {513, 1, 8, {{0, 513}}},
        {513, 2, 8, {{0, 257}, {257, 513}}},
        {1025, 2, 4, {{0, 513}, {513, 1025}}},
        {1025, 16, 4, {{0, 342}, {342, 684}, {684, 1025}}},
        {5000, 16, 8, {{0, 625}, {625, 1250}, {1250, 1875}, {1875, 2500}, {2500, 3125}, {3125, 3750}, {3750, 4375}, {4375, 5000}}},
        {5000, 16, 4, {{0, 1250}, {1250, 2500}, {2500, 3750}, {3750, 5000}}},
        {600, 0, 8, {{0, 600}}},
    };
    for (const Row& r : rows) {
        // Names the row in a failure message by its item count only; rows that share a count are
        // told apart by the ranges printed.
        SCOPED_TRACE(r.n);
        EXPECT_EQ(parallelChunks(r.n, r.processors, r.maxChunks), r.chunks);
    }
}

TEST(DrawRecords, PageKeepsInputOrderAndSkipsUnknown) {
    std::vector<Annotation> page;
    for (int i = 0; i < 5000; ++i) {
        // Indices 3, 10, 17 and so on become groups, which yield no record. Chunks therefore
        // return fewer records than they have inputs, and an output position cannot be derived
        // from an input index.
        Annotation a = make(i % 7 == 3 ? "group" : "rect", nullptr);
        a.id = "a" + std::to_string(i);
        a.x = i;
        page.push_back(a);
    }
    // The run with one processor is the reference for the parallel ones.
    const std::vector<AnnotStoreRecord> serial = records(page, 1);
    for (int64_t processors : {2, 3, 16}) {
        const std::vector<AnnotStoreRecord> parallel = records(page, processors);
        // Has to stop the test on a mismatch, since the loop below indexes both vectors by the
        // serial size.
        ASSERT_EQ(parallel.size(), serial.size());
        // Comparing ids position by position catches chunks joined in the order they finish, which
        // a comparison of sizes would miss.
        for (size_t i = 0; i < serial.size(); ++i) ASSERT_EQ(parallel[i].id, serial[i].id);
    }
    size_t expected = 0;
    for (int i = 0; i < 5000; ++i) expected += i % 7 != 3;
    EXPECT_EQ(serial.size(), expected);
    // Input 3 is a group, so the record at position 3 comes from input 4.
    EXPECT_EQ(serial[3].id, "a4");
}

TEST(DrawRecords, OnlyListedTypesWithIds) {
    EXPECT_FALSE(record(make("group")));
    Annotation noId = make("rect");
    noId.id.reset();
    EXPECT_FALSE(record(noId));
    Annotation noType = make("rect");
    noType.type.reset();
    EXPECT_FALSE(record(noType));
    // Type names are matched with case, so "Rect" is unknown.
    EXPECT_FALSE(record(make("Rect")));
    for (const char* t : {"line", "arrow", "rect", "ellipse", "polygon", "bezier", "text", "image", "pdf"})
        EXPECT_TRUE(record(make(t))) << t;
}

TEST(DrawRecords, LinesRotateAboutTheirMidpoint) {
    Annotation l = make("line");
    // The ends (0, 0) and (10, 0) turn about (5, 0) to (5, -5) and (5, 5). As the rotation is
    // already in the coordinates, the record must carry 0 degrees, or the line would be turned
    // twice.
    l.x2 = 10, l.rotation = 90;
    const AnnotStoreShape s = shapeOf(*record(l));
    EXPECT_NEAR(s.x, 5, 1e-5);
    EXPECT_NEAR(s.y, -5, 1e-5);
    EXPECT_NEAR(s.x2, 5, 1e-5);
    EXPECT_NEAR(s.y2, 5, 1e-5);
    EXPECT_EQ(s.rotationDeg, 0);
    EXPECT_TRUE(s.arrowHeadEnd);
    EXPECT_EQ(s.arrowStyle, "classic");
}

TEST(DrawRecords, ArrowDefaults) {
    Annotation a = make("arrow");
    // A dash set on an arrow is dropped, whereas a line keeps it.
    a.lineDash = "dot";
    const AnnotStoreShape s = shapeOf(*record(a));
    EXPECT_FLOAT_EQ(s.arrowScale, 1.22f);
    EXPECT_FALSE(s.lineDash.has_value());
    // An unknown size name is not treated like a missing one: it gives scale 1, while an unset
    // size gives 1.22.
    a.arrowSize = "huge";
    EXPECT_FLOAT_EQ(shapeOf(*record(a)).arrowScale, 1);
    a.arrowSize = "large", a.arrowHead = "both", a.arrowStyle = "slim";
    const AnnotStoreShape both = shapeOf(*record(a));
    EXPECT_FLOAT_EQ(both.arrowScale, 1.55f);
    EXPECT_TRUE(both.arrowHeadStart && both.arrowHeadEnd);
    EXPECT_EQ(both.arrowStyle, "slim");
}

TEST(DrawRecords, FillsGradientsAndStrokeWidths) {
    Annotation r = make("rect");
    r.fillColor = "none";
    EXPECT_EQ(shapeOf(*record(r)).fill.a, 0);
    r.fillColor = "transparent";
    EXPECT_EQ(shapeOf(*record(r)).fill.a, 0);
    r.fillColor = "#ff0000";
    r.fillGradient = Gradient();
    // A gradient with an empty stop list does not replace the flat colour. The fill's alpha is
    // then the product of both opacities, 0.5 × 0.5 = 0.25.
    r.fillGradient->stops = std::vector<GradientStop>{};
    r.opacity = 0.5, r.fillOpacity = 0.5;
    EXPECT_FLOAT_EQ(shapeOf(*record(r)).fill.a, 0.25f);
    // With no size set, the width depends on the type: 4/3 for this rectangle, 8/3 for the polygon
    // below.
    EXPECT_FLOAT_EQ(shapeOf(*record(r)).strokeW, 1.3333334f);

    Annotation p = make("polygon");
    // A point needs at least two coordinates: {1} is dropped, and {2, 3, 4} keeps its first two.
    p.points = std::vector<std::vector<double>>{{1}, {2, 3, 4}, {5, 6}};
    const AnnotStoreShape ps = shapeOf(*record(p));
    EXPECT_EQ(ps.points, (std::vector<Float2>{{2, 3}, {5, 6}}));
    EXPECT_FLOAT_EQ(ps.strokeW, 2.6666667f);

    Annotation l = make("line");
    l.fillGradient = Gradient();
    GradientStop stop;
    stop.pos = 0, stop.color = "#ff0000";
    // The gradient has stops this time, yet a line must still produce the plain shape body.
    l.fillGradient->stops = std::vector<GradientStop>{stop, stop};
    EXPECT_TRUE(std::holds_alternative<AnnotStoreShape>(record(l)->body));
}

TEST(DrawRecords, BezierCommandsAndGloss) {
    Annotation b = make("bezier");
    BezierCmd2 bare, lower;
    // A command without a letter is read as a move without control points; the lower-case "c" is
    // stored as 'C'.
    bare.x = 1;
    lower.cmd = "c", lower.x1 = 2;
    b.commands = std::vector<BezierCmd2>{bare, lower};
    const AnnotStoreShape s = shapeOf(*record(b));
    ASSERT_EQ(s.commands.size(), 2u);
    EXPECT_EQ(s.commands[0].op, 'M');
    EXPECT_FALSE(s.commands[0].hasC);
    EXPECT_EQ(s.commands[1].op, 'C');
    EXPECT_TRUE(s.commands[1].hasC);
    // The annotation has no position or rotation, so the control point comes back unchanged.
    EXPECT_EQ(s.placedCommands()[1].x1, 2);

    Annotation g = make("rect");
    // An explicit width of 0 switches the gloss off, while the unset width below falls back to 4.
    g.gloss = Gloss(std::nullopt, 0.0, std::nullopt);
    EXPECT_FALSE(record(g)->gloss);
    // The oversized 250 ends as a feather of 1.
    g.gloss = Gloss(std::nullopt, std::nullopt, 250.0);
    const auto glow = record(g)->gloss;
    ASSERT_TRUE(glow);
    EXPECT_FLOAT_EQ(glow->widthPx, 4);
    EXPECT_FLOAT_EQ(glow->feather, 1);
    EXPECT_FLOAT_EQ(glow->color.r, 1);  // white by default

    Annotation t = make("text");
    t.gloss = Gloss(std::string("#ff0000"), 2.0, 50.0);
    const auto tr = record(t);
    // For text the gloss travels in the layout model, so the record's own field stays empty.
    EXPECT_FALSE(tr->gloss);
    const AnnotTextBody& body = std::get<AnnotTextBody>(tr->body);
    EXPECT_TRUE(body.model->gloss.has_value());
    EXPECT_EQ(body.model->sizePt, 12);
    EXPECT_EQ(body.model->align, "left");
}

TEST(DrawRecords, TextsAreSharedWithTheAnnotation) {
    // A record per object of a large page: a copy of each text it names would be a string a record.
    Annotation line = make("line");
    line.lineDash = "dot";
    const AnnotStoreRecord dashed = *record(line);
    ASSERT_TRUE(shapeOf(dashed).lineDash.has_value());
    EXPECT_EQ(*shapeOf(dashed).lineDash, "dot");
    // Equal text would also pass for a copy, so the addresses are compared. std::as_const reads
    // the annotation through const access, and both the annotation and the record must still be
    // alive here.
    EXPECT_EQ(&*shapeOf(dashed).lineDash, &*std::as_const(line).lineDash);

    Annotation arrow = make("arrow");
    arrow.arrowStyle = "slim";
    const AnnotStoreRecord slim = *record(arrow);
    EXPECT_EQ(*shapeOf(slim).arrowStyle, "slim");
    EXPECT_EQ(&*shapeOf(slim).arrowStyle, &*std::as_const(arrow).arrowStyle);
    // Shapes of no style of their own all read one "classic".
    const AnnotStoreRecord a = *record(make("arrow")), b = *record(make("arrow", "a2"));
    EXPECT_EQ(*shapeOf(a).arrowStyle, "classic");
    // Two unrelated annotations share the address, so the default is one common string, not one
    // built for each record.
    EXPECT_EQ(&*shapeOf(a).arrowStyle, &*shapeOf(b).arrowStyle);
}
