/*
 * Checks how GLPlotPipelines turns shader text into pipelines: which ones come into being, what is
 * printed when one cannot be made, and when each program is linked. Tests that need damaged text
 * alter it with withFunction, parse it and pass it to build, which does all pending work and
 * returns the pipelines with the captured stderr. The tests of link timing construct
 * GLPlotPipelines themselves, since build would already have done the linking they count. Asking a
 * slot for its value may link its program, so those tests call ready() where they only want to
 * look.
 */
#include "GpuTestSupport.h"
#include "gpu/GlyphAtlas.h"

#include "foundation/Resources.h"
#include "sample_data/Localization.h"

#include <QCoreApplication>
#include <QOpenGLShaderProgram>

#include <gtest/gtest.h>

#include <string>

using namespace sorvane;

namespace {

// Gives an empty string when the resource is absent. The size is passed along with the pointer
// because embedded bytes need not end in a zero.
std::string defaultText() {
    const auto bytes = kestrilo::Resources::embedded("PlotShaders.glsl");
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size()) : std::string();
}

// The library text with one function's section renamed away, or its body replaced.
std::string withFunction(const std::string& name, const std::string& replacementBody, bool remove) {
    std::string text = defaultText();
    const std::string marker = "//! function " + name + "\n";
    // A name that is not in the text leaves it unaltered, so a misspelt name shows up as a test
    // whose expected failure never happens.
    const size_t at = text.find(marker);
    if (at == std::string::npos) return text;
    // Only the header changes and the body stays, so the sections around it keep their bounds
    // while a lookup by the old name finds nothing.
    if (remove) return text.replace(at, marker.size(), "//! function unused_" + name + "\n");
    const size_t next = text.find("//! function ", at + marker.size());
    // Replaces from the end of the header to the next function header, or to the end of the text
    // for the last one. With a 27-character header at 100 and the next at 300, 173 characters from
    // 127 on are replaced. The new body should end in a newline so that the next header still
    // starts a line.
    return text.replace(at + marker.size(), (next == std::string::npos ? text.size() : next) - at - marker.size(),
                        replacementBody);
}

struct Built {
    std::unique_ptr<GLPlotPipelines> pipelines;
    std::string output;
};

// Passing std::nullopt stands for a library that could not be loaded.
Built build(const std::optional<ShaderLibrary>& library) {
    ::testing::internal::CaptureStderr();
    auto pipelines = std::make_unique<GLPlotPipelines>(GpuDevice::shared(), library);
    // Failures are printed when a program is tried, not when the object is made, so the work must
    // run to its end before the capture is read.
    while (pipelines->prepareNext()) {
    }
    // Reading the capture also ends it. GoogleTest allows one stderr capture at a time, so every
    // build must get this far before the next begins.
    return {std::move(pipelines), ::testing::internal::GetCapturedStderr()};
}

// The pointers lead into p and are valid only while it lives. resolvePipeline is left out because
// it depends on multisampling; the size of this list also serves as an expected message count.
std::vector<const PipelineSlot*> plotPipelines(const GLPlotPipelines& p) {
    return {&p.solidPipeline, &p.geomPipeline, &p.glyphPipeline, &p.densityPipeline, &p.pointPipeline, &p.layerPipeline};
}

// Holds the single-sampled annotation pipelines that carry a stencil attachment; the opaque and
// instanced ones are named directly by the tests that need them.
std::vector<const PipelineSlot*> annotPipelines(const GLPlotPipelines& p) {
    return {&p.annotGeomPipeline, &p.annotGeomStencilPipeline, &p.annotDensityPipeline, &p.annotGlyphPipeline,
            &p.annotUnifiedPipeline};
}

// The multisampled twins, in the order of annotPipelines. They are present only on a device with
// at least two samples.
std::vector<const PipelineSlot*> msaaPipelines(const GLPlotPipelines& p) {
    return {&p.annotGeomPipelineMSAA, &p.annotGeomStencilPipelineMSAA, &p.annotDensityPipelineMSAA,
            &p.annotGlyphPipelineMSAA, &p.annotUnifiedPipelineMSAA};
}

}  // namespace

