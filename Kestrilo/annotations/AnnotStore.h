#pragma once
// The composed draw records of one layout by id: a display list in z-order that merges consecutive
// geometry, the text that shapes hold, text-box sizes for the editor, ellipses and curves re-flattened when
// the zoom settles, and the chunked, keyed and revisioned resident layout the GPU side keeps across
// frames. One owner thread; only large batches fan out to the shared pool.
#include "annotations/ShapeVertices.h"
#include "plots/GPUVertexRecords.h"
#include "render_records/AnnotDrawRecord.h"
#include "text/TextLayout.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace kestrilo {

class AnnotStore {
public:
    using Record = AnnotStoreRecord;
    using Body = AnnotStoreBody;
    using Shape = AnnotStoreShape;
    using GlossInput = AnnotStoreGlossInput;

    struct ShapeTextCached {
        TextLayout::Result layout;
        float ox = 0, oy = 0, rotDeg = 0;
    };

    // The composed form of one record.
    struct CachedShape {
        std::vector<GeomVertexGPU> gloss;
        ShapeVertices body;
    };
    struct CachedText {
        // Held apart: the record of every shape is as large as the largest case, a text's lines inline.
        SharedOptional<TextLayout::Result> layout;
        float ox = 0, oy = 0, rotDeg = 0;
        bool flipH = false, flipV = false;
    };
    struct CachedTex {
        std::vector<Float2> quad;
        std::vector<GeomVertexGPU> gloss;
    };
    struct CachedPath {
        std::vector<Float2> pts;
        bool closed = false;
        RGBAf stroke;
        float strokeW = 0;
        // Held apart, always present: inline it would make the composed form of every shape as large.
        SharedOptional<GradPayload> grad;
    };
    using Cached = std::variant<CachedShape, CachedText, CachedTex, CachedPath>;

    // One item of the display list.
    struct GeomItem {
        std::vector<GeomVertexGPU> vertices;
    };
    struct TexItem {
        std::string id;
        std::vector<Float2> quad;  // top-left, top-right, bottom-right, bottom-left of the image
    };
    struct TextItem {
        std::string id;
        TextLayout::Result layout;
        float ox = 0, oy = 0, rotDeg = 0;
        bool flipH = false, flipV = false;
    };
    struct PathItem {
        std::string id;
        std::vector<Float2> pts;
        bool closed = false;
        RGBAf stroke;
        float strokeW = 0;
        GradPayload grad;
    };
    using ComposedItem = std::variant<GeomItem, TexItem, TextItem, PathItem>;

    struct ResidentGeom {
        std::string key;
        uint64_t revision = 0;
        SharedList<std::string> ids;
    };
    struct ResidentItem {
        std::string key;
        uint64_t revision = 0;
        SharedList<ComposedItem> values;
        std::string id;  // the annotation they draw
    };
    using ResidentComposedItem = std::variant<ResidentGeom, ResidentItem>;

    struct TextBoxSize {
        double w = 0, bh = 0;
    };
    struct TextBoxMetrics {
        double w = 0, bh = 0, topInset = 0;
    };

    static constexpr int64_t zoomAdaptiveEllipseLimit = 4000;
    // Batches of this many changed records or more are composed on the shared pool.
    static constexpr size_t kParallelComposeMin = 32768;
    static bool shouldRetessellate(float newZoom, float lastZoom, float thresholdFraction);
    // The suffix that keeps a shape's text item apart from the shape's own id.
    static std::string shapeTextId(const std::string& id);

    // processors: the count that large batches are split for; 0 asks the platform.
    explicit AnnotStore(int64_t processors = 0);

