#pragma once
// Off-screen layers of translucent groups. A group's members are drawn at full strength into a layer of
// their own, which is then laid over what lies beneath at the group's opacity, so members that overlap
// do not darken each other. A layer has the colour format and sample count of the framebuffer it is
// opened over and a stencil of its own; it covers only the group's pixels within that framebuffer's
// viewport. Layers nest. GL thread, a context of the group current.
#include "gpu/GpuDevice.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane {

// Multisampled colour and stencil renderbuffers (shared by the group) of at least a size, re-made only
// when a larger size or another sample count is asked for.
struct LayerScratch {
    uint32_t colour = 0, stencil = 0;
    uint32_t stencilAttachment = 0x8D20;  // GL_STENCIL_ATTACHMENT, or depth-stencil where the driver wants it
    int width = 0, height = 0, samples = 0;

    void release(GL& gl);
    // Exactly w × h at n samples; without colour only the stencil is made (a colour made before stays).
    bool ensure(GL& gl, int w, int h, int n, bool withColour = true);
    // At least w × h at n samples.
    bool ensureAtLeast(GL& gl, int w, int h, int n);
};

// A box of framebuffer pixels, GL's way: x from the left, y from the bottom.
struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width < 1 || height < 1; }
    bool operator==(const PixelBox&) const = default;
};

// A top-level group's layer kept from one frame to the next, for a group drawn a part a frame: its
// colour is a texture of its own (the stencil is the depth's scratch, cleared each time it is bound
// again), so other layers drawn between two parts leave it as it was.
struct KeptGroupLayer {
    enum class State { none, layer, direct, nothing };
    State state = State::none;  // how its group was opened: drawn into the layer, straight, or not at all
    PixelBox box;
    float opacity = 1;
    uint32_t colour = 0;  // GL_TEXTURE_2D, or GL_TEXTURE_2D_MULTISAMPLE with more than one sample
    int width = 0, height = 0, samples = 0;
    KeptGroupLayer() = default;
    KeptGroupLayer(const KeptGroupLayer&) = delete;
    KeptGroupLayer& operator=(const KeptGroupLayer&) = delete;
    ~KeptGroupLayer() { drop(); }
    void drop();  // its texture goes to the deferred deletions
};

class GroupLayerStack {
public:
    GroupLayerStack() = default;
    GroupLayerStack(const GroupLayerStack&) = delete;
    GroupLayerStack& operator=(const GroupLayerStack&) = delete;
    // Closes what is still open, laying each layer in.
    ~GroupLayerStack();

    // Over the framebuffer bound now: a layer of the pixels of box (none: the whole viewport) within
    // the viewport and any layer open, bound in its place with a viewport that keeps every pixel where
    // it was. Returns what to do with the group's content: draw it, or skip it (nothing of it shows).
    // When no layer can be made the content is drawn straight into the framebuffer, logged once.
    enum class Opened { layer, direct, nothing };
    // With kept, the layer is kept's (see resume and suspend) and kept records how it was opened.
    Opened open(GL& gl, std::optional<PixelBox> box, float opacity, KeptGroupLayer* kept = nullptr);
    // Over the framebuffer bound now (the one kept was opened over, with the same viewport): kept's layer
    // bound again as open left it, its content as the last part left it.
    void resume(GL& gl, KeptGroupLayer& kept);
    // Unbinds the innermost layer when it is a kept one, leaving it unlaid for a later part; the
    // framebuffer it was opened over is bound again with its viewport.
    void suspend(GL& gl);
    // Resolves the innermost layer and lays it over the framebuffer it was opened on, which is bound
    // again with its viewport; blending, program, texture and vertex array are left changed.
    void close(GL& gl);
    size_t depth() const { return open_.size(); }
    // Layers laid in since construction (tests).
    int64_t layersDrawn() const { return layersDrawn_; }

    static constexpr size_t kMaxDepth = 16;  // deeper groups draw straight into the layer around them

private:
    struct Open {
        bool layer = false;            // false: drawn straight, nothing to lay in
        uint32_t outerFramebuffer = 0;
        int outerViewport[4] = {0, 0, 0, 0};
        PixelBox box;                  // in the outermost framebuffer's pixels
        int originX = 0, originY = 0;  // of the framebuffer it lays into, in those pixels
        float opacity = 1;
        uint32_t framebuffer = 0;      // the layer's, over its scratch
        size_t scratch = 0;
        KeptGroupLayer* kept = nullptr;
    };
    // The layer's framebuffer over colour (kept's texture, else the scratch's) and the scratch's stencil,
    // bound with its viewport; the box cleared (its colour too when clearColour). False when incomplete.
    bool bindLayer(GL& gl, Open& entry, KeptGroupLayer* kept, bool clearColour);
    std::vector<Open> open_;
    int64_t layersDrawn_ = 0;
    GL* gl_ = nullptr;
};

}  // namespace sorvane
