// The tiles' render requests alone: which result still counts, what the render queue sees as current,
// and when a plot is to be asked again.
#include "page/TileRenders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tile_renders_test {

using sorvane::TileRenders;

TEST(TileRenders, OnlyThePlotsNewestRequestCountsOnTheQueueAndOnItsReturn) {
    TileRenders renders;
    EXPECT_TRUE(renders.idle());
    const int64_t first = renders.start("a");
    const int64_t other = renders.start("b");
    const int64_t second = renders.start("a");
    EXPECT_NE(first, second);
    EXPECT_NE(other, second);
    EXPECT_FALSE(renders.isPending("a", first));
    EXPECT_TRUE(renders.isPending("a", second));
    EXPECT_FALSE(renders.serials()->isCurrent("a", first));
    EXPECT_TRUE(renders.serials()->isCurrent("a", second));
    EXPECT_FALSE(renders.isPending("b", second)) << "a serial of another plot is not this plot's";
    EXPECT_EQ(renders.pendingCount(), 2u);

    // The result is in: nothing pending, though the queue may still finish what it runs.
    renders.finish("a");
    EXPECT_FALSE(renders.isPending("a", second));
    EXPECT_TRUE(renders.serials()->isCurrent("a", second));
    // Cancelled (its data made at once): a render of it that has not started skips its work.
    renders.cancel("b");
    EXPECT_FALSE(renders.isPending("b", other));
    EXPECT_FALSE(renders.serials()->isCurrent("b", other));
    EXPECT_TRUE(renders.idle());

    // Asked with nothing to render: nothing pending, and asked at this content.
    const int64_t third = renders.start("c");
    renders.startNothing("c");
    EXPECT_FALSE(renders.isPending("c", third));
    EXPECT_FALSE(renders.outdated("c"));
    renders.startNothing("d");
    EXPECT_FALSE(renders.outdated("d")) << "asked at this content, with nothing to render";
}

TEST(TileRenders, AChangeOfContentOrPageAsksEveryPlotAgain) {
    TileRenders renders;
    EXPECT_TRUE(renders.outdated("a")) << "never asked";
    const int64_t a = renders.start("a");
    renders.start("b");
    EXPECT_FALSE(renders.outdated("a"));
    renders.contentChanged();
    EXPECT_TRUE(renders.outdated("a"));
    EXPECT_TRUE(renders.outdated("b"));
    EXPECT_TRUE(renders.isPending("a", a)) << "a change of content keeps what is out";
    EXPECT_TRUE(renders.askedAtAll("a"));
    renders.start("a");
    EXPECT_FALSE(renders.outdated("a"));

    // A new page: nothing out counts; what was asked is asked again.
    const int64_t before = renders.contentGeneration();
    renders.pageChanged();
    EXPECT_EQ(renders.contentGeneration(), before + 1);
    EXPECT_TRUE(renders.idle());
    EXPECT_TRUE(renders.outdated("a"));

    // A plot that left the page is forgotten: neither asked nor pending.
    const int64_t b = renders.start("b");
    renders.forget("b");
    EXPECT_FALSE(renders.askedAtAll("b"));
    EXPECT_FALSE(renders.isPending("b", b));
    EXPECT_TRUE(renders.outdated("b"));
}

// The render queue reads the serials while the GUI thread starts new requests (the thread
// sanitizer build sees any unguarded access).
TEST(TileRenders, TheQueueReadsTheSerialsWhileRequestsStart) {
    TileRenders renders;
    std::atomic<bool> done{false};
    std::thread queue([&] {
        const auto serials = renders.serials();
        while (!done.load())
            for (int64_t s = 1; s <= 200; ++s)
                (void)serials->isCurrent("p", s);
    });
    int64_t lastP = 0, lastQ = 0;
    for (int i = 0; i < 1000; ++i) {
        lastP = renders.start("p");
        lastQ = renders.start("q");
    }
    done = true;
    queue.join();
    EXPECT_TRUE(renders.serials()->isCurrent("p", lastP));
    EXPECT_TRUE(renders.serials()->isCurrent("q", lastQ));
    EXPECT_FALSE(renders.serials()->isCurrent("p", lastQ));
    EXPECT_FALSE(renders.serials()->isCurrent("p", lastP - 2));
}

}  // namespace tile_renders_test
