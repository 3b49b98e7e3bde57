// The .jo scanners on arbitrary bytes: kind detection, samples, gates, their tying to samples and the
// layout pages must end without a crash or a hang, and every record found must pass its own checks.
#include "flowjo_import/JoWorkspace.h"
#include "flowjo_import/WorkspaceFileKind.h"
#include "FuzzCheck.h"

using namespace kestrilo;
using kestrilo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView file(data, size);
    (void)workspaceFileKind(file);
    const std::vector<JoSample> samples = JoWorkspace::scanSamples(file);
    int64_t previousEnd = 0;
    for (const JoSample& s : samples) {
        // The scan resumes after each accepted segment, so ends rise; a later segment's start walk may
        // reach back across an earlier end when the two use different delimiters.
        require(s.textRange.upperBound > previousEnd && s.textRange.upperBound <= int64_t(size), "segment ends in order");
        require(s.textRange.lowerBound >= 0 && s.textRange.lowerBound <= s.textRange.upperBound, "segment range");
        require(s.channels.size() == s.channelsS.size() && s.channels.size() <= 4095, "channel lists");
        previousEnd = s.textRange.upperBound;
    }
    auto names = JoWorkspace::channelNameSet(samples);
    if (names.empty() && size > 0) names.insert(std::string(1, char(data[0] % 26 + 'A')));  // reach the gate scan
    const std::vector<JoGate> gates = JoWorkspace::scanGates(file, names);
    for (const JoGate& g : gates) {
        require(g.offset >= 0 && g.offset + int64_t(g.pts.size()) * 8 <= int64_t(size), "gate inside the file");
        require(g.pts.size() >= 2 && g.pts.size() <= 4096, "point count");
    }
    size_t tied = 0;
    for (const auto& [name, list] : JoWorkspace::gatesBySampleName(samples, gates)) tied += list.size();
    require(tied <= gates.size(), "no gate invented");

    // Layout pages as the conversion drives them: each map calibrated, then its items read.
    std::unordered_set<std::string> sampleNames;
    for (const JoSample& s : samples) sampleNames.insert(s.name);
    (void)JoWorkspace::scanPageNames(file);
    int64_t previousMap = 0;
    for (const JoWorkspace::ObjectMap& map : JoWorkspace::scanObjectMaps(file)) {
        std::optional<int64_t> base = JoWorkspace::calibrateByTextBoxes(file, map.entries, previousMap, map.position);
        if (!base) base = JoWorkspace::calibrateBySampleNames(file, map.entries, previousMap, map.position, sampleNames);
        if (base) {
            for (const JoLayoutItem& item :
                 JoWorkspace::scanLayoutItems(file, map.entries, *base, map.position, sampleNames, names)) {
                require(item.rect.w >= 1 && item.rect.w <= 19999 && item.rect.h >= 1 && item.rect.h <= 19999, "rect");
                require(item.kind == "T2dg" || !item.text.empty(), "text items have text");
            }
        }
        previousMap = map.position;
    }
    return 0;
}
