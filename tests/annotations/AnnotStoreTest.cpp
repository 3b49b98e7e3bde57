// The composed records of a layout: composition of each body, the display list with its merged
// geometry, zoom re-tessellation, parallel batches in input order, and the keyed, revisioned
// resident layout.
#include "annotations/AnnotHitModel.h"
#include "annotations/AnnotStore.h"
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/Annotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <unordered_set>

using namespace kestrilo;

namespace {

Annotation rectAnnot(const std::string& id, double x, double y, double w = 10, double h = 10) {
    Annotation a;
    a.id = id;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.fillColor = "#ff0000";
    return a;
}

Annotation ellipseAnnot(const std::string& id, double w) {
    Annotation a = rectAnnot(id, 0, 0, w, w);
    a.type = "ellipse";
    return a;
}

// A convex n-gon filled only: its body has 3(n − 2) vertices.
Annotation ngon(const std::string& id, int n) {
    Annotation a;
    a.id = id;
    a.type = "polygon";
    a.closed = true;
    a.fillColor = "#00ff00";
    a.color = "transparent";
    a.points.emplace();
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * k / n;
        a.points->push_back({100 + 50 * std::cos(t), 100 + 50 * std::sin(t)});
    }
    return a;
}

Annotation imageAnnot(const std::string& id) {
    Annotation a;
    a.id = id;
    a.type = "image";
    a.x = 0, a.y = 0, a.w = 40, a.h = 20;
    return a;
}

Annotation textAnnot(const std::string& id, const std::string& text) {
    Annotation a;
    a.id = id;
    a.type = "text";
    a.x = 5, a.y = 5;
    a.text = text;
    return a;
}

AnnotStoreRecord rec(const Annotation& a) {
    std::optional<AnnotStoreRecord> r = LayoutRender::record(a);
    EXPECT_TRUE(r.has_value());
    return *r;
}

template <class T>
const T& as(const AnnotStore::ComposedItem& item) {
    EXPECT_TRUE(std::holds_alternative<T>(item));
    return std::get<T>(item);
}

const AnnotStore::CachedShape& shapeOf(const AnnotStore& s, const std::string& id) {
    return std::get<AnnotStore::CachedShape>(*s.findCached(id));
}

}  // namespace

TEST(StoreCompose, ShapeBodiesAndGlow) {
    Annotation glowless = rectAnnot("g", 0, 0);
    glowless.gloss = Gloss(std::string("#00ff00"), 0.0, std::nullopt);
    EXPECT_TRUE(std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(glowless), 1)).gloss.empty());
    glowless.gloss->sizePt = 3;
    EXPECT_FALSE(std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(glowless), 1)).gloss.empty());

    Annotation dashedZero;
    dashedZero.id = "l", dashedZero.type = "line", dashedZero.x = 5, dashedZero.y = 5, dashedZero.x2 = 5, dashedZero.y2 = 5;
    dashedZero.lineDash = "dot";
    EXPECT_TRUE(std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(dashedZero), 1)).body.empty());

    // A dashed rectangle goes through the outline: the fill without stroke, then one quad per dash.
    Annotation dashed = rectAnnot("d", 0, 0, 30, 30);
    dashed.size = 1.5;  // 2 px: "longDash" is [14, 6], so each 30-unit side and its corner carry dashes
    dashed.lineDash = "longDash";
    const size_t dashedBody = std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(dashed), 1)).body.size();
    // 120 units of outline, period 20: the dashes that turn a corner are cut there, 8 pieces in all.
    EXPECT_EQ(dashedBody, 6u + 6u * 8);

    // An arrow with neither head is an undashed line.
    Annotation arrow;
    arrow.id = "a", arrow.type = "arrow", arrow.x2 = 50, arrow.arrowHead = "none";
    arrow.lineDash = "dot";
    AnnotStoreRecord ar = rec(arrow);
    std::get<AnnotStoreShape>(ar.body).arrowHeadEnd = false;
    EXPECT_EQ(std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(ar, 1)).body.size(), 6u);
    // Both heads: shaft plus two heads, the second with a zero-length shaft.
    arrow.arrowHead = "both";
    EXPECT_EQ(std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(arrow), 1)).body.size(), 6u + 3u + 3u);

    // Two sub-paths give two filled polygons in ring order.
    Annotation twoRings;
    twoRings.id = "b", twoRings.type = "bezier", twoRings.fillColor = "#0000ff", twoRings.color = "transparent";
    twoRings.closed = true;
    twoRings.commands.emplace();
    for (double ox : {0.0, 100.0}) {
        BezierCmd2 m, l1, l2;
        m.cmd = "M", m.x = ox, m.y = 0;
        l1.cmd = "L", l1.x = ox + 10, l1.y = 0;
        l2.cmd = "L", l2.x = ox + 10, l2.y = 10;
        twoRings.commands->insert(twoRings.commands->end(), {m, l1, l2});
    }
    const auto body = std::get<AnnotStore::CachedShape>(AnnotStore::composeRecord(rec(twoRings), 1)).body;
    ASSERT_EQ(body.size(), 6u);
    EXPECT_LT(body[0].position.x, 50);
    EXPECT_GT(body[3].position.x, 50);
}

namespace {

// The marker a plotting library writes for a scatter's point: a circle of radius 1 in 8 cubics,
// filled and stroked 1 unit wide in one colour, centred at (cx, cy).
Annotation scatterMarker(const std::string& id, double cx, double cy) {
    static const double k[8][6] = {
        {0.265203, -1, 0.51958, -0.894634, 0.707107, -0.707107}, {0.894634, -0.51958, 1, -0.265203, 1, 0},
        {1, 0.265203, 0.894634, 0.51958, 0.707107, 0.707107},    {0.51958, 0.894634, 0.265203, 1, 0, 1},
        {-0.265203, 1, -0.51958, 0.894634, -0.707107, 0.707107}, {-0.894634, 0.51958, -1, 0.265203, -1, 0},
        {-1, -0.265203, -0.894634, -0.51958, -0.707107, -0.707107}, {-0.51958, -0.894634, -0.265203, -1, 0, -1}};
    Annotation a;
    a.id = id, a.type = "bezier", a.closed = true;
    a.fillColor = "#1f77b4", a.color = "#1f77b4", a.size = 1;
    a.commands.emplace();
    BezierCmd2 m;
    m.cmd = "M", m.x = cx, m.y = cy - 1;
    a.commands->push_back(m);
    for (const auto& c : k) {
        BezierCmd2 cubic;
        cubic.cmd = "C", cubic.x1 = cx + c[0], cubic.y1 = cy + c[1], cubic.x2 = cx + c[2], cubic.y2 = cy + c[3];
        cubic.x = cx + c[4], cubic.y = cy + c[5];
        a.commands->push_back(cubic);
    }
    return a;
}

// The farthest any vertex lies from (cx, cy).
double reach(const std::vector<GeomVertexGPU>& vertices, double cx, double cy) {
    double far = 0;
    for (const GeomVertexGPU& v : vertices) far = std::max(far, std::hypot(v.position.x - cx, v.position.y - cy));
    return far;
}

}  // namespace

