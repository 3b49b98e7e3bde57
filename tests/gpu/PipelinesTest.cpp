#include "GpuTestSupport.h"
#include "gpu/GlyphAtlas.h"

#include "foundation/Resources.h"
#include "sample_data/Localization.h"

#include <QOpenGLShaderProgram>

#include <gtest/gtest.h>

#include <string>

using namespace sorvane;

namespace {

std::string defaultText() {
    const auto bytes = kestrilo::Resources::embedded("PlotShaders.glsl");
    return bytes ? std::string(reinterpret_cast<const char*>(bytes->bytes.data()), bytes->bytes.size()) : std::string();
}

// The library text with one function's section renamed away, or its body replaced.
std::string withFunction(const std::string& name, const std::string& replacementBody, bool remove) {
    std::string text = defaultText();
    const std::string marker = "//! function " + name + "\n";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return text;
    if (remove) return text.replace(at, marker.size(), "//! function unused_" + name + "\n");
    const size_t next = text.find("//! function ", at + marker.size());
    return text.replace(at + marker.size(), (next == std::string::npos ? text.size() : next) - at - marker.size(),
                        replacementBody);
}

struct Built {
    std::unique_ptr<GLPlotPipelines> pipelines;
    std::string output;
};

Built build(const std::optional<ShaderLibrary>& library) {
    ::testing::internal::CaptureStderr();
    auto pipelines = std::make_unique<GLPlotPipelines>(GpuDevice::shared(), library);
    return {std::move(pipelines), ::testing::internal::GetCapturedStderr()};
}

std::vector<const std::optional<RenderPipeline>*> plotPipelines(const GLPlotPipelines& p) {
    return {&p.solidPipeline, &p.geomPipeline, &p.glyphPipeline, &p.densityPipeline, &p.pointPipeline, &p.layerPipeline};
}

std::vector<const std::optional<RenderPipeline>*> annotPipelines(const GLPlotPipelines& p) {
    return {&p.annotGeomPipeline, &p.annotGeomStencilPipeline, &p.annotDensityPipeline, &p.annotGlyphPipeline,
            &p.annotUnifiedPipeline};
}

std::vector<const std::optional<RenderPipeline>*> msaaPipelines(const GLPlotPipelines& p) {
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
        ASSERT_TRUE(pipeline->has_value());
        EXPECT_EQ((*pipeline)->program->log().trimmed().toStdString(), "") << (*pipeline)->vertexFunction;
        EXPECT_FALSE((*pipeline)->stencilAttachment);
        EXPECT_EQ((*pipeline)->sampleCount, 1);
    }
    for (const auto* pipeline : annotPipelines(p)) {
        ASSERT_TRUE(pipeline->has_value());
        EXPECT_EQ((*pipeline)->program->log().trimmed().toStdString(), "") << (*pipeline)->vertexFunction;
        EXPECT_TRUE((*pipeline)->stencilAttachment);
        EXPECT_EQ((*pipeline)->sampleCount, 1);
        EXPECT_EQ((*pipeline)->supportsIndirectCommandBuffers, (*pipeline)->fragmentFunction == "fragment_geom");
    }
    for (const auto* pipeline : msaaPipelines(p)) {
        ASSERT_EQ(pipeline->has_value(), samples >= 2);
        if (samples >= 2) {
            EXPECT_EQ((*pipeline)->sampleCount, samples);
        }
    }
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
    EXPECT_EQ(count, plotPipelines(*built.pipelines).size()) << built.output;
    EXPECT_EQ(built.output.find("annot pipeline"), std::string::npos) << "annotation pipelines fail silently";
    for (const auto* pipeline : plotPipelines(*built.pipelines)) EXPECT_FALSE(pipeline->has_value());
    for (const auto* pipeline : annotPipelines(*built.pipelines)) EXPECT_FALSE(pipeline->has_value());
}

TEST(Pipelines, AShaderThatDoesNotCompileNamesItsPipeline) {
    REQUIRE_GPU();
    const Built built = build(ShaderLibrary::parse(withFunction("fragment_geom", "void main() { o_color = ; }\n", false)));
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

TEST(Pipelines, WithoutADeviceEverythingIsAbsent) {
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
    EXPECT_EQ(library.function("a"), "#version 430 core\nfloat k;\nvoid main() {}\n");
    EXPECT_EQ(library.function("b"), "#version 430 core\nfloat k;\nint x;\n\n");
    EXPECT_FALSE(library.function("common"));
    EXPECT_FALSE(library.function("head"));
    const std::optional<ShaderLibrary> shipped = ShaderLibrary::loadDefault();
    ASSERT_TRUE(shipped);
    for (const char* name : {"vertex_solid", "fragment_solid", "vertex_geom", "fragment_geom", "vertex_glyph", "fragment_glyph",
                             "vertex_density", "fragment_density", "fragment_layer", "vertex_point", "fragment_point", "vertex_annotgeom",
                             "vertex_annotdensity", "vertex_annotglyph", "fragment_annotglyph", "vertex_annotunified",
                             "fragment_annotunified"})
        EXPECT_TRUE(shipped->contains(name)) << name;
}