TEST(Pipelines, EveryPipelineBuildsWithoutAWarning) {
    REQUIRE_GPU();
    const Built built = build(ShaderLibrary::loadDefault());
    const GLPlotPipelines& p = *built.pipelines;
    EXPECT_EQ(built.output, "") << "no line is printed while building";
    EXPECT_TRUE(p.commandQueue);
    const int samples = GpuDevice::shared()->msaaSampleCount();
    for (const auto* pipeline : plotPipelines(p)) {
        // Stops the test here if the slot is empty, since the lines below dereference it.
        ASSERT_TRUE(pipeline->has_value());
        // A driver can report warnings for a program that links, so the log must be blank as well.
        EXPECT_EQ((*pipeline)->program->log().trimmed().toStdString(), "") << (*pipeline)->vertexFunction;
        EXPECT_FALSE((*pipeline)->stencilAttachment);
        EXPECT_EQ((*pipeline)->sampleCount, 1);
    }
    for (const auto* pipeline : annotPipelines(p)) {
        ASSERT_TRUE(pipeline->has_value());
        EXPECT_EQ((*pipeline)->program->log().trimmed().toStdString(), "") << (*pipeline)->vertexFunction;
        EXPECT_TRUE((*pipeline)->stencilAttachment);
        EXPECT_EQ((*pipeline)->sampleCount, 1);
        // Holds in both directions: a pipeline with this fragment function has the flag, and one
        // with another has not.
        EXPECT_EQ((*pipeline)->supportsIndirectCommandBuffers, (*pipeline)->fragmentFunction == "fragment_geom");
    }
    for (const auto* pipeline : msaaPipelines(p)) {
        // On a device without multisampling, a twin that exists is as much a failure as a missing
        // one is elsewhere.
        ASSERT_EQ(pipeline->has_value(), samples >= 2);
        if (samples >= 2) {
            EXPECT_EQ((*pipeline)->sampleCount, samples);
        }
    }
    // A canvas's multisampled frame is resolved by a program of its own, which writes every pixel as it is.
    ASSERT_EQ(p.resolvePipeline.has_value(), samples >= 2);
    if (samples >= 2) {
        EXPECT_EQ(p.resolvePipeline->program->log().trimmed().toStdString(), "");
        EXPECT_FALSE(p.resolvePipeline->blending);
    }
    // This pipeline changes the stencil alone, so it must leave colour untouched.
    EXPECT_FALSE(p.annotGeomStencilPipeline->colorWrites);
    EXPECT_FALSE(p.annotGeomStencilPipeline->blending);
    EXPECT_TRUE(p.annotGeomPipeline->blending);
    EXPECT_TRUE(p.glyphSampler && p.tickGlyphSampler && p.nearestSampler && p.densitySampler);
    EXPECT_TRUE(p.stencilNoOp && p.stencilFillWrite && p.stencilStrokeWrite && p.stencilCover);
    ASSERT_TRUE(p.glyphAtlas);
    ASSERT_TRUE(p.annotGlyphAtlas);
    EXPECT_EQ(p.annotGlyphAtlas->dim(), 2048);
}

TEST(Pipelines, AMissingFunctionLeavesOnlyItsPipelineOut) {
    REQUIRE_GPU();
    const Built built = build(ShaderLibrary::parse(withFunction("vertex_point", "", true)));
    // Compares the whole output, so a second message from any other pipeline would fail the test
    // too.
    EXPECT_EQ(built.output, kestrilo::LocF("⚠️ MetalPlotPipelines: PlotShaders 内の %@/%@ が見つかりません",
                                           {"vertex_point", "fragment_point"}) + "\n");
    EXPECT_FALSE(built.pipelines->pointPipeline);
    EXPECT_TRUE(built.pipelines->geomPipeline && built.pipelines->densityPipeline && built.pipelines->glyphPipeline);
    EXPECT_TRUE(built.pipelines->annotUnifiedPipeline);
}

TEST(Pipelines, AMissingLibraryIsReportedForEachPlotPipeline) {
    REQUIRE_GPU();
    const Built built = build(std::nullopt);
    const std::string line = kestrilo::LocF("⚠️ MetalPlotPipelines: デフォルトMetalライブラリの読み込みに失敗しました: %@",
                                            {"PlotShaders.glsl is not in the resources"});
    size_t count = 0;
    for (size_t at = built.output.find(line); at != std::string::npos; at = built.output.find(line, at + 1)) ++count;
    // The resolve program's pipeline too, where the device multisamples.
    const size_t resolve = GpuDevice::shared()->msaaSampleCount() >= 2 ? 1 : 0;
    // Six plot pipelines and the resolve one make seven lines on a multisampling device, six on
    // others.
    EXPECT_EQ(count, plotPipelines(*built.pipelines).size() + resolve) << built.output;
    EXPECT_FALSE(built.pipelines->resolvePipeline);
    EXPECT_EQ(built.output.find("annot pipeline"), std::string::npos) << "annotation pipelines fail silently";
    for (const auto* pipeline : plotPipelines(*built.pipelines)) EXPECT_FALSE(pipeline->has_value());
    for (const auto* pipeline : annotPipelines(*built.pipelines)) EXPECT_FALSE(pipeline->has_value());
}

