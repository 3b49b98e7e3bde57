#pragma once
// The annotation renderer: one display list of a page band with the GPU objects it needs (image and
// gradient textures, resident buffers kept across updates by the store's keys and revisions, merged
// glyph runs, recorded command lists), drawn into the caller's framebuffer or read back off screen.
// No widget: the layout canvas, exports, vector-to-PNG and probes each own one. GUI thread only: the
// annotation glyph atlas and the caches have no locks.
//
// A canvas frame, with a context of the shared group current:
//   target.ensure(gl, w, h, annotMSAASampleCount());   target.bind();   (clear, paint paper, tiles)
//   renderer.drawFrame(gl, AnnotTransform::pageToPixels(...), target.samples() > 1);
//   target.blitInto(defaultFramebufferObject());
#include "annotations/AnnotStore.h"
#include "gpu/AnnotEncoder.h"
#include "gpu/GpuDevice.h"
#include "gpu/GLPlotPipelines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace sorvane {

class ContextObjects;
class GpuBufferObject;
namespace alike_draws {
class Grouper;
}
class GpuTextureObject;
using GpuBufferRef = std::shared_ptr<GpuBufferObject>;

// The vertex transform (sx, sy, tx, ty): clip = (x·sx + tx, y·sy + ty), y downwards on the page.
struct AnnotTransform {
    float sx = 2, sy = -2, tx = -1, ty = 1;
    // The region (origin, size) onto the whole target; sizes below 1 count as 1.
    static AnnotTransform forRegion(float originX, float originY, float width, float height);
    // Page point p lands on target pixel p·scale + offset (pixels from the top left) of a
    // width × height target.
    static AnnotTransform pageToPixels(float scale, float offsetX, float offsetY, float width, float height);
    bool operator==(const AnnotTransform&) const = default;
};

// The box (layout units) that holds every vertex of a draw item: no sample outside it changes.
struct DrawBounds {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const DrawBounds&) const = default;
};

struct DrawGeom {
    GpuBufferRef buffer;
    int64_t count = 0;
    // Every vertex's alpha is 1: drawn without blending, which writes the same samples far cheaper.
    bool opaque = false;
    std::optional<DrawBounds> bounds;  // none: not known, and the item keeps its place
    // With instances (GeomVertexGPU each: where the form is placed, and the colour all its vertices
    // take), buffer holds one form of count vertices, drawn once per instance in their order: the
    // same triangles as the forms placed one after another, the form held once.
    GpuBufferRef instances;
    int64_t instanceCount = 0;
};
struct DrawIndexedGeom {
    GpuBufferRef buffer, indexBuffer;  // 32-bit indices
    int64_t count = 0;                 // indices
};
struct DrawTex {
    std::string id;
    std::array<kestrilo::Float2, 4> p;  // top-left, top-right, bottom-right, bottom-left
};
// One stencil-then-cover unit of a path.
struct PathPart {
    GpuBufferRef stencilBuffer;
    int64_t stencilCount = 0;
    std::vector<kestrilo::GeomVertexGPU> coverVerts;
    bool isFill = false;  // non-zero winding; a stroke marks wherever a triangle lies
    std::optional<std::string> gradTexId;
    std::vector<DensityVertexGPU> gradQuad;
    // Drawn without the stencil where that marks the same samples: an opaque stroke's triangles
    // in its colour, or the gradient's quad of a fill that is its own bounding rectangle.
    bool direct = false;
    std::optional<DrawBounds> bounds;  // of everything the part draws; none: not known
};
struct DrawPath {
    std::vector<PathPart> parts;
    std::optional<DrawBounds> bounds;
};
struct DrawGlyphs {
    GpuBufferRef buffer;  // AnnotGlyphVertexGPU
    int64_t count = 0;
    int64_t atlasGeneration = 0;
    std::optional<DrawBounds> bounds;
};
// A translucent group: the items up to the matching close are drawn at full strength into a layer of
// their own, laid over what lies beneath at the opacity when it closes, so that they do not darken
// each other where they overlap. Layers nest; nothing is drawn past either end of one.
struct DrawLayerOpen {
    float opacity = 1;
    std::optional<DrawBounds> bounds;  // of the items inside, filled in by setDisplayList; none: the whole target
};
struct DrawLayerClose {};
using DrawItem = std::variant<DrawGeom, DrawIndexedGeom, DrawTex, DrawPath, DrawGlyphs, DrawLayerOpen, DrawLayerClose>;