// A scatter's markers, one outline written at each place (rounded there) in colours of their own:
// the store holds their triangles once, in one form, whatever their count and the order they come
// in; each draws where it stands, as it would composed on its own; and a renderer is handed them as
// instances of that form. A glowing marker, or one whose fill and stroke differ, keeps its vertices.
TEST(StoreForms, EqualMarkersShareOneFormWhateverTheirCountAndOrder) {
    static const char* colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728"};
    const auto markers = [](int n, bool reversed) {
        std::vector<AnnotStoreRecord> out;
        for (int i = 0; i < n; ++i) {
            Annotation a = scatterMarker("m" + std::to_string(i), 31.7 + (i % 40) * 7.131, 17.3 + (i / 40) * 5.917);
            a.fillColor = colours[i % 4], a.color = colours[i % 4];
            out.push_back(rec(a));
        }
        if (reversed) std::reverse(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.push_back("m" + std::to_string(i));
    AnnotStore few, many, backwards;
    few.update(markers(10, false), {});
    many.update(markers(1000, false), {});
    backwards.update(markers(1000, true), {});
    EXPECT_EQ(few.formCount(), 1u);
    EXPECT_EQ(many.formCount(), 1u) << "the markers' triangles are held once";
    EXPECT_EQ(shapeOf(many, "m999").body.form(), shapeOf(many, "m0").body.form());

    size_t worst = 0;
    double drift = 0;
    for (const AnnotStoreRecord& r : markers(1000, false)) {
        const std::vector<GeomVertexGPU> own = AnnotStore::shapeBodyVertices(std::get<AnnotStoreShape>(r.body), 1);
        const std::vector<GeomVertexGPU> placed = shapeOf(many, r.id).body;
        EXPECT_TRUE(shapeOf(backwards, r.id).body == placed) << r.id << " composed unlike in the other order";
        ASSERT_EQ(placed.size(), own.size()) << r.id;
        for (size_t k = 0; k < own.size(); ++k) {
            drift = std::max({drift, double(std::fabs(placed[k].position.x - own[k].position.x)),
                              double(std::fabs(placed[k].position.y - own[k].position.y))});
            worst += placed[k].packedColor != own[k].packedColor;
        }
    }
    EXPECT_LE(drift, 1.0 / 256) << "a marker stands where it was written";
    EXPECT_EQ(worst, 0u) << "vertices in another colour than their marker's";

    // Handed out as one run of instances, the same vertices as the markers placed one by one.
    std::vector<AnnotStore::GeomPiece> pieces = many.residentGeometryPieces(ids);
    ASSERT_EQ(pieces.size(), 1u);
    const auto& run = std::get<AnnotStore::GeomInstances>(pieces[0]);
    ASSERT_EQ(run.instances.size(), 1000u);
    std::vector<GeomVertexGPU> expanded;
    for (const GeomVertexGPU& at : run.instances)
        ShapeVertices::placed(run.form, at.position, true, at.packedColor).appendTo(expanded);
    EXPECT_EQ(expanded, many.residentGeometryVertices(ids));

    // A run shorter than kMinInstances is handed out as vertices.
    const std::vector<std::string> ten(ids.begin(), ids.begin() + 10);
    const std::vector<AnnotStore::GeomPiece> short_ = few.residentGeometryPieces(ten);
    ASSERT_EQ(short_.size(), 1u);
    EXPECT_EQ(std::get<std::vector<GeomVertexGPU>>(short_[0]), few.residentGeometryVertices(ten));

    // A glowing marker and a two-colour one in the run break it, keeping vertices of their own.
    Annotation glowing = scatterMarker("m300", 31.7, 17.3), twoColours = scatterMarker("m600", 31.7, 17.3);
    glowing.gloss = Gloss(std::string("#ffff00"), 3.0, 0.5);
    twoColours.fillColor = "#ff0000", twoColours.color = "#0000ff";
    many.update({rec(glowing), rec(twoColours)}, {});
    pieces = many.residentGeometryPieces(ids);
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(std::get<AnnotStore::GeomInstances>(pieces[0]).instances.size(), 300u);
    EXPECT_TRUE(std::holds_alternative<std::vector<GeomVertexGPU>>(pieces[1]));
    EXPECT_EQ(std::get<AnnotStore::GeomInstances>(pieces[2]).instances.size(), 299u);
    EXPECT_TRUE(std::holds_alternative<std::vector<GeomVertexGPU>>(pieces[3]));
    EXPECT_EQ(std::get<AnnotStore::GeomInstances>(pieces[4]).instances.size(), 399u);
    expanded.clear();
    for (const AnnotStore::GeomPiece& piece : pieces) {
        if (const auto* v = std::get_if<std::vector<GeomVertexGPU>>(&piece)) expanded.insert(expanded.end(), v->begin(), v->end());
        else
            for (const GeomVertexGPU& at : std::get<AnnotStore::GeomInstances>(piece).instances)
                ShapeVertices::placed(std::get<AnnotStore::GeomInstances>(piece).form, at.position, true, at.packedColor)
                    .appendTo(expanded);
    }
    EXPECT_EQ(expanded, many.residentGeometryVertices(ids));

    // Forms go with their last shape.
    pieces.clear();
    many.update({}, std::vector<std::string>(ids.begin(), ids.end()));
    EXPECT_EQ(many.formCount(), 0u);
}

// Equal markers at other places hold one path in the store (and so in the hit model, which reads
// the store's), and each still draws and is hit where it was written: at negative and fractional
// places, after a move, and far out, where its path keeps its own numbers.
TEST(StorePaths, EqualMarkersShareOnePathAndStandWhereWritten) {
    const struct {
        const char* id;
        double cx, cy;
        bool shares;
    } cases[] = {{"near", 31.7, 17.3, true},
                 {"negative", -420.25, 980.125, true},
                 {"moved", 5010.37, 15.9, true},  // written first 7 left and 3 up
                 {"far", 70000.5, 20, false}};
    AnnotStore store;
    std::vector<AnnotStoreRecord> records;
    std::vector<std::string> ids;
    for (const auto& c : cases) records.push_back(rec(scatterMarker(c.id, c.cx, c.cy))), ids.push_back(c.id);
    std::get<AnnotStoreShape>(records[2].body) = std::get<AnnotStoreShape>(rec(scatterMarker("moved", 5003.37, 12.9)).body);
    store.update(records, {});
    records.clear();
    // Written again where it now stands, it takes the path the others hold.
    store.update({rec(scatterMarker("moved", 5010.37, 15.9))}, {});
    const auto pathOf = [&](const std::string& id) {
        return std::get<AnnotStoreShape>(store.findRecord(id)->body).commands;
    };
    AnnotHitModel hits;
    hits.setShapes(AnnotHitModel::buildHitShapes(ids, store));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(pathOf(c.id).sharesStorageWith(pathOf("near")), c.shares);
        const std::vector<GeomVertexGPU> body = shapeOf(store, c.id).body;
        ASSERT_FALSE(body.empty());
        EXPECT_NEAR(reach(body, c.cx, c.cy), 1 + 2.0 / 3, 0.01) << "a 1-unit circle stroked 4/3 wide, about its centre";
        const std::optional<AnnotHitModel::Rect> box = hits.bbox(c.id);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->minX, c.cx - 1, 0.01);
        EXPECT_NEAR(box->maxY, c.cy + 1, 0.01);
        const std::optional<AnnotHitModel::HitResult> hit = hits.hitTest(c.cx + 0.3, c.cy - 0.2, 1);
        ASSERT_TRUE(hit);
        EXPECT_EQ(hit->id, c.id);
        EXPECT_FALSE(hits.hitTest(c.cx + 30, c.cy, 1));
    }
}

