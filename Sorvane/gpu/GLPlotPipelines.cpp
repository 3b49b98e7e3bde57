/*
 * Cuts one GLSL text into per-function sources, then sets up the programs, render state and vertex
 * arrays that plot drawing uses. At construction the pipelines only record which program each slot
 * needs; a program is linked on the first get() of a slot using it, or ahead of that, one per idle
 * turn of the event loop. Slots naming the same pair of functions share one program and differ in
 * state such as blending or sample count. Once the programs are done, the idle turns go on to
 * small throwaway draws, one for each combination of pipeline, target and state listed. Linking
 * and idle work need the GUI thread, and vertex arrays are kept per GL context.
 */
#include "gpu/GLPlotPipelines.h"

#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "foundation/Resources.h"
#include "gpu/CompositionWarmup.h"
#include "gpu/GlyphAtlas.h"
#include "gpu/OffscreenTarget.h"
#include "sample_data/Localization.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdio>
#include <unordered_map>

namespace sorvane {
namespace {

constexpr std::string_view kFunctionMarker = "//! function ";
constexpr std::string_view kCommonMarker = "//! common";
constexpr int kAnnotAtlasDim = 2048;

void printLine(const std::string& line) { kestrilo::Log::write(line); }

// False as well while no application object exists, so callers may use
// QCoreApplication::instance() once this has returned true.
bool callerOnGuiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Strips line ends and spaces from the back but only spaces from the front. The '\r' matters for
// text with CRLF line ends: without it a marker line would not match and a function name would
// carry the '\r' into the map key.
std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

// Walks the text line by line, collecting the lines after a marker into body until the next marker
// or the end. Lines ahead of the first marker are dropped. The common section is put in front of
// every function at the end, so it may stand anywhere in the text; a repeated function name or a
// second common section replaces the earlier one.
ShaderLibrary ShaderLibrary::parse(std::string_view text) {
    ShaderLibrary library;
    std::string current, body, common;
    bool inCommon = false;
    // Files the section just ended under its name, or as the common text. With neither open, as
    // before the first marker, it does nothing.
    auto finish = [&] {
        if (inCommon) common = body;
        else if (!current.empty()) library.functions_[current] = body;
    };
    size_t pos = 0;
    // The bound is inclusive so that a last line without '\n' is read: its end becomes
    // text.size(), pos moves one past that and the loop ends. Text that does end in '\n' gets one
    // more, empty line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, kFunctionMarker.size()) == kFunctionMarker || trimmed(line) == kCommonMarker) {
            finish();
            inCommon = trimmed(line) == kCommonMarker;
            // An empty name means no function is open, which is why the common marker clears it:
            // the lines that follow then belong to the common text through inCommon alone.
            current = inCommon ? std::string() : trimmed(line.substr(kFunctionMarker.size()));
            body.clear();
        } else if (!current.empty() || inCommon) {
            body.append(line);
            body.push_back('\n');
        }
        pos = end + 1;
    }
    finish();
    // GLSL wants #version ahead of everything but comments and white space, so it is added here,
    // before the common text. A section that carried its own would fail to compile.
    for (auto& [name, source] : library.functions_) source = "#version 430 core\n" + common + source;
    return library;
}

std::optional<ShaderLibrary> ShaderLibrary::loadDefault() {
    const std::optional<kestrilo::ByteView> bytes = kestrilo::Resources::embedded("PlotShaders.glsl");
    if (!bytes) return std::nullopt;
    // The view spans the resource's bytes without copying; parse copies what it keeps into strings
    // of its own.
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size()));
}

// Gives a copy of the complete source, with version line and common text, or nothing for an
// unknown name.
std::optional<std::string> ShaderLibrary::function(const std::string& name) const {
    auto it = functions_.find(name);
    if (it == functions_.end()) return std::nullopt;
    return it->second;
}

// Sets the fixed state for one step of stencil-then-cover path drawing. A path is first written
// with fillWrite or strokeWrite, which mark pixels in the stencil, then painted with cover over at
// least the same area. Any pixel that cover misses keeps its mark and would show up in the next
// path.
void applyStencilState(GL& gl, StencilState state) {
    // With the depth test off, a fragment that passes the stencil test takes the third stencil
    // operation below, so that is the one that does the work.
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthMask(GL_FALSE);
    gl.glDisable(GL_CULL_FACE);
    gl.glStencilMask(0xFF);
    switch (state) {
    case StencilState::noOp:
        gl.glDisable(GL_STENCIL_TEST);
        return;
    case StencilState::fillWrite:
        gl.glEnable(GL_STENCIL_TEST);
        gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
        // Counts winding: front-facing triangles add one, back-facing ones take one away, and what
        // ends at zero is outside. Wrapping makes the order of triangles irrelevant: a pixel hit
        // first by a back face goes 0 to 255, and the front face brings it to 0 again. A clamping
        // decrement would stay at 0 and end at 1.
        gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        gl.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        return;
    case StencilState::strokeWrite:
        gl.glEnable(GL_STENCIL_TEST);
        gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
        // Every triangle adds, whichever way it faces, so overlapping pieces of a stroke cannot
        // cancel out. GL_INCR stops at 255, where a wrapping count would return to zero after 256
        // layers and leave a hole.
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        return;
    case StencilState::cover:
        gl.glEnable(GL_STENCIL_TEST);
        // Paints where the count is not zero and resets it in the same pass. That leaves the
        // stencil clear for the next path, and a pixel covered twice by the cover shape is painted
        // once, which matters for translucent colours.
        gl.glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
        return;
    }
}