// What one recorded command draws; buffers by serial, never by GL name, which GL reuses at once.
struct IndirectSignature {
    bool indexed = false, opaque = false;
    uint64_t vertexBuffer = 0, indexBuffer = 0;
    int64_t count = 0;
    bool operator==(const IndirectSignature&) const = default;
};

// A recorded list of plain geometry draws, replayed in place of an indirect command buffer. Its
// commands hold their buffers, so a slot keeps alive what it may replay.
class IndirectSlot {
public:
    struct Command {
        std::optional<RenderPipeline> pipeline;
        GpuBufferRef vertices, indices;
        int64_t count = 0;
    };
    std::optional<std::vector<Command>> commandBuffer;       // index i belongs to display-list item i
    std::optional<AnnotTransform> vertexTransformBuffer;
    int64_t capacity = 0;
    std::vector<std::optional<IndirectSignature>> signatures;
    std::vector<GpuBufferRef> resources;  // the transform is inline, so only the vertex and index buffers
    int64_t activeCommandCount = 0;
    bool inFlight = false;
    bool lastMSAA = false;
    int64_t commandsEncoded = 0;    // commands written since the slot was made
    int64_t commandBuffersMade = 0;
    void* fence = nullptr;          // the frame's GL sync object while in flight
};

// Where a part of a display list drawn a part a frame lies among its top-level groups.
struct PartLayer {
    KeptGroupLayer* kept = nullptr;
    int64_t resumes = -1;  // the open of the top-level group the part begins inside, else -1
    int64_t ends = -1;     // the open of the top-level group the part ends inside, else -1
};

class AnnotRenderer {
public:
    // Over the shared pipelines (and their device and atlas).
    AnnotRenderer();
    // Over given pipelines; a renderer whose pipelines have no device makes no GPU objects.
    explicit AnnotRenderer(GLPlotPipelines& pipelines);
    ~AnnotRenderer();
    AnnotRenderer(const AnnotRenderer&) = delete;
    AnnotRenderer& operator=(const AnnotRenderer&) = delete;

    // --- The display list -------------------------------------------------------------------
    // Installs items (glyph neighbours merged), keeps only the textures named in textureIds and
    // sets the off-screen region; a size with a component <= 0 becomes (1, 1). Items drawn alike
    // come together where nothing between overlaps them (see groupAlikeDraws), unless
    // generalRouteOnly is set. Layers are balanced (a close without its open is dropped, an open
    // without its close closed at the end) and each open gets the bounds of what it holds.
    void setDisplayList(std::vector<DrawItem> items, const std::set<std::string>& textureIds, kestrilo::Float2 regionSize,
                        kestrilo::Float2 regionOrigin);
    void clearDisplayList(kestrilo::Float2 regionSize, kestrilo::Float2 regionOrigin);
    // The same list given a part at a time over several calls, while the list installed stays drawn:
    // each part is merged and grouped as it comes, so the install only puts the groups in order. The
    // install gives what setDisplayList of every staged item gives; false (nothing installed) when
    // nothing was staged, or an image was made or the glyph atlas reset since it began. Any other
    // install or clear drops what was staged.
    void beginStagedList();
    void stageItems(std::vector<DrawItem> items);
    bool hasStagedList() const { return staged_ != nullptr; }
    bool installStagedList(const std::set<std::string>& textureIds, kestrilo::Float2 regionSize,
                           kestrilo::Float2 regionOrigin);
    // Items merged and grouped into lists so far (by setDisplayList as it installs, by stageItems as
    // they come): what an install cost.
    int64_t itemsGrouped() const { return itemsGrouped_; }
    // Pairs of draws whose boxes grouping compared, and entries installs put in place (those before
    // the first that moved stay): what grouping and installing lists cost.
    int64_t drawsCompared() const { return drawsCompared_; }
    int64_t entriesMoved() const { return entriesMoved_; }
    const std::vector<DrawItem>& displayList() const { return displayList_; }
    bool displayListNeedsStencil() const { return displayListNeedsStencil_; }
    kestrilo::Float2 tileOrigin() const { return tileOrigin_; }
    kestrilo::Float2 tileSize() const { return tileSize_; }
    // The region off-screen renders cover, without touching the list (a size component <= 0 gives 1 x 1).
    void setTileRegion(kestrilo::Float2 regionSize, kestrilo::Float2 regionOrigin);

