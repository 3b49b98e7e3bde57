#pragma once
// A layout view over a fresh session, shown at a fixed size, with helpers that write the session's
// layout document the way the editor's commands do.
#include "foundation/Dispatch.h"
#include "layout_document/LayoutDoc.h"
#include "controls/AnnotLayoutTabs.h"
#include "page/LayoutCanvas.h"
#include "export_ui/PDFExporter.h"
#include "layout_editor/LayoutView.h"
#include "export_ui/PrintBackend.h"
#include "controls/ZoomableLayoutScrollView.h"
#include "plots/PlotDataStore.h"
#include "sample_data/FcsFixtureWriter.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"
#include "support/FlowJoWorkspaceOpen.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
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

// Wraps the cloud renderer of prints and exports for as long as it lives: records the thread of
// each render and, while held, keeps every render waiting at its start until released.
class CloudRenderProbe {
public:
    CloudRenderProbe() : saved_(sorvane::PDFExporter::cloudRenderer()) {
        std::shared_ptr<State> state = state_;
        sorvane::PDFExporter::CloudRenderer inner = saved_;
        sorvane::PDFExporter::cloudRenderer() = [state, inner](const kestrilo::PlotItem& item,
                                                                     const sorvane::PDFExporter::Plot& plot,
                                                                     double scale) {
            {
                std::unique_lock<std::mutex> lock(state->lock);
                state->threads.push_back(std::this_thread::get_id());
                state->changed.wait(lock, [&] { return !state->held; });
            }
            std::optional<sorvane::PDFExporter::CloudImage> image = inner(item, plot, scale);
            std::lock_guard<std::mutex> guard(state->lock);
            ++state->finished;
            return image;
        };
    }
    ~CloudRenderProbe() {
        release();
        sorvane::PDFExporter::cloudRenderer() = saved_;
    }
    CloudRenderProbe(const CloudRenderProbe&) = delete;
    CloudRenderProbe& operator=(const CloudRenderProbe&) = delete;

    void hold() { set(true); }
    void release() { set(false); }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->threads;
    }
    int finished() const {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->finished;
    }

private:
    struct State {
        mutable std::mutex lock;
        std::condition_variable changed;
        bool held = false;
        std::vector<std::thread::id> threads;
        int finished = 0;
    };
    void set(bool held) {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->held = held;
        state_->changed.notify_all();
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
    sorvane::PDFExporter::CloudRenderer saved_;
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

// The same, the selection kept (undoing and redoing every step loses it).
inline size_t depthKeepingSelection(kestrilo::LayoutDoc& doc) {
    const std::vector<std::string> sel = doc.selSet();
    const size_t n = undoDepth(doc);
    doc.setSelMulti(sel, false);
    return n;
}

// Pumps the Qt loop (which drains the main queue) until done() or the time runs out. The bound is
// what a machine loaded by every other test program needs, not how long the work should take.
inline bool waitFor(const std::function<bool()>& done, int ms = 60000) {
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
inline int64_t inkInPage(sorvane::LayoutView& view, const QImage& frame, QRectF pageRect) {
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
    if (!kestrilo::testing::openFlowJoWorkspace(*session, *wsp, *fcsDir)) return nullptr;
    return session;
}

// The quadrant workspace's one sample and the ids of its four gates, sorted; none (with the failure
// recorded) when the workspace is present but does not load as that.
struct QuadrantSample {
    std::shared_ptr<kestrilo::SorvaneApp> session;
    std::string sample;
    std::vector<std::string> gateIds;
};
inline std::optional<QuadrantSample> quadrantSample(bool* present) {
    std::shared_ptr<kestrilo::SorvaneApp> session = quadrantWorkspaceSession(present);
    if (!*present) return std::nullopt;
    if (!session || session->order().size() != 1) {
        ADD_FAILURE() << "the quadrant workspace does not load with its one sample";
        return std::nullopt;
    }
    QuadrantSample out{session, session->order()[0], {}};
    for (const auto& [id, gate] : session->file(out.sample)->gates) out.gateIds.push_back(id);
    std::sort(out.gateIds.begin(), out.gateIds.end());
    return out;
}

// Tests over the quadrant workspace of the shared data, skipped (saying so) when it is absent.
class QuadrantWorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        bool present = false;
        std::optional<QuadrantSample> loaded = quadrantSample(&present);
        if (!present) GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp is not present";
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->gateIds.size(), 4u);
        quadrant = std::move(*loaded);
    }
    QuadrantSample quadrant;
};

// A session's layout window shown at a size, with its layout view; the view is null (the failure
// recorded) when the window does not show one.
struct LayoutWindow {
    sorvane::CombinedWindowController* controller = nullptr;
    sorvane::LayoutView* view = nullptr;
};
inline LayoutWindow showLayoutWindow(const std::shared_ptr<kestrilo::SorvaneApp>& session, QSize size) {
    sorvane::CombinedWindowController& controller = sorvane::CombinedWindowController::showLayoutWindow(session);
    controller.window()->resize(size);
    LayoutWindow out{&controller, nullptr};
    if (!QTest::qWaitForWindowExposed(controller.window())) {
        ADD_FAILURE() << "the layout window was not shown";
        return out;
    }
    out.view = dynamic_cast<sorvane::LayoutView*>(controller.layoutView());
    if (!out.view) ADD_FAILURE() << "the window shows no layout view";
    return out;
}

// As a user meets the editor: the session's workspace window first, then its Layout button, the
// window at a size; the view is null (the failure recorded) when either does not show.
inline LayoutWindow showLayoutFromWorkspaceWindow(const std::shared_ptr<kestrilo::SorvaneApp>& session, QSize size) {
    sorvane::CombinedWindowController::showWorkspaceWindow(session);
    QWidget* workspace = sorvane::CombinedWindowController::find(session.get())->window();
    workspace->resize(size);
    if (!QTest::qWaitForWindowExposed(workspace)) {
        ADD_FAILURE() << "the workspace window was not shown";
        return {};
    }
    return showLayoutWindow(session, size);
}

class LayoutViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        kestrilo::PlotDataStore::shared().clearAll();
        session = kestrilo::SorvaneApp::create();
        view = std::make_unique<sorvane::LayoutView>(session);
        view->resize(1200, 900);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QTest::qWait(20);
    }
    void TearDown() override {
        view.reset();
        sorvane::LayoutView::renderFunction() = &sorvane::LayoutView::runPlotRender;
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
    // Waits until what a load sets off has been drawn: the zoom settled where it now stands, then no
    // frame for `quietMs`. A loaded machine runs those steps late; a fixed wait would count their frames.
    void settleUntilQuiet(int quietMs = 300) {
        ASSERT_TRUE(waitFor([&] {
            return std::abs(view->scroll->magnification() - view->lastSettledMagnification) < 1e-9;
        })) << "the zoom never settled";
        for (int64_t frames = -1; frames != view->canvas()->framesDrawn();) {
            frames = view->canvas()->framesDrawn();
            QTest::qWait(quietMs);
        }
    }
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
    std::unique_ptr<sorvane::LayoutView> view;
};

}  // namespace layout_view_fixture