// Binds the program and sets colour mask and blending from the pipeline. Stencil state is
// separate, in applyStencilState, and callers wanting other blend factors must set them after this
// call.
void applyPipeline(GL& gl, const RenderPipeline& pipeline) {
    gl.glUseProgram(pipeline.program->programId());
    const GLboolean writes = pipeline.colorWrites ? GL_TRUE : GL_FALSE;
    gl.glColorMask(writes, writes, writes, writes);
    if (pipeline.blending) {
        gl.glEnable(GL_BLEND);
        // Colours are taken as not yet multiplied by alpha. Alpha has its own source factor of one
        // so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 × 0.5 = 0.75, where the colour's
        // factors would give 0.25 + 0.25 = 0.5.
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.glDisable(GL_BLEND);
    }
    // Points the program's sampler at texture unit 0, the unit the draws here bind to. The
    // location is negative for a program without that uniform.
    if (pipeline.texture >= 0) gl.glUniform1i(pipeline.texture, 0);
}

namespace {

// Flips the lowest bit, giving a float that differs from v by the least step: 1.0 (0x3F800000)
// becomes 0x3F800001, about 1.0000001.
float oneBitOff(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ 1u); }

}  // namespace

// Writes a neighbouring value first and the wanted one second, so the second call is a change even
// when the program already held x. The last write is the one a draw sees. A negative location,
// from a uniform the program lacks, is skipped.
void setUniform(GL& gl, int location, float x) {
    if (location < 0) return;
    gl.glUniform1f(location, oneBitOff(x));
    gl.glUniform1f(location, x);
}

void setUniform(GL& gl, int location, float x, float y) {
    if (location < 0) return;
    // One differing component is enough to make the whole vector differ, so y goes in unchanged.
    gl.glUniform2f(location, oneBitOff(x), y);
    gl.glUniform2f(location, x, y);
}

void setUniform(GL& gl, int location, float x, float y, float z, float w) {
    if (location < 0) return;
    gl.glUniform4f(location, oneBitOff(x), y, z, w);
    gl.glUniform4f(location, x, y, z, w);
}

void setUniformInt(GL& gl, int location, int value) {
    if (location < 0) return;
    // Flipping the lowest bit gives the neighbouring integer: 4 is written as 5 first, then as 4.
    gl.glUniform1i(location, value ^ 1);
    gl.glUniform1i(location, value);
}

// Finds the vertex arrays and streaming buffer of the current context, making them the first time
// that context is seen. Null when no context is current. The pointer holds until the context is
// about to be destroyed.
ContextObjects* ContextObjects::current(GL& gl) {
    // The map is made with new and not deleted, so a context destroyed late, while the process
    // exits, still finds it.
    static auto* byContext = new std::unordered_map<QOpenGLContext*, std::unique_ptr<ContextObjects>>;  // GUI thread
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    auto it = byContext->find(context);
    if (it != byContext->end()) return it->second.get();
    auto objects = std::make_unique<ContextObjects>();
    gl.glGenVertexArrays(4, objects->vertexArrays_);
    struct Attribute {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalized;
        GLuint offset;
    };
    // Indexed by VertexLayout, so the order here, in the enum and in kStrides has to agree.
    // Offsets are bytes within a vertex, and some bytes go unread: geom uses 12 of its 16, point
    // skips bytes 8 to 15. Normalized bytes reach the shader as 0 to 1.
    const std::vector<Attribute> layouts[4] = {
        {{0, 2, GL_FLOAT, GL_FALSE, 0}, {1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 8}},                              // geom
        {{0, 2, GL_FLOAT, GL_FALSE, 0}, {1, 4, GL_FLOAT, GL_FALSE, 16}},                                    // point
        {{0, 2, GL_FLOAT, GL_FALSE, 0}, {2, 2, GL_FLOAT, GL_FALSE, 8}},                                     // texQuad
        {{0, 2, GL_FLOAT, GL_FALSE, 0}, {2, 2, GL_FLOAT, GL_FALSE, 8}, {1, 4, GL_FLOAT, GL_FALSE, 16}},     // annotGlyph
    };
    for (int i = 0; i < 4; ++i) {
        gl.glBindVertexArray(objects->vertexArrays_[i]);
        for (const Attribute& a : layouts[i]) {
            gl.glEnableVertexAttribArray(a.location);
            gl.glVertexAttribFormat(a.location, a.size, a.type, a.normalized, a.offset);
            // All attributes read from binding point 0, so a draw changes its buffer with one
            // glBindVertexBuffer and leaves the formats as they are.
            gl.glVertexAttribBinding(a.location, 0);
        }
    }
    gl.glGenVertexArrays(1, &objects->instancedArray_);
    gl.glBindVertexArray(objects->instancedArray_);
    const Attribute instanced[3] = {{0, 2, GL_FLOAT, GL_FALSE, 0}, {3, 2, GL_FLOAT, GL_FALSE, 0}, {4, 4, GL_UNSIGNED_BYTE, GL_TRUE, 8}};
    for (size_t i = 0; i < 3; ++i) {
        gl.glEnableVertexAttribArray(instanced[i].location);
        gl.glVertexAttribFormat(instanced[i].location, instanced[i].size, instanced[i].type, instanced[i].normalized,
                                instanced[i].offset);
        // The form's positions come from binding 0; the two attributes of an instance come from
        // binding 1.
        gl.glVertexAttribBinding(instanced[i].location, i == 0 ? 0 : 1);
    }
    // Binding 1 moves on once per instance and not once per vertex, so all vertices of an instance
    // see the same values.
    gl.glVertexBindingDivisor(1, 1);
    gl.glBindVertexArray(0);
    gl.glGenBuffers(1, &objects->streamBuffer_);
    // Taken before the move empties objects. The map holds unique_ptrs, so the address stays good
    // when the map grows.
    ContextObjects* raw = objects.get();
    byContext->emplace(context, std::move(objects));
    // Vertex arrays die with their context; the streaming buffer belongs to the whole group.
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [context] {
        auto found = byContext->find(context);
        if (found == byContext->end()) return;
        GpuDevice::deferDeletion(GpuDevice::NameKind::buffer, found->second->streamBuffer_);
        // The entry must go with its context: a later context could be allocated at the same
        // address and would be handed vertex arrays that no longer exist.
        byContext->erase(found);
    });
    return raw;
}

