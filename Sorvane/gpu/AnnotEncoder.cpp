/*
 * Turns the display list's commands into GL calls, holding back at most one buffer draw so that
 * the next can join it. Commands that change GL state issue the held draw first, while the state
 * it was made under is still bound. Transform, pipeline and vertex source are remembered here,
 * because a program switch, a slot replay or a layer change means some of them must be set again.
 * The encoder needs its context current for its whole life, as its destructor still draws.
 */
#include "gpu/AnnotEncoder.h"

#include "gpu/AnnotRenderer.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/GLRenderBackend.h"

#include <QOpenGLFunctions_4_3_Core>

#include <cmath>

namespace sorvane {

GLAnnotEncoder::~GLAnnotEncoder() {
    // The held draw belongs to the innermost open layer, so it goes out before the layers are
    // closed.
    flushDraw();
    while (layers_.depth() > 0) endGroupLayer();
    gl_.glBindVertexArray(0);
    gl_.glBindSampler(0, 0);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    gl_.glUseProgram(0);
    applyStencilState(gl_, StencilState::noOp);
}

void GLAnnotEncoder::flushDraw() {
    if (!pending_) return;
    // Copied and cleared first. The draw carries its own buffer range, so a vertex buffer set
    // since then does not affect it.
    const PendingDraw draw = *pending_;
    pending_.reset();
    objects_.bind(gl_, draw.range.layout, draw.range.name, draw.range.offset);
    if (pipeline_) setUniformInt(gl_, pipeline_->mode, draw.mode);
    gl_.glDrawArrays(GL_TRIANGLES, 0, GLsizei(draw.count));
    ++counts_.draws;
}

void GLAnnotEncoder::setTransform(const AnnotTransform& t) {
    flushDraw();
    // Scale first, then offset: the initial 2, -2, -1, 1 takes x 0 to 1 onto -1 to 1 and y 0 to 1
    // onto 1 to -1. Without a pipeline it is only stored, and setPipeline uploads it.
    transform_[0] = t.sx, transform_[1] = t.sy, transform_[2] = t.tx, transform_[3] = t.ty;
    applyTransform();
}

void GLAnnotEncoder::applyTransform() {
    if (pipeline_) setUniform(gl_, pipeline_->transform, transform_[0], transform_[1], transform_[2], transform_[3]);
}

void GLAnnotEncoder::setCullModeNone() {
    flushDraw();
    gl_.glDisable(GL_CULL_FACE);
}

void GLAnnotEncoder::setPipeline(const RenderPipeline& pipeline) {
    flushDraw();
    applyPipeline(gl_, pipeline);
    // Only the address is kept and later draws read it, so the pipeline must outlive its use here.
    pipeline_ = &pipeline;
    ++counts_.pipelines;
    applyTransform();  // uniforms belong to the program, the transform to the pass
}

void GLAnnotEncoder::setStencilState(StencilState state) {
    flushDraw();
    applyStencilState(gl_, state);
}

void GLAnnotEncoder::setVertexBufferFrom(GpuBufferObject& buffer, VertexLayout layout, int64_t firstVertex) {
    // Nothing is bound or flushed here: a flush would end the held draw before drawTriangles could
    // join the next range to it. At a stride of 16, vertex 10 of a buffer starting at byte 256
    // gives offset 416.
    const GLuint name = buffer.glName(gl_);
    vertexReady_ = name != 0 && firstVertex >= 0;
    buffer_.reset();
    if (vertexReady_) buffer_ = BufferRange{name, buffer.glOffset() + intptr_t(firstVertex) * ContextObjects::stride(layout), layout};
}

void GLAnnotEncoder::setVertexBytes(const void* bytes, size_t length, VertexLayout layout) {
    // Inline vertices are drawn at once, so a held draw must go first to keep the painting order.
    flushDraw();
    objects_.bindInline(gl_, layout, bytes, length);
    ++counts_.inlineUploads;
    buffer_.reset();
    vertexReady_ = true;
}

void GLAnnotEncoder::setAtlasTexture(AnnotGlyphAtlas& atlas) {
    // The held draw must sample the atlas as it was before the upload.
    flushDraw();
    atlas.uploadPending(gl_);  // cells drawn since the last frame
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, atlas.texture());
    ++counts_.textures;
}

