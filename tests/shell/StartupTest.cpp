// Launch: the first window, files named at launch, the window's size, the budgets and the locale.
#include "ShellFixture.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "plots/MetalStats.h"
#include "text/AnnotFontResolver.h"

#include "sample_data/MetalEventStore.h"
#include "sample_data/MetalMemoryBudget.h"
#include "shell/Application.h"
#include "shell/GpuBudget.h"

#include <QScreen>

#include <clocale>
#include <cstdlib>
#include <cstring>

namespace sorvane::test {
namespace {

using Controller = CombinedWindowController;

// Launches the delegate with various arguments and files, then checks window sizes, memory
// budgets, what memory pressure frees, and the number locale. Files are handed over with
// openFiles() before finishLaunching(), which takes the full argument list with the program name
// first. The empty first window is put off, and it appears only if no file has produced a window
// by then. The memory tests work on process-wide stores, so they bring these to a known state or
// put the old values back.
TEST_F(ShellTest, LaunchWithoutFilesShowsOneEmptyWorkspaceWindowAfterTheDelay) {
    delegate->finishLaunching({"sorvane"});
    EXPECT_EQ(Controller::hasVisibleWorkspaceWindow(), 0) << "the first window waits for files handed over";
    ASSERT_TRUE(QTest::qWaitFor([] { return Controller::hasVisibleWorkspaceWindow() == 1; }, 3000));
    // The window is already there; the extra time would let a second one show itself.
    QTest::qWait(400);
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const Session session = Controller::controllers().front()->app();
    EXPECT_TRUE(session->order().empty());
    EXPECT_EQ(titleOf(Controller::controllers().front()->window()).toStdString(), session->workspaceName());
    EXPECT_TRUE(script->asked.empty());
}

TEST_F(ShellTest, LaunchWithAWorkspaceFileOpensOnlyThatWindow) {
    const std::filesystem::path file = workspaceWithSample("study");
    // The path reaches the delegate twice, here and in the launch arguments. One window and one
    // recent entry show that it is opened once.
    delegate->openFiles({file.string()});
    delegate->finishLaunching({"sorvane", file.string()});
    QTest::qWait(700);
    ASSERT_EQ(Controller::controllers().size(), 1u);
    const Session session = Controller::controllers().front()->app();
    EXPECT_EQ(session->order().size(), 1u);
    EXPECT_EQ(titleOf(Controller::controllers().front()->window()), "study");
    EXPECT_EQ(delegate->recentFiles(), std::vector<std::string>{file.string()});
    EXPECT_TRUE(script->asked.empty());
}

TEST_F(ShellTest, LaunchWithAWorkspaceWhoseSamplesAreAskedForOpensOnlyThatWindow) {
    const std::filesystem::path file = workspaceWithSample("moved");
    std::filesystem::create_directories(dir / "elsewhere");
    // The workspace was written with the sample at its old path, so opening it now has to ask
    // where the sample went.
    std::filesystem::rename(dir / "moved.fcs", dir / "elsewhere" / "moved.fcs");
    // The question stays up past the first-window delay, as a modal alert does while the user reads it.
    script->onAlert = [this](const AlertRequest&) { QTest::qWait(static_cast<int>(delegate->firstWindowDelaySeconds * 3000)); };
    // Button 0 chooses to look for a folder, and the path answers the panel that follows.
    script->pressButton(0).choosePaths({dir / "elsewhere"});  // フォルダを選ぶ
    delegate->openFiles({file.string()});
    delegate->finishLaunching({"sorvane", file.string()});
    waitForOpens();
    // Seconds times 2000 gives twice the delay in milliseconds: a delay of 0.5 s would wait 1000
    // ms. An empty window put off by mistake until after the load would appear in that time.
    QTest::qWait(static_cast<int>(delegate->firstWindowDelaySeconds * 2000));
    settle();
    ASSERT_EQ(alertMessages(), std::vector<std::string>{kestrilo::Loc("FCSファイルが見つかりません")});
    ASSERT_EQ(Controller::controllers().size(), 1u) << "no empty window beside the workspace's";
    EXPECT_EQ(titleOf(Controller::controllers().front()->window()), "moved");
    EXPECT_EQ(Controller::controllers().front()->app()->order().size(), 1u);
}

TEST_F(ShellTest, LaunchWithOnlyUnreadableFilesSaysSoAndStillOpensAWindow) {
    const std::filesystem::path missing = dir / "gone.sor";
    delegate->openFiles({missing.string()});
    delegate->finishLaunching({"sorvane", missing.string()});
    ASSERT_TRUE(QTest::qWaitFor([] { return Controller::hasVisibleWorkspaceWindow() == 1; }, 3000));
    // The count is read as soon as the window shows, so the failure must have been reported by
    // then.
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, kestrilo::Loc("ワークスペースを開けませんでした"));
    EXPECT_NE(script->alerts()[0].informative.find("gone.sor"), std::string::npos);
    // A file that could not be opened must not enter the recent list.
    EXPECT_TRUE(delegate->recentFiles().empty());
}

TEST_F(ShellTest, LaunchWithAFailedConversionOpensTheEmptyWindowOnceItEnds) {
    const std::filesystem::path file = dir / "broken.wsp";
    // SampleList is never closed, so the XML is not well formed and the conversion fails.
    kestrilo::testing::writeFileText(file, "<?xml version=\"1.0\"?>\n<Workspace><SampleList></Workspace>");
    delegate->openFiles({file.string()});
    delegate->finishLaunching({"sorvane", file.string()});
    // The limit is longer than in the other launch tests because the window waits for the
    // conversion to end.
    ASSERT_TRUE(QTest::qWaitFor([] { return Controller::hasVisibleWorkspaceWindow() == 1; }, 10000));
    EXPECT_EQ(alertMessages(), std::vector<std::string>{kestrilo::Loc("ワークスペース変換エラー")});
}

TEST_F(ShellTest, SelfCheckArgumentHandsOverAndSchedulesNoWindow) {
    int runs = 0;
    AppDelegate::runSelfCheck() = [&runs](AppDelegate&) { ++runs; };
    delegate->finishLaunching({"sorvane", "--selfcheck"});
    // The hook is static and its lambda refers to the local `runs`, so it must be cleared before
    // this test returns.
    AppDelegate::runSelfCheck() = nullptr;
    // Leaves time for a first window to appear, had one been scheduled.
    QTest::qWait(600);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(Controller::controllers().empty());
    EXPECT_NE(delegate->action("menuSaveWS"), nullptr) << "the menu is built before the branch";
}

TEST(FileArguments, SkipProgramNameAndDiagnosticSwitch) {
    // The switch is dropped wherever it stands, and the remaining files keep their order.
    EXPECT_EQ(fileArguments({"sorvane", "a.sor", "--selfcheck", "b.wsp"}), (std::vector<std::string>{"a.sor", "b.wsp"}));
    EXPECT_TRUE(fileArguments({"sorvane"}).empty());
}

TEST(WindowSizing, FollowsTheVisibleScreenArea) {
    struct Row {
        std::optional<std::pair<double, double>> area;
        double width, height, minWidth, minHeight;
    };
    // In the first row 875 * 0.92 = 805 and 805 * 1.5 = 1207.5. In the second 828 * 1.5 = 1242 is
    // wider than the area, so the width stops at 1000. In the third the window is smaller than 900
    // by 600, so the minimum shrinks with it to 690 by 460. Without a screen area the result is
    // that of a height of 880: 880 * 0.92 = 809.6.
    const Row rows[] = {
        {std::pair(1440.0, 875.0), 1207.5, 805, 900, 600},
        {std::pair(1000.0, 900.0), 1000, 828, 900, 600},
        {std::pair(800.0, 500.0), 690, 460, 690, 460},
        {std::nullopt, 1214.4, 809.6, 900, 600},
    };
    for (const Row& row : rows) {
        const WindowSizing s = sessionWindowSizing(row.area);
        EXPECT_DOUBLE_EQ(s.width, row.width);
        EXPECT_DOUBLE_EQ(s.height, row.height);
        EXPECT_DOUBLE_EQ(s.minWidth, row.minWidth);
        EXPECT_DOUBLE_EQ(s.minHeight, row.minHeight);
    }
}

TEST_F(ShellTest, NewWindowTakesItsSizeFromItsScreen) {
    const Session session = CombinedWindowController::showWorkspaceWindow();
    QMainWindow* window = windowOf(session);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect area = window->screen()->availableGeometry();
    const WindowSizing s = sessionWindowSizing(std::pair<double, double>(area.width(), area.height()));
    // Adding 0.5 before floor rounds halves up, so a computed width of 1207.5 becomes 1208 pixels.
    EXPECT_EQ(window->width(), static_cast<int>(std::floor(s.width + 0.5)));
    EXPECT_EQ(window->height(), static_cast<int>(std::floor(s.height + 0.5)));
    EXPECT_EQ(window->minimumWidth(), static_cast<int>(std::floor(s.minWidth + 0.5)));
}

TEST(GpuBudget, WorkingSetSetsTheEventStoreCapacity) {
    using namespace kestrilo;
    // Both figures belong to shared objects and are put back at the end. The checks in the loop
    // are EXPECT and not ASSERT, so a failing row still reaches the lines that restore them.
    const int64_t before = MetalMemoryBudget::recommendedWorkingSet.load();
    const int64_t capacityBefore = MetalEventStore::shared().byteCapacity();
    struct Row {
        std::optional<int64_t> video;
        int64_t capacity;
    };
    // The rows depend on their order: the last one passes 0 and expects the capacity left by the
    // row before it. The int64_t operands are needed because 64 << 30 is 2^36, too large for a
    // 32-bit int.
    const Row rows[] = {
        {std::nullopt, 193273528},
        {int64_t{1} << 30, 181193932},        // below the floor
        {int64_t{64} << 30, 2899102924},      // above the ceiling
        {0, 2899102924},                      // no figure: the one in place stays
    };
    // The first row brings no figure of its own, so its expected capacity holds only when the
    // default is in place.
    MetalMemoryBudget::recommendedWorkingSet.store(MetalMemoryBudget::defaultWorkingSet);
    for (const Row& row : rows) {
        EXPECT_EQ(applyGpuWorkingSet(row.video), row.capacity);
        EXPECT_EQ(MetalEventStore::shared().byteCapacity(), row.capacity);
    }
    // Under a virtual display the driver may report nothing; any figure it gives must be positive.
    if (const std::optional<int64_t> video = readVideoMemoryBytes()) {
        EXPECT_GT(*video, 0);
    }
    MetalMemoryBudget::recommendedWorkingSet.store(before);
    MetalEventStore::shared().setByteCapacity(capacityBefore);
}

TEST_F(ShellTest, MemoryPressureTrimsTheEventStore) {
    kestrilo::MetalEventStore& store = kestrilo::MetalEventStore::shared();
    // Other tests may have left data in the shared store, and the exact totals below need it
    // empty. Two columns of 1000 floats at 4 bytes each make 8000.
    store.clearAll();
    store.store("pressure-test", 1, 0, std::vector<float>(1000, 1.0f));
    store.store("pressure-test", 1, 1, std::vector<float>(1000, 2.0f));
    ASSERT_EQ(store.totalBytes(), 8000);
    // The flag separates a warning (false) from the critical case (true), which empties the store.
    delegate->handleMemoryPressureEvent(false);
    EXPECT_EQ(store.totalBytes(), 8000) << "a warning trims only down to half the budget";
    delegate->handleMemoryPressureEvent(true);
    EXPECT_EQ(store.totalBytes(), 0);
}

// A large summary keeps its scratch for the next one; memory pressure gives it back, the same
// summary then being the same.
TEST_F(ShellTest, MemoryPressureGivesBackTheStatisticsScratch) {
    // The population takes every second index, so 1,500,000 entries run from 0 to 2,999,998 and
    // stay inside the values.
    std::vector<float> values(3'000'000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 977);
    std::vector<int32_t> pop(values.size() / 2);
    for (size_t i = 0; i < pop.size(); ++i) pop[i] = int32_t(2 * i);
    const auto before = kestrilo::MetalStats::summarize(pop, {&values});
    ASSERT_GT(kestrilo::MetalStats::keptScratchBytes(), 0) << "the summary kept its buffers";
    delegate->handleMemoryPressureEvent(true);
    EXPECT_EQ(kestrilo::MetalStats::keptScratchBytes(), 0);
    // The buffers have to be built again here, and the result must equal the first one exactly.
    EXPECT_EQ(kestrilo::MetalStats::summarize(pop, {&values}), before);
}

// Plot data kept for later exports goes when memory runs short.
TEST_F(ShellTest, MemoryPressureEmptiesTheExportPlotCache) {
    kestrilo::ExportPlotDataCache& cache = kestrilo::ExportPlotDataCache::shared();
    kestrilo::PlotGPUData data;
    // The entry needs a size for the cache to count; without it the zero at the end would prove
    // nothing.
    data.pointBuffer = kestrilo::GPUBuffer(nullptr, 4096);
    cache.store("memory-pressure-plot", "signature", std::move(data));
    ASSERT_GT(cache.totalBytes(), 0);
    delegate->handleMemoryPressureEvent(true);
    EXPECT_EQ(cache.totalBytes(), 0);
}

// What the font resolver learnt per size is learnt again when needed, so it goes too.
TEST_F(ShellTest, MemoryPressureEmptiesTheFontSizeTables) {
    kestrilo::AnnotFontResolver& fonts = kestrilo::AnnotFontResolver::shared();
    // Measuring is what makes the resolver keep a size. The second measurement comes after the
    // tables are emptied, so it has to learn the size again and arrive at the same width.
    const double width = fonts.measure("Memory", 0, false, false, 13.25);
    ASSERT_GT(fonts.keptSizes(), 0u);
    delegate->handleMemoryPressureEvent(true);
    EXPECT_EQ(fonts.keptSizes(), 0u);
    EXPECT_DOUBLE_EQ(fonts.measure("Memory", 0, false, false, 13.25), width);
}

TEST(ApplicationLocale, NumbersAreWrittenWithAPoint) {
    // When this variable is set, the run is meant to use a decimal-comma locale. Without this
    // check, a system lacking that locale would pass the test below for the wrong reason.
    if (std::getenv("KESTRILO_EXPECT_DECIMAL_COMMA")) {
        // A null locale argument only queries the current setting. The comparison looks at the
        // start of the name, so a suffix such as an encoding is accepted.
        const char* monetary = std::setlocale(LC_MONETARY, nullptr);
        ASSERT_NE(monetary, nullptr);
        EXPECT_EQ(std::string(monetary).rfind("de_DE", 0), 0u) << "the decimal-comma locale is not installed";
    }
    // localeconv() reports the numeric category, which must keep the point even when the monetary
    // one is German.
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

}  // namespace
}  // namespace sorvane::test
