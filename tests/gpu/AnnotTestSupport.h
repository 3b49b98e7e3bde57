/*
 * Builds annotations and GPU buffers with known contents, and lets tests see what the renderer
 * makes of them. A Page collects annotations, writes their records to a store on commit, and on
 * show runs the resident update, the prunes and the new display list in that order. The pixels can
 * then be read back, or the commands looked at as text through the recording encoder. The buffer
 * helpers skip the store altogether and serve tests that put draw items together by hand.
 */
#pragma once
// Shared helpers of the annotation renderer tests: annotation records, a page shown through the
// store's resident layout, read-back, and an encoder that records what it is told.
#include "GpuTestSupport.h"
#include "annotations/AnnotStore.h"
#include "foundation/NumberText.h"
#include "gpu/AnnotEncoder.h"
#include "gpu/AnnotRenderer.h"
#include "image/RGBADataURL.h"
#include "render_records/AnnotDrawRecord.h"
#include "workspace_model/Annotation.h"

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace sorvane::annot_testing {

// The outline is transparent, so only the fill is visible and no stroke blurs the edges a test
// looks at.
inline kestrilo::Annotation rect(const std::string& id, double x, double y, double w, double h,
                                 const std::string& fill = "#ff0000") {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.fillColor = fill;
    a.color = "transparent";
    return a;
}

// Each inner vector is one x, y pair. The outline is transparent here too, so only the fill rule
// decides which pixels are covered.
inline kestrilo::Annotation polygon(const std::string& id, const std::vector<std::vector<double>>& points,
                                    const std::string& fill) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "polygon";
    a.closed = true;
    a.fillColor = fill;
    a.color = "transparent";
    a.points = points;
    return a;
}

// The five-pointed star drawn in one stroke {5/2}: its centre is wound twice, so only the
// non-zero rule fills it.
inline std::vector<std::vector<double>> starPoints(double cx, double cy, double r) {
    std::vector<std::vector<double>> points;
    for (int k = 0; k < 5; ++k) {
        // Steps of 144 degrees from -90 visit every second corner: -90, 54, 198, 342 and 486,
        // which is 126. That makes the outline cross itself.
        const double t = -M_PI / 2 + k * 4 * M_PI / 5;
        points.push_back({cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return points;
}

// A simple (not self-crossing) concave star of ten corners.
inline std::vector<std::vector<double>> concaveStarPoints(double cx, double cy, double r) {
    std::vector<std::vector<double>> points;
    for (int k = 0; k < 10; ++k) {
        // Corners lie 36 degrees apart, and the odd ones are drawn in to 0.42 of the radius: for r
        // = 100 they lie 42 from the centre.
        const double t = -M_PI / 2 + k * M_PI / 5, radius = k % 2 ? r * 0.42 : r;
        points.push_back({cx + radius * std::cos(t), cy + radius * std::sin(t)});
    }
    return points;
}

inline kestrilo::Annotation text(const std::string& id, double x, double y, const std::string& body, double sizePt = 24) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "text";
    a.x = x, a.y = y;
    a.text = body;
    a.size = sizePt;
    a.color = "#000000";
    return a;
}

// The URL is taken by value and moved, so a caller's temporary is not copied again.
inline kestrilo::Annotation image(const std::string& id, double x, double y, double w, double h, std::string dataUrl) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "image";
    a.x = x, a.y = y, a.w = w, a.h = h;
    a.dataUrl = kestrilo::SharedText(std::move(dataUrl));
    return a;
}

// A w × h raw RGBA image filled by colour(x, y).
template <class Colour>
std::string rgbaUrl(int w, int h, Colour colour) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are the outer loop, so pixel (x, y) starts at byte 4 * (y * w + x). In an image
            // 4 wide, pixel (1, 1) starts at byte 20.
            const std::array<uint8_t, 4> c = colour(x, y);
            bytes.insert(bytes.end(), c.begin(), c.end());
        }
    return kestrilo::SorPDFImport::imageDataURL(bytes, w, h);
}

// One band of a page: records in a store, drawn through the resident update like the editor does.
struct Page {
    kestrilo::AnnotStore store{1};
    // The ids in the order they were added, which is the order handed to the store when the page
    // is composed.
    std::vector<std::string> order;
    std::vector<kestrilo::Annotation> annotations;

