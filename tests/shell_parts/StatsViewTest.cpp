// The statistics pane over a session of written samples and gates: the grid's rows, cells and
// spans, results that a newer request overtook, and the CSV file's bytes.
#include "PartsFixture.h"

#include "flowjo_import/WorkspaceDecode.h"
#include "foundation/Files.h"
#include "plots/PlotCatalog.h"
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/NativeFcsStore.h"
#include "shell/GroupBar.h"
#include "shell/StatsView.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace sorvane::test {
namespace {

using Grid = StatsGridDocView;
using kestrilo::MetalStats::Kind;

// Sample k (from 1) of n events: FSC-A = i, FL1-A = 2 i, FL2-A = 3 i.
void writeEvents(const std::filesystem::path& path, int n) {
    std::vector<std::vector<float>> events;
    for (int i = 0; i < n; ++i) events.push_back({float(i), float(2 * i), float(3 * i)});
    kestrilo::testing::floatFcs({"FSC-A", "FL1-A", "FL2-A"}, events).write(path);
}

// Reads columns from the registry, but only once it is opened: a computation started on it waits.
class HeldSource final : public kestrilo::EventSource {
public:
    void prepareChannels(const std::string& fileId, int64_t ver, const std::set<int64_t>& channels) override {
        kestrilo::NativeFcsStore::shared().prepareChannels(fileId, ver, channels);
    }
    kestrilo::EventColumn channel(const std::string& fileId, int64_t ver, int64_t chan) override {
        ++waiting;
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
        return kestrilo::NativeFcsStore::shared().channel(fileId, ver, chan);
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    std::atomic<int> waiting{0};

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class StatsViewTest : public PartsTest {
protected:
    // Three samples of 10, 20 and 5 events with the gates Lymph (FSC-A 2.5 to 6.5, FL1-A 0 to 1000)
    // and Bright under it (FSC-A from 4.5), made on the first sample and copied to the others.
    void SetUp() override {
        PartsTest::SetUp();
        writeEvents(dir / "s1.fcs", 10);
        writeEvents(dir / "s2.fcs", 20);
        writeEvents(dir / "s3.fcs", 5);
        ids = app->loadPickedFCS({dir / "s1.fcs", dir / "s2.fcs", dir / "s3.fcs"}, {});
        ASSERT_EQ(ids.size(), 3u);
        lymph = app->addRectGate(ids[0], 0, 1, 2.5, 6.5, 0, 1000, std::nullopt, "Lymph").value_or("");
        bright = app->addRectGate(ids[0], 0, std::nullopt, 4.5, 1000, 0, 0, lymph, "Bright").value_or("");
        ASSERT_FALSE(bright.empty());
        view = std::make_unique<StatsView>([this] { return app; });
        view->resize(700, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override {
        view.reset();
        PartsTest::TearDown();
    }

    void choose(Kind kind) {
        const auto& types = kestrilo::PlotCatalog::statTypes();
        const auto found = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.key == kind; });
        ASSERT_NE(found, types.end());
        const int index = int(found - types.begin());
        view->typePop()->setCurrentIndex(index);
        emit view->typePop()->activated(index);
    }
    // Until a table is shown (or the time is up).
    bool waitForTable() {
        return QTest::qWaitFor(
            [&] {
                kestrilo::drainMainQueue();
                return !view->csvRows().empty();
            },
            20000);
    }
    std::vector<std::vector<QString>> gridTexts() const {
        std::vector<std::vector<QString>> out;
        for (const Grid::Row& row : view->gridDoc()->rows()) {
            out.push_back({row.label});
            for (const Grid::Cell& cell : row.cells) out.back().push_back(cell.text);
        }
        return out;
    }

    kestrilo::testing::TempDir dir;
    std::vector<std::string> ids;
    std::string lymph, bright;
    std::unique_ptr<StatsView> view;
};

TEST_F(StatsViewTest, CountsOfEveryPopulationPerSample) {
    EXPECT_EQ(view->typePop()->count(), 9);
    EXPECT_EQ(view->typePop()->itemText(6), "CV %");
    view->refresh();
    EXPECT_EQ(view->hintLabel()->text().toStdString(), kestrilo::Loc("計算中…"));
    EXPECT_TRUE(view->gridDoc()->rows().empty());
    ASSERT_TRUE(waitForTable());
    EXPECT_TRUE(view->hintLabel()->isHidden());
    EXPECT_EQ(gridTexts(), (std::vector<std::vector<QString>>{{"Sample", "ungated", "Lymph", "Bright"},
                                                              {"s1", "10", "4", "2"},
                                                              {"s2", "20", "4", "2"},
                                                              {"s3", "5", "2", "0"}}));
    const std::vector<Grid::Row>& rows = view->gridDoc()->rows();
    EXPECT_TRUE(rows[0].labelBold);
    for (const Grid::Cell& cell : rows[0].cells) {
        EXPECT_TRUE(cell.bold);
        EXPECT_EQ(cell.align, Qt::AlignHCenter);
        EXPECT_EQ(cell.span, 1);
    }
    for (const Grid::Cell& cell : rows[1].cells) EXPECT_EQ(cell.align, Qt::AlignRight);
    EXPECT_FALSE(rows[1].labelBold);
    // The CSV rows hold the same texts, sample rows under their file names.
    const kestrilo::StatsTable::CsvRows csv = {
        {"Sample", "ungated", "Lymph", "Bright"}, {"s1.fcs", "10", "4", "2"}, {"s2.fcs", "20", "4", "2"}, {"s3.fcs", "5", "2", "0"}};
    EXPECT_EQ(view->csvRows(), csv);

    // Percent of parent after switching the statistic.
    choose(Kind::pctParent);
    EXPECT_EQ(view->statType(), Kind::pctParent);
    ASSERT_TRUE(waitForTable());
    EXPECT_EQ(gridTexts(), (std::vector<std::vector<QString>>{{"Sample", "ungated", "Lymph", "Bright"},
                                                              {"s1", "100.0", "40.0", "50.0"},
                                                              {"s2", "100.0", "20.0", "50.0"},
                                                              {"s3", "100.0", "40.0", "0.0"}}));
}

// Channel statistics: the rectangle gate covers two channel columns, the range one; the second header
// row names the channels.
TEST_F(StatsViewTest, ChannelStatisticsSpanTheirChannels) {
    choose(Kind::median);
    ASSERT_TRUE(waitForTable());
    EXPECT_EQ(gridTexts(), (std::vector<std::vector<QString>>{{"Sample", "ungated", "Lymph", "Bright"},
                                                              {"", "", "FSC", "FL1", "FSC"},
                                                              {"s1", "-", "5", "9", "6"},
                                                              {"s2", "-", "5", "9", "6"},
                                                              {"s3", "-", "4", "7", "-"}}));  // Bright is empty there
    const std::vector<Grid::Row>& rows = view->gridDoc()->rows();
    EXPECT_EQ(rows[0].cells[1].span, 2);
    EXPECT_EQ(view->gridDoc()->columnCount(), 4);
    // The header cell of Lymph is 180 wide and starts after ungated's column.
    bool found = false;
    for (const Grid::CellFrame& cell : view->gridDoc()->cellFrames())
        if (cell.row == 0 && cell.text == "Lymph") {
            found = true;
            EXPECT_EQ(cell.frame, QRect(250, 0, 180, 22));
            EXPECT_TRUE(cell.bold);
        }
    EXPECT_TRUE(found);
    EXPECT_EQ(view->csvRows()[0], (std::vector<std::string>{"Sample", "ungated", "Lymph", "", "Bright"}));
}

TEST_F(StatsViewTest, AnOvertakenResultIsDropped) {
    // The held request blocks every worker it fans out to (up to three: one per sample), and the newer
    // one needs a free worker to overtake it.
    if (kestrilo::activeProcessorCount() < 4)
        GTEST_SKIP() << "needs four or more worker threads; this machine gives " << kestrilo::activeProcessorCount();
    auto held = std::make_shared<HeldSource>();
    struct Opener {
        std::shared_ptr<HeldSource> source;
        ~Opener() { source->open(); }
    } opener{held};
    // The first request (medians) waits for its columns; the second (counts) overtakes it.
    view->setEventSource(held);
    choose(Kind::median);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held->waiting > 0; }, 10000));
    view->setEventSource(nullptr);
    choose(Kind::count);
    ASSERT_TRUE(waitForTable());
    const auto counts = gridTexts();
    ASSERT_EQ(counts.size(), 4u) << "no channel row";
    EXPECT_EQ(counts[1][1], "10");
    EXPECT_EQ(view->computeGen(), 2);

