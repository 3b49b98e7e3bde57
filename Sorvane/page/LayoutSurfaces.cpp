/*
 * Caches the draw items of resident entries by key and revision, and joins them into the list a
 * surface's renderer draws. updateResidentBuffers remakes stale entries and gives out their keys
 * in order with layer marks; setDisplayList looks those keys up, and pruneResident lets go of
 * entries the key sets no longer name. A list can also be staged piece by piece and installed by
 * setDisplayList if it proves to be the same list. The resident and drawn maps share their keys,
 * and drawnMade_ counts changes to the drawn items so that a staged list can tell it is out of
 * date.
 */
#include "page/LayoutSurfaces.h"

#include "foundation/Dispatch.h"
#include "gpu/AnnotRenderer.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLPlotPipelines.h"
#include "page/LayoutCanvas.h"
#include "render_records/LayoutGroupOpacity.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <span>
#include <utility>
#include <variant>

namespace sorvane {

// The renderer and the draw items made for it, created together by the first call to renderer().
// The label fields record what labelDrawn was built from, so setDisplayList can tell when to
// rebuild it.
struct AnnotSurface::Gpu {
    AnnotRenderer renderer;
    struct Drawn {
        std::vector<DrawItem> items;
        std::vector<std::string> textures;  // the texture ids they use
    };
    std::unordered_map<std::string, Drawn> drawn;  // by resident key
    std::vector<PlotLabelItem> labelSource;
    std::vector<DrawItem> labelDrawn;
    float labelDpr = 0;
    // Differs from the -1 that stands for no atlas, so an unset value does not pass for a match.
    int64_t labelAtlas = -2;
};

namespace {

using kestrilo::kReleasedOnWorkerFrom;

int64_t surfaceAtlasGeneration() {
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    return pipelines.annotGlyphAtlas ? pipelines.annotGlyphAtlas->generation() : -1;
}

// A text with a box has two values, so it is not a lone text and is kept as an item.
bool isLoneText(const AnnotStore::ResidentItem& item) {
    return item.values.size() == 1 && std::holds_alternative<AnnotStore::TextItem>(item.values.front());
}

kestrilo::ColorRGBA labelColour(const kestrilo::TextLayout::RGBA& c) { return {c.r, c.g, c.b, c.a}; }

// A label's box, underlines and glyphs, placed at its page position.
void appendLabel(AnnotRenderer& renderer, const PlotLabelItem& label, float dpr, std::vector<DrawItem>& out) {
    const kestrilo::TextLayout::Result& layout = label.layout;
    // The layout is relative to the label, so its runs are shifted by x and y below. The box and
    // underlines take the rotation in degrees, the glyphs in radians: 90 becomes about 1.571.
    const float x = float(label.x), y = float(label.y), degrees = float(label.rotate);
    for (DrawItem& box : renderer.boxFillVertices(layout, x, y, degrees)) out.push_back(std::move(box));
    for (DrawItem& line : renderer.underlineVertices(layout, x, y, degrees)) out.push_back(std::move(line));
    std::vector<AnnotRenderer::GlyphRunV> runs;
    for (const kestrilo::TextLayout::Run& run : layout.runsLocal)
        runs.push_back({run.text, x + float(run.lx), y + float(run.ly), float(run.px), run.fam, run.bold, run.italic,
                        labelColour(run.color), run.embeddedFontId});
    std::optional<AnnotRenderer::GlossArg> gloss;
    if (layout.gloss) gloss = AnnotRenderer::GlossArg{labelColour(layout.gloss->color), float(layout.gloss->w),
                                                      float(layout.gloss->feather)};
    // Appended last, so the glyphs follow the box and underlines in the list; nothing is added
    // when the renderer returns no item.
    if (std::optional<DrawItem> glyphs =
            renderer.glyphRunVertices(runs, false, false, gloss, dpr, degrees * float(M_PI / 180), x, y, float(layout.w),
                                      float(layout.bh), 0, 0))
        out.push_back(std::move(*glyphs));
}

}  // namespace

// Defaulted here, after Gpu is defined, because destroying or moving the owner of a Gpu needs the
// complete type.
AnnotSurface::AnnotSurface() = default;
AnnotSurface::~AnnotSurface() = default;
AnnotSurface::AnnotSurface(AnnotSurface&&) noexcept = default;
AnnotSurface& AnnotSurface::operator=(AnnotSurface&&) noexcept = default;

// Methods that use gpu_ without testing it call this first, since this is what creates it.
AnnotRenderer& AnnotSurface::renderer() {
    if (!gpu_) {
        gpu_ = std::make_unique<Gpu>();
        // About 50 ms of a software rasteriser's work a frame (llvmpipe on a shared machine, a page
        // of small shapes); a GPU draws such a part in well under a frame.
        gpu_->renderer.frameVertexBudget = 80'000;
    }
    return gpu_->renderer;
}

bool AnnotSurface::drawnInPart() const { return gpu_ && gpu_->renderer.lastFrameWasPartial; }

namespace {

// The store's key of an entry and the kind the surface keeps it as.
std::pair<const std::string*, char> keyAndKind(const AnnotStore::ResidentComposedItem& entry) {
    // Kinds are 'g' for geometry, 't' for a lone text and 'i' for other items. The key is a
    // pointer into the entry, so it is valid only as long as the entry is.
    if (const auto* geom = std::get_if<AnnotStore::ResidentGeom>(&entry)) return {&geom->key, 'g'};
    const auto& item = std::get<AnnotStore::ResidentItem>(entry);
    return {&item.key, isLoneText(item) ? 't' : 'i'};
}

// Each filled string is a store key with its kind appended, such as "a1t" for lone text "a1".
// Comparing in place avoids building a string per entry. Order counts, and so does the kind,
// because an entry that changes kind belongs in other key sets.
bool sameKeys(const std::vector<AnnotStore::ResidentComposedItem>& composed, const std::vector<std::string>& filled) {
    if (composed.size() != filled.size()) return false;
    for (size_t i = 0; i < composed.size(); ++i) {
        const auto [key, kind] = keyAndKind(composed[i]);
        const std::string& was = filled[i];
        if (was.size() != key->size() + 1 || was.back() != kind || was.compare(0, key->size(), *key) != 0) return false;
    }
    return true;
}

}  // namespace

// Brings the cached draw items up to date with composed. Keys and marks are appended to
// orderedKeys and layerMarks, and texture ids are added to textureIds, so a list can be built over
// several calls; the three key sets are instead cleared and refilled, or left alone when they
// already hold these keys.
void AnnotSurface::updateResidentBuffers(const std::vector<AnnotStore::ResidentComposedItem>& composed,
                                         const AnnotStore& store, const std::string& layoutKey, float dpr,
                                         std::unordered_set<std::string>& textureIds,
                                         std::unordered_set<std::string>& geometryKeys,
                                         std::unordered_set<std::string>& itemKeys,
                                         std::unordered_set<std::string>& glyphKeys, std::vector<std::string>& orderedKeys,
                                         bool keySetsHeld, const GroupLayersOf& layers, std::vector<LayerMark>* layerMarks,
                                         kestrilo::LayoutGroupOpacity::Layers* walkFrom) {
    AnnotRenderer& gpuRenderer = renderer();
    const int64_t atlas = surfaceAtlasGeneration();
    const bool layered = layers.any() && layerMarks;
    // Refilling is skipped only when the caller still holds the sets from the last fill, they are
    // the same object, and the layout and keys are unchanged. Layered lists always refill, since
    // their runs may be split under other keys.
    const bool fill = !(keySetsHeld && !layered && keysSets_ == &geometryKeys && keysLayout_ == layoutKey &&
                        sameKeys(composed, keysFilled_));
    std::vector<std::string> filled;
    if (fill) {
        geometryKeys.clear(), itemKeys.clear(), glyphKeys.clear();
        if (!layered && keySetsHeld) filled.reserve(composed.size());
    }
    // Grown by doubling: a list placed an entry a call would otherwise be copied whole at each.
    if (const size_t wanted = orderedKeys.size() + composed.size(); wanted > orderedKeys.capacity())
        orderedKeys.reserve(std::max(wanted, 2 * orderedKeys.capacity()));
    // Makes sure one entry has current draw items, then appends its key. The entry is rebuilt if
    // its revision changed or its glyphs are out of date.
    const auto place = [&](const AnnotStore::ResidentComposedItem& entry) {
        ++residentEntriesPlaced;
        const auto [storeKey, kind] = keyAndKind(entry);
        const uint64_t revision = std::visit([](const auto& e) { return e.revision; }, entry);
        // Layout "L" and store key "g1" give "L:g1".
        std::string key = layoutKey + ":" + *storeKey;  // keys of other layouts never meet
        if (fill) {
            // A lone text's box and underlines are a draw item, its glyphs a glyph buffer.
            (kind == 'g' ? geometryKeys : itemKeys).insert(key);
            if (kind == 't') glyphKeys.insert(key);
            if (!layered && keySetsHeld) filled.push_back(*storeKey + kind);
        }
        auto found = resident_.find(key);
        auto drawn = gpu_->drawn.find(key);
        // Both maps must hold the entry: a revision without its draw items would leave nothing to
        // draw.
        const bool sameRevision = found != resident_.end() && found->second.revision == revision && drawn != gpu_->drawn.end();
        // An item of several parts (a shape with its text, a text on a box) holds glyphs too: an atlas
        // reset since it was built leaves them pointing at texels that are gone.
        const bool glyphsCurrent =
            kind == 'g' || (found != resident_.end() && found->second.atlasGeneration == atlas &&
                            (kind != 't' || found->second.dpr == dpr));
        if (!(sameRevision && glyphsCurrent)) {
            // The surface keeps entries by key and revision itself: geometry and items are made
            // straight from the composed values. A lone text goes through the renderer, which keeps
            // its glyphs while only its box or underlines change.
            std::set<std::string> textures;
            std::vector<DrawItem> items;
            if (const auto* geom = std::get_if<AnnotStore::ResidentGeom>(&entry)) {
                items = gpuRenderer.geometryItems(store.residentGeometryPieces(geom->ids));
            } else if (kind == 't') {
                std::set<std::string> geometry, drawItems, glyphs;
                items = gpuRenderer.updateResidentBuffers(std::span(&entry, 1), store, textures, geometry, drawItems, glyphs,
                                                          layoutKey, dpr);
            } else {
                items = gpuRenderer.buildResidentItem(std::get<AnnotStore::ResidentItem>(entry).values, textures, dpr);
            }
            // Counted for any rebuild, so a staged list holding the former items is refused.
            // residentEntriesMade below leaves out rebuilds made for glyphs alone.
            ++drawnMade_;
            Gpu::Drawn made{std::move(items), std::vector<std::string>(textures.begin(), textures.end())};
            if (drawn != gpu_->drawn.end()) drawn->second = std::move(made);
            else drawn = gpu_->drawn.emplace(key, std::move(made)).first;
            if (!sameRevision) ++residentEntriesMade;
            // A lone text no more (a box given to it): the renderer's glyphs for it go.
            if (found != resident_.end() && found->second.kind == 't' && kind != 't') gpuRenderer.dropResidentKeys({key});
            // atlas was read before anything was built. If the atlas is reset during this call,
            // the stamp no longer matches and the next call builds the entry again.
            if (found != resident_.end()) found->second = Resident{revision, kind, dpr, atlas};
            else resident_.emplace(key, Resident{revision, kind, dpr, atlas});
        }
        // Added for reused entries too, because setDisplayList erases the image textures its list
        // does not name.
        textureIds.insert(drawn->second.textures.begin(), drawn->second.textures.end());
        // The key is moved away here, so it must be the last use.
        orderedKeys.push_back(std::move(key));
    };
    if (!layered) {
        for (const AnnotStore::ResidentComposedItem& entry : composed) place(entry);
        // Remembered only after the sets are complete, for the comparison at the top of the next
        // call.
        if (fill && keySetsHeld) {
            keysSets_ = &geometryKeys;
            keysLayout_ = layoutKey;
            keysFilled_ = std::move(filled);
        }
        return;
    }
    // Split runs put keys in the sets that composed does not have, so the remembered fill would no
    // longer describe them.
    forgetFilledKeys();
    kestrilo::LayoutGroupOpacity::Layers own(layers.opacities);
    // With walkFrom the walk goes on from an earlier call, so a list placed in several calls does
    // not open the same layers again.
    kestrilo::LayoutGroupOpacity::Layers& walk = walkFrom ? *walkFrom : own;
    // Advances the walk by one annotation, so it must be called exactly once per id and in drawing
    // order. It gives nullopt when no layer opens or closes there.
    const auto markBefore = [&](const std::string& id) -> std::optional<LayerMark> {
        kestrilo::LayoutGroupOpacity::Layers::Step step = walk.next(layers.annotation(id));
        if (step.close == 0 && step.open.empty()) return std::nullopt;
        LayerMark mark{orderedKeys.size(), step.close, {}};
        for (const auto& layer : step.open) mark.open.push_back(float(layer.second));
        return mark;
    };
    for (const AnnotStore::ResidentComposedItem& entry : composed) {
        const auto* geom = std::get_if<AnnotStore::ResidentGeom>(&entry);
        if (!geom) {
            if (std::optional<LayerMark> mark = markBefore(std::get<AnnotStore::ResidentItem>(entry).id))
                layerMarks->push_back(std::move(*mark));
            place(entry);
            continue;
        }
        // The run's shapes in parts, each begun where a layer opens or closes.
        std::vector<std::pair<std::vector<std::string>, std::optional<LayerMark>>> parts;
        // For ids a, b, c, d with a layer opening before c, the parts are {a, b} and {c, d}, the
        // second carrying the mark.
        for (const std::string& id : geom->ids) {
            std::optional<LayerMark> mark = markBefore(id);
            if (parts.empty() || mark) parts.push_back({{}, std::move(mark)});
            parts.back().first.push_back(id);
        }
        // An undivided run keeps its own key, so draw items made for it without layers can be
        // reused.
        if (parts.size() <= 1) {
            if (!parts.empty() && parts.front().second) layerMarks->push_back(std::move(*parts.front().second));
            place(entry);
            continue;
        }
        for (size_t k = 0; k < parts.size(); ++k) {
            if (parts[k].second) {
                // The marks were taken before any part was placed, so they all hold the run's
                // starting position. With 5 keys already listed, the second part's mark moves from
                // 5 to 6.
                parts[k].second->at = orderedKeys.size();
                layerMarks->push_back(std::move(*parts[k].second));
            }
            // Each part is cached under a key of its own: run "g1" in two parts gives "g1/0" and
            // "g1/1".
            place(AnnotStore::ResidentGeom{geom->key + "/" + std::to_string(k), geom->revision, std::move(parts[k].first)});
        }
    }
}

// Composes ids in stretches, breaking where a layer opens or closes, so that each mark falls
// between composed items. Without layers the whole list is composed in one call.
LayeredComposition composeLayered(const AnnotStore& store, const std::vector<std::string>& ids, kestrilo::Float2 offset,
                                  const GroupLayersOf& layers) {
    LayeredComposition out;
    if (!layers.any()) {
        out.items = store.compose(ids, offset);
        return out;
    }
    kestrilo::LayoutGroupOpacity::Layers walk(layers.opacities);
    std::vector<std::string> run;
    const auto flush = [&] {
        if (run.empty()) return;
        std::vector<AnnotStore::ComposedItem> items = store.compose(run, offset);
        std::move(items.begin(), items.end(), std::back_inserter(out.items));
        run.clear();
    };
    for (const std::string& id : ids) {
        const kestrilo::LayoutGroupOpacity::Layers::Step step = walk.next(layers.annotation(id));
        if (step.close > 0 || !step.open.empty()) {
            // A mark counts composed items, not ids, so the run before it must be in out.items
            // before its position is read.
            flush();
            LayerMark mark{out.items.size(), step.close, {}};
            for (const auto& layer : step.open) mark.open.push_back(float(layer.second));
            out.marks.push_back(std::move(mark));
        }
        run.push_back(id);
    }
    // The last run has no mark after it. Layers still open here get no closing mark;
    // setDisplayList closes them.
    flush();
    return out;
}

// Drops the resident entries whose keys are missing from the sets, together with their draw items
// and the renderer's share of lone texts. The sets must therefore name all that is to stay, for
// other layouts as well.
void AnnotSurface::pruneResident(const std::unordered_set<std::string>& geometry,
                                 const std::unordered_set<std::string>& items, const std::unordered_set<std::string>& glyphs) {
    // The entries gone (a deletion of thousands): their buffers freed on a worker, whose GL names the
    // device deletes on its own thread. However few, their buffers may be large: freeing those unmaps
    // pages, which takes its time too.
    struct Gone {
        // Map nodes are taken out whole, so nothing is copied or freed on this thread.
        std::vector<decltype(resident_)::node_type> resident;
        std::vector<decltype(Gpu::drawn)::node_type> drawn;
    } gone;
    std::vector<std::string> lone;  // lone texts' keys: the renderer holds their glyphs and boxes
    residentEntriesPruneWalked += int64_t(resident_.size());
    const auto keeps = [&](const std::pair<const std::string, Resident>& entry) {
        const char kind = entry.second.kind;
        // A lone text is looked up among the glyph keys, though its key is in the item set as
        // well.
        return (kind == 'g' ? geometry : kind == 't' ? glyphs : items).count(entry.first) > 0;
    };
    // No more kept than gone (a page's objects deleted): those kept move into maps of their own, and
    // the maps before go to a worker whole, instead of taking each entry gone out of them.
    size_t kept = 0;
    for (const auto& entry : resident_) kept += keeps(entry);
    if (kept == resident_.size()) return;
    // With 10 entries, 5 kept go into new maps; with 6 kept, the other 4 are taken out one by one.
    if (kept <= resident_.size() - kept) {
        decltype(resident_) stays;
        decltype(Gpu::drawn) drawnStays;
        std::vector<std::string> loneStays;
        stays.reserve(kept);
        for (auto it = resident_.begin(); it != resident_.end();) {
            if (!keeps(*it)) {
                ++it;
                continue;
            }
            if (it->second.kind == 't') loneStays.push_back(it->first);
            if (gpu_)
                if (auto node = gpu_->drawn.extract(it->first)) drawnStays.insert(std::move(node));
            // The iterator steps on before its node leaves, and extracting a node leaves the other
            // iterators valid.
            stays.insert(resident_.extract(it++));
        }
        // Those kept have moved out, so what remains in resident_ is exactly the entries gone.
        drawnMade_ += int64_t(resident_.size());
        if (gpu_) {
            // Lone texts are named by what stays here, whereas the path below names what goes.
            gpu_->renderer.keepOnlyResidentKeys(loneStays);
            kestrilo::releaseOnWorker(std::exchange(gpu_->drawn, std::move(drawnStays)));
        }
        kestrilo::releaseOnWorker(std::exchange(resident_, std::move(stays)));
        return;
    }
    for (auto it = resident_.begin(); it != resident_.end();) {
        const char kind = it->second.kind;
        if (keeps(*it)) {
            ++it;
            continue;
        }
        // Both the move and the count depend on the node being found, so an entry without draw
        // items does not change drawnMade_.
        if (gpu_)
            if (auto node = gpu_->drawn.extract(it->first)) gone.drawn.push_back(std::move(node)), ++drawnMade_;
        if (kind == 't') lone.push_back(it->first);
        ++residentEntriesTakenOut;
        gone.resident.push_back(resident_.extract(it++));
    }
    if (gpu_ && !lone.empty()) gpu_->renderer.dropResidentKeys(lone);
    if (!gone.resident.empty()) kestrilo::releaseOnWorker(std::move(gone));
}

namespace {

// Extends a running hash by one key, so keys staged over several calls hash the same as the whole
// list walked at once. Their order matters.
uint64_t hashKey(uint64_t hash, const std::string& key) {
    for (const char c : key) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
    return (hash ^ 0xff) * 1099511628211ull;  // ends each key: "ab","c" is not "a","bc"
}

}  // namespace

// Starts a list that stageResident extends and setDisplayList may install. Labels go in first, as
// they do in a list built whole.
void AnnotSurface::beginStagedList() {
    AnnotRenderer& gpuRenderer = renderer();
    gpuRenderer.beginStagedList();
    gpuRenderer.stageItems(gpu_->labelDrawn);
    // Records the label and draw item counts as they are now; a later difference means the staged
    // items are out of date. The hash starts from the same default that setDisplayList uses.
    staged_ = Staged{0, Staged{}.hash, labelListsBuilt, drawnMade_};
}

// Stages keys from index from onwards, so a caller with a growing key list passes the count it has
// staged already. Without a staged list this does nothing.
void AnnotSurface::stageResident(const std::vector<std::string>& keys, size_t from) {
    if (!staged_ || !gpu_ || !gpu_->renderer.hasStagedList()) return;
    std::vector<DrawItem> items;
    for (size_t k = from; k < keys.size(); ++k) {
        // Hashed even when the key has no draw items, because setDisplayList hashes the full key
        // list.
        staged_->hash = hashKey(staged_->hash, keys[k]);
        if (auto drawn = gpu_->drawn.find(keys[k]); drawn != gpu_->drawn.end())
            items.insert(items.end(), drawn->second.items.begin(), drawn->second.items.end());
    }
    // The min keeps the unsigned subtraction from wrapping: with 5 keys and from at 7 it adds 0.
    staged_->keys += keys.size() - std::min(from, keys.size());
    // Entries made up to this call are accepted; one made or dropped after the last stage makes
    // the counts differ.
    staged_->drawnMade = drawnMade_;
    gpu_->renderer.stageItems(std::move(items));
}

// Makes list the one drawn: by installing the staged list when it matches, otherwise by joining
// labels, resident entries and composed items in that order.
void AnnotSurface::setDisplayList(AnnotDisplayList list, float dpr) {
    // Textures the list no longer names go with the old list.
    for (auto it = imageTextures.begin(); it != imageTextures.end();)
        it = list.textureIds.count(it->first) ? std::next(it) : imageTextures.erase(it);
    AnnotRenderer& gpuRenderer = renderer();
    Gpu& g = *gpu_;
    // Labels change only with plot items: their glyphs are kept while the labels are.
    const int64_t atlas = surfaceAtlasGeneration();
    // The exchange uses up the staged record whether or not it matches, so it cannot be tried
    // against a later list. Staging covers only labels and plain resident keys, so a list with
    // resident layers or composed items is built whole.
    if (const std::optional<Staged> staged = std::exchange(staged_, std::nullopt);
        staged && gpuRenderer.hasStagedList() && list.residentLayers.empty() && list.composed.empty() &&
        g.labelSource == list.labels && g.labelDpr == dpr && g.labelAtlas == atlas && staged->labels == labelListsBuilt &&
        staged->drawnMade == drawnMade_ && staged->keys == list.residentKeys.size()) {
        // The count alone would pass a list of other keys or another order, so the keys are hashed
        // again. If the hash differs or the install fails, the full build below takes over.
        uint64_t hash = Staged{}.hash;
        for (const std::string& key : list.residentKeys) hash = hashKey(hash, key);
        const std::set<std::string> textures(list.textureIds.begin(), list.textureIds.end());
        if (hash == staged->hash && gpuRenderer.installStagedList(textures, {list.viewport[2], list.viewport[3]},
                                                                  {list.viewport[0], list.viewport[1]})) {
            // A long former list is freed on a worker, as destroying its many strings here would
            // take time. It is assigned anew right after, so its moved-from state is not read.
            if (list_.residentKeys.size() >= kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(list_));
            list_ = std::move(list);
            ++displayListsSet, ++stagedListsInstalled;
            return;
        }
    }
    if (!(g.labelSource == list.labels && g.labelDpr == dpr && g.labelAtlas == atlas)) {
        g.labelDrawn.clear();
        for (const PlotLabelItem& label : list.labels) appendLabel(gpuRenderer, label, dpr, g.labelDrawn);
        g.labelSource = list.labels;
        g.labelDpr = dpr;
        // The generation they were begun in: a reset while they were built leaves the first ones
        // stale, and the next list builds them all again.
        g.labelAtlas = atlas;
        ++labelListsBuilt;
    }
    std::vector<DrawItem> items = g.labelDrawn;
    // Layers open before the entry their mark names; each run closes what it left open.
    size_t depth = 0;
    // Emits the marks due at or before entry at, closing before opening. A mark at 2 with close 1
    // and open {0.5} ends one layer before entry 2 and starts another at 0.5. next keeps its place
    // between calls, and the depth test ignores closes that have no open layer.
    const auto marksUpTo = [&](const std::vector<LayerMark>& marks, size_t& next, size_t at) {
        for (; next < marks.size() && marks[next].at <= at; ++next) {
            for (size_t i = 0; i < marks[next].close && depth > 0; ++i, --depth) items.push_back(DrawLayerClose{});
            for (const float opacity : marks[next].open) items.push_back(DrawLayerOpen{opacity, std::nullopt}), ++depth;
        }
    };
    const auto closeAll = [&] {
        for (; depth > 0; --depth) items.push_back(DrawLayerClose{});
    };
    size_t nextMark = 0;
    for (size_t k = 0; k < list.residentKeys.size(); ++k) {
        if (!list.residentLayers.empty()) marksUpTo(list.residentLayers, nextMark, k);
        auto drawn = g.drawn.find(list.residentKeys[k]);
        // A key without draw items is passed over, but the marks before it have already been
        // placed.
        if (drawn != g.drawn.end()) items.insert(items.end(), drawn->second.items.begin(), drawn->second.items.end());
    }
    // Resident layers end here, so they do not reach over the composed items, whose marks start
    // from depth 0.
    closeAll();
    // A copy that buildResidentItem can add to, leaving the list's own ids as they are.
    std::set<std::string> textures(list.textureIds.begin(), list.textureIds.end());
    if (!list.composed.empty()) {
        if (list.composedLayers.empty()) {
            std::vector<DrawItem> live = gpuRenderer.buildResidentItem(list.composed, textures, dpr);
            std::move(live.begin(), live.end(), std::back_inserter(items));
        } else {
            // Each stretch between marks drawn on its own, so the marks fall between its items.
            nextMark = 0;
            for (size_t begin = 0; begin < list.composed.size();) {
                marksUpTo(list.composedLayers, nextMark, begin);
                // With 10 items and marks at 3 and 7, the stretches are 0 to 3, 3 to 7 and 7 to
                // 10. The lower bound of begin + 1 makes each pass advance, or the loop could go
                // on forever.
                const size_t end = nextMark < list.composedLayers.size()
                                       ? std::clamp(list.composedLayers[nextMark].at, begin + 1, list.composed.size())
                                       : list.composed.size();
                const std::vector<AnnotStore::ComposedItem> stretch(list.composed.begin() + ptrdiff_t(begin),
                                                                    list.composed.begin() + ptrdiff_t(end));
                std::vector<DrawItem> live = gpuRenderer.buildResidentItem(stretch, textures, dpr);
                std::move(live.begin(), live.end(), std::back_inserter(items));
                begin = end;
            }
        }
        closeAll();
    }
    // The viewport holds the origin in its first two values and the size in the last two; the size
    // is passed first.
    gpuRenderer.setDisplayList(std::move(items), textures, {list.viewport[2], list.viewport[3]},
                               {list.viewport[0], list.viewport[1]});
    if (list_.residentKeys.size() >= kReleasedOnWorkerFrom) kestrilo::releaseOnWorker(std::move(list_));
    list_ = std::move(list);
    ++displayListsSet;
}

// Empties the list but keeps the cached entries, so a later list can reuse them. A staged list is
// given up too, and the renderer is not created just to be cleared.
void AnnotSurface::clearDisplayList(const float viewport[4]) {
    staged_.reset();
    list_ = AnnotDisplayList{};
    for (int i = 0; i < 4; ++i) list_.viewport[i] = viewport[i];
    if (gpu_) gpu_->renderer.clearDisplayList({viewport[2], viewport[3]}, {viewport[0], viewport[1]});
}

// The id must be in the next display list's textureIds, or setDisplayList erases its record.
// Making the same id again replaces the stored data.
void AnnotSurface::makeImageTexture(const std::string& id, const std::string& dataUrl, double opacity) {
    imageTextures[id] = dataUrl;
    renderer().makeImageTexture(id, dataUrl, float(opacity));
}

// Returns false without timing a frame when there is nothing to draw, so an empty surface uses up
// no serial and makes no GPU query.
bool AnnotSurface::draw(GL& gl, const BandTransform& transform) {
    if (!gpu_ || gpu_->renderer.displayList().empty()) return false;
    const float scale = float(transform.scale);
    // The page origin is scaled and negated: at scale 2 with pageOriginX 100, the offset passed is
    // -200 pixels.
    const AnnotTransform pixels =
        AnnotTransform::pageToPixels(scale, float(-transform.pageOriginX * transform.scale),
                                     float(-transform.pageOriginY * transform.scale), float(transform.targetW),
                                     float(transform.targetH));
    // The callback runs before timedDraw returns, so capturing these locals by reference holds.
    return timedDraw(gl, [&] { return gpu_->renderer.drawFrame(gl, pixels, transform.multisampled, transform.beneath); });
}

}  // namespace sorvane