// A page's run of shapes is gathered into one list by appending each shape's vertices: the list
// grows as push_back grows it, not by exactly each shape's vertices, which copied the whole list at
// every shape (a quarter of a heavy page's build went there).
TEST(StoreForms, AppendingManyShapesToOneListCopiesItAFewTimesOnly) {
    const ShapeVertices::Form form = std::make_shared<const std::vector<GeomVertexGPU>>(6, GeomVertexGPU{{1, 2}, {0, 0, 0, 1}});
    const std::vector<GeomVertexGPU> own(6, GeomVertexGPU{{3, 4}, {1, 0, 0, 1}});
    const struct {
        const char* what;
        float x100;  // where the 101st shape's first vertex lands
        std::function<void(std::vector<GeomVertexGPU>&, int)> append;
    } ways[] = {
        {"placed from a form", 101, [&](std::vector<GeomVertexGPU>& out, int i) {
             ShapeVertices::placed(form, {float(i), 0}, true, 0xff0000ffu).appendTo(out);
         }},
        {"a form moved", 100, [&](std::vector<GeomVertexGPU>& out, int i) {
             ShapeVertices::placed(form, {float(i), 0}, false, 0).appendTo(out, {1, 1});
         }},
        {"own vertices moved", 2, [&](std::vector<GeomVertexGPU>& out, int) { appendMoved(out, own, {1, 1}); }},
    };
    constexpr int kShapes = 4096;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        std::vector<GeomVertexGPU> out;
        int grown = 0;
        for (int i = 0; i < kShapes; ++i) {
            const size_t before = out.capacity();
            way.append(out, i);
            grown += out.capacity() != before;
        }
        ASSERT_EQ(out.size(), size_t(kShapes) * 6);
        EXPECT_EQ(out[6 * 100].position.x, way.x100);
        EXPECT_LE(grown, 32) << "the list was copied again at most appends";
    }
}

// A scatter's marker is drawn from as many points as its size on the screen needs: at a screen's
// zoom a 2-pt circle is an octagon (tens of vertices with its stroke, where a fixed minimum of 8
// steps a cubic made 64 points and over 700 vertices), and zooming in past a power of two flattens
// it again, finer, where the octagon no longer holds; otherwise nothing is composed again.
TEST(StoreZoom, MarkersAreFlattenedForTheSizeTheyAreDrawn) {
    AnnotStore store;
    const AnnotStoreRecord marker = rec(scatterMarker("m", 50, 50));
    store.update({marker, rec(rectAnnot("R", 0, 0))}, {});
    const std::vector<GeomVertexGPU> atOne = shapeOf(store, "m").body;
    EXPECT_LE(atOne.size(), 150u);
    // The stroke reaches half its width beyond the circle, whose points the outline's corners are.
    const double outer = 1 + std::get<AnnotStoreShape>(marker.body).strokeW / 2;
    EXPECT_NEAR(reach(atOne, 50, 50), outer, 0.02);

    // Its octagon holds the tolerance up to a zoom near 4: at 2 it stands as it is.
    EXPECT_FALSE(store.setPixelScale(2));
    EXPECT_EQ(shapeOf(store, "m").body, atOne);

    EXPECT_TRUE(store.setPixelScale(16));
    const std::vector<GeomVertexGPU> atSixteen = shapeOf(store, "m").body;
    EXPECT_GT(atSixteen.size(), atOne.size());
    EXPECT_LE(atSixteen.size(), 2 * 150u);
    EXPECT_NEAR(reach(atSixteen, 50, 50), outer, 0.02);
    const auto composedBefore = store.composeResident({"m", "R"}, 1, 1000000);
    EXPECT_FALSE(store.setPixelScale(12));  // the same power of two: the marker stands
    EXPECT_EQ(shapeOf(store, "m").body, atSixteen);
    const auto composedAfter = store.composeResident({"m", "R"}, 1, 1000000);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(composedAfter[0]).revision,
              std::get<AnnotStore::ResidentGeom>(composedBefore[0]).revision);

    // Zooming out again makes it lighter again; the rectangle never changes.
    const std::vector<GeomVertexGPU> rectBefore = shapeOf(store, "R").body;
    EXPECT_TRUE(store.setTessellationZoom(1));
    EXPECT_EQ(shapeOf(store, "m").body.size(), atOne.size());
    EXPECT_EQ(shapeOf(store, "R").body, rectBefore);
}

TEST(StoreCompose, ImageQuadFlipsAndText) {
    Annotation im = imageAnnot("i");
    im.flipH = true, im.flipV = true;
    const auto tex = std::get<AnnotStore::CachedTex>(AnnotStore::composeRecord(rec(im), 1));
    EXPECT_EQ(tex.quad, (std::vector<Float2>{{40, 20}, {0, 20}, {0, 0}, {40, 0}}));
    EXPECT_TRUE(tex.gloss.empty());

    Annotation turned = textAnnot("t", "Hi");
    turned.rotation = 30, turned.flipV = true;
    const auto text = std::get<AnnotStore::CachedText>(AnnotStore::composeRecord(rec(turned), 1));
    ASSERT_TRUE(text.layout.has_value());
    EXPECT_EQ(text.ox, 5);
    EXPECT_EQ(text.rotDeg, 30);
    EXPECT_TRUE(text.flipV);
}

TEST(StoreDisplayList, MergesGeometryAroundImagesAndText) {
    AnnotStore store;
    Annotation c = imageAnnot("C");
    c.gloss = Gloss(std::string("#ffffff"), 2.0, std::nullopt);
    store.update({rec(rectAnnot("A", 0, 0)), rec(rectAnnot("B", 20, 0)), rec(c), rec(rectAnnot("D", 40, 0))}, {});
    const auto items = store.compose({"A", "B", "C", "D", "missing"}, {0, 0});
    ASSERT_EQ(items.size(), 3u);
    const size_t abc = shapeOf(store, "A").body.size() + shapeOf(store, "B").body.size() +
                       std::get<AnnotStore::CachedTex>(*store.findCached("C")).gloss.size();
    EXPECT_EQ(as<AnnotStore::GeomItem>(items[0]).vertices.size(), abc);
    EXPECT_EQ(as<AnnotStore::TexItem>(items[1]).id, "C");
    EXPECT_EQ(as<AnnotStore::GeomItem>(items[2]).vertices.size(), shapeOf(store, "D").body.size());

    // The offset moves vertices and quads, colours untouched.
    const auto moved = store.compose({"A", "C"}, {10, 5});
    const auto& v0 = as<AnnotStore::GeomItem>(moved[0]).vertices[0];
    EXPECT_EQ(v0.position, (Float2{-10, -5}));
    EXPECT_EQ(v0.packedColor, shapeOf(store, "A").body[0].packedColor);
    EXPECT_EQ(as<AnnotStore::TexItem>(moved[1]).quad[0], (Float2{-10, -5}));
}