    held->open();
    ASSERT_TRUE(kestrilo::runMainQueueUntilIdle(20));
    QApplication::processEvents();
    EXPECT_EQ(gridTexts(), counts) << "the late median table must not replace the newer one";
    EXPECT_EQ(view->csvRows()[1][1], "10");

    // The other order: a result that is still the newest when it arrives is shown.
    choose(Kind::mean);
    ASSERT_TRUE(waitForTable());
    EXPECT_EQ(view->gridDoc()->rows().size(), 5u);
}

// The job makes its table from the samples as they were when it was asked for: gates renamed,
// moved or deleted afterwards change nothing in it, and the next request shows them.
TEST_F(StatsViewTest, TheTableIsOfTheSamplesAtTheRequest) {
    view->refresh();
    app->setGateName(ids[0], lymph, "Renamed");
    kestrilo::GateGeom narrower = app->file(ids[0])->gates.at(lymph).geom;
    narrower.x1 = 3.5;
    app->setGateGeom(ids[0], lymph, narrower);
    app->performDeleteGateInScope(ids[0], bright, false);
    ASSERT_TRUE(waitForTable());
    EXPECT_EQ(gridTexts(), (std::vector<std::vector<QString>>{{"Sample", "ungated", "Lymph", "Bright"},
                                                              {"s1", "10", "4", "2"},
                                                              {"s2", "20", "4", "2"},
                                                              {"s3", "5", "2", "0"}}));
    view->refresh();
    ASSERT_TRUE(waitForTable());
    const auto after = gridTexts();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], (std::vector<QString>{"Sample", "ungated", "Renamed"}));
    EXPECT_EQ(after[1][2], "1") << "the narrower box of the first sample";
}