// Bytes from one vertex to the next, in the order of VertexLayout: geom, point, texQuad,
// annotGlyph. It must match the vertex structs and the offsets set in current().
intptr_t ContextObjects::stride(VertexLayout layout) {
    static constexpr intptr_t kStrides[4] = {16, 32, 16, 32};
    return kStrides[size_t(layout)];
}

void ContextObjects::bind(GL& gl, VertexLayout layout, uint32_t buffer, intptr_t offset) {
    gl.glBindVertexArray(vertexArrays_[size_t(layout)]);
    gl.glBindVertexBuffer(0, buffer, offset, GLsizei(stride(layout)));
}

// Both buffers are stepped at geom's 16 bytes, so instances are laid out as geom vertices are: two
// floats, then four bytes at offset 8.
void ContextObjects::bindInstanced(GL& gl, uint32_t form, intptr_t formOffset, uint32_t instances, intptr_t instancesOffset) {
    gl.glBindVertexArray(instancedArray_);
    gl.glBindVertexBuffer(0, form, formOffset, GLsizei(stride(VertexLayout::geom)));
    gl.glBindVertexBuffer(1, instances, instancesOffset, GLsizei(stride(VertexLayout::geom)));
}

// Copies the vertices into the context's streaming buffer and binds it for the next draw; the
// caller's memory may go once this returns. Each call replaces the contents, so upload and draw go
// in pairs.
void ContextObjects::bindInline(GL& gl, VertexLayout layout, const void* bytes, size_t length) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), nullptr, GL_STREAM_DRAW);  // orphans the last frame's
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length), bytes);
    // The draw does not need this binding: the vertex array takes its buffer from
    // glBindVertexBuffer in bind().
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    bind(gl, layout, streamBuffer_);
}

// Draws a textured quad whose texels are already multiplied by their alpha. The pipeline needs
// blending on, as only the factors are set here.
void drawPremultipliedQuad(GL& gl, ContextObjects& objects, const RenderPipeline& pipeline, uint32_t texture,
                           uint32_t sampler, const DensityVertexGPU (&quad)[6], float tileW, float tileH) {
    applyPipeline(gl, pipeline);
    // Has to follow applyPipeline, which sets factors for colour not yet multiplied. With those,
    // white at half alpha, stored as 0.5, would be multiplied again to 0.25.
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    setUniform(gl, pipeline.tile, tileW, tileH);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glBindSampler(0, sampler);
    objects.bindInline(gl, VertexLayout::texQuad, quad, sizeof quad);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    // A bound sampler object overrides the parameters of whatever texture sits on the unit, so it
    // is taken off before other code uses unit 0.
    gl.glBindSampler(0, 0);
}

// Draws a multisample texture over a w × h area of the framebuffer the caller has bound. The
// sample count goes to the shader in u_mode.
void drawResolve(GL& gl, ContextObjects& objects, const RenderPipeline& pipeline, uint32_t texture, int samples, int w,
                 int h) {
    // Stencil, scissor, blending and colour mask left by earlier draws could each hold back part
    // of the result, so all four are set here, the last two after applyPipeline, which sets them
    // too.
    applyStencilState(gl, StencilState::noOp);
    gl.glDisable(GL_SCISSOR_TEST);
    applyPipeline(gl, pipeline);
    gl.glDisable(GL_BLEND);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl.glViewport(0, 0, w, h);
    setUniform(gl, pipeline.tile, float(w), float(h));
    setUniformInt(gl, pipeline.mode, samples);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindSampler(0, 0);
    gl.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture);
    // Corners are in pixels, with the same size passed in u_tile. The texture coordinates are all
    // zero.
    const float x1 = float(w), y1 = float(h);
    const DensityVertexGPU quad[6] = {{{0, 0}, {0, 0}},   {{x1, 0}, {0, 0}}, {{0, y1}, {0, 0}},
                                      {{0, y1}, {0, 0}}, {{x1, 0}, {0, 0}}, {{x1, y1}, {0, 0}}};
    objects.bindInline(gl, VertexLayout::texQuad, quad, sizeof quad);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
}

