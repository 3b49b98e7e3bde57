/*
 * Draws a group into an off-screen layer and lays it over the outer framebuffer with one opacity.
 * GroupLayerStack::open finds the visible box, binds a layer framebuffer through bindLayer and
 * pushes an entry; close pops the entry, resolves the samples into a texture and draws that as a
 * quad. The renderbuffers and the resolve texture are shared by nesting depth, so groups must be
 * closed in the reverse order of opening. A KeptGroupLayer holds the colour in a texture of its
 * own, which lets suspend set a group aside and resume go on with it. Where no layer can be had,
 * the group is drawn straight into the outer framebuffer.
 */
#include "gpu/GroupLayers.h"

#include "foundation/Log.h"
#include "gpu/GLPlotPipelines.h"
#include "gpu/OffscreenTarget.h"

#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>

#include <algorithm>

namespace sorvane {

// Deletes at once, so a context of the group must be current. The zeroed names and sizes make a
// second call do nothing and make ensure start afresh.
void LayerScratch::release(GL& gl) {
    const GLuint names[2] = {colour, stencil};
    for (GLuint name : names)
        if (name) gl.glDeleteRenderbuffers(1, &name);
    colour = stencil = 0;
    width = height = samples = 0;
}

bool LayerScratch::ensure(GL& gl, int w, int h, int n, bool withColour) {
    // The stencil marks a valid set, since every successful ensure makes one, while colour may
    // have been left out.
    const bool sized = stencil && width == w && height == h && samples == n;
    if (sized && (colour || !withColour)) return true;
    if (sized) return OffscreenTarget::makeRenderbuffer(gl, colour, GL_RGBA8, w, h, n);  // the stencil stands
    release(gl);
    // The exact sample count of the frame's target, as the layer must rasterise alike.
    bool made = !withColour || OffscreenTarget::makeRenderbuffer(gl, colour, GL_RGBA8, w, h, n);
    // Whether a driver accepts the formats together shows only on a framebuffer, so a temporary
    // one is built for the check; the renderbuffers outlive it.
    GLuint probe = 0;
    gl.glGenFramebuffers(1, &probe);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, probe);
    if (colour) gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    else gl.glDrawBuffer(GL_NONE), gl.glReadBuffer(GL_NONE);  // a stencil alone completes it
    // Replaces any stencil from an earlier try and records its attachment point, which bindLayer
    // and close need later because it differs between the two formats.
    auto tryStencil = [&](GLenum format, GLenum attachment) {
        if (stencil) gl.glDeleteRenderbuffers(1, &stencil);
        stencil = 0;
        const bool counted = OffscreenTarget::makeRenderbuffer(gl, stencil, format, w, h, n);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, stencil);
        stencilAttachment = attachment;
        return counted && gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    };
    // Some drivers take stencil only as part of depth-stencil.
    made = made && (tryStencil(GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT) ||
                    (gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0),
                     tryStencil(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT)));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &probe);
    // Frees a half-made set as well, so a failure leaves nothing behind and the next call tries
    // again from the start.
    if (!made) {
        release(gl);
        return false;
    }
    width = w, height = h, samples = n;
    return true;
}

bool LayerScratch::ensureAtLeast(GL& gl, int w, int h, int n) {
    // Larger is accepted, but the sample count must match exactly, since all attachments of a
    // framebuffer need the same one.
    if (colour && width >= w && height >= h && samples == n) return true;
    // Grown in steps, so a group that grows as it is dragged does not re-make them each frame.
    const auto step = [](int v) { return (v + 255) / 256 * 256; };
    // Sizes round up to 256 and do not shrink: 300 × 100 makes 512 × 256, and a later 300 × 600
    // makes 512 × 768.
    return ensure(gl, std::max(width, step(w)), std::max(height, step(h)), n);
}

namespace {

// One set per depth, kept for the process: renderbuffers and textures are the group's, not a context's.
struct DepthScratch {
    LayerScratch attachments;
    // The single-sampled copy that close blits into and then draws from.
    GLuint resolved = 0;  // RGBA8 texture of the attachments' size
    int resolvedWidth = 0, resolvedHeight = 0;