TEST_F(StatsViewTest, AGroupWithoutSamples) {
    app->addGroup("Empty", {});
    view->refresh();
    EXPECT_EQ(view->hintLabel()->text().toStdString(), kestrilo::Loc("サンプルなし"));
    EXPECT_TRUE(view->hintLabel()->isVisible());
    EXPECT_TRUE(view->gridDoc()->rows().empty());
    EXPECT_EQ(view->gridDoc()->size(), QSize(0, 0));
    view->csvBtn()->click();
    EXPECT_TRUE(script->asked.empty()) << "nothing to export";
    // Back on All Samples the table comes again.
    app->setActiveGroup(0);
    view->refresh();
    ASSERT_TRUE(waitForTable());
}

TEST_F(StatsViewTest, TheCsvFile) {
    app->setGateName(ids[0], lymph, "+Lymph");  // and its linked copies
    app->lastFolderPath = dir.path().string();
    view->refresh();
    ASSERT_TRUE(waitForTable());
    const std::filesystem::path target = dir / "out.csv";
    kestrilo::testing::writeFileText(target, "old content");
    script->choosePaths({target});
    view->csvBtn()->click();
    settle();
    ASSERT_EQ(script->asked.size(), 1u);
    const PanelRequest& panel = script->asked[0].panel;
    EXPECT_EQ(panel.kind, PanelKind::save);
    EXPECT_EQ(panel.proposedName, "flow_stats.csv");
    EXPECT_EQ(panel.extensions, (std::vector<std::string>{"csv"}));
    EXPECT_EQ(panel.directory, std::optional<std::filesystem::path>(dir.path())) << "the folder the samples came from";
    const std::vector<uint8_t> bytes = kestrilo::readFile(target);
    const std::string expected = "\xEF\xBB\xBF\"Sample\",\"ungated\",\"'+Lymph\",\"Bright\"\n"
                                 "\"s1.fcs\",\"10\",\"4\",\"2\"\n"
                                 "\"s2.fcs\",\"20\",\"4\",\"2\"\n"
                                 "\"s3.fcs\",\"5\",\"2\",\"0\"";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(view->gridDoc()->rows()[0].cells[1].text, "+Lymph") << "the grid shows the name as it is";

    // Cancelled: nothing written.
    std::filesystem::remove(target);
    script->cancelPanel();
    view->csvBtn()->click();
    settle();
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(script->alerts().empty());

    // A file that cannot be written is reported.
    const std::filesystem::path unwritable = dir / "no such folder" / "flow_stats.csv";
    script->choosePaths({unwritable});
    view->csvBtn()->click();
    settle();
    const std::vector<AlertRequest> alerts = script->alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, kestrilo::Loc("CSVを書き出せませんでした"));
    EXPECT_NE(alerts[0].informative.find("flow_stats.csv"), std::string::npos);
    EXPECT_EQ(alerts[0].style, AlertStyle::critical);
}