// The first call on the GUI thread builds the pipelines. A call from another thread before that
// gets the empty set and does not start the build. The result is kept even when there was no
// device or context, so construction is not tried again.
GLPlotPipelines& GLPlotPipelines::shared() {
    static GLPlotPipelines* pipelines = nullptr;
    static GLPlotPipelines empty;
    if (pipelines) return *pipelines;
    if (!callerOnGuiThread()) return empty;
    pipelines = new GLPlotPipelines(GpuDevice::shared(), ShaderLibrary::loadDefault());  // for the process
    return *pipelines;
}

// Starts the chain of idle turns, once per object: idleTurns_ doubles as the mark that it has
// begun. With no program pending nothing is scheduled.
void GLPlotPipelines::prepareInIdleTurns() {
    if (idleTurns_ || !callerOnGuiThread() || programsPending() == 0) return;
    idleTurns_ = std::make_unique<QObject>();
    // One program a turn: a timer of no delay fires once the events queued before it are handled.
    struct Step {
        GLPlotPipelines* self;
        void operator()() const {
            // The timer is tied to idleTurns_, which this object owns, so a pending turn is
            // dropped when the pipelines are destroyed and self is not used after that.
            if (self->prepareNext()) QTimer::singleShot(0, self->idleTurns_.get(), Step{self});
            else if (self->warmsCompositions_) warmCompositionOfWindows();  // those shown since launch
        }
    };
    QTimer::singleShot(0, idleTurns_.get(), Step{this});
}

void GLPlotPipelines::prepareWhileIdle() {
    static bool started = false;
    if (started || !callerOnGuiThread()) return;
    started = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        warmCompositionOfWindows();
        // Set before the turns start, since the last turn reads it to decide whether windows are
        // warmed a second time.
        shared().warmsCompositions_ = true;
        shared().prepareInIdleTurns();
    });
}

GLPlotPipelines::~GLPlotPipelines() = default;