    bool ensure(GL& gl, int w, int h, int samples) {
        if (!attachments.ensureAtLeast(gl, w, h, samples)) return false;
        // Follows the attachments' size. Storage from glTexStorage2D cannot be resized, so a
        // change of size needs a new texture.
        if (resolved && resolvedWidth == attachments.width && resolvedHeight == attachments.height) return true;
        if (resolved) gl.glDeleteTextures(1, &resolved);
        gl.glGenTextures(1, &resolved);
        gl.glBindTexture(GL_TEXTURE_2D, resolved);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, attachments.width, attachments.height);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        resolvedWidth = attachments.width, resolvedHeight = attachments.height;
        return true;
    }
};

std::vector<DepthScratch>& scratchByDepth() {
    // Never freed, so no GL name is touched at exit when no context may be left. The vector keeps
    // its length, so references into it stay valid.
    static auto* sets = new std::vector<DepthScratch>(GroupLayerStack::kMaxDepth);
    return *sets;
}

void logOnce(const char* what) {
    // One flag for all reasons: only the first failure of the process is written, whatever its
    // cause.
    static bool logged = false;
    if (logged) return;
    logged = true;
    kestrilo::Log::write(std::string("[Sorvane] group layer: ") + what + "; the group is drawn without its layer");
}

PixelBox intersect(const PixelBox& a, const PixelBox& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    // Boxes that do not meet get size 0 instead of a negative one: x ranges 0–10 and 20–25 give x0
    // = 20, x1 = 10 and width 0.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

// Closes what is still open with the GL functions last passed in, so their context must still be
// current here.
GroupLayerStack::~GroupLayerStack() {
    while (!open_.empty() && gl_) close(*gl_);
}

void KeptGroupLayer::drop() {
    // Queued, not deleted, so a kept layer can be dropped with no context current; a name of 0 is
    // ignored.
    GpuDevice::deferDeletion(GpuDevice::NameKind::texture, colour);
    colour = 0;
    width = height = samples = 0;
    state = State::none;
}

bool GroupLayerStack::bindLayer(GL& gl, Open& entry, KeptGroupLayer* kept, bool clearColour) {
    DepthScratch& scratch = scratchByDepth()[entry.scratch];
    GLint samples = 0;
    // Reads the framebuffer being drawn to, so it must come before ensure, which may bind another.
    // A single-sampled target reports 0, which becomes 1.
    gl.glGetIntegerv(GL_SAMPLES, &samples);
    const int n = std::max(1, int(samples)), w = entry.box.width, h = entry.box.height;
    if (!scratch.ensure(gl, w, h, n)) return false;
    const GLenum kind = n > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    if (kept && (!kept->colour || kept->width < w || kept->height < h || kept->samples != n)) {
        // Sized to the scratch, which grows in steps, so a group that grows does not re-make it each time.
        kept->drop();
        gl.glGenTextures(1, &kept->colour);
        gl.glBindTexture(kind, kept->colour);
        // Fixed sample locations are required here: a framebuffer that mixes a multisampled
        // texture with renderbuffers is incomplete without them.
        if (n > 1) gl.glTexStorage2DMultisample(kind, n, GL_RGBA8, scratch.attachments.width, scratch.attachments.height, GL_TRUE);
        else gl.glTexStorage2D(kind, 1, GL_RGBA8, scratch.attachments.width, scratch.attachments.height);
        gl.glBindTexture(kind, 0);
        kept->width = scratch.attachments.width, kept->height = scratch.attachments.height, kept->samples = n;
    }
    gl.glGenFramebuffers(1, &entry.framebuffer);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, entry.framebuffer);
    if (kept) gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kind, kept->colour, 0);
    else gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scratch.attachments.colour);
    // The stencil belongs to the scratch even for a kept layer, so its contents do not last from
    // suspend to resume; each bind starts with it cleared.
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, scratch.attachments.stencilAttachment, GL_RENDERBUFFER,
                                 scratch.attachments.stencil);
    if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        gl.glDeleteFramebuffers(1, &entry.framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, entry.outerFramebuffer);
        entry.framebuffer = 0;
        return false;
    }
    // Only the box is cleared: the scratch may be far larger than this group.
    const GLboolean scissor = gl.glIsEnabled(GL_SCISSOR_TEST);
    GLint scissorBox[4] = {0, 0, 0, 0};
    gl.glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, 0, w, h);
    // glClear obeys the write masks, so masks left by earlier drawing would leave old pixels
    // behind. They stay fully open afterwards, unlike the scissor, which is put back.
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glStencilMask(0xFF);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClearStencil(0);
    gl.glClear(clearColour ? GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : GL_STENCIL_BUFFER_BIT);
    gl.glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    if (!scissor) gl.glDisable(GL_SCISSOR_TEST);
    // Every pixel where it was: the layer's (0, 0) is the box's corner.
    const int* viewport = entry.outerViewport;
    // With viewport {0, 0, 800, 600} and box {200, 100, 300, 200} this sets {-200, -100, 800,
    // 600}, so outer pixel (250, 150) lands on (50, 50).
    gl.glViewport(viewport[0] - entry.box.x, viewport[1] - entry.box.y, viewport[2], viewport[3]);
    entry.layer = true;
    return true;
}

