#pragma once
// A plot of a sample written here, hosted in a plain widget of the plot's size with the gate overlay
// over all of it, a session of its own and a scripted prompter. The axis mapping and every count are
// worked out here from the events and the pointer positions, never with the code under test.
#include "plot_window/GateInteraction.h"
#include "plot_window/GateOverlayView.h"
#include "plots/PlotCatalog.h"
#include "sample_data/FcsFixtureWriter.h"
#include "session/SorvaneApp.h"
#include "shell/Prompter.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plot_window_test {

// Both channels have $PnR 1000 and a linear axis, which runs from −2 % of the range to the range.
inline constexpr double kRange = 1000, kLinMin = -0.02 * kRange, kLinMax = kRange, kSpan = kLinMax - kLinMin;
// A 400 × 400 plot: its square is 330 on a side (the smaller of 400 − 70 and 400 − 60), 60 from the
// left and (340 − 330) ÷ 2 + 8 = 13 from the top.
inline constexpr int kPlotSide = 400;
inline constexpr double kAreaX = 60, kAreaY = 13, kAreaSide = 330;
inline constexpr int kGateEvents = 3000;

inline double dataX(double px) { return kLinMin + (px - kAreaX) / kAreaSide * kSpan; }
inline double dataY(double py) { return kLinMin + (1 - (py - kAreaY) / kAreaSide) * kSpan; }
inline double viewX(double v) { return kAreaX + (v - kLinMin) / kSpan * kAreaSide; }
inline double viewY(double v) { return kAreaY + (1 - (v - kLinMin) / kSpan) * kAreaSide; }
inline double fracX(double v) { return (v - kLinMin) / kSpan; }
inline double fracY(double v) { return (v - kLinMin) / kSpan; }

struct Event {
    double x, y;
};

// Spread over the whole range by a fixed linear congruential sequence, so every test sees the same
// events and no gate edge drawn at a pixel lands on one.
inline std::vector<Event> sampleEvents() {
    std::vector<Event> out;
    uint64_t s = 12345;
    auto next = [&s] {
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return double(s >> 11) / double(1ULL << 53);
    };
    for (int i = 0; i < kGateEvents; ++i) {
        const double x = 1 + 998 * next();
        const double y = 1 + 998 * next();
        out.push_back({x, y});
    }
    return out;
}

template <class Inside>
int64_t countWhere(const std::vector<Event>& events, Inside inside) {
    int64_t n = 0;
    for (const Event& e : events) n += inside(e) ? 1 : 0;
    return n;
}

// Even-odd rule over data-value vertices.
inline bool insidePolygon(const std::vector<std::pair<double, double>>& poly, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto [xi, yi] = poly[i];
        const auto [xj, yj] = poly[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

inline int64_t typeIndexOf(std::string_view key) {
    const auto& types = kestrilo::PlotCatalog::graphTypes();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].key == key) return int64_t(i);
    ADD_FAILURE() << "no graph type " << key;
    return 0;
}