TEST(StoreDisplayList, ShapeTextFollowsItsShape) {
    AnnotStore store;
    Annotation boxed = rectAnnot("R", 0, 0, 120, 60);
    boxed.text = "Label";
    store.update({rec(boxed), rec(rectAnnot("S", 200, 0))}, {});
    const auto items = store.compose({"R", "S"}, {0, 0});
    ASSERT_EQ(items.size(), 3u);
    as<AnnotStore::GeomItem>(items[0]);
    EXPECT_EQ(as<AnnotStore::TextItem>(items[1]).id, std::string("R\x01shapetext"));
    as<AnnotStore::GeomItem>(items[2]);
    EXPECT_FALSE(store.textBox("R").has_value());
    EXPECT_FALSE(store.textBox("missing").has_value());

    store.update({rec(imageAnnot("I")), rec(textAnnot("T", "Hello"))}, {});
    EXPECT_FALSE(store.textBox("I").has_value());
    const auto box = store.textBoxMetrics("T");
    ASSERT_TRUE(box.has_value());
    EXPECT_GT(box->w, 0);
    EXPECT_GT(box->bh, 0);
}

TEST(StoreUpdate, RemovalsChangesAndDuplicates) {
    AnnotStore store;
    store.update({rec(rectAnnot("A", 0, 0))}, {});
    store.update({rec(rectAnnot("A", 50, 0))}, {"A"});  // removed and changed: ends stored
    ASSERT_TRUE(store.record("A").has_value());
    EXPECT_EQ(std::get<AnnotStoreShape>(store.record("A")->body).x, 50);
    store.update({}, {"never"});
    EXPECT_EQ(store.count(), 1);
    store.update({rec(rectAnnot("B", 1, 0)), rec(rectAnnot("B", 2, 0))}, {});
    EXPECT_EQ(std::get<AnnotStoreShape>(store.record("B")->body).x, 2);
}

// A text or a shape's text edited keeps its layout only while its words and styles stand: what the
// store composes after each edit is what a store given the edited record alone composes.
TEST(StoreUpdate, EditedTextsComposeAsFromNothing) {
    Annotation boxed = rectAnnot("R", 0, 0, 120, 60);
    boxed.text = "Label";
    const std::vector<std::pair<const char*, std::function<void(Annotation&, Annotation&)>>> edits = {
        {"moved", [](Annotation& t, Annotation& r) { t.x = 40, t.y = 70, r.x = 30, r.y = 9; }},
        {"turned", [](Annotation& t, Annotation& r) { t.rotation = 30, r.rotation = 45; }},
        {"flipped", [](Annotation& t, Annotation&) { t.flipH = true; }},
        {"new words", [](Annotation& t, Annotation& r) { t.text = "Hello there", r.text = "Other"; }},
        {"new size", [](Annotation& t, Annotation& r) { t.size = 30, r.w = 40; }},
        {"moved again", [](Annotation& t, Annotation& r) { t.x = 1, r.y = 100; }},
    };
    AnnotStore kept;
    Annotation text = textAnnot("T", "Hello");
    kept.update({rec(text), rec(boxed)}, {});
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit(text, boxed);
        kept.update({rec(text), rec(boxed)}, {});
        AnnotStore fresh;
        fresh.update({rec(text), rec(boxed)}, {});
        const auto now = kept.compose({"T", "R"}, {0, 0}), expected = fresh.compose({"T", "R"}, {0, 0});
        ASSERT_EQ(now.size(), expected.size());
        for (size_t i = 0; i < now.size(); ++i) {
            const auto* a = std::get_if<AnnotStore::TextItem>(&now[i]);
            const auto* b = std::get_if<AnnotStore::TextItem>(&expected[i]);
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (!a) continue;
            EXPECT_EQ(a->id, b->id);
            EXPECT_TRUE(a->layout == b->layout);
            EXPECT_EQ(std::tie(a->ox, a->oy, a->rotDeg, a->flipH, a->flipV), std::tie(b->ox, b->oy, b->rotDeg, b->flipH, b->flipV));
        }
    }
}

