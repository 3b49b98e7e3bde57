#include "gpu/GLPlotPipelines.h"

#include "foundation/Log.h"
#include "foundation/NumberText.h"
#include "foundation/Resources.h"
#include "gpu/GlyphAtlas.h"
#include "sample_data/Localization.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>
#include <QThread>

#include <bit>
#include <cstdio>
#include <unordered_map>

namespace sorvane {
namespace {

constexpr std::string_view kFunctionMarker = "//! function ";
constexpr std::string_view kCommonMarker = "//! common";
constexpr int kAnnotAtlasDim = 2048;

void printLine(const std::string& line) { kestrilo::Log::write(line); }

std::string trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return std::string(text);
}

}  // namespace

ShaderLibrary ShaderLibrary::parse(std::string_view text) {
    ShaderLibrary library;
    std::string current, body, common;
    bool inCommon = false;
    auto finish = [&] {
        if (inCommon) common = body;
        else if (!current.empty()) library.functions_[current] = body;
    };
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, kFunctionMarker.size()) == kFunctionMarker || trimmed(line) == kCommonMarker) {
            finish();
            inCommon = trimmed(line) == kCommonMarker;
            current = inCommon ? std::string() : trimmed(line.substr(kFunctionMarker.size()));
            body.clear();
        } else if (!current.empty() || inCommon) {
            body.append(line);
            body.push_back('\n');
        }
        pos = end + 1;
    }
    finish();
    for (auto& [name, source] : library.functions_) source = "#version 430 core\n" + common + source;
    return library;
}

std::optional<ShaderLibrary> ShaderLibrary::loadDefault() {
    const std::optional<kestrilo::ByteView> bytes = kestrilo::Resources::embedded("PlotShaders.glsl");
    if (!bytes) return std::nullopt;
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size()));
}

std::optional<std::string> ShaderLibrary::function(const std::string& name) const {
    auto it = functions_.find(name);
    if (it == functions_.end()) return std::nullopt;
    return it->second;
}

void applyStencilState(GL& gl, StencilState state) {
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
        gl.glStencilOpSeparate(GL_FRONT, GL_KEEP, GL_KEEP, GL_INCR_WRAP);
        gl.glStencilOpSeparate(GL_BACK, GL_KEEP, GL_KEEP, GL_DECR_WRAP);
        return;
    case StencilState::strokeWrite:
        gl.glEnable(GL_STENCIL_TEST);
        gl.glStencilFunc(GL_ALWAYS, 0, 0xFF);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
        return;
    case StencilState::cover:
        gl.glEnable(GL_STENCIL_TEST);
        gl.glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);
        return;
    }
}

void applyPipeline(GL& gl, const RenderPipeline& pipeline) {
    gl.glUseProgram(pipeline.program->programId());
    const GLboolean writes = pipeline.colorWrites ? GL_TRUE : GL_FALSE;
    gl.glColorMask(writes, writes, writes, writes);
    if (pipeline.blending) {
        gl.glEnable(GL_BLEND);
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.glDisable(GL_BLEND);
    }
    if (pipeline.texture >= 0) gl.glUniform1i(pipeline.texture, 0);
}

namespace {

float oneBitOff(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) ^ 1u); }

}  // namespace

void setUniform(GL& gl, int location, float x) {
    if (location < 0) return;
    gl.glUniform1f(location, oneBitOff(x));
    gl.glUniform1f(location, x);
}

void setUniform(GL& gl, int location, float x, float y) {
    if (location < 0) return;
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
    gl.glUniform1i(location, value ^ 1);
    gl.glUniform1i(location, value);
}

ContextObjects* ContextObjects::current(GL& gl) {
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
        gl.glVertexAttribBinding(instanced[i].location, i == 0 ? 0 : 1);
    }
    gl.glVertexBindingDivisor(1, 1);
    gl.glBindVertexArray(0);
    gl.glGenBuffers(1, &objects->streamBuffer_);
    ContextObjects* raw = objects.get();
    byContext->emplace(context, std::move(objects));
    // Vertex arrays die with their context; the streaming buffer belongs to the whole group.
    QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, [context] {
        auto found = byContext->find(context);
        if (found == byContext->end()) return;
        GpuDevice::deferDeletion(GpuDevice::NameKind::buffer, found->second->streamBuffer_);
        byContext->erase(found);
    });
    return raw;
}

