/*
 * Allocates framebuffers with a stencil, lets callers draw into them, and hands the colour on as a
 * blit or as bytes in memory. A target comes from make, which tries the requested sample count
 * through build and falls back to one sample. With two or more samples a second, single-sampled
 * framebuffer receives the resolved colour; with one sample the draw framebuffer is itself the
 * result. Drawing follows bind, then copyColourTo or readBGRA takes the pixels. A GL name of 0
 * means nothing is held, which lets cleanup run on half-built, moved-from or abandoned targets.
 */
#include "gpu/OffscreenTarget.h"

#include "foundation/Log.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace sorvane {

std::optional<OffscreenTarget> OffscreenTarget::make(GL& gl, int width, int height, int samples, bool sampledColour) {
    if (width < 1 || height < 1) return std::nullopt;
    GLint maxSize = 0;
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width > maxSize || height > maxSize) return std::nullopt;
    // Bounded, so a context that keeps reporting errors cannot hold the loop forever.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {}  // earlier work's errors are not this target's
    GLint maxSamples = 0;
    gl.glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    OffscreenTarget target(gl, width, height);
    if (samples >= 2 && samples <= maxSamples && target.build(samples, sampledColour)) return target;
    if (samples >= 2) {
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true)) {
            kestrilo::Log::write("[Sorvane] multisampled off-screen target unavailable; drawing with one sample");
        }
        // Frees whatever the failed attempt had made, since build generates new names over the
        // members without deleting old ones.
        target.release();
    }
    // The colour is a renderbuffer here even if a texture was asked for, so sampledColour() then
    // gives 0.
    if (target.build(1, false)) return target;
    return std::nullopt;
}

// Ownership of the GL names moves: the source's are zeroed, so its destructor deletes nothing the
// new target uses. make depends on this when it returns its local target.
OffscreenTarget::OffscreenTarget(OffscreenTarget&& other) noexcept
    : gl_(other.gl_), width_(other.width_), height_(other.height_), samples_(other.samples_),
      drawFramebuffer_(other.drawFramebuffer_), resolveFramebuffer_(other.resolveFramebuffer_), colour_(other.colour_),
      stencil_(other.stencil_), resolveColour_(other.resolveColour_), colourIsTexture_(other.colourIsTexture_) {
    other.drawFramebuffer_ = other.resolveFramebuffer_ = other.colour_ = other.stencil_ = other.resolveColour_ = 0;
}

OffscreenTarget::~OffscreenTarget() { release(); }

// Takes the context as a parameter because abandonFramebuffers deletes through another one than
// gl_. The flag is reset with the name, as build sets it only for a texture; left true, a later
// renderbuffer colour would be deleted as a texture.
void OffscreenTarget::deleteColour(GL& gl) {
    if (colour_ && colourIsTexture_) gl.glDeleteTextures(1, &colour_);
    else if (colour_) gl.glDeleteRenderbuffers(1, &colour_);
    colour_ = 0;
    colourIsTexture_ = false;
}

void OffscreenTarget::release() {
    if (drawFramebuffer_) gl_->glDeleteFramebuffers(1, &drawFramebuffer_);
    if (resolveFramebuffer_) gl_->glDeleteFramebuffers(1, &resolveFramebuffer_);
    deleteColour(*gl_);
    const GLuint renderbuffers[2] = {stencil_, resolveColour_};
    for (GLuint name : renderbuffers)
        if (name) gl_->glDeleteRenderbuffers(1, &name);
    drawFramebuffer_ = resolveFramebuffer_ = stencil_ = resolveColour_ = 0;
}