// Fills the slots without linking anything. Slots keep a pointer to this object, and the warm
// draws point at its slots and samplers, so it must stay at one address. Without a device or a
// context the slots stay empty and their get() gives null.
GLPlotPipelines::GLPlotPipelines(std::shared_ptr<GpuDevice> gpu, const std::optional<ShaderLibrary>& library)
    : device(std::move(gpu)) {
    if (!device) return;
    DeviceContextScope scope(*device);
    if (!scope.ok()) return;
    GL& gl = scope.gl();
    // Must come before the annotSlot calls, which read it.
    supportsIndirectDraw = true;
    commandQueue = true;
    // Made in the order their programs are linked ahead of use: what the Layout view's first frame draws
    // with (paper, plot tiles, annotations), then translucent groups and the plot window's own.
    geomPipeline = plotSlot(library, "vertex_geom", "fragment_geom");
    densityPipeline = plotSlot(library, "vertex_density", "fragment_density");
    annotGeomPipeline = annotSlot(library, "vertex_annotgeom", "fragment_geom", true, 1);
    // Same program as annotGeomPipeline but with colour writes off, for the passes that only mark
    // the stencil.
    annotGeomStencilPipeline = annotSlot(library, "vertex_annotgeom", "fragment_geom", false, 1);
    annotUnifiedPipeline = annotSlot(library, "vertex_annotunified", "fragment_annotunified", true, 1);
    annotGlyphPipeline = annotSlot(library, "vertex_annotglyph", "fragment_annotglyph", true, 1);
    annotDensityPipeline = annotSlot(library, "vertex_annotdensity", "fragment_density", true, 1);
    annotInstancedPipeline = annotSlot(library, "vertex_annotinstanced", "fragment_geom", true, 1);
    layerPipeline = plotSlot(library, "vertex_density", "fragment_layer");
    if (device->msaaSampleCount() >= 2) {
        resolvePipeline = plotSlot(library, "vertex_density", "fragment_resolve");
        resolvePipeline.pipeline_.blending = false;
    }
    solidPipeline = plotSlot(library, "vertex_solid", "fragment_solid");
    glyphPipeline = plotSlot(library, "vertex_glyph", "fragment_glyph");
    pointPipeline = plotSlot(library, "vertex_point", "fragment_point");
    glyphAtlas = GlyphAtlas::shared();
    // An atlas without a texture is let go, so later code has just a null pointer to test for.
    if (glyphAtlas && glyphAtlas->texture(gl) == 0) glyphAtlas.reset();
    glyphSampler = makeSampler(gl, GL_LINEAR, GL_LINEAR);
    tickGlyphSampler = makeSampler(gl, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    nearestSampler = makeSampler(gl, GL_NEAREST, GL_NEAREST);
    densitySampler = makeSampler(gl, GL_LINEAR, GL_LINEAR);
    if (const int samples = device->msaaSampleCount(); samples >= 2) {
        // The multisample slots name pairs of functions already registered above, so they add
        // state but no programs to link.
        annotGeomPipelineMSAA = annotSlot(library, "vertex_annotgeom", "fragment_geom", true, samples);
        annotGeomStencilPipelineMSAA = annotSlot(library, "vertex_annotgeom", "fragment_geom", false, samples);
        annotDensityPipelineMSAA = annotSlot(library, "vertex_annotdensity", "fragment_density", true, samples);
        annotGlyphPipelineMSAA = annotSlot(library, "vertex_annotglyph", "fragment_annotglyph", true, samples);
        annotUnifiedPipelineMSAA = annotSlot(library, "vertex_annotunified", "fragment_annotunified", true, samples);
        annotInstancedPipelineMSAA = annotSlot(library, "vertex_annotinstanced", "fragment_geom", true, samples);
    }
    // Takes the slot by value: the copy keeps owner and program index, so the opaque twin shares
    // the program of the blended one. A copy of an empty slot stays empty, as the MSAA ones are
    // without multisampling.
    auto withoutBlending = [](PipelineSlot slot) {
        slot.pipeline_.blending = false;
        return slot;
    };
    annotGeomOpaquePipeline = withoutBlending(annotGeomPipeline);
    annotDensityOpaquePipeline = withoutBlending(annotDensityPipeline);
    annotGeomOpaquePipelineMSAA = withoutBlending(annotGeomPipelineMSAA);
    annotDensityOpaquePipelineMSAA = withoutBlending(annotDensityPipelineMSAA);
    annotInstancedOpaquePipeline = withoutBlending(annotInstancedPipeline);
    annotInstancedOpaquePipelineMSAA = withoutBlending(annotInstancedPipelineMSAA);
    annotGlyphAtlas = AnnotGlyphAtlas::make(gl, kAnnotAtlasDim);
    stencilNoOp = StencilState::noOp;
    stencilFillWrite = StencilState::fillWrite;
    stencilStrokeWrite = StencilState::strokeWrite;
    stencilCover = StencilState::cover;
    // Comes last because it leaves out draws whose slot or sampler is still empty at this point.
    listWarmDraws();
}

namespace {

// A uniform the program does not have, or that the linker dropped as unused, gets -1, which
// setUniform and applyPipeline skip.
void readUniforms(RenderPipeline& p) {
    p.tile = p.program->uniformLocation("u_tile");
    p.pointSize = p.program->uniformLocation("u_pointSize");
    p.textColor = p.program->uniformLocation("u_textColor");
    p.transform = p.program->uniformLocation("u_transform");
    p.mode = p.program->uniformLocation("u_mode");
    p.texture = p.program->uniformLocation("u_texture");
    p.color = p.program->uniformLocation("u_color");
}

}  // namespace

// Tells whether get() would answer without linking. True also for an empty slot or a failed
// program, so get() may still give null.
bool PipelineSlot::ready() const {
    return !owner_ || settled_ || owner_->programs_[program_].state != GLPlotPipelines::Program::State::pending;
}

// Links the program on first use and copies its handle and uniform locations into this slot,
// leaving the slot's own blending, colour writes and sample count alone. The pointer is into the
// slot and lives as long as it does. After a null for a program still pending, a later call tries
// again.
const RenderPipeline* PipelineSlot::get() const {
    if (!owner_) return nullptr;
    if (!settled_) {
        if (!owner_->link(program_, pipeline_.sampleCount)) {
            // Failed for good, or not tried (off the GUI thread, no context): absent either way.
            return nullptr;
        }
        const RenderPipeline& linked = owner_->programs_[program_].linked;
        pipeline_.program = linked.program;
        pipeline_.tile = linked.tile, pipeline_.pointSize = linked.pointSize, pipeline_.textColor = linked.textColor;
        pipeline_.transform = linked.transform, pipeline_.mode = linked.mode, pipeline_.texture = linked.texture;
        pipeline_.color = linked.color;
        settled_ = true;
    }
    return &pipeline_;
}

// Finds or adds the program for a pair of functions. It gives an index, since growth of the vector
// would move the entries. Both functions must be in the library: the lookups are dereferenced
// unchecked, and plotSlot and annotSlot test for them first.
size_t GLPlotPipelines::programFor(const ShaderLibrary& library, const std::string& vertex, const std::string& fragment,
                                   bool annot) {
    for (size_t i = 0; i < programs_.size(); ++i)
        if (programs_[i].vertex == vertex && programs_[i].fragment == fragment) return i;  // a twin differs in its state
    programs_.push_back({vertex, fragment, *library.function(vertex), *library.function(fragment), annot});
    return programs_.size() - 1;
}

// Makes a slot with RenderPipeline's default state, or an empty one after logging what was
// missing.
PipelineSlot GLPlotPipelines::plotSlot(const std::optional<ShaderLibrary>& library, const std::string& vertex,
                                       const std::string& fragment) {
    if (!library) {
        printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: デフォルトMetalライブラリの読み込みに失敗しました: %@",
                                 {"PlotShaders.glsl is not in the resources"}));
        return {};
    }
    if (!library->contains(vertex) || !library->contains(fragment)) {
        printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: PlotShaders 内の %@/%@ が見つかりません", {vertex, fragment}));
        return {};
    }
    PipelineSlot slot;
    slot.owner_ = this;
    slot.program_ = programFor(*library, vertex, fragment, false);
    slot.pipeline_.vertexFunction = vertex, slot.pipeline_.fragmentFunction = fragment;
    return slot;
}

PipelineSlot GLPlotPipelines::annotSlot(const std::optional<ShaderLibrary>& library, const std::string& vertex,
                                        const std::string& fragment, bool colorWrites, int sampleCount) {
    if (!library || !library->contains(vertex) || !library->contains(fragment)) return {};  // silently
    PipelineSlot slot;
    slot.owner_ = this;
    slot.program_ = programFor(*library, vertex, fragment, true);
    RenderPipeline& p = slot.pipeline_;
    p.vertexFunction = vertex, p.fragmentFunction = fragment;
    p.colorWrites = colorWrites;
    // Blending follows colour writes: a slot that only marks the stencil has no colour to blend.
    p.blending = colorWrites;
    p.stencilAttachment = true;
    p.sampleCount = sampleCount;
    p.supportsIndirectCommandBuffers = fragment == "fragment_geom" && supportsIndirectDraw;
    return slot;
}

