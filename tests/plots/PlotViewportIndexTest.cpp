/*
 * Checks the grid index that finds the plots inside a viewport, and the scale at which plots are
 * rasterised. The index keeps two views of the same data, entries by id and ids by grid cell,
 * which update, remove and rebuild have to change together; a helper compares them after such
 * changes. A query gathers candidates from the cells it covers, drops those that do not really
 * intersect, and sorts the rest by document order. The raster tests at the end are plain tables of
 * inputs and results.
 */
#include "plots/PlotViewportIndex.h"
#include "plots/PlotRasterScale.h"

#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kestrilo;
using Cell = PlotViewportIndex::Cell;

namespace {

// Leaving out the size gives 200 x 200 from this helper; passing std::nullopt leaves it unset in
// the item, which tests the index's own default.
PlotItem item(std::string id, double x, double y, std::optional<double> w = 200, std::optional<double> h = 200) {
    PlotItem it;
    it.id = std::move(id);
    it.x = x, it.y = y, it.w = w, it.h = h;
    return it;
}

std::vector<Cell> cellsOf(const PlotViewportIndex& index, const std::string& id) {
    return index.entries().at(id).cells;
}

// Every id in a grid cell has that cell in its entry and the other way round; no empty cell is kept.
void expectGridMatchesEntries(const PlotViewportIndex& index) {
    // Each pair in the grid is looked up in the entries, and then the totals are compared. Equal
    // totals prove the other direction too: a cell listed in an entry but absent from the grid
    // would make the second sum larger.
    size_t fromGrid = 0;
    for (const auto& [cell, ids] : index.grid()) {
        EXPECT_FALSE(ids.empty());
        for (const std::string& id : ids) {
            ++fromGrid;
            const auto& cells = index.entries().at(id).cells;
            EXPECT_NE(std::find(cells.begin(), cells.end(), cell), cells.end()) << id;
        }
    }
    size_t fromEntries = 0;
    for (const auto& [id, entry] : index.entries()) fromEntries += entry.cells.size();
    EXPECT_EQ(fromGrid, fromEntries);
}

}  // namespace