void GLAnnotEncoder::setTexture(GpuTextureObject& texture) {
    flushDraw();
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, texture.glName(gl_));
    ++counts_.textures;
}

void GLAnnotEncoder::setSampler(uint32_t sampler) {
    flushDraw();
    gl_.glBindSampler(0, sampler);
}

void GLAnnotEncoder::drawTriangles(int64_t vertexCount, bool instanced, int64_t baseInstance) {
    if (!vertexReady_ || vertexCount < 1) return;
    // The instance number reaches the shader as the mode uniform; the draw itself is not
    // instanced.
    const int mode = instanced ? int(baseInstance) : 0;
    if (!buffer_) {  // inline bytes, bound already
        if (pipeline_) setUniformInt(gl_, pipeline_->mode, mode);
        gl_.glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount));
        ++counts_.draws;
        return;
    }
    const BufferRange& range = *buffer_;
    // Pipeline, transform and textures need no comparing, since changing them has already flushed.
    // At a stride of 16, a held draw of 6 vertices at byte 0 ends at 96: a draw of 6 more at 96
    // makes it 12, one at 112 is issued separately.
    if (joinDraws && pending_ && pending_->mode == mode && pending_->range.name == range.name && pending_->range.layout == range.layout &&
        pending_->range.offset + pending_->count * ContextObjects::stride(range.layout) == range.offset) {
        pending_->count += vertexCount;
        ++counts_.joined;
        return;
    }
    flushDraw();
    pending_ = PendingDraw{range, vertexCount, mode};
}

void GLAnnotEncoder::drawIndexedTriangles(GpuBufferObject& indices, int64_t indexCount, bool instanced) {
    flushDraw();
    const GLuint name = indices.glName(gl_);
    // Inline vertices leave buffer_ empty, so they are never drawn with indices.
    if (!vertexReady_ || !buffer_ || name == 0 || indexCount < 1) return;
    objects_.bind(gl_, buffer_->layout, buffer_->name, buffer_->offset);
    if (pipeline_ && instanced) setUniformInt(gl_, pipeline_->mode, 0);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);  // recorded in the bound vertex array
    gl_.glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT, nullptr);
    ++counts_.draws;
}

void GLAnnotEncoder::drawInstancedTriangles(GpuBufferObject& form, GpuBufferObject& instances, int64_t vertexCount,
                                            int64_t instanceCount) {
    flushDraw();
    // The instanced vertex array is bound from here on: the next draw binds its own buffer first.
    vertexReady_ = false;
    buffer_.reset();
    const GLuint formName = form.glName(gl_), instanceName = instances.glName(gl_);
    if (formName == 0 || instanceName == 0 || vertexCount < 1 || instanceCount < 1) return;
    objects_.bindInstanced(gl_, formName, form.glOffset(), instanceName, instances.glOffset());
    gl_.glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(vertexCount), GLsizei(instanceCount));
    ++counts_.draws;
}

void GLAnnotEncoder::executeCommands(const IndirectSlot& slot, int64_t begin, int64_t end) {
    flushDraw();
    if (!slot.commandBuffer || !slot.vertexTransformBuffer) return;
    const std::vector<IndirectSlot::Command>& commands = *slot.commandBuffer;
    // The slot's transform replaces the pass's only for the replay. It is not uploaded here:
    // setPipeline does that with the first command's program.
    const float saved[4] = {transform_[0], transform_[1], transform_[2], transform_[3]};
    const AnnotTransform& t = *slot.vertexTransformBuffer;
    transform_[0] = t.sx, transform_[1] = t.sy, transform_[2] = t.tx, transform_[3] = t.ty;
    // Commands inherit nothing from the pass: the first sets its pipeline (and the slot's
    // transform) whatever was bound; the next set theirs only when they differ from it (each
    // command holds a copy of its pipeline, so they compare by what the copies apply).
    pipeline_ = nullptr;
    auto same = [](const RenderPipeline& a, const RenderPipeline& b) {
        return a.program == b.program && a.colorWrites == b.colorWrites && a.blending == b.blending;
    };
    // The range is clipped to the commands there are: -2 to 5 over three commands replays 0, 1 and
    // 2.
    for (int64_t i = std::max<int64_t>(begin, 0); i < end && i < int64_t(commands.size()); ++i) {
        const IndirectSlot::Command& command = commands[size_t(i)];
        if (!command.pipeline || !command.vertices || command.count < 1) continue;
        if (!pipeline_ || !same(*pipeline_, *command.pipeline)) setPipeline(*command.pipeline);
        setVertexBuffer(*command.vertices, VertexLayout::geom);
        if (command.indices) drawIndexedTriangles(*command.indices, command.count, false);
        else drawTriangles(command.count, false, 0);
    }
    flushDraw();
    std::copy(saved, saved + 4, transform_);
    // The pointer led into the slot's own commands. The caller must set a pipeline before drawing
    // again, which also uploads the restored transform.
    pipeline_ = nullptr;
}

