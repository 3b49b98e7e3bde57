// The plot tiles' owner against a host of the test's own, without a view or a GPU: which tiles it
// makes, pools and drops (and tells the host of), and how it stacks them among the surfaces.
#include "page/PlotTiles.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace tile_bookkeeping_test {

using sorvane::PlotTile;
using sorvane::PlotTiles;
using Band = kestrilo::LayoutZOrder::AnnotBandGroup;

struct RecordingHost final : sorvane::PlotTilesHost {
    std::vector<const PlotTile*> released;
    void releaseTileTexture(PlotTile& tile) override { released.push_back(&tile); }
};

// The stacking as names: a live tile by its plot, a pooled one "-", the main surface "main", a band "bandK".
std::vector<std::string> stackNames(const PlotTiles& tiles) {
    std::vector<std::string> out;
    for (const sorvane::StackEntry& e : tiles.stacking()) {
        if (e.tile) out.push_back(e.tile->plotId ? *e.tile->plotId : "-");
        else out.push_back(e.surface < 0 ? "main" : "band" + std::to_string(e.surface));
    }
    return out;
}

TEST(TileBookkeeping, APoolKeepsDetachedTilesForReuseAndDropsThoseBeyondItThroughTheHost) {
    RecordingHost host;
    PlotTiles tiles(host, 2);
    EXPECT_EQ(stackNames(tiles), std::vector<std::string>{"main"});
    std::vector<PlotTile*> made;
    for (const char* id : {"a", "b", "c", "d"}) {
        PlotTile& tile = tiles.acquire(id);
        tile.renderedPlotId = id;
        tile.tileZ = 5;
        tile.shadowOpacity = 1;
        made.push_back(&tile);
    }
    EXPECT_EQ(tiles.ownedCount(), 4u);
    EXPECT_EQ(tiles.live().size(), 4u);
    // New tiles enter below the main surface.
    EXPECT_EQ(stackNames(tiles).back(), "main");

    tiles.recycle("nowhere");  // no tile: nothing happens
    for (const char* id : {"a", "b", "c"}) tiles.recycle(id);
    ASSERT_EQ(tiles.pooled().size(), 2u);
    EXPECT_EQ(tiles.pooled()[0], made[0]);
    EXPECT_EQ(tiles.pooled()[1], made[1]);
    for (const PlotTile* tile : tiles.pooled()) {
        EXPECT_FALSE(tile->plotId);
        EXPECT_FALSE(tile->renderedPlotId);
        EXPECT_TRUE(tile->hidden);
        EXPECT_EQ(tile->tileZ, std::numeric_limits<int64_t>::min());
        EXPECT_EQ(tile->shadowOpacity, 0);
    }
    // The third went beyond the pool: the host released its texture and it left the stacking.
    ASSERT_EQ(host.released.size(), 1u);
    EXPECT_EQ(host.released[0], made[2]);
    EXPECT_EQ(tiles.ownedCount(), 3u);
    EXPECT_EQ(tiles.stacking().size(), 4u);
    for (const sorvane::StackEntry& e : tiles.stacking()) EXPECT_NE(e.tile, made[2]);
    EXPECT_EQ(tiles.tile("c"), nullptr);
    EXPECT_EQ(tiles.tile("d"), made[3]);

    // A plot coming back takes the newest pooled tile, shown and undrawn; no tile is made.
    PlotTile& back = tiles.acquire("e");
    EXPECT_EQ(&back, made[1]);
    EXPECT_EQ(back.plotId, "e");
    EXPECT_FALSE(back.hidden);
    EXPECT_FALSE(back.renderedPlotId);
    EXPECT_EQ(tiles.pooled().size(), 1u);
    EXPECT_EQ(tiles.ownedCount(), 3u);
    // A plot that has a tile keeps it: asking again neither takes a pooled one nor orphans its own.
    EXPECT_EQ(&tiles.acquire("e"), made[1]);
    EXPECT_EQ(tiles.pooled().size(), 1u);
    EXPECT_EQ(tiles.live().size(), 2u);
}

TEST(TileBookkeeping, OneSurfaceStacksTilesAboveTheAnnotationsOnlyWhenPaintedOverThem) {
    RecordingHost host;
    PlotTiles tiles(host);
    struct Row {
        const char* id;
        double paintZ;
        int64_t order;
    };
    for (const Row& row : {Row{"hi", 9, 0}, Row{"eq", 4, 1}, Row{"lo2", 1, 3}, Row{"lo1", 1, 2}, Row{"mid", 6, 4}}) {
        PlotTile& tile = tiles.acquire(row.id);
        tile.paintZ = row.paintZ, tile.tileOrder = row.order;
    }
    tiles.acquire("gone");
    tiles.recycle("gone");
    tiles.stackAround(4);
    // At the annotations' top z a plot stays below them; ties of z go by the items' order; pooled at the back.
    EXPECT_EQ(stackNames(tiles), (std::vector<std::string>{"-", "lo1", "lo2", "eq", "main", "mid", "hi"}));
    tiles.stackAround(100);
    EXPECT_EQ(stackNames(tiles), (std::vector<std::string>{"-", "lo1", "lo2", "eq", "mid", "hi", "main"}));
}