    void update(const std::vector<Record>& changed, const std::vector<std::string>& removed);
    bool setTessellationZoom(float zoom);
    float tessellationZoom() const { return tessellationZoom_; }
    // Device pixels per page unit, for a store drawn at one scale: the tessellation zoom, and no
    // stroke or filled shape narrower than one such pixel, as a rasteriser of the page draws them.
    // What that changes is composed again; true when anything was.
    bool setPixelScale(float pixelsPerUnit);
    // The same in pieces: the scale is taken at once, and composeRescaled looks through the records
    // for what it changes and composes that; until then each record draws as it was composed. An edit
    // meanwhile is composed at the new scale; another scale begins the look again, minding every scale
    // a record may still stand at. Once done the store draws as one build at the scale does. True when
    // a look is due.
    bool setPixelScaleLater(float pixelsPerUnit);
    // Looks at no more than kRescaleLooksPerRecord × `maxRecords` records (and the few more of one
    // bucket of the table) and composes at most `maxRecords` of them at the store's scale; true once
    // nothing is left to look at or compose.
    bool composeRescaled(size_t maxRecords);
    static constexpr size_t kRescaleLooksPerRecord = 8;
    // Records still to compose for a change of scale, and one while there are records to look at.
    size_t rescalePending() const;
    // Records composed and looked at so far for changes of scale: for tests and benchmarks of what a
    // turn costs.
    int64_t rescaledRecords() const { return rescaledRecords_; }
    int64_t rescaleLooked() const { return rescaleLooked_; }
    float minStrokeWidth() const { return minStrokeWidth_; }
    std::vector<ComposedItem> compose(const std::vector<std::string>& orderedIds, Float2 off) const;
    std::optional<TextBoxSize> textBox(const std::string& id) const;
    std::optional<TextBoxMetrics> textBoxMetrics(const std::string& id) const;
    std::optional<Record> record(const std::string& id) const;
    const Record* findRecord(const std::string& id) const;
    const Cached* findCached(const std::string& id) const;
    int64_t count() const { return int64_t(entries_.size()); }
    void clearAll();
    // Room for this many records, made at once rather than by rehashing as a large batch comes in.
    void reserve(size_t records);

    std::vector<ResidentComposedItem> composeResident(const std::vector<std::string>& orderedIds,
                                                      int64_t geomChunkSize, int64_t geomVertexBudget);
    // The resident layout made over several calls, each walking at most `maxIds` more of the ids:
    // true once it stands for these ids, chunk size and budget (composeResident then keeps it).
    // A record written between the calls is drawn as it stands when its entry is composed.
    bool layOutResident(const std::vector<std::string>& orderedIds, int64_t geomChunkSize, int64_t geomVertexBudget,
                        size_t maxIds);
    // Entries [from, to) of the layout that stands, as composeResident gives them (an item that
    // draws nothing is left out); with the count of entries and the generation they belong to.
    std::vector<ResidentComposedItem> residentEntries(size_t from, size_t to);
    size_t residentEntryCount() const { return residentEntries_.size(); }
    uint64_t residentLayoutGeneration() const { return residentLayoutGeneration_; }
    // Moves with every record written or removed: entries handed out before it moved may be stale.
    uint64_t residentWrites() const { return residentWrites_; }
    // The same, but not with a record composed again at another scale: what stands on the records
    // alone (a hit model of them) stands while this does.
    uint64_t recordWrites() const { return recordWrites_; }
    // Items whose composed values were made anew (not handed out again as they stood): for tests
    // and benchmarks of what a write costs.
    int64_t residentValuesMade() const { return residentValuesMade_; }
    std::vector<ResidentComposedItem> composeResidentExcluding(const std::vector<std::string>& orderedIds,
                                                               const std::unordered_set<std::string>& excludedIds,
                                                               int64_t geomChunkSize, int64_t geomVertexBudget);
    std::vector<GeomVertexGPU> residentGeometryVertices(const std::vector<std::string>& ids) const;
    // The same vertices in pieces, in order: runs of vertices, and runs of kMinInstances or more
    // shapes placed from one form in one colour each (an instance's position is where its form is placed, its
    // colour the shape's), which a renderer draws as instances of the form instead of copying it.
    struct GeomInstances {
        ShapeVertices::Form form;
        std::vector<GeomVertexGPU> instances;
    };
    using GeomPiece = std::variant<std::vector<GeomVertexGPU>, GeomInstances>;
    static constexpr size_t kMinInstances = 16;
    std::vector<GeomPiece> residentGeometryPieces(const std::vector<std::string>& ids) const;