TEST(Pipelines, AShaderThatDoesNotCompileNamesItsPipeline) {
    REQUIRE_GPU();
    // The empty assignment is a syntax error in GLSL. Both the plot and the annotation geometry
    // pipelines use fragment_geom, so one broken function must give two messages.
    const Built built = build(ShaderLibrary::parse(withFunction("fragment_geom", "void main() { o_color = ; }\n", false)));
    // The control character marks where the compiler's message would go. That text differs between
    // drivers, so the expected line is cut at the mark.
    const std::string plotLine = kestrilo::LocF("⚠️ MetalPlotPipelines: %@パイプライン構築失敗: %@", {"vertex_geom", "\x01"});
    const std::string annotLine = kestrilo::LocF("⚠️ MetalPlotPipelines: annot pipeline %@/%@ sample=%@ の生成に失敗: %@",
                                                 {"vertex_annotgeom", "fragment_geom", 1, "\x01"});
    // Each line up to where the compiler's own message begins.
    EXPECT_NE(built.output.find(plotLine.substr(0, plotLine.find('\x01'))), std::string::npos) << built.output;
    EXPECT_NE(built.output.find(annotLine.substr(0, annotLine.find('\x01'))),
              std::string::npos)
        << built.output;
    EXPECT_FALSE(built.pipelines->geomPipeline);
    EXPECT_FALSE(built.pipelines->annotGeomPipeline);
    EXPECT_TRUE(built.pipelines->pointPipeline);
    EXPECT_TRUE(built.pipelines->annotGlyphPipeline);
}

// A software rasteriser takes several milliseconds a program: making the pipelines links none, a
// pipeline's first use links its own program alone, and each later step links one more.
TEST(Pipelines, ProgramsAreLinkedOnFirstUseOrOneAStep) {
    REQUIRE_GPU();
    // A fresh object rather than a shared one, so the counters start at zero.
    GLPlotPipelines p(GpuDevice::shared(), ShaderLibrary::loadDefault());
    EXPECT_EQ(p.programsLinked(), 0) << "making the pipelines links no program";
    // Counts programs, not pipelines: twins share one, so this is the total to be linked by the
    // end.
    const size_t programs = p.programsPending();
    ASSERT_GT(programs, 1u);
    EXPECT_FALSE(p.annotGlyphPipeline.ready());

    ASSERT_TRUE(p.annotGlyphPipeline);  // first use
    EXPECT_EQ(p.programsLinked(), 1);
    EXPECT_TRUE(p.annotGlyphPipeline.ready());
    EXPECT_FALSE(p.annotUnifiedPipeline.ready()) << "another pipeline's program waits for its own use";
    const bool twin = GpuDevice::shared()->msaaSampleCount() >= 2;
    EXPECT_EQ(bool(p.annotGlyphPipelineMSAA), twin);
    EXPECT_EQ(p.programsLinked(), 1) << "a twin shares its program";
    // Without a twin the program is compared with itself, which holds on such a device.
    EXPECT_EQ(p.annotGlyphPipeline->program, twin ? p.annotGlyphPipelineMSAA->program : p.annotGlyphPipeline->program);
    // Linked with no context current (as here), its uniforms are still read from the program.
    ASSERT_TRUE(p.annotUnifiedPipeline);
    // OpenGL gives -1 for a uniform the program lacks, so zero or more means it was found.
    EXPECT_GE(p.annotUnifiedPipeline->transform, 0);
    EXPECT_GE(p.annotUnifiedPipeline->mode, 0);
    EXPECT_NE(p.annotUnifiedPipeline->transform, p.annotUnifiedPipeline->mode);
    ASSERT_TRUE(p.annotGeomPipeline);
    EXPECT_EQ(p.annotGeomPipeline->mode, -1) << "a program without the uniform";
    // One each for the glyph, unified and geometry annotation pipelines used so far.
    EXPECT_EQ(p.programsLinked(), 3);

    for (int64_t step = 1; p.programsPending() > 0; ++step) {
        const int64_t before = p.programsLinked();
        p.prepareNext();
        // An assertion, not an expectation: a step that linked nothing would otherwise keep the
        // loop going for ever.
        ASSERT_EQ(p.programsLinked(), before + 1) << "step " << step;
    }
    EXPECT_EQ(p.programsLinked(), int64_t(programs)) << "no program is linked twice";
    // ready() is asked first because testing the slot itself would link the program and hide a
    // skipped one.
    for (const auto* pipeline : plotPipelines(p)) EXPECT_TRUE(pipeline->ready() && *pipeline);
    for (const auto* pipeline : annotPipelines(p)) EXPECT_TRUE(pipeline->ready() && *pipeline);
    EXPECT_TRUE(p.annotGeomOpaquePipeline && !p.annotGeomOpaquePipeline->blending && p.annotGeomPipeline->blending);
    EXPECT_EQ(p.annotGeomOpaquePipeline->program, p.annotGeomPipeline->program);

    // Then each pipeline is drawn once ahead in the states the views draw it in, one draw a step.
    ASSERT_GT(p.warmDrawsPending(), 0u);
    // prepareNext already returns false from the step that makes the last draw. With three draws
    // pending it returns true, true, false, and each of the three steps still adds one.
    for (bool more = true; more;) {
        const int64_t made = p.warmDrawsMade();
        more = p.prepareNext();
        ASSERT_EQ(p.warmDrawsMade(), made + 1);
    }
    EXPECT_EQ(p.warmDrawsPending(), 0u);
    EXPECT_FALSE(p.prepareNext());
    EXPECT_EQ(p.programsLinked(), int64_t(programs)) << "drawing ahead links nothing again";
}