intptr_t ContextObjects::stride(VertexLayout layout) {
    static constexpr intptr_t kStrides[4] = {16, 32, 16, 32};
    return kStrides[size_t(layout)];
}

void ContextObjects::bind(GL& gl, VertexLayout layout, uint32_t buffer, intptr_t offset) {
    gl.glBindVertexArray(vertexArrays_[size_t(layout)]);
    gl.glBindVertexBuffer(0, buffer, offset, GLsizei(stride(layout)));
}

void ContextObjects::bindInstanced(GL& gl, uint32_t form, intptr_t formOffset, uint32_t instances, intptr_t instancesOffset) {
    gl.glBindVertexArray(instancedArray_);
    gl.glBindVertexBuffer(0, form, formOffset, GLsizei(stride(VertexLayout::geom)));
    gl.glBindVertexBuffer(1, instances, instancesOffset, GLsizei(stride(VertexLayout::geom)));
}

void ContextObjects::bindInline(GL& gl, VertexLayout layout, const void* bytes, size_t length) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(length), nullptr, GL_STREAM_DRAW);  // orphans the last frame's
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(length), bytes);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    bind(gl, layout, streamBuffer_);
}

void drawPremultipliedQuad(GL& gl, ContextObjects& objects, const RenderPipeline& pipeline, uint32_t texture,
                           uint32_t sampler, const DensityVertexGPU (&quad)[6], float tileW, float tileH) {
    applyPipeline(gl, pipeline);
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    setUniform(gl, pipeline.tile, tileW, tileH);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glBindSampler(0, sampler);
    objects.bindInline(gl, VertexLayout::texQuad, quad, sizeof quad);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.glBindSampler(0, 0);
}

GLPlotPipelines& GLPlotPipelines::shared() {
    static GLPlotPipelines* pipelines = nullptr;
    static GLPlotPipelines empty;
    if (pipelines) return *pipelines;
    const bool guiThread =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!guiThread) return empty;
    pipelines = new GLPlotPipelines(GpuDevice::shared(), ShaderLibrary::loadDefault());  // for the process
    return *pipelines;
}

GLPlotPipelines::~GLPlotPipelines() = default;