    // Composition of one record at a zoom: pure, any thread.
    // minStrokeWidth: the narrowest a stroke or a filled shape is drawn, in page units (0: as given).
    static Cached composeRecord(const Record& record, float tessellationZoom, float minStrokeWidth = 0);
    static std::vector<GeomVertexGPU> glossVertices(const Shape& shape, const std::optional<GlossInput>& gloss,
                                                    float tessellationZoom);
    static std::vector<GeomVertexGPU> shapeBodyVertices(const Shape& shape, float tessellationZoom,
                                                        float minStrokeWidth = 0);
    // The same for the store: a closed shape is composed about its first point, its coordinates
    // from there on a grid of 1/256 unit, and placed back at that point, so equal shapes anywhere on
    // the page compose to one form (a shape in one colour to one form whatever its colour).
    static ShapeVertices placedBodyVertices(const Shape& shape, float tessellationZoom, float minStrokeWidth = 0);
    // What such a shape is composed from: its coordinates on that grid about its first point, and the
    // point; none for a shape composed where it stands (lines, arrows, open paths, far out).
    struct PlacedShape {
        Shape local;
        Float2 at;
    };
    static std::optional<PlacedShape> placedLocal(const Shape& shape);
    // Records whose composed form was moved to their new place rather than composed again, and
    // records composed: for tests and benchmarks of what a nudge costs.
    int64_t recordsMoved() const { return recordsMoved_; }
    int64_t recordsComposed() const { return recordsComposed_; }
    // Distinct forms the store's shapes draw from now, for tests and benchmarks.
    size_t formCount() const;
    // The narrowest a shape is drawn: its stroke's width, or without a stroke its filled extent;
    // infinite when it draws neither.
    static float thinness(const Shape& shape);

private:
    struct ResidentEntry {
        bool isGeom = false;
        SharedList<std::string> ids;  // geom: the run; item: the one id
        std::string key;
    };
    // A layout being made over several calls of layOutResident. Value-initialised (no member
    // initialisers, so that an optional of it is constructible inside this class).
    struct PendingLayout {
        std::vector<std::string> order;
        int64_t chunk, budget;
        uint64_t generation, invalidations;
        size_t next;
        std::vector<ResidentEntry> entries;
        std::unordered_map<std::string, size_t> idToEntry;
        std::vector<std::string> run;
        int64_t runVertices;
    };

    // Lists that equal lists share, by a hash of their items; held weakly, so a list goes with its
    // last holder.
    template <class T>
    struct SharedTable {
        std::unordered_map<uint64_t, std::vector<std::weak_ptr<const T>>> buckets;
        size_t atSweep = 0;
    };
    template <class T>
    static std::shared_ptr<const T> heldEqual(SharedTable<T>& table, std::shared_ptr<const T> items, uint64_t hash);

    // A record and its composed form, under one key.
    struct Entry {
        Record record;
        Cached cached;
    };
    using Entries = std::unordered_map<std::string, Entry>;
    using Slot = Entries::iterator;
    using EntryNode = Entries::value_type;
    void commitComposed(const Record& record, Cached cached);
    // A shape placed from a form takes the equal form the store holds already, if any.
    void shareForm(Cached& cached);
    // A shape's path takes the equal path the store holds already (a marker's, drawn elsewhere), if any.
    void sharePath(Record& record);
    // The same with the record's entry found beforehand (end() where it has none).
    void commitComposed(const Record& record, Cached cached, Slot at);
    // A text whose model stands keeps its lines; `takeLines` moves them out of the entry about to be
    // replaced instead of copying them.
    std::optional<Cached> movedText(const Record& record, bool takeLines);
    std::optional<Cached> movedText(const Record& record, bool takeLines, Slot at);
    // A shape that only moved takes its form as composed, placed at its new point.
    std::optional<Cached> movedShape(const Record& record, Slot at) const;
    Cached composedAnew(const Record& record);
    // The resident entry that draws `id` changed: its revision moves at the next composeResident.
    void markResidentDirty(const std::string& id);
    std::vector<Cached> composeBatch(const std::vector<Record>& records) const;
    std::vector<Cached> composeBatch(const std::vector<const Record*>& records) const;
    // Composes these records again at the store's zoom; true when there were any.
    bool recomposeAll(const std::vector<Record>& again);
    // A look through the records for what a change of scale composes again.
    void beginRescaleLook();
    // Whether `record`, composed at one of the scales a look minds, draws otherwise at the store's:
    // 1 compose it, 2 an ellipse to compose if there are few enough, 0 neither.
    int rescaleNeed(const Record& record) const;
    // These records composed again at the store's scale, as they stand (none copied).
    void recomposeStanding(const std::vector<EntryNode*>& again);
    std::optional<TextItem> shapeTextItem(const std::string& id, Float2 off) const;
    void rebuildResidentLayout(const std::vector<std::string>& orderedIds, int64_t chunk, int64_t budget);
    // Walks the pending layout on by at most `maxIds` ids; true when it has walked them all.
    bool layOutPending(size_t maxIds);
    void adoptPendingLayout();
    void invalidateResidentLayout();
    // Moves the revision of each entry written since the last list, and drops its values.
    void settleResidentDirty();
    const SharedList<ComposedItem>& residentValuesOf(size_t entry);
    std::vector<ComposedItem> residentItemValues(const std::string& id) const;
    std::string residentKey(char prefix, uint64_t generation, size_t index) const;