// The bytes are those of the table when the button was pressed, also if a refresh starts meanwhile.
TEST_F(StatsViewTest, TheCsvIsTheTableShownAtThePress) {
    view->refresh();
    ASSERT_TRUE(waitForTable());
    const std::filesystem::path target = dir / "shown.csv";
    std::vector<uint8_t> atPress = kestrilo::StatsTable::csvData(view->csvRows());
    // The panel answers only after the table was emptied by a new request.
    struct LatePrompter final : Prompter {
        StatsView* view;
        std::filesystem::path target;
        int alert(const AlertRequest&) override { return -1; }
        std::optional<std::string> promptText(const TextPromptRequest&) override { return std::nullopt; }
        std::vector<std::filesystem::path> runPanel(const PanelRequest&) override { return {}; }
        void beginPanel(const PanelRequest&, PanelCompletion done) override {
            view->refresh();
            done({target});
        }
    };
    auto late = std::make_shared<LatePrompter>();
    late->view = view.get();
    late->target = target;
    setPrompter(late);
    view->exportCSV();
    const std::vector<uint8_t> written = kestrilo::readFile(target);
    EXPECT_EQ(written, atPress);
    setPrompter(script);
    ASSERT_TRUE(waitForTable());
}

TEST(StatsGridDocViewTest, CellFramesAndSpans) {
    QWidget container;
    container.resize(300, 200);
    auto* grid = new Grid(&container);
    const auto cell = [](const char* text, int64_t span) { return Grid::Cell{text, span, false, Qt::AlignRight}; };
    grid->setRows({Grid::Row{"Sample", true, Qt::AlignLeft, {cell("A", 2), cell("B", 0), cell("C", -3)}},
                   Grid::Row{"x", false, Qt::AlignLeft, {cell("1", 1), cell("2", 1), cell("3", 1), cell("4", 1)}}});
    EXPECT_EQ(grid->columnCount(), 4);
    const struct {
        QString text;
        QRect frame;
    } expected[] = {
        {"Sample", {0, 0, 160, 22}}, {"A", {160, 0, 180, 22}}, {"B", {340, 0, 90, 22}}, {"C", {430, 0, 90, 22}},
        {"x", {0, 22, 160, 22}},     {"1", {160, 22, 90, 22}}, {"2", {250, 22, 90, 22}}, {"3", {340, 22, 90, 22}},
        {"4", {430, 22, 90, 22}},
    };
    const std::vector<Grid::CellFrame> frames = grid->cellFrames();
    ASSERT_EQ(frames.size(), std::size(expected));
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].text, expected[i].text);
        EXPECT_EQ(frames[i].frame, expected[i].frame) << expected[i].text.toStdString();
    }
    EXPECT_EQ(grid->geometry(), QRect(0, 0, 160 + 4 * 90, 44)) << "wider than its container";

    // A narrow table fills its container's width; one row is one row high; no rows, no size.
    grid->setRows({Grid::Row{"only", false, Qt::AlignLeft, {cell("1", 1)}}});
    EXPECT_EQ(grid->geometry(), QRect(0, 0, 300, 22));
    container.resize(500, 200);
    grid->updateFrame();
    EXPECT_EQ(grid->width(), 500);
    grid->setRows({});
    EXPECT_EQ(grid->geometry(), QRect(0, 0, 0, 0));
    EXPECT_EQ(grid->columnCount(), 0);
}

TEST(StatsGridDocViewTest, CoreRowsBecomeGridRows) {
    using kestrilo::StatsTable::Align;
    const struct {
        Align core;
        Qt::Alignment qt;
    } alignments[] = {{Align::left, Qt::AlignLeft}, {Align::center, Qt::AlignHCenter}, {Align::right, Qt::AlignRight}};
    for (const auto& a : alignments) EXPECT_EQ(Grid::alignment(a.core), a.qt);
    const kestrilo::StatsTable::RowModel model{"Sample", true, Align::left, {{"CD4 日本", 3, true, Align::center}}};
    EXPECT_EQ(Grid::row(model), (Grid::Row{"Sample", true, Qt::AlignLeft, {{"CD4 日本", 3, true, Qt::AlignHCenter}}}));
}

