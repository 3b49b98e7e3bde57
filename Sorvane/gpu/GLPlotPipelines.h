#pragma once
// The shared holder of what the plot and annotation views draw with: the command queue token, the
// render pipelines by shader function name, the samplers, the glyph atlases and the stencil states.
// Built once on the GUI thread; read-only afterwards except the annotation atlas and the programs,
// each linked on its first use or ahead of it in an idle turn (a software rasteriser takes several
// milliseconds a program, too long to link them all in the turn that opens a view).
#include "gpu/GpuDevice.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QObject;
class QOpenGLShaderProgram;

namespace sorvane {

class GlyphAtlas;
class AnnotGlyphAtlas;

// The shader functions by name, from "//! function <name>" sections of GLSL 4.30 source.
class ShaderLibrary {
public:
    static ShaderLibrary parse(std::string_view text);
    // From the compiled-in PlotShaders.glsl; none when it is missing.
    static std::optional<ShaderLibrary> loadDefault();
    // The whole stage source, version line included; none when the library lacks it.
    std::optional<std::string> function(const std::string& name) const;
    bool contains(const std::string& name) const { return functions_.count(name) > 0; }

private:
    std::map<std::string, std::string> functions_;
};

struct RenderPipeline {
    std::shared_ptr<QOpenGLShaderProgram> program;
    std::string vertexFunction, fragmentFunction;
    bool colorWrites = true;
    bool blending = true;
    bool stencilAttachment = false;
    int sampleCount = 1;
    bool supportsIndirectCommandBuffers = false;
    // Uniform locations, -1 where the program has none.
    int tile = -1, pointSize = -1, textColor = -1, transform = -1, mode = -1, texture = -1, color = -1;
};

class GLPlotPipelines;

// A pipeline whose program is linked on its first use, unless an idle turn linked it before. Read like an
// optional: absent when the library lacks its functions or its program does not link (found out then).
// GUI thread.
class PipelineSlot {
public:
    PipelineSlot() = default;
    explicit operator bool() const { return get() != nullptr; }
    bool has_value() const { return get() != nullptr; }
    const RenderPipeline& operator*() const { return *get(); }
    const RenderPipeline* operator->() const { return get(); }
    // True when using it links nothing: linked already, or known to be absent.
    bool ready() const;

private:
    friend class GLPlotPipelines;
    const RenderPipeline* get() const;
    GLPlotPipelines* owner_ = nullptr;  // null: absent
    size_t program_ = 0;                // in the owner's programs
    mutable RenderPipeline pipeline_;   // its program and uniforms filled in once linked
    mutable bool settled_ = false;
};

enum class StencilState : uint8_t { noOp, fillWrite, strokeWrite, cover };
void applyStencilState(GL& gl, StencilState state);
void applyPipeline(GL& gl, const RenderPipeline& pipeline);

// Uniform setters for the program in use. Uniform values belong to the program, which every
// context of the group shares, and Mesa passes a uniform on to the current context only when the
// value written differs from the stored one: a value that another context stored last would never
// reach this context's draws, which would go on with what this context had sent before. So each
// setter first writes a value one bit off, which makes the real value a change. Locations below 0
// are skipped.
void setUniform(GL& gl, int location, float x);
void setUniform(GL& gl, int location, float x, float y);
void setUniform(GL& gl, int location, float x, float y, float z, float w);
void setUniformInt(GL& gl, int location, int value);

// Vertex layouts, one vertex array per layout in each context.
enum class VertexLayout : uint8_t { geom, point, texQuad, annotGlyph };

// A textured-quad vertex (VertexLayout::texQuad): position, then texture coordinates.
struct DensityVertexGPU {
    float position[2];
    float uv[2];
    bool operator==(const DensityVertexGPU&) const = default;
};
static_assert(sizeof(DensityVertexGPU) == 16);

// An annotation glyph vertex (VertexLayout::annotGlyph): position, atlas coordinates, straight colour.
struct AnnotGlyphVertexGPU {
    float position[2];
    float uv[2];
    float color[4];
    bool operator==(const AnnotGlyphVertexGPU&) const = default;
};
static_assert(sizeof(AnnotGlyphVertexGPU) == 32);

// Per-context objects (vertex arrays are not shared between contexts) and the streaming buffer
// for inline vertex data. Made lazily for the current context, gone with it.
class ContextObjects {
public:
    static ContextObjects* current(GL& gl);
    void bind(GL& gl, VertexLayout layout, uint32_t buffer, intptr_t offset = 0);
    // Bytes from one vertex of layout to the next.
    static intptr_t stride(VertexLayout layout);
    // Binds a form's vertices (geom layout, only their positions read) and instances of it
    // (GeomVertexGPU each: the offset and the colour), one instance a step.
    void bindInstanced(GL& gl, uint32_t form, intptr_t formOffset, uint32_t instances, intptr_t instancesOffset);
    // Uploads inline vertices into the streaming buffer and binds it with layout.
    void bindInline(GL& gl, VertexLayout layout, const void* bytes, size_t length);

private:
    uint32_t vertexArrays_[4] = {0, 0, 0, 0};
    uint32_t instancedArray_ = 0;
    uint32_t streamBuffer_ = 0;
};

// A quad of six vertices over tile pixels (tileW × tileH, y down) from a texture of premultiplied
// pixels, blended over the framebuffer with the pipeline (a density-style program); the sampler is
// unbound after, the texture left bound.
void drawPremultipliedQuad(GL& gl, ContextObjects& objects, const RenderPipeline& pipeline, uint32_t texture,
                           uint32_t sampler, const DensityVertexGPU (&quad)[6], float tileW, float tileH);

// Resolves a multisampled colour texture of `samples` into the bound draw framebuffer's w × h pixels
// with the resolve pipeline, writing every pixel (no blending, stencil or scissor); the texture is
// unbound after.
void drawResolve(GL& gl, ContextObjects& objects, const RenderPipeline& pipeline, uint32_t texture, int samples, int w,
                 int h);

class GLPlotPipelines {
public:
    GLPlotPipelines(const GLPlotPipelines&) = delete;
    GLPlotPipelines& operator=(const GLPlotPipelines&) = delete;
    // Built on first use on the GUI thread over the shared device and the compiled-in shaders;
    // elsewhere, before that, an instance with every field absent.
    static GLPlotPipelines& shared();
    // Over a given library (none: the library is missing), for tests of the failure paths.
    GLPlotPipelines(std::shared_ptr<GpuDevice> device, const std::optional<ShaderLibrary>& library);
    GLPlotPipelines() = default;
    ~GLPlotPipelines();