// Opened::nothing pushes no entry, so no close may follow it; direct and layer both push one and
// need their close.
GroupLayerStack::Opened GroupLayerStack::open(GL& gl, std::optional<PixelBox> box, float opacity, KeptGroupLayer* kept) {
    gl_ = &gl;
    if (kept) kept->state = KeptGroupLayer::State::nothing;
    GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0};
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.glGetIntegerv(GL_VIEWPORT, viewport);
    // What can show: the viewport, and within a layer the layer's own pixels.
    PixelBox visible{viewport[0], viewport[1], viewport[2], viewport[3]};
    // The innermost real layer sets the limit; direct entries are passed over because they draw
    // into whatever lies around them. Viewport {-200, -100, 800, 600} in a 300 × 200 layer leaves
    // {0, 0, 300, 200}.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (it->layer) {
            visible = intersect(visible, {0, 0, it->box.width, it->box.height});
            break;
        }
    const PixelBox wanted = intersect(box.value_or(visible), visible);
    if (wanted.empty()) return Opened::nothing;
    Open entry;
    entry.outerFramebuffer = GLuint(framebuffer);
    std::copy(viewport, viewport + 4, entry.outerViewport);
    entry.box = wanted;
    entry.opacity = std::clamp(opacity, 0.0f, 1.0f);
    entry.kept = kept;
    if (kept) kept->box = entry.box, kept->opacity = entry.opacity, kept->state = KeptGroupLayer::State::direct;
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    const bool drawable = pipelines.layerPipeline && pipelines.nearestSampler && ContextObjects::current(gl);
    // Depth indexes the scratch sets, so a group nested deeper than kMaxDepth goes direct, without
    // a log line. close then only pops its entry.
    if (open_.size() >= kMaxDepth || !drawable) {
        if (!drawable) logOnce("no pipeline to lay it with");
        open_.push_back(entry);
        return Opened::direct;
    }
    // Counts direct entries too, so no two open groups share a scratch set.
    entry.scratch = open_.size();
    if (!bindLayer(gl, entry, kept, true)) {
        logOnce("its off-screen attachments could not be made");
        open_.push_back(entry);
        return Opened::direct;
    }
    if (kept) kept->state = KeptGroupLayer::State::layer;
    open_.push_back(entry);
    return Opened::layer;
}

// Box and opacity come from the earlier open, but the outer framebuffer and viewport are read
// again, as they may differ by now. The entry is pushed in every state, so a suspend or close
// always finds its match.
void GroupLayerStack::resume(GL& gl, KeptGroupLayer& kept) {
    gl_ = &gl;
    GLint framebuffer = 0;
    Open entry;
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    gl.glGetIntegerv(GL_VIEWPORT, entry.outerViewport);
    entry.outerFramebuffer = GLuint(framebuffer);
    entry.box = kept.box;
    entry.opacity = kept.opacity;
    entry.kept = &kept;
    entry.scratch = open_.size();
    // A layer that could not be made is drawn straight again; one that cannot be bound again is
    // passed over (the whole list is drawn again when its key changes).
    if (kept.state == KeptGroupLayer::State::layer && !bindLayer(gl, entry, &kept, false)) {
        logOnce("its kept layer could not be bound again");
        kept.state = KeptGroupLayer::State::direct;
    }
    open_.push_back(entry);
}