    // Changes only the page's own lists; commit() has to follow before the annotation is shown.
    // The id must be set, since it is dereferenced. Adding an id twice lists it twice.
    void add(const kestrilo::Annotation& a) {
        annotations.push_back(a);
        order.push_back(*a.id);
    }
    // Updates both the page's copy and the store, so the next show() sees the change without a
    // commit. The order stays as it was. The annotation must be one that yields a record, because
    // the result is dereferenced unchecked.
    void replace(const kestrilo::Annotation& a) {
        for (kestrilo::Annotation& old : annotations)
            if (old.id == a.id) old = a;
        store.update({*kestrilo::LayoutRender::record(a)}, {});
    }
    void commit() {
        std::vector<kestrilo::AnnotStoreRecord> records;
        // Annotations that yield no record are passed over, though their ids stay in the order.
        for (const kestrilo::Annotation& a : annotations)
            if (auto r = kestrilo::LayoutRender::record(a)) records.push_back(*r);
        store.update(records, {});
    }
    // The resident update, the prunes and the new list, with image textures made first.
    std::vector<DrawItem> show(AnnotRenderer& renderer, kestrilo::Float2 size, float dpr = 1) {
        // Only missing textures are made. An image replaced under the same id therefore keeps its
        // old pixels and opacity for as long as the renderer holds that texture.
        for (const kestrilo::Annotation& a : annotations)
            if (a.type == "image" && a.dataUrl && !renderer.textures().count(*a.id))
                renderer.makeImageTexture(*a.id, a.dataUrl->str(), float(a.opacity.value_or(1)));
        // The update fills these with the ids and keys it used. The prunes below keep what is
        // named here and drop the rest, so they must run after it.
        std::set<std::string> textureIds, geometry, items, glyphs;
        const auto resident = store.composeResident(order, 1024, 65536);
        std::vector<DrawItem> drawn =
            renderer.updateResidentBuffers(resident, store, textureIds, geometry, items, glyphs, "", dpr);
        // setDisplayList drops textures whose ids are not named, so the page's images are added
        // here.
        for (const kestrilo::Annotation& a : annotations)
            if (a.type == "image") textureIds.insert(*a.id);
        renderer.pruneResidentGeometry({geometry.begin(), geometry.end()});
        renderer.pruneResidentDrawItems({items.begin(), items.end()});
        renderer.pruneResidentGlyphBuffers({glyphs.begin(), glyphs.end()});
        renderer.setDisplayList(drawn, textureIds, size, {0, 0});
        // This is the list as the update made it. The renderer batches glyph runs in its own copy,
        // so the two can differ in length.
        return drawn;
    }
};

inline std::optional<gpu_testing::Rendered> readBack(AnnotRenderer& renderer, int width, int height) {
    std::optional<std::vector<uint8_t>> bytes = renderer.renderOffscreenPixels(width, height);
    if (!bytes) return std::nullopt;
    // The scale is output pixels per page unit: 600 pixels for a tile 300 wide give 2. The
    // renderer must already have a tile size other than zero.
    return gpu_testing::Rendered{width, height, float(width) / renderer.tileSize().x, std::move(*bytes)};
}