GLPlotPipelines::GLPlotPipelines(std::shared_ptr<GpuDevice> gpu, const std::optional<ShaderLibrary>& library)
    : device(std::move(gpu)) {
    if (!device) return;
    DeviceContextScope scope(*device);
    if (!scope.ok()) return;
    GL& gl = scope.gl();
    supportsIndirectDraw = true;
    commandQueue = true;
    solidPipeline = buildPlotPipeline(gl, library, "vertex_solid", "fragment_solid");
    geomPipeline = buildPlotPipeline(gl, library, "vertex_geom", "fragment_geom");
    glyphPipeline = buildPlotPipeline(gl, library, "vertex_glyph", "fragment_glyph");
    densityPipeline = buildPlotPipeline(gl, library, "vertex_density", "fragment_density");
    pointPipeline = buildPlotPipeline(gl, library, "vertex_point", "fragment_point");
    layerPipeline = buildPlotPipeline(gl, library, "vertex_density", "fragment_layer");
    glyphAtlas = GlyphAtlas::shared();
    if (glyphAtlas && glyphAtlas->texture(gl) == 0) glyphAtlas.reset();
    glyphSampler = makeSampler(gl, GL_LINEAR, GL_LINEAR);
    tickGlyphSampler = makeSampler(gl, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR);
    nearestSampler = makeSampler(gl, GL_NEAREST, GL_NEAREST);
    densitySampler = makeSampler(gl, GL_LINEAR, GL_LINEAR);
    annotGeomPipeline = buildAnnotPipeline(gl, library, "vertex_annotgeom", "fragment_geom", true, 1);
    annotGeomStencilPipeline = buildAnnotPipeline(gl, library, "vertex_annotgeom", "fragment_geom", false, 1);
    annotDensityPipeline = buildAnnotPipeline(gl, library, "vertex_annotdensity", "fragment_density", true, 1);
    annotGlyphPipeline = buildAnnotPipeline(gl, library, "vertex_annotglyph", "fragment_annotglyph", true, 1);
    annotUnifiedPipeline = buildAnnotPipeline(gl, library, "vertex_annotunified", "fragment_annotunified", true, 1);
    annotInstancedPipeline = buildAnnotPipeline(gl, library, "vertex_annotinstanced", "fragment_geom", true, 1);
    if (const int samples = device->msaaSampleCount(); samples >= 2) {
        annotGeomPipelineMSAA = buildAnnotPipeline(gl, library, "vertex_annotgeom", "fragment_geom", true, samples);
        annotGeomStencilPipelineMSAA = buildAnnotPipeline(gl, library, "vertex_annotgeom", "fragment_geom", false, samples);
        annotDensityPipelineMSAA = buildAnnotPipeline(gl, library, "vertex_annotdensity", "fragment_density", true, samples);
        annotGlyphPipelineMSAA = buildAnnotPipeline(gl, library, "vertex_annotglyph", "fragment_annotglyph", true, samples);
        annotUnifiedPipelineMSAA =
            buildAnnotPipeline(gl, library, "vertex_annotunified", "fragment_annotunified", true, samples);
        annotInstancedPipelineMSAA = buildAnnotPipeline(gl, library, "vertex_annotinstanced", "fragment_geom", true, samples);
    }
    auto withoutBlending = [](std::optional<RenderPipeline> pipeline) {
        if (pipeline) pipeline->blending = false;
        return pipeline;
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
}

std::shared_ptr<QOpenGLShaderProgram> GLPlotPipelines::link(const std::string& vertexSource,
                                                               const std::string& fragmentSource, std::string& error) {
    auto program = std::make_shared<QOpenGLShaderProgram>();
    const bool ok = program->addShaderFromSourceCode(QOpenGLShader::Vertex, QByteArray::fromStdString(vertexSource)) &&
                    program->addShaderFromSourceCode(QOpenGLShader::Fragment, QByteArray::fromStdString(fragmentSource)) &&
                    program->link();
    if (ok) return program;
    error = program->log().trimmed().toStdString();
    return nullptr;
}

namespace {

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

std::optional<RenderPipeline> GLPlotPipelines::buildPlotPipeline(GL&, const std::optional<ShaderLibrary>& library,
                                                                    const std::string& vertex, const std::string& fragment) {
    if (!library) {
        printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: デフォルトMetalライブラリの読み込みに失敗しました: %@",
                                 {"PlotShaders.glsl is not in the resources"}));
        return std::nullopt;
    }
    const std::optional<std::string> vs = library->function(vertex), fs = library->function(fragment);
    if (!vs || !fs) {
        printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: PlotShaders 内の %@/%@ が見つかりません", {vertex, fragment}));
        return std::nullopt;
    }
    std::string error;
    RenderPipeline p;
    p.program = link(*vs, *fs, error);
    if (!p.program) {
        printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: %@パイプライン構築失敗: %@", {vertex, error}));
        return std::nullopt;
    }
    p.vertexFunction = vertex, p.fragmentFunction = fragment;
    readUniforms(p);
    programs_[{vertex, fragment}] = p.program;
    return p;
}

std::optional<RenderPipeline> GLPlotPipelines::buildAnnotPipeline(GL&, const std::optional<ShaderLibrary>& library,
                                                                     const std::string& vertex, const std::string& fragment,
                                                                     bool colorWrites, int sampleCount) {
    if (!library || !library->contains(vertex) || !library->contains(fragment)) return std::nullopt;  // silently
    RenderPipeline p;
    if (auto it = programs_.find({vertex, fragment}); it != programs_.end()) {
        p.program = it->second;  // a twin differs in its state, not its program
    } else {
        std::string error;
        p.program = link(*library->function(vertex), *library->function(fragment), error);
        if (!p.program) {
            printLine(kestrilo::LocF("⚠️ MetalPlotPipelines: annot pipeline %@/%@ sample=%@ の生成に失敗: %@",
                                     {vertex, fragment, sampleCount, error}));
            return std::nullopt;
        }
        programs_[{vertex, fragment}] = p.program;
    }
    p.vertexFunction = vertex, p.fragmentFunction = fragment;
    p.colorWrites = colorWrites;
    p.blending = colorWrites;
    p.stencilAttachment = true;
    p.sampleCount = sampleCount;
    p.supportsIndirectCommandBuffers = fragment == "fragment_geom" && supportsIndirectDraw;
    readUniforms(p);
    return p;
}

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
