#pragma once
// Shadings as linear or radial gradients with colour stops sampled from their functions, shading
// patterns as fill gradients, and tiling patterns as the cells they repeat (or, past a budget of
// tiles, one representative colour).
#include "pdf_import/PDFAffine.h"
#include "pdf_import/PDFDocument2.h"
#include "pdf_import/PDFImportRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrilo {

class ContentInterpreter;
class ContentSink;
struct ContentRun;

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
// A tiling pattern this many tiles or more over one fill, or past the page's budget of tiles
// (VecState::patternTileBudget), fills with its representative colour instead.
inline constexpr uint64_t kMaxTilesPerFill = 8192;
// Fills run.state.path with the named tiling pattern: its cell is run once a tile, each tile
// clipped to the path (and the clip in force) and to the cell's box; an uncoloured cell paints in
// the fill's colour operands. False when it cannot (no such pattern, an uncoloured one without a
// colour, too many tiles, a soft mask's probe); the path is kept.
bool paintTilingPattern(ContentInterpreter& interpreter, const ContentRun& run, const std::string& name, bool evenOdd);

}  // namespace kestrilo