// A shape moved whole (a nudge, its undo) keeps the form it was composed to, placed where it went,
// and composes nothing again; any other change composes it again. Either way each shape draws what a
// store given its new record alone draws, a change of scale under way and ellipses left at a zoom
// before included.
TEST(StoreUpdate, AShapeMovedWholeKeepsItsFormAndDrawsAsFromNothing) {
    Annotation stroked = rectAnnot("R", 10.25, 20.5, 30, 12);
    stroked.color = "#0000ff", stroked.size = 2;
    Annotation glowing = rectAnnot("G", 60, 5);
    glowing.gloss = Gloss(std::string("#ffff00"), 3.0, 0.5);
    Annotation line = rectAnnot("L", 5, 5);
    line.type = "line", line.x2 = 40, line.y2 = 30, line.color = "#000000", line.size = 1;
    std::vector<Annotation> page = {stroked, ellipseAnnot("E", 14), ngon("P", 7), scatterMarker("M", 80.3, 40.7), glowing, line};
    const std::vector<std::string> placed = {"R", "E", "P", "M"};  // composed about their first point
    const auto moveAll = [&](double dx, double dy) {
        const auto by = [](auto& v, double d) {
            if (v) *v += d;
        };
        for (Annotation& a : page) {
            by(a.x, dx), by(a.y, dy), by(a.x2, dx), by(a.y2, dy);
            if (a.points)
                for (auto&& p : *a.points) p = {p[0] + dx, p[1] + dy};
            if (a.commands)
                for (BezierCmd2& c : *a.commands) by(c.x, dx), by(c.x1, dx), by(c.x2, dx), by(c.y, dy), by(c.y1, dy), by(c.y2, dy);
        }
    };
    const auto records = [&] {
        std::vector<AnnotStoreRecord> out;
        for (const Annotation& a : page) out.push_back(rec(a));
        return out;
    };
    AnnotStore kept;
    kept.update(records(), {});
    struct Row {
        const char* what;
        std::function<void()> edit;
        int64_t moved;  // of the shapes composed about their first point
    };
    const std::vector<Row> rows = {
        {"moved by a point", [&] { moveAll(1, 0); }, 4},
        {"moved by a fraction", [&] { moveAll(-0.37, 2.5); }, 4},
        {"moved back", [&] { moveAll(-0.63, -2.5); }, 4},
        {"given a wider line", [&] { for (Annotation& a : page) a.size = 3; }, 0},
        // The polygon and the curve, given again as they stood, keep their forms.
        {"resized", [&] { page[0].w = 31, page[1].w = 16; }, 2},
        {"moved while a change of scale is under way", [&] { kept.setPixelScaleLater(4), moveAll(3, 3); }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t moved = kept.recordsMoved(), composed = kept.recordsComposed();
        row.edit();
        kept.update(records(), {});
        EXPECT_EQ(kept.recordsMoved() - moved, row.moved);
        EXPECT_EQ(kept.recordsComposed() - composed, int64_t(page.size()) - row.moved) << "a shape moved was composed again";
        kept.composeRescaled(SIZE_MAX);
        AnnotStore fresh;
        fresh.setPixelScale(kept.tessellationZoom());
        fresh.update(records(), {});
        for (const Annotation& a : page) {
            SCOPED_TRACE(*a.id);
            EXPECT_TRUE(shapeOf(kept, *a.id).body == shapeOf(fresh, *a.id).body.vertices());
            EXPECT_TRUE(shapeOf(kept, *a.id).gloss == shapeOf(fresh, *a.id).gloss);
        }
    }

    // Ellipses too many to compose again at a new zoom stand at the zoom before: one of them moved is
    // composed at the zoom that stands, as a store given it alone composes it.
    AnnotStore crowded;
    std::vector<AnnotStoreRecord> ellipses;
    for (int i = 0; i <= AnnotStore::zoomAdaptiveEllipseLimit; ++i) {
        Annotation e = ellipseAnnot("e" + std::to_string(i), 40);
        e.x = i % 100 * 50, e.y = i / 100 * 50;
        ellipses.push_back(rec(e));
    }
    crowded.update(ellipses, {});
    crowded.setTessellationZoom(8);
    Annotation e0 = ellipseAnnot("e0", 40);
    e0.x = 1;
    const int64_t composed = crowded.recordsComposed();
    crowded.update({rec(e0)}, {});
    EXPECT_EQ(crowded.recordsComposed() - composed, 1);
    AnnotStore alone;
    alone.setTessellationZoom(8);
    alone.update({rec(e0)}, {});
    EXPECT_TRUE(shapeOf(crowded, "e0").body == shapeOf(alone, "e0").body.vertices());
}

TEST(StoreUpdate, LargeBatchesCommitInInputOrderOnAnyProcessorCount) {
    std::vector<AnnotStoreRecord> records;
    std::vector<std::string> ids;
    // Large enough to be composed in parallel pieces.
    constexpr int kIds = int(AnnotStore::kParallelComposeMin), kRecords = kIds + 300;
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(rec(rectAnnot("a" + std::to_string(i % kIds), i, i % 7)));
        ids.push_back("a" + std::to_string(i % kIds));
    }
    AnnotStore serial(1), two(2), eight(8);
    serial.update(records, {});
    two.update(records, {});
    eight.update(records, {});
    ASSERT_EQ(serial.count(), kIds);
    for (const AnnotStore* s : {&two, &eight}) {
        EXPECT_EQ(s->count(), kIds);
        for (int i = 0; i < kIds; ++i) {
            const std::string id = "a" + std::to_string(i);
            // The later duplicate (i + kIds) wins wherever it exists.
            EXPECT_EQ(shapeOf(*s, id).body, shapeOf(serial, id).body) << id;
        }
    }
    EXPECT_EQ(std::get<AnnotStoreShape>(eight.record("a5")->body).x, kIds + 5);
}

TEST(StoreZoom, RetessellatesEllipsesOnly) {
    AnnotStore store;
    EXPECT_FALSE(store.setTessellationZoom(1.005f));
    EXPECT_EQ(store.tessellationZoom(), 1);
    store.update({rec(rectAnnot("R", 0, 0))}, {});
    EXPECT_FALSE(store.setTessellationZoom(2));
    EXPECT_EQ(store.tessellationZoom(), 2);
    EXPECT_FALSE(store.setTessellationZoom(0));
    EXPECT_FLOAT_EQ(store.tessellationZoom(), 0.01f);

    AnnotStore one;
    one.update({rec(ellipseAnnot("E", 400)), rec(rectAnnot("R", 0, 0))}, {});
    const std::vector<std::string> order = {"E", "R"};
    const auto first = one.composeResident(order, 1, 1000000);
    const size_t before = shapeOf(one, "E").body.size();
    EXPECT_TRUE(one.setTessellationZoom(4));
    EXPECT_GT(shapeOf(one, "E").body.size(), before);
    const auto second = one.composeResident(order, 1, 1000000);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(second[0]).revision, 2u);  // the ellipse marked dirty
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(second[1]).revision, 1u);

    AnnotStore many;
    std::vector<AnnotStoreRecord> ellipses;
    for (int i = 0; i < 4001; ++i) ellipses.push_back(rec(ellipseAnnot("e" + std::to_string(i), 20)));
    many.update(ellipses, {});
    const size_t sizeBefore = shapeOf(many, "e0").body.size();
    EXPECT_FALSE(many.setTessellationZoom(8));
    EXPECT_EQ(many.tessellationZoom(), 8);
    EXPECT_EQ(shapeOf(many, "e0").body.size(), sizeBefore);
    EXPECT_TRUE(AnnotStore::shouldRetessellate(1.02f, 1, 0.01f));
    EXPECT_FALSE(AnnotStore::shouldRetessellate(1.01f, 1, 0.02f));
}

namespace {

// A page of what a zoom changes and what it leaves: scatter markers (curves), ellipses, rules
// thinner than a pixel, hairlines, framed boxes and a text, `n` of each kind but the text.
std::vector<AnnotStoreRecord> zoomPage(int n, const std::string& prefix = "") {
    std::vector<AnnotStoreRecord> page;
    for (int i = 0; i < n; ++i) {
        const std::string k = prefix + std::to_string(i);
        const double x = 5 + (i % 50) * 12, y = 5 + (i / 50) * 12;
        page.push_back(rec(scatterMarker("m" + k, x, y)));
        Annotation e = ellipseAnnot("e" + k, 4 + i % 30);
        e.x = x, e.y = y;
        page.push_back(rec(e));
        Annotation rule = rectAnnot("r" + k, x, y, 8, 0.1 + 0.05 * (i % 7));
        rule.color = "transparent";
        page.push_back(rec(rule));
        Annotation hair;
        hair.id = "h" + k, hair.type = "line", hair.color = "#333";
        hair.x = x, hair.y = y, hair.x2 = x + 9, hair.y2 = y + 3, hair.size = 0.1 + 0.1 * (i % 5);
        page.push_back(rec(hair));
        page.push_back(rec(rectAnnot("b" + k, x, y, 6, 5)));
    }
    page.push_back(rec(textAnnot("t" + prefix, "a zoom leaves me")));
    return page;
}

// Every record of `a` composed as in `b`; the count of those that differ, with the first named.
void expectComposedAlike(const AnnotStore& a, const AnnotStore& b, const std::vector<std::string>& ids) {
    size_t differ = 0;
    std::string first;
    for (const std::string& id : ids) {
        const AnnotStore::Cached* x = a.findCached(id);
        const AnnotStore::Cached* y = b.findCached(id);
        ASSERT_EQ(x == nullptr, y == nullptr) << id;
        if (!x) continue;
        const auto* sx = std::get_if<AnnotStore::CachedShape>(x);
        const auto* sy = std::get_if<AnnotStore::CachedShape>(y);
        ASSERT_EQ(sx == nullptr, sy == nullptr) << id;
        if (sx && (!(sx->body == sy->body) || sx->gloss != sy->gloss) && differ++ == 0) first = id;
    }
    EXPECT_EQ(differ, 0u) << "composed otherwise, first " << first;
}

std::vector<std::string> idsOf(const AnnotStore& store, const std::vector<AnnotStoreRecord>& records) {
    std::vector<std::string> ids;
    for (const AnnotStoreRecord& r : records)
        if (store.findRecord(r.id)) ids.push_back(r.id);
    return ids;
}

}  // namespace

