#include "gpu/AnnotEncoder.h"

#include "gpu/AnnotRenderer.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/MetalRenderBackend.h"

#include <QOpenGLFunctions_4_3_Core>

namespace sorvane {

GLAnnotEncoder::~GLAnnotEncoder() {
    gl_.glBindVertexArray(0);
    gl_.glBindSampler(0, 0);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
    gl_.glUseProgram(0);
    applyStencilState(gl_, StencilState::noOp);
}

void GLAnnotEncoder::setTransform(const AnnotTransform& t) {
    transform_[0] = t.sx, transform_[1] = t.sy, transform_[2] = t.tx, transform_[3] = t.ty;
    applyTransform();
}

void GLAnnotEncoder::applyTransform() {
    if (pipeline_) setUniform(gl_, pipeline_->transform, transform_[0], transform_[1], transform_[2], transform_[3]);
}

void GLAnnotEncoder::setCullModeNone() { gl_.glDisable(GL_CULL_FACE); }

void GLAnnotEncoder::setPipeline(const RenderPipeline& pipeline) {
    applyPipeline(gl_, pipeline);
    pipeline_ = &pipeline;
    applyTransform();  // uniforms belong to the program, the transform to the pass
}

void GLAnnotEncoder::setStencilState(StencilState state) { applyStencilState(gl_, state); }

void GLAnnotEncoder::setVertexBuffer(GpuBufferObject& buffer, VertexLayout layout) {
    const GLuint name = buffer.glName(gl_);
    vertexReady_ = name != 0;
    if (vertexReady_) objects_.bind(gl_, layout, name, buffer.glOffset());
}

void GLAnnotEncoder::setVertexBytes(const void* bytes, size_t length, VertexLayout layout) {
    objects_.bindInline(gl_, layout, bytes, length);
    vertexReady_ = true;
}

void GLAnnotEncoder::setAtlasTexture(AnnotGlyphAtlas& atlas) {
    atlas.uploadPending(gl_);  // cells drawn since the last frame
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, atlas.texture());
}

void GLAnnotEncoder::setTexture(GpuTextureObject& texture) {
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, texture.glName(gl_));
}

void GLAnnotEncoder::setSampler(uint32_t sampler) { gl_.glBindSampler(0, sampler); }

void GLAnnotEncoder::drawTriangles(int64_t vertexCount, bool instanced, int64_t baseInstance) {
    if (!vertexReady_ || vertexCount < 1) return;
    if (pipeline_) setUniformInt(gl_, pipeline_->mode, instanced ? int(baseInstance) : 0);
    gl_.glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertexCount));
}

void GLAnnotEncoder::drawIndexedTriangles(GpuBufferObject& indices, int64_t indexCount, bool instanced) {
    const GLuint name = indices.glName(gl_);
    if (!vertexReady_ || name == 0 || indexCount < 1) return;
    if (pipeline_ && instanced) setUniformInt(gl_, pipeline_->mode, 0);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);  // recorded in the bound vertex array
    gl_.glDrawElements(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT, nullptr);
}

void GLAnnotEncoder::executeCommands(const IndirectSlot& slot, int64_t begin, int64_t end) {
    if (!slot.commandBuffer || !slot.vertexTransformBuffer) return;
    const std::vector<IndirectSlot::Command>& commands = *slot.commandBuffer;
    const float saved[4] = {transform_[0], transform_[1], transform_[2], transform_[3]};
    const AnnotTransform& t = *slot.vertexTransformBuffer;
    transform_[0] = t.sx, transform_[1] = t.sy, transform_[2] = t.tx, transform_[3] = t.ty;
    for (int64_t i = std::max<int64_t>(begin, 0); i < end && i < int64_t(commands.size()); ++i) {
        const IndirectSlot::Command& command = commands[size_t(i)];
        if (!command.pipeline || !command.vertices || command.count < 1) continue;
        setPipeline(*command.pipeline);  // commands inherit nothing
        setVertexBuffer(*command.vertices, VertexLayout::geom);
        if (command.indices) drawIndexedTriangles(*command.indices, command.count, false);
        else drawTriangles(command.count, false, 0);
    }
    std::copy(saved, saved + 4, transform_);
    pipeline_ = nullptr;
}

}  // namespace sorvane
