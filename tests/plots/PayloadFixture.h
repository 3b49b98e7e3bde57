#pragma once
// A small sample for payload and gate geometry tests: channels "X" and "Y" on linear axes from 0 to
// 1000 (so a display fraction f is the data value 1000 f), "Z" on a linear axis from 0 to 2000, and
// "CD4" on a logarithmic axis from 1 to 100000.
#include "gating/FlowWorkspace.h"
#include "gating/GateModel.h"
#include "plot_axes/PlotValue.h"
#include "sample_data/FCSChannel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo::testing {

inline constexpr int64_t kChanX = 0, kChanY = 1, kChanZ = 2, kChanLog = 3;

inline std::vector<FCSChannel> payloadChannels() {
    return {FCSChannel(0, "X", "", 32, 1000), FCSChannel(1, "Y", "", 32, 1000), FCSChannel(2, "Z", "", 32, 2000),
            FCSChannel(3, "CD4", "", 32, 100000)};
}

inline FlowWorkspace payloadWorkspace() {
    FlowWorkspace ws;
    ws.axisTrans = {{"X", "linear"}, {"Y", "linear"}, {"Z", "linear"}, {"CD4", "log"}};
    ws.linParams["X"] = {{"min", 0}, {"max", 1000}};
    ws.linParams["Y"] = {{"min", 0}, {"max", 1000}};
    ws.linParams["Z"] = {{"min", 0}, {"max", 2000}};
    ws.logParams["CD4"] = {{"min", 1}, {"max", 100000}};
    return ws;
}

inline GateObj makeGate(std::string id, std::string type, int64_t xChan, std::optional<int64_t> yChan,
                        GateGeom geom = {}, std::optional<std::string> parent = std::nullopt) {
    return GateObj(std::move(id), std::move(parent), xChan, yChan, std::move(type), std::move(geom));
}

inline void addGate(FileWs& fileWs, GateObj gate) {
    fileWs.gateOrder.push_back(gate.id);
    const std::string id = gate.id;
    fileWs.gates.insert_or_assign(id, std::move(gate));
}

// The reals of a list value; fails the test on any element that is not a real.
inline std::vector<double> reals(const PlotValue* value) {
    std::vector<double> out;
    const PlotValue::List* list = value ? value->asList() : nullptr;
    if (!list) {
        ADD_FAILURE() << "not a list";
        return out;
    }
    for (const PlotValue& v : *list) {
        if (!v.asDouble()) {
            ADD_FAILURE() << "not a real";
            continue;
        }
        out.push_back(*v.asDouble());
    }
    return out;
}

inline void expectNear(const std::vector<double>& actual, const std::vector<double>& expected, double tol = 1e-9) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tol) << "at " << i;
}

}  // namespace kestrilo::testing