// Moves a program from pending to linked or failed, and both are final. Off the GUI thread or
// without a context it returns false and leaves the state pending, so the program can be tried
// later. sampleCount serves the failure message alone.
bool GLPlotPipelines::link(size_t index, int sampleCount) {
    Program& entry = programs_[index];
    if (entry.state != Program::State::pending) return entry.state == Program::State::linked;
    if (!device || !callerOnGuiThread()) return false;
    std::optional<DeviceContextScope> scope;  // a context of the group current already serves: programs are shared
    if (!GpuDevice::groupContextCurrent()) {
        scope.emplace(*device);
        if (!scope->ok()) return false;
    }
    // Counts attempts, failed ones included.
    ++programsLinked_;
    auto program = std::make_shared<QOpenGLShaderProgram>();
    const bool ok =
        program->addShaderFromSourceCode(QOpenGLShader::Vertex, QByteArray::fromStdString(entry.vertexSource)) &&
        program->addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray::fromStdString(entry.fragmentSource)) &&
        program->link();
    // The sources are freed after the one attempt, whether or not it worked; no later call gets as
    // far as reading them, as the state is no longer pending.
    entry.vertexSource.clear(), entry.vertexSource.shrink_to_fit();
    entry.fragmentSource.clear(), entry.fragmentSource.shrink_to_fit();
    if (!ok) {
        const std::string error = program->log().trimmed().toStdString();
        entry.state = Program::State::failed;
        if (entry.annot)
            printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: annot pipeline %@/%@ sample=%@ の生成に失敗: %@",
                                     {entry.vertex, entry.fragment, sampleCount, error}));
        else
            printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: %@パイプライン構築失敗: %@", {entry.vertex, error}));
        return false;
    }
    entry.program = std::move(program);
    entry.linked.program = entry.program;
    readUniforms(entry.linked);
    entry.state = Program::State::linked;
    return true;
}

// Does one piece of work: links the first pending program or, when none is left, makes the next
// warm draw. True means call again. A failed link also gives true, so one bad shader does not stop
// the rest.
bool GLPlotPipelines::prepareNext() {
    for (size_t i = 0; i < programs_.size(); ++i) {
        if (programs_[i].state != Program::State::pending) continue;
        link(i, 1);
        // Still pending means link had no GUI thread or context. The others would fare the same,
        // so the chain stops.
        if (programs_[i].state == Program::State::pending) return false;  // cannot be tried here
        return true;
    }
    if (warmDrawsMade_ >= warmDraws_.size() || !device || !callerOnGuiThread()) return false;
    DeviceContextScope scope(*device);
    if (!scope.ok()) return false;
    // The count goes up before the draw, so one that warm() skips is not repeated and the chain
    // comes to an end.
    warm(scope.gl(), warmDraws_[warmDrawsMade_++]);
    if (warmDrawsMade_ < warmDraws_.size()) return true;
    // The targets serve the warm draws alone, so they go as soon as the last one is made.
    warmTargets_.reset();
    return false;
}

// Small framebuffers, a texture and a buffer for the warm draws to use in place of real pages and
// widgets.
struct GLPlotPipelines::WarmTargets {
    static constexpr int kSide = 6;  // not a power of two, as tile and image textures seldom are
    // Declared ahead of page and events because their initialisers use it, and members are
    // initialised in the order they are declared.
    GL& gl;
    std::optional<OffscreenTarget> page, events;
    uint32_t widgetFramebuffer = 0, widgetColour = 0, widgetDepthStencil = 0, colourOnlyFramebuffer = 0;
    uint32_t image = 0, instances = 0;
    explicit WarmTargets(GL& g)
        : gl(g), page(OffscreenTarget::make(gl, kSide, kSide, annotMSAASampleCount(), true)),
          events(OffscreenTarget::make(gl, kSide, kSide, 1)) {
        // As a GL widget's framebuffer: a colour texture and a combined depth and stencil.
        gl.glGenTextures(1, &widgetColour);
        gl.glBindTexture(GL_TEXTURE_2D, widgetColour);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glGenRenderbuffers(1, &widgetDepthStencil);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, widgetDepthStencil);
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSide, kSide);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
        gl.glGenFramebuffers(1, &widgetFramebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, widgetFramebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, widgetColour, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, widgetDepthStencil);
        // Shares the colour texture of the widget framebuffer but has no depth or stencil, which
        // makes it the second kind of widget target.
        gl.glGenFramebuffers(1, &colourOnlyFramebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, colourOnlyFramebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, widgetColour, 0);
        gl.glGenTextures(1, &image);
        gl.glBindTexture(GL_TEXTURE_2D, image);
        // One level, with no mipmaps. GL's default minifying filter would count such a texture as
        // incomplete, so each draw that uses it brings a sampler with a plain linear or nearest
        // filter.
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        gl.glGenBuffers(1, &instances);
        gl.glBindBuffer(GL_ARRAY_BUFFER, instances);
        // Room for six vertices at geom's 16 bytes, 96 in all, which is what an instanced warm
        // draw uploads.
        gl.glBufferData(GL_ARRAY_BUFFER, 6 * 16, nullptr, GL_STATIC_DRAW);
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    ~WarmTargets() {
        // Made and dropped on the device's context.
        std::shared_ptr<GpuDevice> device = GpuDevice::shared();
        if (!device) return;
        DeviceContextScope scope(*device);
        if (!scope.ok()) return;
        GL& g = scope.gl();
        // Reset here, while the scope holds the context, and not left to the members' own
        // destruction after this body.
        page.reset();
        events.reset();
        g.glDeleteFramebuffers(1, &widgetFramebuffer);
        g.glDeleteFramebuffers(1, &colourOnlyFramebuffer);
        g.glDeleteRenderbuffers(1, &widgetDepthStencil);
        g.glDeleteTextures(1, &widgetColour);
        g.glDeleteTextures(1, &image);
        g.glDeleteBuffers(1, &instances);
    }
};

