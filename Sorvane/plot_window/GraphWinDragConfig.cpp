/*
 * Writes the description of a dragged plot as JSON text, field by field, and answers nothing when
 * the writer refuses it.
 */
#include "plot_window/GraphWinDragConfig.h"

#include "foundation/Json.h"

#include <stdexcept>

namespace sorvane {

std::optional<std::string> encodeGraphWinDragConfig(const GraphWinDragConfig& config) {
    kestrilo::JsonObject object;
    object.set("fid", config.fid);
    // Without a population the key is left out, not written as null.
    if (config.popId) object.set("popId", *config.popId);
    object.set("xChan", config.xChan);
    object.set("yChan", config.yChan);
    object.set("graphType", config.graphType);
    object.set("resolution", config.resolution);
    object.set("layoutDpi", config.layoutDpi);
    object.set("full", config.full);
    try {
        return kestrilo::Json::write(kestrilo::JsonNode(std::move(object)));
    } catch (const kestrilo::JsonWriteError&) {
        return std::nullopt;
    }
}

}  // namespace sorvane