    std::shared_ptr<GpuDevice> device;
    bool commandQueue = false;  // the one queue: present exactly when the device is
    PipelineSlot solidPipeline, geomPipeline, glyphPipeline, densityPipeline, pointPipeline;
    // Lays a translucent group's layer in: a premultiplied texture times u_color, over tile pixels.
    PipelineSlot layerPipeline;
    // A page's multisampled frame resolved into a widget's framebuffer (see drawResolve).
    PipelineSlot resolvePipeline;
    std::optional<uint32_t> glyphSampler, tickGlyphSampler, nearestSampler, densitySampler;
    std::shared_ptr<GlyphAtlas> glyphAtlas;
    PipelineSlot annotGeomPipeline, annotGeomStencilPipeline, annotDensityPipeline, annotGlyphPipeline,
        annotUnifiedPipeline;
    PipelineSlot annotGeomPipelineMSAA, annotGeomStencilPipelineMSAA, annotDensityPipelineMSAA,
        annotGlyphPipelineMSAA, annotUnifiedPipelineMSAA;
    // Twins without blending, for draws whose every fragment is opaque (blending those changes nothing).
    PipelineSlot annotGeomOpaquePipeline, annotDensityOpaquePipeline, annotGeomOpaquePipelineMSAA,
        annotDensityOpaquePipelineMSAA;
    // Equal shapes drawn as instances of one form, blended and opaque.
    PipelineSlot annotInstancedPipeline, annotInstancedPipelineMSAA, annotInstancedOpaquePipeline,
        annotInstancedOpaquePipelineMSAA;
    std::unique_ptr<AnnotGlyphAtlas> annotGlyphAtlas;
    std::optional<StencilState> stencilNoOp, stencilFillWrite, stencilStrokeWrite, stencilCover;
    // Indirect runs are replayed as recorded lists on GL, so every device has them.
    bool supportsIndirectDraw = false;