// The turn a zoom settles in looks at no record; each piece after looks at a bounded number and
// composes at most as many as asked, until the whole page stands as composed at the new scale.
TEST(StoreZoom, AChangeOfScaleLooksAtThePageAPieceATurn) {
    const std::vector<AnnotStoreRecord> page = zoomPage(4000);  // 20,001 records
    AnnotStore store;
    store.setPixelScale(1);
    store.update(page, {});
    for (const float scale : {4.0f, 0.5f, 1.5f}) {
        SCOPED_TRACE(scale);
        const int64_t looked = store.rescaleLooked(), composed = store.rescaledRecords();
        EXPECT_TRUE(store.setPixelScaleLater(scale));
        EXPECT_EQ(store.rescaleLooked(), looked) << "the settling turn walked the page";
        EXPECT_EQ(store.rescaledRecords(), composed);
        EXPECT_GT(store.rescalePending(), 0u);
        constexpr size_t kPiece = 64;
        int64_t mostLooked = 0, mostComposed = 0, turns = 0;
        for (bool done = false; !done; ++turns) {
            ASSERT_LT(turns, 100000) << "the look never ended";
            const int64_t l = store.rescaleLooked(), c = store.rescaledRecords();
            done = store.composeRescaled(kPiece);
            mostLooked = std::max(mostLooked, store.rescaleLooked() - l);
            mostComposed = std::max(mostComposed, store.rescaledRecords() - c);
        }
        EXPECT_EQ(store.rescalePending(), 0u);
        // One bucket of the table more than the piece's share at most.
        EXPECT_LE(mostLooked, int64_t(kPiece * AnnotStore::kRescaleLooksPerRecord) + 32);
        EXPECT_LE(mostComposed, int64_t(kPiece));
        EXPECT_GE(store.rescaleLooked() - looked, int64_t(page.size())) << "records were never looked at";
        EXPECT_GT(store.rescaledRecords() - composed, 4000) << "the rules thinner than a pixel were left";
        AnnotStore fresh;
        fresh.setPixelScale(scale);
        fresh.update(page, {});
        expectComposedAlike(store, fresh, idsOf(store, page));
    }
}

// A change of scale composed a piece a turn, with an edit, a growth of the table or other scales
// between the pieces, ends as the same steps taken each in one turn do, and as a page composed
// afresh at the last scale.
TEST(StoreZoom, AChangeOfScaleInPiecesEndsAsInOneTurn) {
    const std::vector<AnnotStoreRecord> page = zoomPage(300);
    struct Case {
        const char* name;
        std::vector<float> scales;  // the first taken before the pieces, the rest after the edit
        std::vector<AnnotStoreRecord> changed;
        std::vector<std::string> removed;
        // Under 1 % an ellipse may stand as it was or be composed anew (by design, either draws
        // alike): only the other records are held to one outcome.
        bool ellipsesEither = false;
    };
    const AnnotStoreRecord moved = rec(scatterMarker("m299", 400, 300));
    const AnnotStoreRecord widened = rec(rectAnnot("r298", 30, 30, 8, 4));
    const std::vector<Case> cases = {
        {"left to finish", {4}, {}, {}},
        {"edited", {4}, {moved, widened, rec(ellipseAnnot("e-new", 25))}, {"e297", "h1", "b2"}},
        {"grown past its table", {4}, zoomPage(400, "g"), {}},
        {"zoomed again", {4, 16}, {}, {}},
        {"zoomed back", {4, 1}, {}, {}},
        {"zoomed out below a pixel", {4, 0.25f}, {}, {}},
        {"zoomed by a hair", {4, 4.01f}, {}, {}, true},
        {"edited and zoomed again", {0.5f, 3}, {moved}, {"m0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnnotStore sliced, oneTurn;
        for (AnnotStore* s : {&sliced, &oneTurn}) {
            s->setPixelScale(1);
            s->update(page, {});
        }
        sliced.setPixelScaleLater(c.scales[0]);
        oneTurn.setPixelScale(c.scales[0]);
        for (int piece = 0; piece < 3; ++piece) ASSERT_FALSE(sliced.composeRescaled(16));
        for (AnnotStore* s : {&sliced, &oneTurn}) s->update(c.changed, c.removed);
        for (size_t k = 1; k < c.scales.size(); ++k) {
            ASSERT_FALSE(sliced.composeRescaled(16));
            sliced.setPixelScaleLater(c.scales[k]);
            oneTurn.setPixelScale(c.scales[k]);
        }
        int turns = 0;
        while (!sliced.composeRescaled(16)) ASSERT_LT(++turns, 100000);
        // The records as they stand after the edit: the page's, and those the edit added.
        std::vector<AnnotStoreRecord> standing;
        std::unordered_set<std::string> onPage;
        for (const AnnotStoreRecord& r : page) {
            onPage.insert(r.id);
            if (const AnnotStoreRecord* now = sliced.findRecord(r.id)) standing.push_back(*now);
        }
        for (const AnnotStoreRecord& r : c.changed)
            if (!onPage.count(r.id)) standing.push_back(r);
        std::vector<std::string> ids = idsOf(sliced, standing);
        if (c.ellipsesEither) std::erase_if(ids, [](const std::string& id) { return id.front() == 'e'; });
        ASSERT_EQ(sliced.count(), oneTurn.count());
        expectComposedAlike(sliced, oneTurn, ids);
        AnnotStore fresh;
        fresh.setPixelScale(c.scales.back());
        fresh.update(standing, {});
        ASSERT_EQ(fresh.count(), sliced.count());
        expectComposedAlike(sliced, fresh, ids);
    }
}

TEST(ResidentLayout, KeysRevisionsAndRebuilds) {
    AnnotStore store;
    store.update({rec(rectAnnot("A", 0, 0)), rec(rectAnnot("B", 20, 0)), rec(rectAnnot("C", 40, 0)),
                  rec(rectAnnot("D", 60, 0)), rec(rectAnnot("E", 80, 0))},
                 {});
    const std::vector<std::string> order = {"A", "B", "C", "D", "E"};
    const auto first = store.composeResident(order, 2, 65536);
    ASSERT_EQ(first.size(), 3u);
    const std::vector<std::vector<std::string>> chunks = {{"A", "B"}, {"C", "D"}, {"E"}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& g = std::get<AnnotStore::ResidentGeom>(first[i]);
        EXPECT_EQ(g.key, "r1:" + std::to_string(i));
        EXPECT_EQ(g.revision, 1u);
        EXPECT_EQ(g.ids, chunks[i]);
    }
    const auto again = store.composeResident(order, 2, 65536);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(again[i]).key, std::get<AnnotStore::ResidentGeom>(first[i]).key);
        EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(again[i]).revision, 1u);
    }
    store.update({rec(rectAnnot("C", 45, 3))}, {});
    const auto moved = store.composeResident(order, 2, 65536);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(moved[0]).revision, 1u);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(moved[1]).key, "r1:1");
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(moved[1]).revision, 2u);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(moved[2]).revision, 1u);
    EXPECT_EQ(store.residentGeometryVertices({"C", "D"}).size(),
              shapeOf(store, "C").body.size() + shapeOf(store, "D").body.size());

    store.update({rec(textAnnot("T", "Hello"))}, {});
    std::vector<std::string> withText = order;
    withText.push_back("T");
    const auto rebuilt = store.composeResident(withText, 2, 65536);
    ASSERT_EQ(rebuilt.size(), 4u);
    // The runs of the same records keep their keys and revisions, so what was made for them stands;
    // the text is new.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(rebuilt[i]).key, "r1:" + std::to_string(i));
        EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(rebuilt[i]).revision, i == 1 ? 2u : 1u);
    }
    EXPECT_EQ(std::get<AnnotStore::ResidentItem>(rebuilt[3]).key, "r2:3");

    store.clearAll();
    EXPECT_EQ(store.count(), 0);
    store.update({rec(rectAnnot("A", 0, 0))}, {});
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(store.composeResident({"A"}, 2, 65536)[0]).key, "r4:0");
}