// Mouse input as a user gives it, sent straight to the overlay with the held buttons stated.
inline void send(QWidget& w, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, p, w.mapToGlobal(p), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}
inline void press(QWidget& w, QPointF p) { send(w, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
inline void release(QWidget& w, QPointF p) { send(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
inline void moveHeld(QWidget& w, QPointF p) { send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
inline void hover(QWidget& w, QPointF p) { send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
inline void click(QWidget& w, QPointF p) {
    press(w, p);
    release(w, p);
}
inline void doubleClick(QWidget& w, QPointF p) {
    click(w, p);
    send(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    release(w, p);
}
// Press at a, move in `steps` equal steps to b, release.
inline void drag(QWidget& w, QPointF a, QPointF b, int steps = 8) {
    press(w, a);
    for (int k = 1; k <= steps; ++k) moveHeld(w, a + (b - a) * (double(k) / steps));
    release(w, b);
}

class GatePlot : public ::testing::Test {
protected:
    void SetUp() override {
        events = sampleEvents();
        std::vector<std::vector<float>> rows;
        for (const Event& e : events) rows.push_back({float(e.x), float(e.y)});
        kestrilo::testing::FcsFixture fixture = kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, rows);
        fixture.set("$P1R", "1000").set("$P2R", "1000");
        fixture.write(dir / "plot.fcs");
        // The event values are floats: count with what the file holds.
        for (size_t i = 0; i < events.size(); ++i) events[i] = {double(rows[i][0]), double(rows[i][1])};
        const std::vector<std::string> ids = app->loadPickedFCS({dir / "plot.fcs"}, {});
        ASSERT_EQ(ids.size(), 1u);
        fileId = ids.front();
        for (const kestrilo::FCSChannel& c : app->file(fileId)->channels) app->setTransKind(c.name, "linear");
        sorvane::setPrompter(prompts);

        host.resize(kPlotSide, kPlotSide);
        overlay = new sorvane::GateOverlayView(&host);
        overlay->setGeometry(0, 0, kPlotSide, kPlotSide);
        sorvane::GateInteraction::Host h;
        h.session = [this] { return app; };
        h.state = [this] {
            sorvane::PlotGateState s;
            s.fileId = fileId;
            s.basePop = basePop;
            if (const auto f = app->file(fileId)) s.chans = f->channels;
            s.xIndex = 0;
            s.yIndex = yIndex;
            s.typeIndex = typeIndex;
            s.plotSize = {double(kPlotSide), double(kPlotSide)};
            return s;
        };
        h.refresh = [this] {
            ++refreshes;
            gates->updateGateLabelsForShownPopulation();
            gates->updateGateOverlay();
        };
        h.refreshFrameOnly = [this] { ++frameRefreshes; };
        h.openDrilldown = [this](const std::string& f, const std::string& pop, int64_t x, int64_t y, int64_t type) {
            drilldowns.push_back({f, pop, x, y, type});
        };
        gates = std::make_unique<sorvane::GateInteraction>(*overlay, std::move(h));
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }

    void TearDown() override { sorvane::setPrompter(nullptr); }

    const kestrilo::GateObj& gate(const std::string& id) const { return app->file(fileId)->gates.at(id); }
    std::vector<kestrilo::GateObj> gatesOfType(const std::string& type) const {
        std::vector<kestrilo::GateObj> out;
        for (const kestrilo::GateObj& g : app->gates(fileId))
            if (g.type == type) out.push_back(g);
        return out;
    }
    int64_t count(const std::string& gateId) const { return app->populationCount(fileId, gateId).value_or(-1); }
    size_t gateUndoSteps() const { return app->undoLedger().gateUndoCount(); }

    // The box between two pointer positions, in data values.
    static std::function<bool(const Event&)> inBox(QPointF a, QPointF b) {
        const double x0 = dataX(std::min(a.x(), b.x())), x1 = dataX(std::max(a.x(), b.x()));
        const double y0 = dataY(std::max(a.y(), b.y())), y1 = dataY(std::min(a.y(), b.y()));
        return [=](const Event& e) { return e.x >= x0 && e.x <= x1 && e.y >= y0 && e.y <= y1; };
    }

    kestrilo::testing::TempDir dir;
    std::shared_ptr<kestrilo::SorvaneApp> app = kestrilo::SorvaneApp::create();
    std::shared_ptr<sorvane::ScriptedPrompter> prompts = std::make_shared<sorvane::ScriptedPrompter>();
    std::string fileId;
    std::optional<std::string> basePop;
    int64_t typeIndex = 0;  // pseudocolour
    int64_t yIndex = 1;
    std::vector<Event> events;
    QWidget host;
    sorvane::GateOverlayView* overlay = nullptr;
    std::unique_ptr<sorvane::GateInteraction> gates;
    int refreshes = 0, frameRefreshes = 0;
    struct Drilldown {
        std::string fileId, popId;
        int64_t x, y, type;
    };
    std::vector<Drilldown> drilldowns;
};

}  // namespace plot_window_test