    // One step of getting ready, the Layout view's needs first: links the next program not yet tried,
    // or once all are, draws the next pipeline once in a state a view draws it in, into a small target
    // like that view's (a software rasteriser compiles its code for each such state at its first draw).
    // False once nothing is left.
    bool prepareNext();
    // Programs not yet tried.
    size_t programsPending() const;
    // Link attempts made since construction (each compiles a vertex and a fragment shader).
    int64_t programsLinked() const { return programsLinked_; }
    // Drawing states not yet drawn ahead, and the ahead draws made.
    size_t warmDrawsPending() const { return warmDraws_.size() - warmDrawsMade_; }
    int64_t warmDrawsMade() const { return int64_t(warmDrawsMade_); }
    // From the GUI thread: links the programs still pending one a turn of the event loop, the events queued
    // meanwhile handled between two; stops when this object goes.
    void prepareInIdleTurns();
    // The same for the shared pipelines, made first in a turn of their own, so the first view to open
    // finds its programs ready; the windows shown by then have their composition of a GL view warmed.
    static void prepareWhileIdle();

private:
    friend class PipelineSlot;
    struct Program {
        std::string vertex, fragment;
        std::string vertexSource, fragmentSource;
        bool annot = false;  // how a failure is reported
        enum class State : uint8_t { pending, linked, failed } state = State::pending;
        std::shared_ptr<QOpenGLShaderProgram> program;
        RenderPipeline linked;  // its program and uniform locations, read while its context was current
    };
    PipelineSlot plotSlot(const std::optional<ShaderLibrary>& library, const std::string& vertex, const std::string& fragment);
    PipelineSlot annotSlot(const std::optional<ShaderLibrary>& library, const std::string& vertex, const std::string& fragment,
                           bool colorWrites, int sampleCount);
    size_t programFor(const ShaderLibrary& library, const std::string& vertex, const std::string& fragment, bool annot);
    // Links the program when not yet tried, on the current context of the group or the device's; false
    // when it is not linked (now or before), or cannot be tried here.
    bool link(size_t index, int sampleCount);
    // A pipeline drawn ahead in one of the states a view draws it in.
    struct WarmDraw {
        const PipelineSlot* pipeline = nullptr;
        // A page's (multisampled, a stencil); a plot's kept events (one sample, a stencil); a GL widget's
        // framebuffer, with a depth and stencil or colour alone.
        enum class Target : uint8_t { page, events, widget, widgetColourOnly } target = Target::page;
        StencilState stencil = StencilState::noOp;
        enum class Blend : uint8_t { pipeline, off, premultiplied } blend = Blend::pipeline;
        enum class Texture : uint8_t { none, annotAtlas, tickAtlas, image } texture = Texture::none;
        const std::optional<uint32_t>* sampler = nullptr;
        VertexLayout layout = VertexLayout::geom;
        bool instanced = false, points = false;
        bool resolve = false;  // the page's frame resolved into the target by the resolve pipeline
    };
    void listWarmDraws();
    void warm(GL& gl, const WarmDraw& draw);
    struct WarmTargets;
    std::vector<WarmDraw> warmDraws_;  // in the order prepareNext draws them
    size_t warmDrawsMade_ = 0;
    std::unique_ptr<WarmTargets> warmTargets_;  // while some are left
    std::vector<Program> programs_;  // in the order prepareNext links them
    int64_t programsLinked_ = 0;
    std::unique_ptr<QObject> idleTurns_;  // the context of the idle turns' timers
    bool warmsCompositions_ = false;      // once its idle turns end, of the windows shown by then
    std::optional<uint32_t> makeSampler(GL& gl, int minFilter, int magFilter);
};

}  // namespace sorvane
