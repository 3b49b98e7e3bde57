#pragma once
// A layout view over a fresh session, shown at a fixed size, with helpers that write the session's
// layout document the way the editor's commands do.
#include "flowjo_import/WorkspaceDecode.h"
#include "foundation/Dispatch.h"
#include "layout_document/LayoutDoc.h"
#include "layout_editor/AnnotLayoutTabs.h"
#include "layout_editor/LayoutCanvas.h"
#include "layout_editor/NativeLayoutView.h"
#include "layout_editor/PrintBackend.h"
#include "layout_editor/ZoomableLayoutScrollView.h"
#include "plots/PlotDataStore.h"
#include "sample_data/FcsFixtureWriter.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace layout_view_fixture {

// Takes every job it is given (or refuses it) without a dialog or a printer.
class RecordingPrintBackend final : public sorvane::PrintBackend {
public:
    bool choose(sorvane::PrintJob& job, QWidget*) override {
        job.printer = "recorder";
        return chooses;
    }
    bool submit(const sorvane::PrintJob& job, std::string& error) override {
        jobs.push_back(job);
        if (!accepts) error = "refused";
        return accepts;
    }
    bool chooses = true, accepts = true;
    std::vector<sorvane::PrintJob> jobs;
};

inline kestrilo::Annotation rect(const std::string& id, double x, double y, double w = 40, double h = 30,
                                 std::optional<double> z = std::nullopt) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.color = "#000000";
    a.fillColor = "#ff0000";
    a.size = 1;
    a.z = z;
    return a;
}

inline kestrilo::PlotItem plot(const std::string& id, double x, double y, double w = 200, double h = 200,
                               std::optional<double> z = std::nullopt) {
    kestrilo::PlotItem item;
    item.id = id;
    item.x = x, item.y = y, item.w = w, item.h = h;
    item.z = z;
    item.graphType = "dot";
    return item;
}

// The undo steps the document holds (undone and redone again to count them).
inline size_t undoDepth(kestrilo::LayoutDoc& doc) {
    size_t n = 0;
    while (doc.undo()) ++n;
    for (size_t i = 0; i < n; ++i) doc.redo();
    return n;
}

// Pumps the Qt loop (which drains the main queue) until done() or the time runs out.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(5);
    }
    return true;
}

// Saves a screenshot where the test screenshots of this program are kept, and says where.
inline std::filesystem::path saveScreenshot(const QImage& image, const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    std::printf("screenshot: %s\n", file.c_str());
    return file;
}

// Pixels of a canvas frame inside a page rectangle that are not near white.
inline int64_t inkInPage(sorvane::NativeLayoutView& view, const QImage& frame, QRectF pageRect) {
    const double dpr = frame.devicePixelRatio();
    const QPointF a = view.scroll->documentToViewport(pageRect.topLeft() + QPointF(view.kCm, view.kCm)) * dpr;
    const QPointF b = view.scroll->documentToViewport(pageRect.bottomRight() + QPointF(view.kCm, view.kCm)) * dpr;
    int64_t ink = 0;
    for (int y = std::max(0, int(a.y())); y < std::min(frame.height(), int(b.y())); ++y)
        for (int x = std::max(0, int(a.x())); x < std::min(frame.width(), int(b.x())); ++x) {
            const QRgb p = frame.pixel(x, y);
            if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200) ++ink;
        }
    return ink;
}

// A session over the quadrant workspace of the shared data with its sample found beside it; none
// when the files are absent (the caller skips) or it does not load (the caller fails on it).
inline std::shared_ptr<kestrilo::SorvaneApp> quadrantWorkspaceSession(bool* present) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcs");
    *present = wsp && fcsDir;
    if (!*present) return nullptr;
    sorvane::setPrompter(std::make_shared<sorvane::ScriptedPrompter>());
    kestrilo::PlotDataStore::shared().clearAll();
    auto session = kestrilo::SorvaneApp::create();
    const std::vector<uint8_t> bytes = kestrilo::testing::readFileBytes(*wsp);
    const std::string json = kestrilo::decodeWorkspaceToVlox(kestrilo::ByteView(bytes));
    const std::filesystem::path folder = *fcsDir;
    session->resolveMissingFCS = [folder](const std::vector<std::filesystem::path>&, const std::vector<std::string>& names) {
        std::unordered_map<std::string, std::filesystem::path> map;
        if (const auto found = kestrilo::SorvaneApp::fcsFilesIn(folder, names))
            for (const auto& url : *found) map[url.filename().string()] = url;
        return std::optional(map);
    };
    if (!session->loadWorkspaceData(kestrilo::ByteView(reinterpret_cast<const uint8_t*>(json.data()), json.size()), *wsp,
                                    true))
        return nullptr;
    return session;
}

class LayoutViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrilo::PlotDataStore::shared().clearAll();
        session = kestrilo::SorvaneApp::create();
        view = std::make_unique<sorvane::NativeLayoutView>(session);
        view->resize(1200, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(20);
    }
    void TearDown() override {
        view.reset();
        sorvane::NativeLayoutView::renderFunction() = &sorvane::NativeLayoutView::runPlotRender;
        kestrilo::PlotDataStore::shared().clearAll();
    }
    kestrilo::LayoutDoc& doc() { return view->doc(); }
    // Appends to the active page without an undo step, as a load would.
    void addAnnots(const std::vector<kestrilo::Annotation>& annots) {
        kestrilo::Layout layout = doc().active();
        std::vector<kestrilo::Annotation> list(layout.annotsv().begin(), layout.annotsv().end());
        list.insert(list.end(), annots.begin(), annots.end());
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(list));
        doc().setActive(std::move(layout));
    }
    void addItems(const std::vector<kestrilo::PlotItem>& items) {
        kestrilo::Layout layout = doc().active();
        std::vector<kestrilo::PlotItem> list(layout.itemsv().begin(), layout.itemsv().end());
        list.insert(list.end(), items.begin(), items.end());
        layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(list));
        doc().setActive(std::move(layout));
    }
    void settle(int ms = 50) { QTest::qWait(ms); }
    // A small sample loaded into the session: FSC-A and SSC-A, `events` events on a grid.
    std::string loadSample(int events = 2000) {
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < events; ++i) rows.push_back({float(1000 + (i % 50) * 5000), float(1000 + (i / 50) * 6000)});
        const std::filesystem::path path = dir.path() / ("s" + std::to_string(events) + ".fcs");
        kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, rows).write(path);
        const std::optional<std::string> id = session->loadFCS(path);
        EXPECT_TRUE(id);
        return id.value_or("");
    }
    kestrilo::PlotItem samplePlot(const std::string& id, const std::string& fileId, double x, double y) {
        kestrilo::PlotItem item = plot(id, x, y, 220, 230, 1);
        item.fileId = fileId;
        item.xChan = 0;
        item.yChan = 1;
        item.resolution = 256;
        item.opaqueBg = true;
        return item;
    }

    kestrilo::testing::TempDir dir;

    std::shared_ptr<kestrilo::SorvaneApp> session;
    std::unique_ptr<sorvane::NativeLayoutView> view;
};

}  // namespace layout_view_fixture
