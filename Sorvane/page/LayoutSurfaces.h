#pragma once
// What the page canvas draws: a plot tile (one plot's pixels, kept in a texture between frames) and an
// annotation surface (one band's display list over resident buffers, drawn by its own renderer). Qt
// cannot stack translucent GL widgets, so tiles and surfaces are not widgets: one canvas draws them
// in the order the view gives. Main thread only.
#include "annotations/AnnotStore.h"
#include "gpu/GpuDevice.h"
#include "text/TextLayout.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrilo {
struct Annotation;
namespace LayoutGroupOpacity {
class Layers;
}
}  // namespace kestrilo

namespace sorvane {

class AnnotRenderer;
struct BandTransform;

using AnnotStore = kestrilo::AnnotStore;

// One plot item's tile. The texture lives in the canvas's context; the record only says what it
// holds and whether it must be drawn again.
struct PlotTile {
    std::optional<std::string> plotId;
    int64_t tileZ = 1;
    int64_t tileOrder = 0;
    std::optional<std::string> renderedPlotId;  // the plot last drawn with data; none: draw afresh
    std::optional<std::string> texturePlotId;   // the plot whose content the texture holds
    double paintZ = 1;                          // the item's z as painted (finite)
    QRectF frame;                               // page units
    bool hidden = true;
    // Gloss as a halo: opacity 0 for none.
    double shadowOpacity = 0, shadowRadius = 0;
    QRectF shadowPath;  // tile coordinates
    uint32_t shadowRGB = 0xffffff;

    // The pixels: must the texture be encoded again, and at what scale it was.
    bool textureDirty = true;
    double textureScale = 0;
    uint32_t texture = 0, framebuffer = 0;
    int textureW = 0, textureH = 0;
};

// A plot label drawn by the annotation surface: text laid out, placed on the page.
struct PlotLabelItem {
    std::string itemId, role;
    double x = 0, y = 0;  // page position of the laid-out text's origin
    double rotate = 0;    // degrees about that origin, clockwise on screen (the y axis title)
    kestrilo::TextLayout::Result layout;  // a label with a box carries its fill in the layout
    bool operator==(const PlotLabelItem&) const = default;
};

// Where the layers of translucent groups open and close in a run of entries: before entry `at` (the
// run's count: after its last) the innermost `close` layers close, then layers of these opacities
// open, outermost first. Whatever is still open at the run's end closes there.
struct LayerMark {
    size_t at = 0;
    size_t close = 0;
    std::vector<float> open;
    bool operator==(const LayerMark&) const = default;
};

// The translucent groups of a page (Layout::groupOpacity) and its annotations by id: what places the
// marks. Without opacities (or with none below 1) no mark is placed and nothing is split.
struct GroupLayersOf {
    const std::map<std::string, double>* opacities = nullptr;
    std::function<const kestrilo::Annotation*(const std::string& id)> annotation;
    bool any() const { return opacities && !opacities->empty() && annotation; }
};

// The composed items of ids in paint order (see AnnotStore::compose) with the marks of the layers they
// lie in: a run of one group is composed apart from what lies around it, so no merged draw crosses
// the edge of a layer.
struct LayeredComposition {
    std::vector<AnnotStore::ComposedItem> items;
    std::vector<LayerMark> marks;
};
LayeredComposition composeLayered(const AnnotStore& store, const std::vector<std::string>& ids, kestrilo::Float2 offset,
                                  const GroupLayersOf& layers);

// The display list of one surface: label items first, then resident items by key.
struct AnnotDisplayList {
    std::vector<PlotLabelItem> labels;
    std::vector<std::string> residentKeys;  // in paint order
    std::vector<LayerMark> residentLayers;  // at indices of residentKeys
    std::vector<AnnotStore::ComposedItem> composed;  // items drawn directly (drag light, bands)
    std::vector<LayerMark> composedLayers;           // at indices of composed
    std::unordered_set<std::string> textureIds;
    float viewport[4] = {0, 0, 1, 1};  // origin x, y and size w, h of the page area covered
};

class AnnotSurface {
public:
    AnnotSurface();
    ~AnnotSurface();
    AnnotSurface(AnnotSurface&&) noexcept;
    AnnotSurface& operator=(AnnotSurface&&) noexcept;

    QRectF frame;  // page units: the annotation viewport
    bool hidden = false;
    float tileOrigin[2] = {0, 0}, tileSize[2] = {1, 1};
    bool useMSAA = true;

    struct Resident {
        uint64_t revision = 0;
        char kind = 'g';             // 'g' geometry, 'i' draw item, 't' a lone text
        float dpr = 0;               // what its draw items were made for
        int64_t atlasGeneration = -1;
    };