// Each write moves the revision of the entries that draw what it wrote, once however often, and no
// other; a write while the layout waits to be built again changes nothing that build does not.
TEST(ResidentLayout, AWriteMovesOnlyTheEntriesThatDrawIt) {
    const std::vector<std::string> order = {"A", "B", "T", "C", "D"};
    const auto revisions = [&](AnnotStore& store) {
        std::vector<std::pair<std::string, uint64_t>> out;
        for (const auto& entry : store.composeResident(order, 2, 65536))
            std::visit([&](const auto& e) { out.emplace_back(e.key, e.revision); }, entry);
        return out;
    };
    const auto fresh = [] {
        AnnotStore store;
        store.update({rec(rectAnnot("A", 0, 0)), rec(rectAnnot("B", 20, 0)), rec(textAnnot("T", "Hello")),
                      rec(rectAnnot("C", 40, 0)), rec(rectAnnot("D", 60, 0))},
                     {});
        return store;
    };
    struct Row {
        const char* what;
        std::function<void(AnnotStore&)> write;
        std::vector<std::pair<std::string, uint64_t>> after;  // entries: A B | T | C D
    };
    const std::vector<Row> rows = {
        {"nothing", [](AnnotStore&) {}, {{"r1:0", 1}, {"r1:1", 1}, {"r1:2", 1}}},
        {"a text moved", [](AnnotStore& s) {
             Annotation t = textAnnot("T", "Hello");
             t.x = 50;
             s.update({rec(t)}, {});
         }, {{"r1:0", 1}, {"r1:1", 2}, {"r1:2", 1}}},
        {"both shapes of a run, in two writes", [](AnnotStore& s) {
             s.update({rec(rectAnnot("C", 41, 0))}, {});
             s.update({rec(rectAnnot("D", 61, 0)), rec(rectAnnot("C", 42, 0))}, {});
         }, {{"r1:0", 1}, {"r1:1", 1}, {"r1:2", 2}}},
        {"a shape removed while the order still names it", [](AnnotStore& s) { s.update({}, {"B"}); },
         {{"r1:0", 2}, {"r1:1", 1}, {"r1:2", 1}}},
        {"a shape turned into a text, then another shape moved", [](AnnotStore& s) {
             s.update({rec(textAnnot("A", "Was a box"))}, {});
             s.update({rec(rectAnnot("D", 61, 0))}, {});
         }, {{"r2:0", 1}, {"r2:1", 1}, {"r1:1", 1}, {"r1:2", 2}}},  // the text and the moved run keep their keys
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        AnnotStore store = fresh();
        (void)revisions(store);
        row.write(store);
        EXPECT_EQ(revisions(store), row.after);
        // The next build sees no write again.
        std::vector<std::pair<std::string, uint64_t>> kept = revisions(store);
        EXPECT_EQ(kept, row.after);
    }
}

TEST(ResidentLayout, VertexBudgetAndTextSplitRuns) {
    AnnotStore store;
    store.update({rec(ngon("p60", 22)), rec(ngon("q60", 22)), rec(ngon("r150", 52))}, {});
    ASSERT_EQ(shapeOf(store, "p60").body.size(), 60u);
    ASSERT_EQ(shapeOf(store, "r150").body.size(), 150u);
    const auto chunks = store.composeResident({"p60", "q60", "r150"}, 1024, 100);
    ASSERT_EQ(chunks.size(), 3u);
    for (const auto& c : chunks) EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(c).ids.size(), 1u);

    Annotation boxed = rectAnnot("M", 0, 0, 120, 60);
    boxed.text = "Inside";
    store.update({rec(rectAnnot("L", 0, 0)), rec(boxed), rec(rectAnnot("N", 0, 0))}, {});
    const auto split = store.composeResident({"L", "M", "N"}, 1024, 65536);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<AnnotStore::ResidentGeom>(split[0]));
    const auto& item = std::get<AnnotStore::ResidentItem>(split[1]);
    ASSERT_EQ(item.values.size(), 2u);  // its own geometry, then its text
    EXPECT_TRUE(std::holds_alternative<AnnotStore::TextItem>(item.values[1]));
    EXPECT_TRUE(std::holds_alternative<AnnotStore::ResidentGeom>(split[2]));
}

TEST(ResidentLayout, ExclusionCutsOnlyTouchedChunks) {
    AnnotStore store;
    std::vector<AnnotStoreRecord> records;
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
        order.push_back("s" + std::to_string(i));
        records.push_back(rec(rectAnnot(order.back(), i * 20, 0)));
    }
    store.update(records, {});
    const auto plain = store.composeResident(order, 3, 65536);
    const auto none = store.composeResidentExcluding(order, {}, 3, 65536);
    ASSERT_EQ(none.size(), plain.size());
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(none[0]).key, std::get<AnnotStore::ResidentGeom>(plain[0]).key);

    const auto cut = store.composeResidentExcluding(order, {"s1"}, 3, 65536);
    ASSERT_EQ(cut.size(), 2u);
    const auto& cutChunk = std::get<AnnotStore::ResidentGeom>(cut[0]);
    EXPECT_EQ(cutChunk.key, "x1:0");
    EXPECT_EQ(cutChunk.ids, (std::vector<std::string>{"s0", "s2"}));
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(cut[1]).key, "r1:1");
    const auto cutAgain = store.composeResidentExcluding(order, {"s1"}, 3, 65536);
    EXPECT_EQ(std::get<AnnotStore::ResidentGeom>(cutAgain[0]).key, "x2:0");
}

