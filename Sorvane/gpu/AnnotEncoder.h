#pragma once
// The render commands the annotation display list is encoded into. GLAnnotEncoder issues them to the
// current GL context; tests record them. State the Metal-shaped model keeps across pipelines (the
// transform at vertex index 1, the bound texture) the GL encoder re-applies per program.
#include "gpu/GroupLayers.h"
#include "gpu/GLPlotPipelines.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

class AnnotGlyphAtlas;
class GpuBufferObject;
class GpuTextureObject;
class IndirectSlot;
struct AnnotTransform;
struct DrawBounds;

class AnnotEncoder {
public:
    virtual ~AnnotEncoder() = default;
    virtual void setTransform(const AnnotTransform& transform) = 0;
    virtual void setCullModeNone() = 0;
    virtual void useResources(const std::vector<std::shared_ptr<GpuBufferObject>>& buffers) = 0;
    virtual void setPipeline(const RenderPipeline& pipeline) = 0;
    virtual void setStencilState(StencilState state) = 0;
    virtual void setStencilReference(uint32_t reference) = 0;
    virtual void setVertexBuffer(GpuBufferObject& buffer, VertexLayout layout) = 0;
    // The buffer's vertices from firstVertex on.
    virtual void setVertexBufferFrom(GpuBufferObject& buffer, VertexLayout layout, int64_t firstVertex) = 0;
    virtual void setVertexBytes(const void* bytes, size_t length, VertexLayout layout) = 0;
    virtual void setAtlasTexture(AnnotGlyphAtlas& atlas) = 0;
    virtual void setTexture(GpuTextureObject& texture) = 0;
    virtual void setSampler(uint32_t sampler) = 0;
    // instanced: one instance at baseInstance (the unified pipeline's geometry 0 or glyphs 1).
    virtual void drawTriangles(int64_t vertexCount, bool instanced, int64_t baseInstance) = 0;
    virtual void drawIndexedTriangles(GpuBufferObject& indices, int64_t indexCount, bool instanced) = 0;
    // The form's vertexCount vertices once per instance (see DrawGeom), with the pipeline set.
    virtual void drawInstancedTriangles(GpuBufferObject& form, GpuBufferObject& instances, int64_t vertexCount,
                                        int64_t instanceCount) = 0;
    // Replays the slot's commands [begin, end).
    virtual void executeCommands(const IndirectSlot& slot, int64_t begin, int64_t end) = 0;
    // What is drawn until the matching endGroupLayer goes into a layer of its own, laid over the target
    // at opacity then; bounds (page units, under the transform) hold all of it. False when nothing of it
    // can show: the caller then skips to the close and does not end the layer. The pipeline, stencil
    // state, vertex buffer and textures must be set again after either call.
    virtual bool beginGroupLayer(const std::optional<DrawBounds>& bounds, float opacity) = 0;
    virtual void endGroupLayer() = 0;
    // A top-level group drawn over several frames keeps its layer in kept: begun with it (as
    // beginGroupLayer), a part that ends inside the group leaves it unlaid (suspendGroupLayer), the
    // next part binds it again (resumeGroupLayer), and the group's endGroupLayer lays it in.
    virtual bool beginKeptGroupLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer& kept) = 0;
    virtual void resumeGroupLayer(KeptGroupLayer& kept) = 0;
    virtual void suspendGroupLayer() = 0;
};

class ContextObjects;

// What a GL encoder issued, for tests and benchmarks.
struct AnnotEncoderCounts {
    int64_t draws = 0;       // draw calls reaching GL
    int64_t joined = 0;      // draws that joined the one before instead
    int64_t pipelines = 0;   // programs bound
    int64_t textures = 0;    // textures bound (the atlas included)
    int64_t inlineUploads = 0;
    int64_t layers = 0;      // group layers laid in
    bool operator==(const AnnotEncoderCounts&) const = default;
};

// A draw of triangles from a GL buffer waits until the next command: one that reads the vertices
// right after it in the same buffer, in the same state, joins it. One draw of both ranges
// rasterises the same triangles in the same order, and a software rasteriser pays its set-up and
// vertex work per draw.
class GLAnnotEncoder final : public AnnotEncoder {
public:
    GLAnnotEncoder(GL& gl, ContextObjects& objects, AnnotEncoderCounts* counts = nullptr)
        : gl_(gl), objects_(objects), counts_(counts ? *counts : ownCounts_) {}
    ~GLAnnotEncoder() override;
    // Off: every draw goes to GL as it comes (the reference the joined draws must match).
    bool joinDraws = true;

    void setTransform(const AnnotTransform& transform) override;
    void setCullModeNone() override;
    void useResources(const std::vector<std::shared_ptr<GpuBufferObject>>&) override {}
    void setPipeline(const RenderPipeline& pipeline) override;
    void setStencilState(StencilState state) override;
    void setStencilReference(uint32_t) override {}  // the stencil states test against 0 themselves
    void setVertexBuffer(GpuBufferObject& buffer, VertexLayout layout) override { setVertexBufferFrom(buffer, layout, 0); }
    void setVertexBufferFrom(GpuBufferObject& buffer, VertexLayout layout, int64_t firstVertex) override;
    void setVertexBytes(const void* bytes, size_t length, VertexLayout layout) override;
    void setAtlasTexture(AnnotGlyphAtlas& atlas) override;
    void setTexture(GpuTextureObject& texture) override;
    void setSampler(uint32_t sampler) override;
    void drawTriangles(int64_t vertexCount, bool instanced, int64_t baseInstance) override;
    void drawIndexedTriangles(GpuBufferObject& indices, int64_t indexCount, bool instanced) override;
    void drawInstancedTriangles(GpuBufferObject& form, GpuBufferObject& instances, int64_t vertexCount,
                                int64_t instanceCount) override;
    void executeCommands(const IndirectSlot& slot, int64_t begin, int64_t end) override;
    bool beginGroupLayer(const std::optional<DrawBounds>& bounds, float opacity) override;
    void endGroupLayer() override;
    bool beginKeptGroupLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer& kept) override;
    void resumeGroupLayer(KeptGroupLayer& kept) override;
    void suspendGroupLayer() override;

private:
    struct BufferRange {
        uint32_t name = 0;
        intptr_t offset = 0;
        VertexLayout layout = VertexLayout::geom;
    };
    struct PendingDraw {
        BufferRange range;
        int64_t count = 0;
        int mode = 0;
    };
    void applyTransform();
    void flushDraw();
    bool openLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer* kept);
    void layerChanged();  // the layer bound changed: pipeline, buffer and vertices set again
    GL& gl_;
    ContextObjects& objects_;
    AnnotEncoderCounts ownCounts_;
    AnnotEncoderCounts& counts_;
    const RenderPipeline* pipeline_ = nullptr;
    float transform_[4] = {2, -2, -1, 1};
    bool vertexReady_ = false;  // a buffer the draw may read is bound
    std::optional<BufferRange> buffer_;  // set by setVertexBuffer, bound when its draw is issued
    std::optional<PendingDraw> pending_;
    GroupLayerStack layers_;
};

}  // namespace sorvane