    int64_t processors_ = 0;
    // The forms placed shapes draw from, by a hash of their vertices; held weakly, so a form goes
    // with its last shape.
    SharedTable<std::vector<GeomVertexGPU>> forms_;
    // The paths of shapes, shared alike.
    SharedTable<std::vector<AnnotTessellate::BezierCmd>> paths_;
    std::unordered_map<std::string, ShapeTextCached> shapeTextCache_;
    Entries entries_;
    std::vector<std::string> residentOrder_;
    std::vector<ResidentEntry> residentEntries_;
    std::vector<uint64_t> residentEntryRevisions_;
    std::vector<SharedList<ComposedItem>> residentEntryValues_;
    std::vector<uint8_t> residentEntryValuesMade_;
    std::optional<PendingLayout> pendingLayout_;
    uint64_t residentInvalidations_ = 0;
    uint64_t residentWrites_ = 0;
    uint64_t recordWrites_ = 0;
    int64_t residentValuesMade_ = 0;
    std::unordered_map<std::string, size_t> residentIdToEntry_;
    // By entry, what changed since the last composeResident; found when the change is committed, so a
    // write of thousands of records keeps no set of their ids. Unused while a rebuild is due.
    std::vector<uint8_t> residentEntryDirty_;
    bool residentAnyDirty_ = false;
    bool residentLayoutInvalidated_ = true;
    uint64_t residentLayoutGeneration_ = 0;
    uint64_t residentExclusionGeneration_ = 0;
    int64_t residentGeomChunkSize_ = 0;
    int64_t residentGeomVertexBudget_ = 0;
    float tessellationZoom_ = 1;
    float minStrokeWidth_ = 0;
    // A change of scale under way. The records are looked at bucket by bucket of entries_ (a bucket
    // stays where it is until the table grows, which begins the look again); one added in a bucket
    // passed was composed at the scale that stands. A record not yet looked at was composed at one of
    // the scales minded since the look began: their widest least stroke, and their zooms.
    bool rescaleLooking_ = false;
    size_t rescaleBucket_ = 0, rescaleBuckets_ = 0;
    float rescaleFromMin_ = 0;
    std::vector<float> rescaleFromZooms_;
    bool rescaleEvery_ = false;  // too many zooms minded to tell apart: every curve and ellipse is composed again
    // Found in a bucket past a piece's end, and the ellipses, composed once the look has found them all
    // and they are few enough.
    std::vector<std::string> rescaleCarried_, rescaleEllipses_;
    bool rescaleEllipsesOver_ = false;
    size_t rescaleEllipseNext_ = 0;
    int64_t rescaledRecords_ = 0;
    int64_t recordsMoved_ = 0, recordsComposed_ = 0;
    // Some ellipses stand composed at a zoom left before (too many to compose again): a form held may
    // not be what its shape composes to now.
    bool formsOfAnotherZoom_ = false;
    int64_t rescaleLooked_ = 0;
};

}  // namespace kestrilo