// The lines of a log that begin with prefix.
inline std::vector<std::string> linesWith(const std::vector<std::string>& log, const std::string& prefix) {
    // The prefix is plain text, not a whole word: "draw" also matches "drawIndexed" and
    // "drawInstanced", so add the space to get simple draws alone. An empty prefix returns the
    // whole log.
    std::vector<std::string> out;
    for (const std::string& line : log)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// Writes each command as a line of text, buffers by serial.
class RecordingEncoder final : public AnnotEncoder {
public:
    std::vector<std::string> log;

    void setTransform(const AnnotTransform& t) override {
        log.push_back("transform " + num(t.sx) + " " + num(t.sy) + " " + num(t.tx) + " " + num(t.ty));
    }
    void setCullModeNone() override { log.push_back("cull none"); }
    void useResources(const std::vector<std::shared_ptr<GpuBufferObject>>& buffers) override {
        log.push_back("resources " + std::to_string(buffers.size()));
    }
    void setPipeline(const RenderPipeline& p) override {
        // Suffixes appear only for what departs from the plain case, colour writes off or more
        // than one sample, and in this fixed order.
        log.push_back("pipeline " + p.vertexFunction + (p.colorWrites ? "" : " nocolour") +
                      (p.sampleCount > 1 ? " msaa" : ""));
    }
    void setStencilState(StencilState s) override {
        // The state's number is the index, so the names must stay in the order of the enum and
        // there must be one for each state.
        static const char* names[] = {"noOp", "fillWrite", "strokeWrite", "cover"};
        log.push_back(std::string("stencil ") + names[int(s)]);
    }
    void setStencilReference(uint32_t r) override { log.push_back("reference " + std::to_string(r)); }
    void setVertexBuffer(GpuBufferObject& b, VertexLayout) override { log.push_back("buffer " + std::to_string(b.serial())); }
    void setVertexBufferFrom(GpuBufferObject& b, VertexLayout, int64_t first) override {
        log.push_back("buffer " + std::to_string(b.serial()) + " from " + std::to_string(first));
    }
    // Only the length is logged, so a test cannot tell two uploads of equal size apart here.
    void setVertexBytes(const void*, size_t length, VertexLayout) override { log.push_back("bytes " + std::to_string(length)); }
    void setAtlasTexture(AnnotGlyphAtlas&) override { log.push_back("texture atlas"); }
    void setTexture(GpuTextureObject& t) override {
        log.push_back("texture " + std::to_string(t.width()) + "x" + std::to_string(t.height()));
    }
    void setSampler(uint32_t s) override { log.push_back("sampler " + std::to_string(s)); }
    void drawTriangles(int64_t n, bool instanced, int64_t base) override {
        // The base is written only for instanced draws: "draw 6" against "draw 6 base 3". A base
        // passed with a plain draw does not show up.
        log.push_back("draw " + std::to_string(n) + (instanced ? " base " + std::to_string(base) : ""));
    }
    void drawIndexedTriangles(GpuBufferObject& indices, int64_t n, bool instanced) override {
        // This call takes no base, so an instanced draw is logged with a fixed 0 to read like the
        // other instanced lines.
        log.push_back("drawIndexed " + std::to_string(indices.serial()) + " " + std::to_string(n) + (instanced ? " base 0" : ""));
    }
    void drawInstancedTriangles(GpuBufferObject& form, GpuBufferObject& instances, int64_t n, int64_t count) override {
        log.push_back("drawInstanced " + std::to_string(form.serial()) + " " + std::to_string(instances.serial()) + " " +
                      std::to_string(n) + " x " + std::to_string(count));
    }
    void executeCommands(const IndirectSlot&, int64_t begin, int64_t end) override {
        log.push_back("execute " + std::to_string(begin) + " " + std::to_string(end));
    }
    bool beginGroupLayer(const std::optional<DrawBounds>& bounds, float opacity) override {
        log.push_back("layer " + num(opacity) + (bounds ? " " + num(bounds->x0) + " " + num(bounds->y0) + " " + num(bounds->x1) +
                                                              " " + num(bounds->y1)
                                                        : std::string(" unbounded")));
        // Reports success, so a caller goes on as if the layer had been opened.
        return true;
    }
    void endGroupLayer() override { log.push_back("layer end"); }
    bool beginKeptGroupLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer&) override {
        // Relies on the call adding exactly one line, the last of the log, to which the mark is
        // then appended.
        beginGroupLayer(bounds, opacity);
        log.back() += " kept";
        return true;
    }
    void resumeGroupLayer(KeptGroupLayer&) override { log.push_back("layer resumed"); }
    void suspendGroupLayer() override { log.push_back("layer suspended"); }

private:
    static std::string num(float v) { return kestrilo::NumberText::description(v); }
};

// A buffer of n geometry vertices (contents do not matter to the encoder).
inline GpuBufferRef geomBuffer(int64_t n) {
    // At least one vertex is made, so n = 0 still gives a real buffer with a serial.
    std::vector<kestrilo::GeomVertexGPU> v(size_t(std::max<int64_t>(n, 1)));
    return GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0]}, true);
}

inline GpuBufferRef glyphBuffer(int64_t n) {
    std::vector<AnnotGlyphVertexGPU> v(size_t(std::max<int64_t>(n, 1)));
    // x holds the vertex's index, so after a merge the positions tell which source a vertex came
    // from and whether the order was kept.
    for (size_t i = 0; i < v.size(); ++i) v[i].position[0] = float(i);
    return GpuBufferObject::copyOf({reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof v[0]}, true);
}

}  // namespace sorvane::annot_testing