namespace {

using EntrySummary = std::tuple<std::string, uint64_t, std::vector<std::string>>;  // key, revision, ids

std::vector<EntrySummary> summary(const std::vector<AnnotStore::ResidentComposedItem>& entries) {
    std::vector<EntrySummary> out;
    for (const auto& entry : entries) {
        if (const auto* g = std::get_if<AnnotStore::ResidentGeom>(&entry)) out.emplace_back(g->key, g->revision, g->ids.get());
        else {
            const auto& item = std::get<AnnotStore::ResidentItem>(entry);
            out.emplace_back(item.key, item.revision, std::vector<std::string>{item.id});
        }
    }
    return out;
}

// Shapes in runs broken by texts and a shape holding text: the entries of each kind.
struct MixedPage {
    std::vector<AnnotStoreRecord> records;
    std::vector<std::string> order;
    MixedPage() {
        for (int i = 0; i < 23; ++i) {
            const std::string id = "o" + std::to_string(i);
            order.push_back(id);
            if (i % 6 == 5) records.push_back(rec(textAnnot(id, "label " + std::to_string(i))));
            else if (i == 8) {
                Annotation boxed = rectAnnot(id, 0, 0, 60, 30);
                boxed.text = "Inside";
                records.push_back(rec(boxed));
            } else records.push_back(rec(rectAnnot(id, i * 12, 0)));
        }
    }
};

}  // namespace

// A layout walked a few ids at a time is the layout made at once: the same entries, keys and ids;
// a record added or changed in kind between two walks begins the walk again, one that only moves is
// drawn as it stands; the list that follows makes nothing again.
TEST(ResidentLayout, LaidOutInPiecesAsAtOnce) {
    const MixedPage page;
    AnnotStore whole;
    whole.update(page.records, {});
    const std::vector<EntrySummary> expected = summary(whole.composeResident(page.order, 3, 65536));
    ASSERT_EQ(expected.size(), 12u);
    struct Row {
        size_t piece;
        int writeAfterWalk;  // after the first walk: 0 none; 1 a shape moved; 2 a shape made a text; 3 a record new
        int unfinishedWalks;  // of 23 ids; one begun again walks them all again
    };
    for (const Row& row : {Row{1, 0, 22}, Row{4, 0, 5}, Row{22, 0, 1}, Row{23, 0, 0}, Row{1000, 0, 0}, Row{5, 1, 4},
                           Row{5, 2, 5}, Row{5, 3, 5}}) {
        SCOPED_TRACE("piece " + std::to_string(row.piece) + ", write " + std::to_string(row.writeAfterWalk));
        AnnotStore store;
        store.update(page.records, {});
        std::vector<std::string> order = page.order;
        int walks = 0;
        while (!store.layOutResident(order, 3, 65536, row.piece)) {
            ++walks;
            ASSERT_LT(walks, 100) << "the walk never ends";
            if (walks != 1 || row.writeAfterWalk == 0) continue;
            if (row.writeAfterWalk == 1) store.update({rec(rectAnnot("o0", 500, 9))}, {});
            if (row.writeAfterWalk == 2) store.update({rec(textAnnot("o1", "now a text"))}, {});
            if (row.writeAfterWalk == 3) {
                store.update({rec(rectAnnot("new", 1, 1))}, {});
                order.push_back("new");
            }
        }
        EXPECT_EQ(walks, row.unfinishedWalks);
        const int64_t made = store.residentValuesMade();
        const auto laid = store.residentEntries(0, store.residentEntryCount());
        AnnotStore fresh;
        fresh.update(page.records, {});
        if (row.writeAfterWalk == 1) fresh.update({rec(rectAnnot("o0", 500, 9))}, {});
        if (row.writeAfterWalk == 2) fresh.update({rec(textAnnot("o1", "now a text"))}, {});
        if (row.writeAfterWalk == 3) fresh.update({rec(rectAnnot("new", 1, 1))}, {});
        std::vector<EntrySummary> want = summary(fresh.composeResident(order, 3, 65536));
        EXPECT_EQ(summary(laid), want);
        EXPECT_EQ(summary(store.composeResident(order, 3, 65536)), want) << "the list after laid the page out again";
        EXPECT_EQ(store.residentLayoutGeneration(), 1u);
        EXPECT_EQ(store.residentValuesMade() - made, int64_t(std::count_if(laid.begin(), laid.end(), [](const auto& e) {
                      return std::holds_alternative<AnnotStore::ResidentItem>(e);
                  }))) << "the items were composed other than once";
        if (row.writeAfterWalk == 1)
            EXPECT_EQ(store.residentGeometryVertices(std::get<AnnotStore::ResidentGeom>(laid[0]).ids),
                      fresh.residentGeometryVertices(std::get<AnnotStore::ResidentGeom>(laid[0]).ids));
    }
}

// The lists handed out share the items' composed values: a list after a write composes again only
// the items that write changed, and a list taken before keeps what it was given.
TEST(ResidentLayout, AListComposesAgainOnlyTheItemsWritten) {
    const MixedPage page;
    AnnotStore store;
    store.update(page.records, {});
    const auto first = store.composeResident(page.order, 3, 65536);
    const int64_t items = int64_t(std::count_if(first.begin(), first.end(), [](const auto& e) {
        return std::holds_alternative<AnnotStore::ResidentItem>(e);
    }));
    ASSERT_EQ(store.residentValuesMade(), items);
    (void)store.composeResident(page.order, 3, 65536);
    EXPECT_EQ(store.residentValuesMade(), items) << "a list with nothing written composed items again";

    Annotation moved = textAnnot("o5", "label 5");
    moved.x = 300;
    store.update({rec(moved), rec(rectAnnot("o0", 7, 7))}, {});
    const auto after = store.composeResident(page.order, 3, 65536);
    EXPECT_EQ(store.residentValuesMade(), items + 1) << "only the text written is composed again";
    const auto textOf = [](const std::vector<AnnotStore::ResidentComposedItem>& list, const std::string& id) {
        for (const auto& e : list)
            if (const auto* item = std::get_if<AnnotStore::ResidentItem>(&e); item && item->id == id)
                return std::get<AnnotStore::TextItem>(item->values.front());
        ADD_FAILURE() << id << " is not in the list";
        return AnnotStore::TextItem{};
    };
    EXPECT_FLOAT_EQ(textOf(after, "o5").ox, 300);
    EXPECT_FLOAT_EQ(textOf(first, "o5").ox, 5) << "a list handed out before changed under its holder";
    EXPECT_EQ(textOf(after, "o11").layout.runsLocal.size(), textOf(first, "o11").layout.runsLocal.size());
}
