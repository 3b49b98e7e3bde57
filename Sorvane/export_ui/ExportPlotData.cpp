/*
 * Turns a plot payload into drawable plot data and puts the shared export cache in front of that
 * work. A caller makes a key with cacheKey and passes it with the payload to renderData or
 * cloudData; both go through cachedPlotData, which serializes the payload into a signature and
 * builds only when key and signature find nothing stored. The two differ in the backend that holds
 * the result: the GL one where a device exists, or one in host memory.
 */
#include "export_ui/ExportPlotData.h"

#include "foundation/JsonWriter.h"
#include "gpu/GLRenderBackend.h"
#include "gpu/PlotGLView.h"
#include "pdf_export/ExportPlotDataCache.h"
#include "plots/HostRenderBackend.h"
#include "plots/PlotCloudContent.h"
#include "sample_data/NativeFcsStore.h"

#include <cmath>

namespace sorvane::ExportPlotData {
namespace {

// JSON with sorted keys (the dictionary's own order); false when a number is not finite.
bool writeSorted(kestrilo::JsonWriter& w, const kestrilo::PlotValue& v) {
    switch (v.kind()) {
    case kestrilo::PlotValue::Kind::Null: w.null(); return true;
    case kestrilo::PlotValue::Kind::Bool: w.boolean(*v.asBool()); return true;
    case kestrilo::PlotValue::Kind::Int: w.number(double(*v.asInt())); return true;
    case kestrilo::PlotValue::Kind::Double:
        // The false passes up through each enclosing list and dictionary, so signature drops the
        // half-written text instead of returning it.
        if (!std::isfinite(*v.asDouble())) return false;
        w.number(*v.asDouble());
        return true;
    case kestrilo::PlotValue::Kind::String: w.string(*v.asString()); return true;
    case kestrilo::PlotValue::Kind::List:
        w.startArray();
        for (const kestrilo::PlotValue& e : *v.asList())
            if (!writeSorted(w, e)) return false;
        w.endArray();
        return true;
    case kestrilo::PlotValue::Kind::Dict:
        w.startObject();
        for (const auto& [key, e] : *v.asDict()) {
            w.key(key);
            if (!writeSorted(w, e)) return false;
        }
        w.endObject();
        return true;
    }
    return false;
}

// The export cache in front of a build: a payload without a signature is built every time.
template <class Build>
kestrilo::PlotGPUData cachedPlotData(const std::string& key, const kestrilo::PlotValue::Dict& payload, Build build) {
    // The signature holds the payload's full content, so an edited plot under the same key misses
    // and is built again.
    const std::optional<std::string> sig = signature(payload);
    kestrilo::ExportPlotDataCache& cache = kestrilo::ExportPlotDataCache::shared();
    if (sig)
        if (std::optional<kestrilo::PlotGPUData> hit = cache.data(key, *sig)) return *hit;
    kestrilo::PlotGPUData data = build();
    if (sig) cache.store(key, *sig, data);
    return data;
}

}  // namespace

// A 1 means shown and a 0 hidden: id "p1" with hidden tick labels alone gives
// "p1|ticks:0|gates:1|hist:1".
std::string cacheKey(const std::string& id, bool hideTickLabels, bool hideGates, bool suppressHistBars) {
    return id + "|ticks:" + (hideTickLabels ? "0" : "1") + "|gates:" + (hideGates ? "0" : "1") + "|hist:" +
           (suppressHistBars ? "0" : "1");
}

std::optional<std::string> signature(const kestrilo::PlotValue::Dict& payload) {
    kestrilo::JsonWriter writer;
    if (!writeSorted(writer, kestrilo::PlotValue(payload))) return std::nullopt;
    return writer.text();
}

kestrilo::PlotGPUData renderData(const std::string& key, const kestrilo::PlotValue::Dict& payload) {
    return cachedPlotData(key, payload, [&] {
        const kestrilo::PlotGPUData base = makePlotGPUData(payload, 0.5f);
        GLRenderBackend& backend = GLRenderBackend::shared();
        // Without a GL device the builder gets a null backend, not one that has nothing to
        // allocate on.
        kestrilo::RenderBackend* gpu = backend.device() ? &backend : nullptr;
        return kestrilo::PlotCloudBuilder::buildCloudPayload(payload, base, gpu, kestrilo::NativeFcsStore::shared()).data;
    });
}

kestrilo::PlotGPUData cloudData(const std::string& key, const kestrilo::PlotValue::Dict& payload) {
    // Its own key: GL-backed data under the other would draw nothing here, and this nothing there.
    return cachedPlotData(key + "|host", payload, [&] {
        // The same host backend serves the frame and the cloud, so both steps of the build use one
        // kind of memory.
        kestrilo::HostRenderBackend host;
        const kestrilo::PlotGPUData base = kestrilo::PlotCloudBuilder::buildFramePayload(payload, &host, nullptr, 0, 0.5f);
        return kestrilo::PlotCloudBuilder::buildCloudPayload(payload, base, &host, kestrilo::NativeFcsStore::shared()).data;
    });
}

}  // namespace sorvane::ExportPlotData
