// Axis transforms and their parameters, shared by every plot of the session per channel name.
#include "foundation/NotificationCenter.h"
#include "session/SorvaneApp.h"

#include <cmath>

#include <algorithm>

namespace kestrilo {

std::string SorvaneApp::transKind(const std::string& channel) const {
    return FlowWorkspace::transformKind(axisTrans_, channel);
}

void SorvaneApp::announceTransformChange() {
    NotificationCenter::shared().post(transformChangedNote);
    call(onLayoutChanged);
}

void SorvaneApp::setTransKind(const std::string& channel, const std::string& kind) {
    axisTrans_[channel] = kind;
    announceTransformChange();
}

std::unordered_map<std::string, double> SorvaneApp::biexParamsResolved(const std::string& channel,
                                                                       double range) const {
    return FlowWorkspace::biex(biexParams_, channel, range);
}

std::unordered_map<std::string, double> SorvaneApp::logParamsResolved(const std::string& channel,
                                                                      double range) const {
    return FlowWorkspace::logP(logParams_, channel, range);
}

SorvaneApp::BiexClamp SorvaneApp::clampBiexParams(double fjPos, double fjWidth, double fjNeg) {
    return BiexClamp{std::max(0.5, std::min(fjPos, 7.0)), std::min(fjWidth, -1.0),
                     fjNeg >= 0 ? fjNeg : 0.0};  // NaN fails the test and gives 0
}

std::pair<double, double> SorvaneApp::clampLogParams(double min, double max, double range) {
    const double r = std::max(range, 1.0);
    const double lo = std::max(std::min(min, r), 1.0);
    return {lo, std::max(std::min(max, r), lo * 1.01)};
}

// A run of edits of one key (a slider being dragged) joins the step it opened, as long as no other
// file step was recorded or undone meanwhile; the count of file snapshots tells.
void SorvaneApp::axisParamUndoStep(const std::string& key) {
    if (!undoLedger_.isNewSession(key, axisParamSessionKey_, axisParamSessionDepth_)) return;
    pushFileUndo();
    axisParamSessionKey_ = key;
    axisParamSessionDepth_ = undoLedger_.fileUndoDepth();
}

void SorvaneApp::setBiexParams(const std::string& channel, double fjPos, double fjWidth, double fjNeg,
                               double fjMax) {
    const BiexClamp clamped = clampBiexParams(fjPos, fjWidth, fjNeg);
    // A value that is not finite could never be saved (the workspace writer refuses it): no change.
    if (!std::isfinite(clamped.fjPos) || !std::isfinite(clamped.fjWidth) || !std::isfinite(clamped.fjNeg) ||
        !std::isfinite(fjMax))
        return;
    axisParamUndoStep("biex:" + channel);
    double fjLength = 256;
    if (const auto entry = FlowWorkspace::findChannelEntry(biexParams_, channel); entry != biexParams_.end()) {
        if (const auto length = entry->second.find("fjLength"); length != entry->second.end())
            fjLength = length->second;
    }
    biexParams_[channel] = {{"fjPos", clamped.fjPos},
                            {"fjWidth", clamped.fjWidth},
                            {"fjNeg", clamped.fjNeg},
                            {"fjMax", fjMax},
                            {"fjLength", fjLength}};
    announceTransformChange();
}

void SorvaneApp::setLogParams(const std::string& channel, double min, double max, double range) {
    const auto [lo, hi] = clampLogParams(min, max, range);
    if (!std::isfinite(lo) || !std::isfinite(hi)) return;  // could never be saved
    axisParamUndoStep("log:" + channel);
    logParams_[channel] = {{"min", lo}, {"max", hi}};
    announceTransformChange();
}

FlowWorkspace SorvaneApp::renderWs() const {
    FlowWorkspace ws;
    ws.axisTrans = axisTrans_;
    ws.biexParams = biexParams_;
    ws.logParams = logParams_;
    ws.linParams = linParams_;
    return ws;
}

}  // namespace kestrilo