// Lists the combinations of pipeline, target, stencil, blending and texture to draw once, in the
// order they are made. With multisampling and every slot and sampler present that is 27 draws;
// without multisampling the two resolves drop out.
void GLPlotPipelines::listWarmDraws() {
    using Target = WarmDraw::Target;
    using Blend = WarmDraw::Blend;
    using Texture = WarmDraw::Texture;
    const bool msaa = device && device->msaaSampleCount() >= 2;
    // Picks the slot that matches the page target's sample count.
    auto annot = [&](const PipelineSlot& single, const PipelineSlot& multi) { return msaa ? &multi : &single; };
    std::vector<WarmDraw> draws = {
        // A page's frame: its shadow blended, the paper opaque, plot tiles laid in, the page resolved.
        {&geomPipeline, Target::page},
        {&geomPipeline, Target::page, StencilState::noOp, Blend::off},
        {&densityPipeline, Target::page, StencilState::noOp, Blend::premultiplied, Texture::image, &densitySampler,
         VertexLayout::texQuad},
        // Its annotations: filled, opaque, paths through the stencil, text, images, equal shapes.
        {annot(annotGeomPipeline, annotGeomPipelineMSAA), Target::page},
        {annot(annotGeomOpaquePipeline, annotGeomOpaquePipelineMSAA), Target::page},
        {annot(annotUnifiedPipeline, annotUnifiedPipelineMSAA), Target::page, StencilState::noOp, Blend::pipeline,
         Texture::annotAtlas, &glyphSampler},
        {annot(annotGeomStencilPipeline, annotGeomStencilPipelineMSAA), Target::page, StencilState::fillWrite},
        {annot(annotGeomStencilPipeline, annotGeomStencilPipelineMSAA), Target::page, StencilState::strokeWrite},
        {annot(annotGeomPipeline, annotGeomPipelineMSAA), Target::page, StencilState::cover},
        {annot(annotGlyphPipeline, annotGlyphPipelineMSAA), Target::page, StencilState::noOp, Blend::pipeline,
         Texture::annotAtlas, &glyphSampler, VertexLayout::annotGlyph},
        {annot(annotDensityPipeline, annotDensityPipelineMSAA), Target::page, StencilState::noOp, Blend::pipeline,
         Texture::image, &glyphSampler, VertexLayout::texQuad},
        {annot(annotInstancedPipeline, annotInstancedPipelineMSAA), Target::page, StencilState::noOp, Blend::pipeline,
         Texture::none, nullptr, VertexLayout::geom, true},
        {annot(annotInstancedOpaquePipeline, annotInstancedOpaquePipelineMSAA), Target::page, StencilState::noOp,
         Blend::pipeline, Texture::none, nullptr, VertexLayout::geom, true},
        // A heavy page's kept frame and translucent groups' layers, laid in.
        {&densityPipeline, Target::page, StencilState::noOp, Blend::premultiplied, Texture::image, &nearestSampler,
         VertexLayout::texQuad},
        {&layerPipeline, Target::page, StencilState::noOp, Blend::premultiplied, Texture::image, &nearestSampler,
         VertexLayout::texQuad},
        // A plot window's view: density and dots into its kept events or straight, outlines and tick labels over them.
        {&densityPipeline, Target::events, StencilState::noOp, Blend::pipeline, Texture::image, &densitySampler,
         VertexLayout::texQuad},
        {&pointPipeline, Target::events, StencilState::noOp, Blend::pipeline, Texture::none, nullptr, VertexLayout::point,
         false, true},
    };
    // Whether a GL widget's framebuffer has a depth and stencil is the toolkit's choice: both kinds. A
    // page's frame is resolved into it as each frame of a layout canvas ends.
    const auto afterPage = std::find_if(draws.begin(), draws.end(), [](const WarmDraw& d) { return d.target != Target::page; });
    WarmDraw resolves[2] = {{&resolvePipeline, Target::widget}, {&resolvePipeline, Target::widgetColourOnly}};
    for (WarmDraw& resolve : resolves) resolve.resolve = true;
    // Placed after the page draws and before the events ones, so the page target exists and has
    // been drawn to when it is resolved.
    draws.insert(afterPage, std::begin(resolves), std::end(resolves));
    for (const Target widget : {Target::widget, Target::widgetColourOnly}) {
        draws.push_back({&densityPipeline, widget, StencilState::noOp, Blend::pipeline, Texture::image, &densitySampler,
                         VertexLayout::texQuad});
        draws.push_back({&pointPipeline, widget, StencilState::noOp, Blend::pipeline, Texture::none, nullptr,
                         VertexLayout::point, false, true});
        draws.push_back({&geomPipeline, widget});
        draws.push_back({&glyphPipeline, widget, StencilState::noOp, Blend::pipeline, Texture::tickAtlas, &tickGlyphSampler,
                         VertexLayout::texQuad});
    }
    // Empty slots and samplers that could not be made are filtered out here, which lets warm()
    // dereference the sampler unchecked.
    for (const WarmDraw& draw : draws)
        if (draw.pipeline->owner_ && (!draw.sampler || *draw.sampler)) warmDraws_.push_back(draw);
}

