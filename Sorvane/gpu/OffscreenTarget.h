#pragma once
// An off-screen colour target with a stencil, optionally multisampled and resolved, read back as
// BGRA bytes with rows top first. Made, drawn and read with a context of the group current.
#include "gpu/GpuDevice.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane {

class OffscreenTarget {
public:
    // None when the sizes are below 1 or beyond the device's limits, or the framebuffer is
    // incomplete even at one sample. A sample count the device cannot give falls back to one
    // sample for every attachment, logged once.
    // With sampledColour a multisampled colour is a texture, which a program can resolve by sampling
    // it (see drawResolve); otherwise a renderbuffer.
    static std::optional<OffscreenTarget> make(GL& gl, int width, int height, int samples, bool sampledColour = false);
    OffscreenTarget(OffscreenTarget&& other) noexcept;
    OffscreenTarget& operator=(OffscreenTarget&&) = delete;
    ~OffscreenTarget();

    // Binds the framebuffer to draw into and sets the viewport to the whole target.
    void bind();
    // Resolves (when multisampled) and reads the pixels back; none when GL reported an error or
    // the context was lost while drawing, so a failed render is never taken for an image.
    std::optional<std::vector<uint8_t>> readBGRA();
    // When the context that made the target is gone or not current: deletes the renderbuffers
    // (shared by the group) through current and forgets the framebuffers, which died with their context.
    void abandonFramebuffers(GL& current);
    // Copies the colour pixels, resolved when multisampled, into the same-sized framebuffer
    // destination (0: the context's default one), which stays bound. With discard the driver may
    // drop this target's pixels afterwards (a frame drawn whole each time); without, they stay for
    // the next copy (a cached layer).
    void copyColourTo(uint32_t destination, bool discard);

    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    // The multisampled colour as a texture (GL_TEXTURE_2D_MULTISAMPLE); 0 unless made so.
    uint32_t sampledColour() const { return colourIsTexture_ ? colour_ : 0; }

    // Makes name a renderbuffer of format at width × height and samples (one below 2); false when
    // the driver gave another count, as colour and stencil must agree.
    static bool makeRenderbuffer(GL& gl, uint32_t& name, uint32_t format, int width, int height, int samples);

private:
    OffscreenTarget(GL& gl, int width, int height) : gl_(&gl), width_(width), height_(height) {}
    bool build(int samples, bool sampledColour);
    void release();
    // The framebuffer holding the finished colour: the draw one, or after a resolve the resolve one
    // (the multisampled attachments discarded).
    uint32_t resolve();

    GL* gl_;
    int width_, height_, samples_ = 1;
    uint32_t drawFramebuffer_ = 0, resolveFramebuffer_ = 0;
    uint32_t colour_ = 0, stencil_ = 0, resolveColour_ = 0;
    bool colourIsTexture_ = false;
    void deleteColour(GL& gl);
};

}  // namespace sorvane