TEST(TileBookkeeping, BandsLieBetweenTheTilesOfTheItemsTheyLieAbove) {
    RecordingHost host;
    PlotTiles tiles(host);
    for (const char* id : {"p0", "p2", "p3"}) tiles.acquire(id);
    tiles.acquire("gone");
    tiles.recycle("gone");
    // Items in paint order; p1 has no tile (out of view). Two bands before p2, one before p3, one past the end.
    const std::vector<std::string> order{"p0", "p1", "p2", "p3"};
    const std::vector<Band> bands{{{"a"}, 2}, {{"b"}, 2}, {{"c"}, 3}, {{"d"}, 4}};
    tiles.interleave(order, bands);
    EXPECT_EQ(stackNames(tiles),
              (std::vector<std::string>{"-", "p0", "band0", "band1", "p2", "band2", "p3", "band3", "main"}));
    // A band below every item comes first; with no items every band still shows.
    tiles.interleave(order, {{{"a"}, 0}});
    EXPECT_EQ(stackNames(tiles), (std::vector<std::string>{"-", "band0", "p0", "p2", "p3", "main"}));
    tiles.interleave({}, {{{"a"}, 0}, {{"b"}, 1}});
    EXPECT_EQ(stackNames(tiles), (std::vector<std::string>{"-", "band0", "band1", "main"}));
}

TEST(TileBookkeeping, AGlossIsAHaloOfItsWidthAndOpacityRoundTheTile) {
    struct Case {
        const char* name;
        std::optional<kestrilo::Gloss> gloss;
        double opacity, radius;
        QRectF path;
        uint32_t rgb;
    };
    const std::vector<Case> cases{
        {"none", std::nullopt, 0, 0, {}, 0},
        {"no width", kestrilo::Gloss("#ff0000", 0.0, 50.0), 0, 0, {}, 0},
        // 3 pt is 4 px; at 50 % the halo's blur is 4 × 0.5 × 0.4 and it grows 2 px each side.
        {"half", kestrilo::Gloss("#ff8000", 3.0, 50.0), 1, 0.8, QRectF(-2, -2, 104, 54), 0xff8000},
        // No width given: 4 px; no opacity: a sharp band its full width; no colour: white.
        {"defaults", kestrilo::Gloss(std::nullopt, std::nullopt, std::nullopt), 1, 0, QRectF(-4, -4, 108, 58), 0xffffff},
        {"over 100 %", kestrilo::Gloss("#000000", 3.0, 250.0), 1, 1.6, QRectF(0, 0, 100, 50), 0x000000},
    };
    for (const Case& c : cases) {
        PlotTile tile;
        tile.frame = QRectF(30, 40, 100, 50);
        tile.shadowOpacity = 0.5;  // what a gloss before left
        PlotTiles::applyGloss(tile, c.gloss);
        EXPECT_EQ(tile.shadowOpacity, c.opacity) << c.name;
        if (c.opacity == 0) continue;
        EXPECT_DOUBLE_EQ(tile.shadowRadius, c.radius) << c.name;
        EXPECT_EQ(tile.shadowPath, c.path) << c.name;
        EXPECT_EQ(tile.shadowRGB, c.rgb) << c.name;
    }
}

TEST(TileBookkeeping, ADotsImageIsAskedOnceForItsDotsAndSizeUntilAnswered) {
    RecordingHost host;
    PlotTiles tiles(host);
    auto dots = std::make_shared<int>(1), otherDots = std::make_shared<int>(2);
    // A tile drawn frame after frame while its image is drawn asks once.
    EXPECT_TRUE(tiles.askEventsImage("p", dots, QSize(100, 50)));
    EXPECT_FALSE(tiles.askEventsImage("p", dots, QSize(100, 50)));
    // Another plot, size or cloud is another image.
    EXPECT_TRUE(tiles.askEventsImage("q", dots, QSize(100, 50)));
    EXPECT_TRUE(tiles.askEventsImage("p", dots, QSize(200, 100)));
    // The answer to the older size leaves the newer ask standing; its own answer ends it.
    tiles.eventsImageAnswered("p", {dots, 100, 50});
    EXPECT_FALSE(tiles.askEventsImage("p", dots, QSize(200, 100)));
    tiles.eventsImageAnswered("p", {dots, 200, 100});
    EXPECT_TRUE(tiles.askEventsImage("p", dots, QSize(200, 100)));
    EXPECT_TRUE(tiles.askEventsImage("p", otherDots, QSize(200, 100)));
    // A new cloud forgets the ask of the old one.
    tiles.forgetEventsImageRequest("p");
    EXPECT_TRUE(tiles.askEventsImage("p", otherDots, QSize(200, 100)));
}

TEST(TileBookkeeping, DotsImagesGoWithTheCloudsTheyWereDrawnFor) {
    RecordingHost host;
    PlotTiles tiles(host);
    const auto image = [](int w) {
        auto made = std::make_shared<sorvane::TileEventsImage>();
        made->width = w;
        return made;
    };
    tiles.keepEventsImage("a", image(1));
    tiles.keepEventsImage("b", image(2));
    tiles.keepEventsImage("c", image(3));
    tiles.keepEventsImage("a", image(4));  // a newer cloud's image replaces the old
    ASSERT_TRUE(tiles.eventsImage("a"));
    EXPECT_EQ(tiles.eventsImage("a")->width, 4);
    tiles.keepEventsImage("c", nullptr);  // its newest cloud has none
    EXPECT_EQ(tiles.eventsImage("c"), nullptr);
    tiles.dropEventsImagesUnless([](const std::string& id) { return id == "b"; });
    EXPECT_EQ(tiles.eventsImage("a"), nullptr);
    ASSERT_TRUE(tiles.eventsImage("b"));
    EXPECT_EQ(tiles.eventsImage("b")->width, 2);
}

}  // namespace tile_bookkeeping_test