    // The texture of an image annotation from its data URL (the raw RGBA form, or PNG, JPEG or
    // GIF in Base64), opacity folded into alpha; nothing for a bad or oversized image. An image
    // longer than maxSide is drawn from a downsampled copy: on screen the display cap, for a raster
    // export the device's texture limit (full resolution, freed with the export's renderer).
    static constexpr int64_t kMaxDisplayTextureSide = 4096;
    bool makeImageTexture(const std::string& id, std::string_view dataURL, float opacity,
                          int64_t maxSide = kMaxDisplayTextureSide);
    const std::unordered_map<std::string, std::shared_ptr<GpuTextureObject>>& textures() const { return textures_; }

    // --- Resident buffers ------------------------------------------------------------------
    // The draw items of a resident layout in drawing order, reusing what an earlier update made
    // under the same key and revision. The sets gain the texture ids used and the keys visited;
    // pass them to the prune operations afterwards.
    std::vector<DrawItem> updateResidentBuffers(std::span<const kestrilo::AnnotStore::ResidentComposedItem> items,
                                                const kestrilo::AnnotStore& store, std::set<std::string>& textureIds,
                                                std::set<std::string>& geometryBufferKeys,
                                                std::set<std::string>& itemBufferKeys,
                                                std::set<std::string>& glyphBufferKeys, const std::string& keyPrefix,
                                                float dpr);
    // Draw items of a run of shapes' geometry as the store gives it in pieces: one item per piece,
    // a run of shapes placed from one form drawn as instances of a buffer of that form (made once
    // while any list holds it).
    std::vector<DrawItem> geometryItems(const std::vector<kestrilo::AnnotStore::GeomPiece>& pieces);
    // Draw items of composed items, without caching.
    std::vector<DrawItem> buildResidentItem(const std::vector<kestrilo::AnnotStore::ComposedItem>& items,
                                            std::set<std::string>& textureIds, float dpr);
    // Drops every resident buffer whose key the set lacks.
    void pruneResidentGeometry(const std::unordered_set<std::string>& keys);
    void pruneResidentDrawItems(const std::unordered_set<std::string>& keys);
    void pruneResidentGlyphBuffers(const std::unordered_set<std::string>& keys);
    // Drops these keys' resident buffers of every kind, without walking the others.
    void dropResidentKeys(const std::vector<std::string>& keys);
    // Keeps only these keys' resident buffers: the rest go to a worker with their maps whole, none
    // taken out key by key (for when few stay).
    void keepOnlyResidentKeys(const std::vector<std::string>& keys);
    // Where the band's surface sits on the page: the grid that unrotated glyphs snap to.
    kestrilo::Float2 surfaceOrigin{0, 0};
    // Asked for whenever what the list shows changed (a new list, an image or gradient texture).
    std::function<void()> needsDisplay;

    struct GlyphRunV {
        std::string text;
        float x = 0, y = 0, px = 0;  // pen start and baseline, layout units; size in layout pixels
        int64_t fam = 0;
        bool bold = false, italic = false;
        kestrilo::ColorRGBA color;
        std::optional<std::string> embeddedFontId;
    };
    struct GlossArg {
        kestrilo::ColorRGBA color;
        float width = 0, feather = 0;
    };
    std::optional<DrawItem> glyphRunVertices(const std::vector<GlyphRunV>& runs, bool flipH, bool flipV,
                                             const std::optional<GlossArg>& gloss, float dpr, float rotation,
                                             float originX, float originY, float boxWidth, float boxHeight,
                                             float surfaceOriginX, float surfaceOriginY);
    std::vector<DrawItem> underlineVertices(const kestrilo::TextLayout::Result& layout, float originX, float originY,
                                            float rotationDegrees);
    std::vector<DrawItem> boxFillVertices(const kestrilo::TextLayout::Result& layout, float originX, float originY,
                                          float rotationDegrees);