// On failure the names made so far stay in the members for release to delete. Either way
// framebuffer 0 is bound afterwards, so the caller's binding is lost.
bool OffscreenTarget::build(int samples, bool sampledColour) {
    GL& gl = *gl_;
    samples_ = samples;
    auto storage = [&](GLuint& name, GLenum format) { return makeRenderbuffer(gl, name, format, width_, height_, samples); };
    bool colourCount = false;
    gl.glGenFramebuffers(1, &drawFramebuffer_);
    if (sampledColour && samples >= 2) {
        colourIsTexture_ = true;
        gl.glGenTextures(1, &colour_);
        gl.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, colour_);
        // The final GL_TRUE asks for fixed sample locations, which GL requires of a texture
        // attached alongside a renderbuffer, here the stencil.
        gl.glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, width_, height_, GL_TRUE);
        GLint got = 0;
        gl.glGetTexLevelParameteriv(GL_TEXTURE_2D_MULTISAMPLE, 0, GL_TEXTURE_SAMPLES, &got);
        gl.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
        colourCount = got == samples;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, colour_, 0);
    } else {
        colourCount = storage(colour_, GL_RGBA8);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    }
    bool stencilCount = storage(stencil_, GL_STENCIL_INDEX8);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
    bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!complete) {  // some drivers take stencil only as part of depth-stencil
        // Deleting the renderbuffer while its framebuffer is bound also detaches it, so the
        // depth-stencil one does not compete with a leftover stencil attachment.
        gl.glDeleteRenderbuffers(1, &stencil_);
        stencilCount = storage(stencil_, GL_DEPTH24_STENCIL8);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil_);
        complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // glReadPixels cannot read a multisampled framebuffer, so the resolved colour needs a
    // framebuffer of its own. It has no stencil, as only colour is copied into it.
    if (complete && samples >= 2) {
        gl.glGenRenderbuffers(1, &resolveColour_);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
        gl.glGenFramebuffers(1, &resolveFramebuffer_);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
        complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A complete framebuffer with the right counts is still refused if GL reports an error, for
    // example when storage ran out of memory.
    return complete && colourCount && stencilCount && gl.glGetError() == GL_NO_ERROR;
}

// The caller owns name even when the result is false. Asking for 4 samples and getting 8 gives
// false; asking for 1 passes when the driver reports 0 or 1.
bool OffscreenTarget::makeRenderbuffer(GL& gl, uint32_t& name, uint32_t format, int width, int height, int samples) {
    gl.glGenRenderbuffers(1, &name);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples >= 2) gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    else gl.glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    GLint got = 0;  // a driver may give other counts than asked
    gl.glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    return samples >= 2 ? got == samples : got <= 1;
}

void OffscreenTarget::bind() {
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
    gl_->glViewport(0, 0, width_, height_);
}

// Framebuffer names belong to one context, so deleting them through current could hit an unrelated
// framebuffer with the same number. With every name zeroed, the later release makes no GL call.
void OffscreenTarget::abandonFramebuffers(GL& current) {
    deleteColour(current);
    const GLuint renderbuffers[2] = {stencil_, resolveColour_};
    for (GLuint name : renderbuffers)
        if (name) current.glDeleteRenderbuffers(1, &name);
    drawFramebuffer_ = resolveFramebuffer_ = stencil_ = resolveColour_ = 0;
}

// When multisampled this discards the source, so the target must be drawn again before another
// resolve. With one sample nothing is copied or bound.
uint32_t OffscreenTarget::resolve() {
    if (samples_ < 2) return drawFramebuffer_;
    copyColourTo(resolveFramebuffer_, true);
    return resolveFramebuffer_;
}

void OffscreenTarget::copyColourTo(uint32_t destination, bool discard) {
    GL& gl = *gl_;
    // Blitting the multisampled framebuffer into a single-sampled one of the same size resolves it.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    // Source and destination rectangles are equal because a multisampled blit may not scale. An
    // enabled scissor test would clip the copy.
    gl.glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    if (discard) {
        const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, GL_STENCIL_ATTACHMENT};
        // Must come after the blit, while the draw framebuffer is still bound for reading.
        gl.glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, attachments);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, destination);
}

std::optional<std::vector<uint8_t>> OffscreenTarget::readBGRA() {
    GL& gl = *gl_;
    const GLuint readFrom = resolve();
    // Needed for the one-sample case, where resolve binds nothing.
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, readFrom);
    // Rows must be packed without padding to fit the buffer sized below; these settings stay
    // changed afterwards.
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Widened before multiplying, since a 32768 × 32768 image takes 4 GiB, more than an int can
    // count.
    const size_t row = size_t(width_) * 4;
    std::vector<uint8_t> flipped(row * size_t(height_), 0);
    gl.glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, flipped.data());  // synchronous: waits for the GPU
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Errors still pending from the drawing beforehand count too, not just those of the read.
    const bool failed = gl.glGetError() != GL_NO_ERROR ||
                        (QOpenGLContext::currentContext() && !QOpenGLContext::currentContext()->isValid());
    if (failed) return std::nullopt;
    std::vector<uint8_t> pixels(flipped.size());
    // With a height of 3, output row 0 comes from GL row 2, row 1 from row 1 and row 2 from row 0.
    for (int y = 0; y < height_; ++y)  // GL's first row is the bottom
        std::memcpy(pixels.data() + size_t(y) * row, flipped.data() + size_t(height_ - 1 - y) * row, row);
    return pixels;
}

}  // namespace sorvane