// Ahead of use, in the event loop's turns: never more than one program or draw a turn, all of them in the end.
TEST(Pipelines, IdleTurnsLinkOneProgramEach) {
    REQUIRE_GPU();
    GLPlotPipelines p(GpuDevice::shared(), ShaderLibrary::loadDefault());
    p.prepareInIdleTurns();
    EXPECT_EQ(p.programsLinked(), 0) << "nothing is linked before the loop turns";
    // Read before the first turn, while every program is still pending, so it is also the final
    // total.
    const size_t programs = p.programsPending();
    size_t turns = 0;
    const size_t steps = programs + p.warmDrawsPending();
    // The bound makes a stalled loop fail the check below instead of hanging: ten steps allow at
    // most thirteen turns.
    while ((p.programsPending() > 0 || p.warmDrawsPending() > 0) && turns <= steps + 2) {
        const int64_t linked = p.programsLinked(), drawn = p.warmDrawsMade();
        QCoreApplication::processEvents();
        // A turn may do nothing, as other events can fill it, but it may not do two pieces of
        // work.
        ASSERT_LE(p.programsLinked() - linked + p.warmDrawsMade() - drawn, 1) << "turn " << turns;
        ++turns;
    }
    EXPECT_EQ(p.programsPending() + p.warmDrawsPending(), 0u) << "after " << turns << " turns";
    EXPECT_EQ(p.programsLinked(), int64_t(programs));
    EXPECT_TRUE(p.geomPipeline.ready() && p.annotInstancedPipeline.ready() && p.pointPipeline.ready());
}

TEST(Pipelines, WithoutADeviceEverythingIsAbsent) {
    // Needs no GPU, as a null device is the case under test.
    const GLPlotPipelines p(nullptr, ShaderLibrary::loadDefault());
    EXPECT_FALSE(p.commandQueue);
    EXPECT_FALSE(p.supportsIndirectDraw);
    for (const auto* pipeline : plotPipelines(p)) EXPECT_FALSE(pipeline->has_value());
    EXPECT_FALSE(p.glyphAtlas);
    EXPECT_FALSE(p.stencilCover);
    const std::optional<std::vector<uint8_t>> pixels = renderPlotOffscreenPixels(kestrilo::PlotGPUData{}, 4, 4, p);
    EXPECT_FALSE(pixels);
}

TEST(ShaderLibraryText, SectionsByName) {
    const ShaderLibrary library =
        ShaderLibrary::parse("// head\n//! common\nfloat k;\n//! function a\nvoid main() {}\n//! function b \nint x;\n");
    // The text before the first header is dropped, and the common section goes between the version
    // line and the function's own body.
    EXPECT_EQ(library.function("a"), "#version 430 core\nfloat k;\nvoid main() {}\n");
    // The space after the name in the header is not part of the name. As the last section, b ends
    // in one newline more than a does.
    EXPECT_EQ(library.function("b"), "#version 430 core\nfloat k;\nint x;\n\n");
    EXPECT_FALSE(library.function("common"));
    EXPECT_FALSE(library.function("head"));
    const std::optional<ShaderLibrary> shipped = ShaderLibrary::loadDefault();
    ASSERT_TRUE(shipped);
    // Only looks the names up; nothing is compiled, so this runs without a device.
    for (const char* name : {"vertex_solid", "fragment_solid", "vertex_geom", "fragment_geom", "vertex_glyph", "fragment_glyph",
                             "vertex_density", "fragment_density", "fragment_layer", "vertex_point", "fragment_point", "vertex_annotgeom",
                             "vertex_annotdensity", "vertex_annotglyph", "fragment_annotglyph", "vertex_annotunified",
                             "fragment_annotunified", "fragment_resolve"})
        EXPECT_TRUE(shipped->contains(name)) << name;
}