    // --- Drawing ---------------------------------------------------------------------------
    // Encodes the display list in order; an indirect slot replays its recorded runs.
    // from, to: the items encoded (to < 0: to the end). A part begins and ends outside every group
    // layer, or inside a top-level one whose layer is kept between the parts (see PartLayer).
    void encodeDisplayList(AnnotEncoder& encoder, IndirectSlot* slot, AnnotTransform transform, bool fromTile,
                           bool multisampled, int64_t from = 0, int64_t to = -1, const PartLayer& partLayer = {});
    // Brings slot's recorded commands up to date for the display list; false when it has nothing to
    // replay (the frame then draws every item directly).
    bool prepareIndirectCommands(IndirectSlot& slot, bool multisampled, AnnotTransform transform);
    // One frame into the framebuffer bound now (a canvas's attachment set): clears the stencil when
    // the list has paths, replays unchanged geometry from a free slot and logs a failed frame. A
    // context of the shared group must be current. False when nothing could be encoded or GL failed.
    // A frame that repeats the one before (the same list, textures, glyph atlas, transform, viewport
    // and samples) over a list of kKeptLayerMinItems or more draws the list once into a kept layer
    // and blends that in, as every following repeat does: a steady frame costs one textured quad. A
    // frame after any change draws the list directly, so a drag or a zoom pays nothing for the layer
    // (a heavy list over a known beneath excepted: see frameVertexBudget and awaitList).
    // beneath: a value the caller changes whenever anything it drew into the target before this
    // call changes. With it the layer keeps the target as it was with the list drawn over, and a
    // repeat copies that in (a blit, about a clear) instead of blending; a changed value is a change.
    bool drawFrame(GL& gl, AnnotTransform transform, bool multisampled, std::optional<uint64_t> beneath = std::nullopt);
    static constexpr int64_t kKeptLayerMinItems = 8;
    // With a beneath value, a list of more vertices than this is drawn into the kept frame a part at
    // a time, one part a frame, each over those before, until the whole list is in; every such frame
    // shows the kept frame as far as it got (0: the list is drawn whole). A rasteriser in software
    // then answers between the parts of a heavy page instead of drawing it in one frame. A heavy
    // top-level translucent group is split too: its layer is kept between its parts and laid in,
    // at the group's opacity, with its last one.
    int64_t frameVertexBudget = 0;
    // Whether the newest drawFrame left parts of its list to draw (another frame should follow).
    bool lastFrameWasPartial = false;
    int64_t partialFramesDrawn() const { return partialFramesDrawn_; }
    // While a heavy list is drawn in parts, each frame shows the last whole kept frame moved and
    // scaled as the transform changed since, not the parts so far (those only when there is none).
    // A caller that knows a new list is on its way (a zoom's build) sets listAwaited: until a list is
    // installed or cleared (which unset it), a heavy list's frame at another transform shows that
    // frame alone and draws nothing of the list about to go.
    bool listAwaited = false;
    bool lastFrameScaledKeptFrame = false;
    // Items of the list that frames have encoded (into the target or a kept frame or layer).
    int64_t frameItemsEncoded() const { return frameItemsEncoded_; }
    // What the newest drawFrame replayed through a recorded slot: none, or its command count.
    bool lastFrameUsedIndirect = false;
    int64_t lastFrameIndirectCount = 0;
    // What the newest list drawn (into the target, the kept layer or off screen) issued to GL.
    AnnotEncoderCounts lastEncoderCounts;
    // Whether the newest drawFrame blended or copied the kept layer in, and how often the layer was drawn.
    bool lastFrameFromKeptLayer = false;
    bool lastFrameCopiedKeptLayer = false;
    int64_t keptLayerDraws() const { return keptLayerDraws_; }
    // Bytes of colour the renderer keeps between frames for its kept frame: one sample a pixel once
    // the list is all in, the target's samples only while it is drawn in parts.
    int64_t keptFrameBytes() const {
        return int64_t(keptFrameWidth_) * keptFrameHeight_ * 4 +
               int64_t(partFrameWidth_) * partFrameHeight_ * 4 * std::max(partFrameSamples_, 1) * (partFrame_ != 0);
    }
    // The list over opaque white at width × height pixels, the tile region filling it: BGRA rows
    // top first; none for a side below 1, without a device, or when GL failed.
    std::optional<std::vector<uint8_t>> renderOffscreenPixels(int width, int height);
    // The same over a clear of (0, 0, 0, 0) when transparent, at the given samples (0: the device's
    // own count); the bytes are premultiplied BGRA.
    std::optional<std::vector<uint8_t>> renderOffscreenPixels(int width, int height, bool transparent, int samples);