// Makes one tiny draw into a throwaway target with the state a real one would use, then puts the
// bindings back. It returns without drawing when the program failed to link or no target could be
// made.
void GLPlotPipelines::warm(GL& gl, const WarmDraw& draw) {
    if (!*draw.pipeline) return;  // links it when it is not yet
    ContextObjects* objects = ContextObjects::current(gl);
    if (!objects) return;
    // Made before any target is bound, since the constructor leaves its own framebuffer bound.
    if (!warmTargets_) warmTargets_ = std::make_unique<WarmTargets>(gl);
    WarmTargets& targets = *warmTargets_;
    const int side = WarmTargets::kSide;
    std::optional<OffscreenTarget>& offscreen = draw.target == WarmDraw::Target::page ? targets.page : targets.events;
    if (draw.target == WarmDraw::Target::page || draw.target == WarmDraw::Target::events) {
        if (!offscreen) return;
        offscreen->bind();
    } else {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, draw.target == WarmDraw::Target::widget ? targets.widgetFramebuffer
                                                                                     : targets.colourOnlyFramebuffer);
        gl.glViewport(0, 0, side, side);
    }
    const RenderPipeline& pipeline = **draw.pipeline;
    // A resolve reads the page target's multisample colour and sets all its state in drawResolve,
    // so it skips the general path below.
    if (draw.resolve) {
        if (targets.page && targets.page->sampledColour())
            drawResolve(gl, *objects, pipeline, targets.page->sampledColour(), targets.page->samples(), side, side);
        gl.glBindVertexArray(0);
        gl.glUseProgram(0);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.glFlush();
        return;
    }
    applyStencilState(gl, draw.stencil);
    applyPipeline(gl, pipeline);
    // Both overrides have to follow applyPipeline, which sets blending from the pipeline.
    if (draw.blend == WarmDraw::Blend::off) gl.glDisable(GL_BLEND);
    if (draw.blend == WarmDraw::Blend::premultiplied)
        gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    setUniform(gl, pipeline.tile, float(side), float(side));
    setUniform(gl, pipeline.transform, 1, 1, 0, 0);
    uint32_t texture = 0;
    if (draw.texture == WarmDraw::Texture::annotAtlas && annotGlyphAtlas) texture = annotGlyphAtlas->texture();
    if (draw.texture == WarmDraw::Texture::tickAtlas && glyphAtlas) texture = glyphAtlas->texture(gl);
    if (draw.texture == WarmDraw::Texture::image) texture = targets.image;
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glBindSampler(0, draw.sampler ? **draw.sampler : 0);
    // Two triangles over the target, every attribute zero but the positions.
    std::array<uint8_t, 6 * 32> vertices{};
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    // The vertex array is sized for the widest layout, 6 × 32 bytes; narrower ones pack into its
    // front, so with a stride of 16 the draw uses the first 96 bytes.
    const intptr_t stride = ContextObjects::stride(draw.layout);
    for (size_t i = 0; i < 6; ++i) {
        // Scales the unit corners to pixels: (1, 1) becomes (6, 6).
        const float at[2] = {corners[i][0] * float(side), corners[i][1] * float(side)};
        std::memcpy(vertices.data() + size_t(stride) * i, at, sizeof at);
    }
    if (draw.instanced) {
        gl.glBindBuffer(GL_ARRAY_BUFFER, targets.instances);
        gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(stride) * 6, vertices.data());
        gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
        // The same buffer is bound to both points: at binding 0 its six entries are the form, at
        // binding 1 the first two are the instances the draw asks for.
        objects->bindInstanced(gl, targets.instances, 0, targets.instances, 0);  // the form's vertices as instances too
        gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 6, 2);
    } else {
        objects->bindInline(gl, draw.layout, vertices.data(), size_t(stride) * 6);
        // Lets the vertex shader set the point size; without it GL uses the fixed glPointSize.
        // Switched off after the draw as it is context state.
        if (draw.points) gl.glEnable(GL_PROGRAM_POINT_SIZE);
        gl.glDrawArrays(draw.points ? GL_POINTS : GL_TRIANGLES, 0, 6);
        if (draw.points) gl.glDisable(GL_PROGRAM_POINT_SIZE);
    }
    gl.glBindSampler(0, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    applyStencilState(gl, StencilState::noOp);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Hands the commands to the driver now; no buffer swap follows here to push them out.
    gl.glFlush();
}

// Failed programs count as done, as they are not tried again.
size_t GLPlotPipelines::programsPending() const {
    size_t pending = 0;
    for (const Program& entry : programs_) pending += entry.state == Program::State::pending;
    return pending;
}

// Gives nothing when GL hands out no name; listWarmDraws then leaves out the draws that need this
// sampler.
std::optional<uint32_t> GLPlotPipelines::makeSampler(GL& gl, int minFilter, int magFilter) {
    GLuint sampler = 0;
    gl.glGenSamplers(1, &sampler);
    if (sampler == 0) return std::nullopt;
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magFilter);
    // GL repeats by default; the platform this mirrors clamps.
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

}  // namespace sorvane