void GroupLayerStack::suspend(GL& gl) {
    // Acts only on the top entry, and only if it is kept; groups opened inside it must be closed
    // first.
    if (open_.empty() || !open_.back().kept) return;
    const Open entry = open_.back();
    open_.pop_back();
    if (!entry.layer) return;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, entry.outerFramebuffer);
    // Only the framebuffer goes. The colour stays in the kept texture and the state is left alone,
    // which is what resume relies on.
    gl.glDeleteFramebuffers(1, &entry.framebuffer);
    gl.glViewport(entry.outerViewport[0], entry.outerViewport[1], entry.outerViewport[2], entry.outerViewport[3]);
}

void GroupLayerStack::close(GL& gl) {
    if (open_.empty()) return;
    const Open entry = open_.back();
    open_.pop_back();
    // Ends the kept group, but its texture remains for the next open to reuse if it is large
    // enough.
    if (entry.kept) entry.kept->state = KeptGroupLayer::State::none;
    if (!entry.layer) return;
    DepthScratch& scratch = scratchByDepth()[entry.scratch];
    const int w = entry.box.width, h = entry.box.height;
    GLuint resolve = 0;
    gl.glGenFramebuffers(1, &resolve);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve);
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratch.resolved, 0);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, entry.framebuffer);
    const GLboolean scissor = gl.glIsEnabled(GL_SCISSOR_TEST);
    // The scissor would clip both the blit and the quad below, so it stays off until both are
    // done.
    gl.glDisable(GL_SCISSOR_TEST);
    // Resolves the samples. A multisampled blit cannot scale, so source and destination are the
    // same w × h corner.
    gl.glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLenum attachments[2] = {GL_COLOR_ATTACHMENT0, scratch.attachments.stencilAttachment};
    // Must follow the blit: it lets the driver discard the layer's samples, a kept colour
    // texture's included, so that content cannot be resumed.
    gl.glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, 2, attachments);
    // Bound before the deletions, since deleting a bound framebuffer would reset the binding to 0.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, entry.outerFramebuffer);
    gl.glDeleteFramebuffers(1, &resolve);
    gl.glDeleteFramebuffers(1, &entry.framebuffer);

    // The layer over the box's pixels, premultiplied, times the opacity.
    const GLPlotPipelines& pipelines = GLPlotPipelines::shared();
    ContextObjects* objects = ContextObjects::current(gl);
    if (pipelines.layerPipeline && pipelines.nearestSampler && objects && entry.opacity > 0) {
        const RenderPipeline& pipeline = *pipelines.layerPipeline;
        gl.glViewport(entry.box.x, entry.box.y, w, h);
        const float fw = float(w), fh = float(h);
        // The texture is usually larger than the box, so only its used corner is sampled: 300 ×
        // 200 within 512 × 256 gives u = 0.586 and v = 0.781.
        const float u = fw / float(scratch.resolvedWidth), v = fh / float(scratch.resolvedHeight);
        // Positions y down over the box; rendered textures hold their top row last.
        const DensityVertexGPU quad[6] = {{{0, 0}, {0, v}},   {{fw, 0}, {u, v}}, {{0, fh}, {0, 0}},
                                          {{0, fh}, {0, 0}}, {{fw, 0}, {u, v}}, {{fw, fh}, {u, 0}}};
        applyStencilState(gl, StencilState::noOp);
        gl.glDisable(GL_CULL_FACE);
        gl.glUseProgram(pipeline.program->programId());
        // Premultiplied colour fades in all four channels alike: at opacity 0.5, (0.4, 0.2, 0,
        // 0.8) becomes (0.2, 0.1, 0, 0.4).
        setUniform(gl, pipeline.color, entry.opacity, entry.opacity, entry.opacity, entry.opacity);
        drawPremultipliedQuad(gl, *objects, pipeline, scratch.resolved, *pipelines.nearestSampler, quad, fw, fh);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        ++layersDrawn_;
    }
    if (scissor) gl.glEnable(GL_SCISSOR_TEST);
    gl.glViewport(entry.outerViewport[0], entry.outerViewport[1], entry.outerViewport[2], entry.outerViewport[3]);
}

}  // namespace sorvane