    // --- Inspection ------------------------------------------------------------------------
    // Draws every item the general way (blended; paths through the stencil; in the given order; one
    // GL draw per draw), the reference the cheaper routes must match sample for sample. Set before
    // the first frame: the kept layer does not know of it.
    bool generalRouteOnly = false;
    std::array<IndirectSlot, 3>& indirectSlots() { return indirectSlots_; }
    // GPU buffers this renderer has made, for tests and benchmarks.
    int64_t buffersMade() const { return buffersMade_; }
    // Buffers uploaded together for the lists drawn: a list drawn a part a frame uploads each part's
    // in the frame that draws it, not the whole list's in the first.
    int64_t buffersUploaded() const { return buffersUploaded_; }
    int64_t residentGeometryCount() const { return int64_t(residentGeometryBuffers_.size()); }
    int64_t residentDrawItemCount() const { return int64_t(residentDrawItems_.size()); }
    int64_t residentGlyphBufferCount() const { return int64_t(residentGlyphBuffers_.size()); }
    int64_t glyphRunCacheSize() const { return int64_t(residentGlyphBatchBuffers_.size()); }
    int64_t glyphPairCacheSize() const { return int64_t(residentGlyphPairBatchBuffers_.size()); }
    int64_t glyphPairOrdinalCount() const { return int64_t(residentGlyphPairOrdinals_.size()); }
    const std::unordered_map<std::string, uint64_t>& texSig() const { return texSig_; }

    // Merges neighbouring glyph items (setDisplayList runs it).
    std::vector<DrawItem> batchGlyphRuns(const std::vector<DrawItem>& items);
    // The same onto out, the glyph pairs numbered on from ordinal; unless atEnd, a run of glyphs that
    // reaches the end is left for the items that follow. Returns how many items it took.
    size_t batchGlyphRunsInto(const std::vector<DrawItem>& items, size_t& ordinal, bool atEnd, std::vector<DrawItem>& out);
    // Reorders the list so that items drawn with the same state (geometry, glyphs, images and
    // gradient fills, each path part on its own) come together wherever nothing between touches
    // them: an item never passes one it overlaps, and items of unknown bounds are never passed.
    // Every sample sees the draws that cover it in the same order, and the driver switches programs
    // far less (a software rasteriser copies its draw state at each switch). opaqueTexture tells
    // which textures draw without blending.
    static std::vector<DrawItem> groupAlikeDraws(std::vector<DrawItem> items,
                                                 const std::function<bool(const std::string&)>& opaqueTexture = {});
    // Balances the list's layers and gives each open the bounds of the items it holds (see setDisplayList).
    static void boundLayers(std::vector<DrawItem>& items);

private:
    struct StagedList;
    std::unique_ptr<StagedList> staged_;
    uint64_t texturesMade_ = 0;
    int64_t itemsGrouped_ = 0;
    // What grouped the list installed, kept to group the next against it.
    std::unique_ptr<alike_draws::Grouper> grouper_;
    uint64_t groupedTextures_ = 0;  // the images as they stood then
    int64_t drawsCompared_ = 0, entriesMoved_ = 0;
    std::unique_ptr<alike_draws::Grouper> resumeGrouper();
    void installGrouped(std::unique_ptr<alike_draws::Grouper> grouper, const std::set<std::string>& textureIds,
                        kestrilo::Float2 regionSize, kestrilo::Float2 regionOrigin);
    // After the list is set: the region, the textures it names, and (when it changed) what it derives.
    void listInstalled(const std::set<std::string>& textureIds, kestrilo::Float2 regionSize, kestrilo::Float2 regionOrigin,
                       bool changed);
    void installList(std::vector<DrawItem> grouped, const std::set<std::string>& textureIds, kestrilo::Float2 regionSize,
                     kestrilo::Float2 regionOrigin);
    struct ResidentGeometryBuffer {
        uint64_t revision = 0;
        std::vector<DrawItem> items;
    };
    struct ResidentDrawItems {
        uint64_t revision = 0;
        std::vector<DrawItem> items;
        std::set<std::string> textureIds;
    };
    struct GlyphCacheKey {
        int64_t atlasGeneration = 0;
        uint32_t dprBits = 0;
        uint64_t contentSignature = 0;
        bool operator==(const GlyphCacheKey&) const = default;
    };
    struct ResidentGlyphBuffer {
        GlyphCacheKey cacheKey;
        std::optional<DrawItem> item;
    };
    struct GlyphBatchEntry {
        uint64_t bufferId = 0;
        int64_t count = 0;
        auto operator<=>(const GlyphBatchEntry&) const = default;
    };
    struct GlyphBatchBuffer {
        GpuBufferRef buffer;
        int64_t count = 0;
        std::vector<GpuBufferRef> sources;
    };
    struct GlyphPairOrdinalEntry {
        GpuBufferRef firstBuffer;
        int64_t firstCount = 0;
        GpuBufferRef secondBuffer;
        int64_t secondCount = 0;
        int64_t atlasGeneration = 0;
        GlyphBatchBuffer batch;
    };
    using GlyphBatchKey = std::pair<int64_t, std::vector<GlyphBatchEntry>>;
    using GlyphPairBatchKey = std::tuple<int64_t, GlyphBatchEntry, GlyphBatchEntry>;

