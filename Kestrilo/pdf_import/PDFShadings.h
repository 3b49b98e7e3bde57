#pragma once
// Shadings as linear or radial gradients with colour stops sampled from their functions, shading
// patterns as fill gradients, and tiling patterns as one representative colour.
#include "pdf_import/PDFAffine.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFImportRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class ContentInterpreter;
class ContentSink;

std::optional<ImportedGradient> importShading(const PDFDocument2& doc, const PDFObj::Dict& shading, const PDFAffine& m,
                                              const PDFObj::Dict& colorSpaces, bool uniformSampling);
std::optional<ImportedGradient> importFunctionShading(const PDFDocument2& doc, const PDFObj::Dict& shading,
                                                      const PDFAffine& m, const PDFObj::Dict& colorSpaces);
std::optional<ImportedGradient> importMeshShading(const PDFDocument2& doc, const PDFObj::Dict& shading,
                                                  const PDFAffine& m, const PDFObj::Dict& colorSpaces);
std::optional<std::vector<double>> stitchingBreakpoints(const PDFDocument2& doc, const PDFObj& function, double t0,
                                                        double t1);
std::vector<ImportedGradient::Stop> simplifyStops(const std::vector<ImportedGradient::Stop>& stops, double tolerance);
int64_t shadingComponentCount(const PDFDocument2& doc, const PDFObj::Dict& shading);
RGBAColor fallbackRGB(const std::vector<double>& components, int64_t componentCount);

std::optional<ImportedGradient> shadingPatternGradient(const PDFDocument2& doc, const std::string& name,
                                                       const PDFObj::Dict& patterns, const PDFObj::Dict& colorSpaces);
// Tiling cells are interpreted with `sink` at depth + 1; deeper than this they have no colour.
inline constexpr int kMaxPatternDepth = 3;
std::optional<RGBAColor> importPattern(const PDFDocument2& doc, const std::string& name, const PDFObj::Dict& patterns,
                                       int depth, const PDFRect& pageBox, ContentSink& sink);

}  // namespace kestrilo