TEST(PlotViewportIndex, CellsOfFrames) {
    struct Case {
        const char* what;
        PlotItem item;
        std::vector<Cell> cells;
        LayoutRect rect;
    };
    // Cells are column first, then row. At a cell size of 512, a frame from 400 to 600 covers
    // columns 0 and 1, and one that ends at exactly 512 already counts into column 1. A width of
    // -300 at x = 100 is turned into the span -200 ... 100, which starts in column -1, so the
    // division has to round down and not towards zero.
    const Case cases[] = {
        {"inside one cell", item("a", 100, 100), {{0, 0}}, {100, 100, 200, 200}},
        {"over four cells, rows outer", item("a", 400, 400), {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {400, 400, 200, 200}},
        {"edge on the border counts into the next cell", item("a", 0, 0, 512, 10), {{0, 0}, {1, 0}}, {0, 0, 512, 10}},
        {"no size: 200 x 200", item("a", 0, 0, std::nullopt, std::nullopt), {{0, 0}}, {0, 0, 200, 200}},
        {"negative width reaches left of x", item("a", 100, 0, -300, 10), {{-1, 0}, {0, 0}}, {-200, 0, 300, 10}},
        {"zero height: no cell", item("a", 0, 0, 100, 0), {}, {0, 0, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlotViewportIndex index(512);
        index.update(c.item, 0);
        ASSERT_EQ(index.entries().size(), 1u);
        EXPECT_EQ(cellsOf(index, "a"), c.cells);
        EXPECT_EQ(index.entries().at("a").rect, c.rect);
        expectGridMatchesEntries(index);
    }
}

TEST(PlotViewportIndex, CellSizeBelowOneBecomesOne) {
    // NaN needs its own row: it compares false with everything, so a plain "less than 1" test
    // would let it through.
    for (double size : {0.0, -5.0, 0.5, std::nan("")}) EXPECT_EQ(PlotViewportIndex(size).cellSize(), 1.0);
    EXPECT_EQ(PlotViewportIndex(512).cellSize(), 512.0);
}

TEST(PlotViewportIndex, QueryOrdersByDocumentIndexThenId) {
    PlotViewportIndex index(512);
    index.update(item("z", 0, 0), 3);
    index.update(item("b", 10, 10), 1);
    index.update(item("a", 20, 20), 1);
    // At cell (9, 9), outside the one cell visited, so this item is not even a candidate. Its
    // document index of 0 would otherwise put it first.
    index.update(item("far", 5000, 5000), 0);
    const auto result = index.query({0, 0, 300, 300});
    EXPECT_EQ(result.ids, (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(result.candidateCount, 3);
    EXPECT_EQ(result.visitedCellCount, 1);
}

TEST(PlotViewportIndex, CandidatesThatDoNotIntersectAreNotHits) {
    PlotViewportIndex index(512);
    index.update(item("a", 0, 0, 100, 100), 0);
    index.update(item("b", 300, 300, 100, 100), 1);
    const auto result = index.query({250, 250, 30, 30});  // same cell as both, touching neither
    // Candidates are counted before the exact test, so the count is 2 although nothing is hit.
    EXPECT_TRUE(result.ids.empty());
    EXPECT_EQ(result.candidateCount, 2);
    EXPECT_EQ(index.query({100, 0, 50, 50}).ids, std::vector<std::string>{});  // touches a's edge only
    EXPECT_EQ(index.query({99, 0, 50, 50}).ids, std::vector<std::string>{"a"});
}

TEST(PlotViewportIndex, EmptyQueriesAndEmptyAreas) {
    PlotViewportIndex index(512);
    index.update(item("a", 0, 0), 0);
    // An empty or NaN area returns before any cell is visited, so the counts are 0 as well. The
    // area further down is valid but unoccupied: its 3 x 3 cells count as visited although none of
    // them exists in the grid.
    EXPECT_EQ(index.query({0, 0, 0, 300}), PlotViewportIndex::QueryResult{});
    EXPECT_EQ(index.query({0, 0, std::nan(""), 300}), PlotViewportIndex::QueryResult{});
    const auto none = index.query({2048, 0, 1024, 1024});  // columns 4..6, rows 0..2
    EXPECT_TRUE(none.ids.empty());
    EXPECT_EQ(none.candidateCount, 0);
    EXPECT_EQ(none.visitedCellCount, 9);
    const auto negative = index.query({300, 300, -300, -300});  // standardised first
    EXPECT_EQ(negative.ids, std::vector<std::string>{"a"});
}

TEST(PlotViewportIndex, UpdateMovesAndRemoveForgets) {
    PlotViewportIndex index(512);
    index.update(item("a", 10, 10), 0);
    index.update(item("b", 400, 10), 1);
    EXPECT_EQ(index.grid().at({0, 0}).size(), 2u);
    index.update(item("a", 2600, 2600), 0);  // cell (5, 5)
    EXPECT_EQ(cellsOf(index, "a"), (std::vector<Cell>{{5, 5}}));
    // The cell itself still exists here because b is in it; it may only vanish when b moves away
    // too.
    EXPECT_EQ(index.grid().at({0, 0}).count("a"), 0u);
    expectGridMatchesEntries(index);
    index.update(item("b", 2700, 2700), 1);
    EXPECT_EQ(index.grid().count({0, 0}), 0u);  // its last item left
    EXPECT_EQ(index.query({2600, 2600, 200, 200}).ids, (std::vector<std::string>{"a", "b"}));
    index.remove("a");
    index.remove("missing");
    EXPECT_EQ(index.entries().count("a"), 0u);
    EXPECT_EQ(index.query({2600, 2600, 200, 200}).ids, std::vector<std::string>{"b"});
    expectGridMatchesEntries(index);

    PlotItem noId = item("x", 0, 0);
    // An item without an id cannot be stored or removed later, so it is ignored and only b
    // remains.
    noId.id.reset();
    index.update(noId, 0);
    EXPECT_EQ(index.entries().size(), 1u);
}

// The entry is kept so that a later update can give the item a size, but it has no cells, and a
// query right across its position does not return it.
TEST(PlotViewportIndex, ZeroSizedItemIsKeptButNeverFound) {
    PlotViewportIndex index(512);
    index.update(item("flat", 10, 10, 0, 100), 0);
    EXPECT_EQ(index.entries().count("flat"), 1u);
    EXPECT_TRUE(index.grid().empty());
    EXPECT_TRUE(index.query({0, 0, 500, 500}).ids.empty());
}

TEST(PlotViewportIndex, RebuildUsesListPositions) {
    PlotViewportIndex index(512);
    index.update(item("old", 0, 0), 0);
    // Rebuilding starts from nothing, so "old" is gone. The three frames are identical, which
    // leaves the list position alone to decide the order.
    index.rebuild({item("p", 0, 0), item("q", 0, 0), item("r", 0, 0)});
    EXPECT_EQ(index.entries().count("old"), 0u);
    EXPECT_EQ(index.entries().at("r").documentIndex, 2);
    EXPECT_EQ(index.query({0, 0, 10, 10}).ids, (std::vector<std::string>{"p", "q", "r"}));
    expectGridMatchesEntries(index);
}

// A frame from a damaged document may be enormous; it must neither fill memory nor be lost.
TEST(PlotViewportIndex, HugeFramesStayFindableWithoutFillingTheGrid) {
    PlotViewportIndex index(512);
    index.update(item("huge", -1e300, -1e300, 1e301, 1e301), 0);
    index.update(item("wide", 0, 0, 1e9, 10), 1);
    index.update(item("small", 0, 0, 10, 10), 2);
    // Only the cell of "small" is in the grid. "wide" alone would need about two million cells
    // (1e9 / 512), so frames like these are kept without cells and must still be considered in
    // each query, wherever it lies.
    EXPECT_EQ(index.grid().size(), 1u);
    EXPECT_EQ(index.query({0, 0, 20, 20}).ids, (std::vector<std::string>{"huge", "wide", "small"}));
    EXPECT_EQ(index.query({1e8, 0, 20, 20}).ids, (std::vector<std::string>{"huge", "wide"}));
    const auto far = index.query({0, 1e6, 20, 20});
    EXPECT_EQ(far.ids, std::vector<std::string>{"huge"});
    // An enormous query walks the occupied cells, not its own.
    const auto all = index.query({-1e15, -1e15, 2e15, 2e15});
    EXPECT_EQ(all.ids.size(), 3u);
    // The area spans about 3.9e12 cells each way, and their product does not fit in 64 bits. A
    // count that wrapped round could come out small or negative, which this bound would catch.
    EXPECT_GT(all.visitedCellCount, int64_t{1} << 40);
    index.remove("huge");
    // Removing has to forget the oversized frame as well, although no grid cell refers to it.
    EXPECT_EQ(index.query({0, 1e6, 20, 20}).ids, std::vector<std::string>{});
    index.update(item("inf", 0, 0, std::numeric_limits<double>::infinity(), 10), 3);
    EXPECT_TRUE(index.entries().at("inf").cells.empty());
}

TEST(PlotRasterScale, ScaleByUse) {
    struct Case {
        const char* what;
        std::optional<double> imageDpi;
        bool forPrint;
        double contentScale;
        std::optional<double> layoutDpi;
        double scale;
    };
    // An image dpi wins over everything else: dpi / 72 times the content scale, at most 12, so 600
    // dpi at x2 gives 16.7 and is cut to 12. Print starts from 300 / 72 = 4.17 and is held within
    // 1 ... 6 after the content scale is applied. The screen rows fit dpi / 24 held within 4 ...
    // 6: 120 gives 5, while 72 gives 3 and is raised to 4.
    const Case cases[] = {
        {"image 600 dpi x2: limited", 600, false, 2, std::nullopt, 12},
        {"image 144 dpi", 144, true, 1, 300, 2},
        {"image 36 dpi: no lower limit", 36, false, 1, std::nullopt, 0.5},
        {"print", std::nullopt, true, 1, std::nullopt, 300.0 / 72},
        {"print, small content: raised to 1", std::nullopt, true, 0.1, std::nullopt, 1},
        {"print, large content: limited", std::nullopt, true, 3, std::nullopt, 6},
        {"screen 144 dpi", std::nullopt, false, 1, 144, 6},
        {"screen 120 dpi", std::nullopt, false, 1, 120, 5},
        {"screen 96 dpi", std::nullopt, false, 1, 96, 4},
        {"screen 72 dpi", std::nullopt, false, 1, 72, 4},
        {"screen 400 dpi: limited", std::nullopt, false, 1, 400, 6},
        {"screen without dpi", std::nullopt, false, 1, std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(PlotRasterScale::scale(c.imageDpi, c.forPrint, c.contentScale, c.layoutDpi), c.scale);
    }
}

TEST(PlotRasterScale, PhysicalDpi) {
    // The result is 72 * raster scale / content scale, for example 72 * 12 / 2 = 432. A content
    // scale of zero or below is replaced by 0.0001, which avoids a division by zero and a negative
    // dpi: 288 / 0.0001 = 2880000.
    EXPECT_DOUBLE_EQ(PlotRasterScale::physicalDpi(4, 0), 2880000);
    EXPECT_DOUBLE_EQ(PlotRasterScale::physicalDpi(4, 1), 288);
    EXPECT_DOUBLE_EQ(PlotRasterScale::physicalDpi(12, 2), 432);
    EXPECT_DOUBLE_EQ(PlotRasterScale::physicalDpi(4, -3), 2880000);
}