// A FlowJo workspace written by FlowJo, opened as the application opens it: the pane's counts are
// the counts FlowJo recorded on each population.
TEST(StatsViewFlowJo, QuadrantCountsAreThoseFlowJoRecorded) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcsDir || !std::filesystem::exists(*fcsDir / "test_data_diamond_01.fcs"))
        GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp or its FCS file is not present";
    const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*wsp);
    const std::string json = kestrilo::decodeWorkspaceToVlox(kestrilo::ByteView(bytes));
    const std::shared_ptr<kestrilo::SorvaneApp> app = kestrilo::SorvaneApp::create();
    app->resolveMissingFCS = [&](const std::vector<std::filesystem::path>&, const std::vector<std::string>& names) {
        std::unordered_map<std::string, std::filesystem::path> map;
        if (const auto found = kestrilo::SorvaneApp::fcsFilesIn(*fcsDir, names))
            for (const auto& url : *found) map[url.filename().string()] = url;
        return std::optional(map);
    };
    ASSERT_TRUE(app->loadWorkspaceData(kestrilo::ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()),
                                       std::nullopt));
    ASSERT_EQ(app->order().size(), 1u);

    StatsView view([&] { return app; });
    view.refresh();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            kestrilo::drainMainQueue();
            return !view.csvRows().empty();
        },
        60000));
    const kestrilo::StatsTable::CsvRows& csv = view.csvRows();
    ASSERT_EQ(csv.size(), 2u);
    std::map<std::string, std::string> counts;
    for (size_t c = 1; c < csv[0].size() && c < csv[1].size(); ++c) counts[csv[0][c]] = csv[1][c];
    const std::map<std::string, std::string> flowJo = {
        {"ungated", "200000"},
        {"Q1: channel_A- , channel_B+", "49671"},
        {"Q2: channel_A+ , channel_B+", "50596"},
        {"Q3: channel_A+ , channel_B-", "50330"},
        {"Q4: channel_A- , channel_B-", "49403"},
    };
    for (const auto& [name, count] : flowJo) EXPECT_EQ(counts[name], count) << name;
}

// A window with the group bar over the left panel and the statistics pane on the right, filled from
// the session; the picture is kept in the build folder.
TEST_F(StatsViewTest, ScreenshotOfTheBarAndTheTable) {
    app->addGroup("Treated", {ids[0], ids[1]});
    app->addGroup("Control group", {ids[2]});
    app->setActiveGroup(0);
    view.reset();
    QWidget window;
    window.resize(1000, 360);
    auto* layout = new QHBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* left = new QWidget(&window);
    left->setFixedWidth(340);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    GroupBar bar(app);
    leftLayout->addWidget(bar.groupScroll());
    leftLayout->addStretch();
    layout->addWidget(left);
    auto* stats = new StatsView([this] { return app; }, &window);
    layout->addWidget(stats, 1);
    bar.rebuildGroupBar();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    stats->typePop()->setCurrentIndex(3);  // Median: two header rows, the rectangle gate over two columns
    stats->typeChanged();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            kestrilo::drainMainQueue();
            return !stats->csvRows().empty();
        },
        20000));
    settle();
    QTest::qWait(100);
    const QImage image = window.grab().toImage();
    const QString path = QDir::current().filePath("shell_parts_group_bar_and_stats.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    // Dark text in the first sample row's value cells, and the accent of the active pill in the bar.
    ASSERT_EQ(stats->gridDoc()->rows().size(), 5u);
    const QPoint gridOrigin = stats->gridDoc()->mapTo(&window, QPoint(0, 0));
    int dark = 0;
    for (int y = gridOrigin.y() + 44; y < gridOrigin.y() + 66; ++y)
        for (int x = gridOrigin.x() + 160; x < gridOrigin.x() + 430; ++x)
            if (qGray(image.pixel(x, y)) < 100) ++dark;
    EXPECT_GT(dark, 10) << "no values drawn in " << path.toStdString();
    const QRect pill = bar.pillForGroup(0)->geometry().translated(bar.groupBar()->mapTo(&window, QPoint(0, 0)));
    EXPECT_EQ(QColor(image.pixel(pill.left() + 4, pill.center().y())).name(), QColor::fromRgbF(0.184f, 0.435f, 0.929f).name());
}

}  // namespace
}  // namespace sorvane::test