    // Everything a drawn list depends on beyond its items.
    struct KeptLayerKey {
        uint64_t listGeneration = 0;
        int64_t atlasGeneration = -1;
        AnnotTransform transform;
        int width = 0, height = 0, samples = 0;
        bool multisampled = false;
        std::optional<uint64_t> beneath;
        bool operator==(const KeptLayerKey&) const = default;
    };
    std::optional<KeptLayerKey> keptLayerKey(GL& gl, AnnotTransform transform, bool multisampled,
                                             std::optional<uint64_t> beneath) const;
    // Encodes the list into the bound framebuffer (stencil cleared first when it has paths).
    void encodeFrame(GL& gl, ContextObjects& objects, AnnotTransform transform, bool multisampled, int64_t from = 0,
                     int64_t to = -1, const PartLayer& partLayer = {});
    // Where each part of the list ends under frameVertexBudget: one part when it fits.
    const std::vector<int64_t>& listParts();
    // The frame a list drawn in parts is built in, made for key with what the target holds; then
    // items [from, to) drawn into it.
    bool beginKeptFrame(GL& gl, const KeptLayerKey& key);
    bool drawIntoKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key, int64_t from, int64_t to,
                           const PartLayer& partLayer = {});
    // The next part of a list drawn in parts; false when the kept frame could not be made.
    bool drawKeptFramePart(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    // Draws the list into the kept layer; false (the frame then draws directly) when it cannot be made.
    bool drawKeptLayer(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    void blendKeptLayer(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    // The layer that holds what was beneath too: drawn over a copy of the target, copied back whole.
    bool drawKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    // The list drawn at the target's samples in the shared scratch over a clear to nothing, and
    // resolved into texture.
    bool drawResolved(GL& gl, ContextObjects& objects, const KeptLayerKey& key, uint32_t texture);
    // The frame of parts, all in, resolved into the kept frame and let go.
    bool finishKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    bool copyKeptFrame(GL& gl, const KeptLayerKey& key);
    // The last whole kept frame over the target, moved and scaled from the transform it was drawn at
    // to key's; false when there is none.
    bool drawScaledKeptFrame(GL& gl, ContextObjects& objects, const KeptLayerKey& key);
    void dropKeptTexture();
    void dropKeptFrame();  // the resolved frame and any frame in parts
    void dropPartFrame();
    // Something the list shows changed: the kept layer no longer holds it.
    void listChanged() { ++listGeneration_; }
    std::vector<int64_t> listParts_;
    // For each part, the open of the top-level group it begins inside (-1: none); its layer is keptGroup_.
    std::vector<int64_t> listPartsInside_;
    KeptGroupLayer keptGroup_;
    uint64_t listPartsGeneration_ = 0;
    int64_t listPartsBudget_ = -1;
    std::optional<KeptLayerKey> partialKey_;  // the frame being drawn in parts, and its next part
    size_t partialNext_ = 0;
    int64_t partialFramesDrawn_ = 0;

    GpuBufferRef makeBuffer(const void* bytes, size_t length, bool keepCopy = false);
    // The list's image quads and gradient quads in one buffer, uploaded with the list's others, so
    // their draws stream no vertices of their own (not counted in buffersMade: it is the list's).
    void makeQuadBuffer();
    // The first vertex of item's quad (for a path, of its part's gradient) there; -1 when it has none.
    int64_t quadFirst(int64_t item, size_t part) const;
    // The vertex buffers that wait for their upload of the list's items before `to` (< 0: all), uploaded
    // as one; those of items before an earlier call's `to` were handed to it.
    void uploadListBuffers(GL& gl, int64_t to = -1);
    std::optional<GlyphBatchBuffer> makeGlyphBatchBuffer(const std::vector<std::pair<GpuBufferRef, int64_t>>& entries);
    std::vector<DrawItem> textItems(const kestrilo::AnnotStore::TextItem& text, float dpr, bool withGlyphs);
    std::vector<GlyphRunV> glyphRuns(const kestrilo::AnnotStore::TextItem& text) const;
    std::optional<GlossArg> glossOf(const kestrilo::TextLayout::Result& layout) const;
    void appendPathItem(const kestrilo::AnnotStore::PathItem& path, std::set<std::string>& textureIds,
                        std::vector<DrawItem>& out);
    std::vector<DensityVertexGPU> gradientTexture(const kestrilo::AnnotStore::PathItem& path);
    int64_t atlasGeneration() const;
    bool hasDevice() const;

    GLPlotPipelines& pipelines_;
    std::vector<DrawItem> displayList_;
    GpuBufferRef quadBuffer_;
    std::vector<std::vector<int64_t>> quadFirst_;  // by list item, then by path part
    bool displayListNeedsStencil_ = false;
    bool displayListStencils_ = false;  // a path part goes through the stencil
    std::unordered_map<std::string, std::shared_ptr<GpuTextureObject>> textures_;
    std::unordered_set<std::string> opaqueTextures_;  // every texel's alpha is 1
    std::unordered_map<std::string, uint64_t> texSig_;
    std::unordered_map<std::string, ResidentGeometryBuffer> residentGeometryBuffers_;
    // The buffer of each form drawn as instances, by the form; a form gone takes its entry at the next sweep.
    struct FormBuffer {
        std::weak_ptr<const std::vector<kestrilo::GeomVertexGPU>> form;
        std::weak_ptr<GpuBufferObject> buffer;
        std::optional<DrawBounds> bounds;
    };
    std::unordered_map<const void*, FormBuffer> formBuffers_;
    size_t formBuffersAtSweep_ = 0;
    std::unordered_map<std::string, ResidentDrawItems> residentDrawItems_;
    std::unordered_map<std::string, ResidentGlyphBuffer> residentGlyphBuffers_;
    std::map<GlyphBatchKey, GlyphBatchBuffer> residentGlyphBatchBuffers_;
    std::map<GlyphPairBatchKey, GlyphBatchBuffer> residentGlyphPairBatchBuffers_;
    std::vector<GlyphPairOrdinalEntry> residentGlyphPairOrdinals_;
    std::array<IndirectSlot, 3> indirectSlots_;
    kestrilo::Float2 tileOrigin_{0, 0};
    kestrilo::Float2 tileSize_{1, 1};
    int64_t buffersMade_ = 0;
    uint64_t listGeneration_ = 0;
    std::optional<uint64_t> uploadedGeneration_;  // the list whose buffers were handed to the upload
    size_t uploadedThrough_ = 0;                  // its items whose buffers were
    int64_t buffersUploaded_ = 0;
    std::optional<KeptLayerKey> lastFrameKey_, keptKey_, keptFrameKey_;
    uint32_t keptTexture_ = 0;  // premultiplied RGBA8, shared by the group
    int keptWidth_ = 0, keptHeight_ = 0;
    // RGBA8 at one sample: a repeat's copy into a multisampled target gives each sample the pixel's
    // colour, which resolves to the same pixel; the target's samples are kept only while in parts.
    uint32_t keptFrame_ = 0;
    int keptFrameWidth_ = 0, keptFrameHeight_ = 0;
    std::optional<AnnotTransform> keptFrameTransform_;  // what keptFrame_ holds whole was drawn at; kept while parts are drawn
    int64_t frameItemsEncoded_ = 0;
    uint32_t partFrame_ = 0;  // RGBA8 at the target's samples, shared by the group
    int partFrameWidth_ = 0, partFrameHeight_ = 0, partFrameSamples_ = 0;
    std::optional<KeptLayerKey> copyFailedKey_;  // a target the copy was refused for blends instead
    int64_t keptLayerDraws_ = 0;
};

}  // namespace sorvane