bool GLAnnotEncoder::beginGroupLayer(const std::optional<DrawBounds>& bounds, float opacity) {
    return openLayer(bounds, opacity, nullptr);
}

bool GLAnnotEncoder::beginKeptGroupLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer& kept) {
    return openLayer(bounds, opacity, &kept);
}

void GLAnnotEncoder::resumeGroupLayer(KeptGroupLayer& kept) {
    flushDraw();
    layers_.resume(gl_, kept);
    layerChanged();
}

void GLAnnotEncoder::suspendGroupLayer() {
    flushDraw();
    layers_.suspend(gl_);
    layerChanged();
}

void GLAnnotEncoder::layerChanged() {
    pipeline_ = nullptr;
    vertexReady_ = false;
    buffer_.reset();
}

bool GLAnnotEncoder::openLayer(const std::optional<DrawBounds>& bounds, float opacity, KeptGroupLayer* kept) {
    flushDraw();
    std::optional<PixelBox> box;
    if (bounds) {
        GLint viewport[4] = {0, 0, 0, 0};
        gl_.glGetIntegerv(GL_VIEWPORT, viewport);
        // Page units through the transform to clip space, then to the framebuffer's pixels.
        const auto pixelX = [&](float x) { return double(viewport[0]) + (double(transform_[0]) * x + transform_[2] + 1) * 0.5 * viewport[2]; };
        const auto pixelY = [&](float y) { return double(viewport[1]) + (double(transform_[1]) * y + transform_[3] + 1) * 0.5 * viewport[3]; };
        // A negative scale swaps the ends, hence the min and max below. In an 800 pixel wide
        // viewport at 0, x from 0.25 to 0.75 under scale 2 and offset -1 gives 200 to 600, widened
        // to 199 to 601.
        const double xa = pixelX(bounds->x0), xb = pixelX(bounds->x1), ya = pixelY(bounds->y0), yb = pixelY(bounds->y1);
        // A pixel more each way: multisampled and antialiased edges reach past the vertices' box.
        const double x0 = std::floor(std::min(xa, xb)) - 1, x1 = std::ceil(std::max(xa, xb)) + 1;
        const double y0 = std::floor(std::min(ya, yb)) - 1, y1 = std::ceil(std::max(ya, yb)) + 1;
        // Keeps both the corners and their difference within int. One infinite or NaN corner makes
        // the sum below not finite, and the layer is then opened without a box.
        constexpr double kLimit = 1 << 30;
        if (std::isfinite(x0 + x1 + y0 + y1) && x0 > -kLimit && y0 > -kLimit && x1 < kLimit && y1 < kLimit)
            box = PixelBox{int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
    }
    const GroupLayerStack::Opened opened = layers_.open(gl_, box, opacity, kept);
    layerChanged();
    return opened != GroupLayerStack::Opened::nothing;
}

void GLAnnotEncoder::endGroupLayer() {
    flushDraw();
    const int64_t before = layers_.layersDrawn();
    layers_.close(gl_);
    // Counts by difference, so a close that lays nothing in adds nothing.
    counts_.layers += layers_.layersDrawn() - before;
    pipeline_ = nullptr;
    vertexReady_ = false;
    buffer_.reset();
}

}  // namespace sorvane