    // Brings the resident entries of the composed list up to date under the layout key (keys of
    // other layouts never meet), adds the textures the list uses to textureIds and fills the three
    // key sets with its keys; GPU buffers are made only for entries that are new or of another
    // revision, pixel ratio or glyph atlas. With layers, a geometry run that crosses a translucent
    // group's edge is split there and the marks of the groups' layers are added to layerMarks (at
    // indices of orderedKeys).
    // walk: where the groups' layers stand after the entries before these, for a list brought up to
    // date a part at a time (the walk goes on from there); none: the list begins here.
    // keySetsHeld: the caller keeps its key sets between updates. When the sets are those this
    // surface filled last and the list's keys are that update's (an edit that moved or restyled
    // objects), they already hold what the list uses and are left as they are. Never so with layers,
    // whose splits follow the groups rather than the keys.
    void updateResidentBuffers(const std::vector<AnnotStore::ResidentComposedItem>& composed, const AnnotStore& store,
                               const std::string& layoutKey, float dpr, std::unordered_set<std::string>& textureIds,
                               std::unordered_set<std::string>& geometryKeys, std::unordered_set<std::string>& itemKeys,
                               std::unordered_set<std::string>& glyphKeys, std::vector<std::string>& orderedKeys,
                               bool keySetsHeld = false, const GroupLayersOf& layers = {},
                               std::vector<LayerMark>* layerMarks = nullptr,
                               kestrilo::LayoutGroupOpacity::Layers* walk = nullptr);
    // The caller's key sets were moved or cleared: the next update fills them again.
    void forgetFilledKeys() { keysSets_ = nullptr, keysFilled_.clear(); }
    // Drops the resident entries whose key the set of their kind lacks (geometry runs, draw items, lone
    // texts), in one walk of the entries; the renderer drops exactly those keys' buffers.
    void pruneResident(const std::unordered_set<std::string>& geometry, const std::unordered_set<std::string>& items,
                       const std::unordered_set<std::string>& glyphs);
    // Installs the list: its labels, resident entries and composed items become the renderer's
    // draw items in that order. dpr sizes the glyphs.
    void setDisplayList(AnnotDisplayList list, float dpr = 1);
    // A list whose resident entries are placed over many calls (a heavy page's build): begun with the
    // labels installed now, the keys placed since `from` staged after each call that placed them.
    // setDisplayList of a list of those labels and exactly the staged keys, without layers or composed
    // items, then only puts the renderer's staged groups in order; any other list is built whole.
    void beginStagedList();
    void stageResident(const std::vector<std::string>& keys, size_t from);
    // Lists installed from what was staged.
    int64_t stagedListsInstalled = 0;
    void clearDisplayList(const float viewport[4]);

    const AnnotDisplayList& displayList() const { return list_; }
    const std::unordered_map<std::string, Resident>& resident() const { return resident_; }
    // Counters: resident entries made (new or revised), entries looked at by updateResidentBuffers and
    // by pruneResident, display lists set, label lists laid into glyphs.
    int64_t residentEntriesMade = 0;
    int64_t residentEntriesPlaced = 0;
    int64_t residentEntriesPruneWalked = 0;  // entries looked at by pruneResident
    int64_t residentEntriesTakenOut = 0;     // entries it took out one by one, not with their map whole
    int64_t displayListsSet = 0;
    int64_t labelListsBuilt = 0;
    std::unordered_map<std::string, std::string> imageTextures;  // id -> data URL it was made from
    void makeImageTexture(const std::string& id, const std::string& dataUrl, double opacity);

    // The renderer that holds this surface's GPU objects (made on first use).
    AnnotRenderer& renderer();
    // Draws the list into the bound framebuffer; false when nothing could be drawn.
    bool draw(GL& gl, const BandTransform& transform);
    // The newest draw showed part of a heavy list: the canvas asks for another frame.
    bool drawnInPart() const;

    // --- Frames and off-screen pictures (read by the diagnostic mode) ------------------------------
    // The serial the next frame gets: it moves on whenever draw() drew one.
    int64_t nextFrameSerial = 0;
    struct FrameTiming {
        int64_t frameSerial = 0;
        double encodeMs = 0;                 // the frame's commands, recorded and flushed
        double gpuMs = 0;                    // the GPU's own time for them
        double totalSubmitToCompleteMs = 0;  // from the flush until the frame was seen finished
        bool usedIndirectCommands = false;   // replayed through a recorded command slot
        int64_t indirectCommandCount = 0;
    };
    // The timing of the newest frame the GPU finished since the last take; none when none did.
    std::optional<FrameTiming> takeCompletedFrameTiming();
    // With the drawing context current: records the frames the GPU has finished; true while some
    // of this surface's frames are still in flight.
    bool pollFrameCompletion(GL& gl);
    // The list over the surface's tile (tileOrigin, tileSize) at width x height: BGRA rows top first,
    // at the device's samples (else one), over opaque white (else clear); none as the renderer says.
    std::optional<std::vector<uint8_t>> renderOffscreenPixels(int width, int height, bool multisample, bool whiteBackground);

private:
    bool timedDraw(GL& gl, const std::function<bool()>& drawFrame);
    struct FrameClock;  // the frames in flight and the newest finished one
    std::shared_ptr<FrameClock> frames_;
    std::unordered_map<std::string, Resident> resident_;
    // The last update that filled key sets: the sets, the layout key, the store's keys with their kinds.
    const void* keysSets_ = nullptr;
    std::string keysLayout_;
    std::vector<std::string> keysFilled_;
    AnnotDisplayList list_;
    // What was staged: the keys' count and a hash of them, the labels' build it began with, and the
    // buffers made when the last keys were staged (any made since may have replaced staged ones).
    struct Staged {
        size_t keys = 0;
        uint64_t hash = 1469598103934665603ull;
        int64_t labels = 0;
        int64_t drawnMade = 0;
    };
    std::optional<Staged> staged_;
    int64_t drawnMade_ = 0;
    struct Gpu;  // the renderer, each resident key's draw items, the label glyphs of the last list
    std::unique_ptr<Gpu> gpu_;
};

}  // namespace sorvane
