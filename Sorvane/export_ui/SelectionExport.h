#pragma once
// The selection of the active layout leaving the editor without a full export: as a PNG that records
// its resolution, as one SVG document (plots as vector frames, ticks, gates and labels over an
// embedded picture of their dots), copied to the clipboard or saved. GUI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace kestrilo {
struct ClipboardBlob;
}

namespace sorvane {

class ExportHost;

namespace SelectionExport {

// The bytes with exactly one pHYs of round(dpi / 0.0254) pixels per metre right after IHDR: one
// already there is replaced. Bytes that are not a PNG starting with a whole IHDR come back unchanged.
std::vector<uint8_t> insertPHYsChunk(const std::vector<uint8_t>& png, double dpi);

// The selection at max(dpi / 96, 1) pixels a layout pixel on a transparent ground; none when nothing
// is selected, it has no bounds, it would pass the page pixel limit, or rendering fails.
std::optional<std::vector<uint8_t>> buildSelectionPNG(ExportHost& host, double dpi);
// The same of a copy on the clipboard, as it was when copied.
std::optional<std::vector<uint8_t>> buildCopyPNG(ExportHost& host, const kestrilo::ClipboardBlob& blob, double dpi);
// The selection as an SVG document on white; none when nothing is selected or it has no bounds.
std::optional<std::string> selectionSVGText(ExportHost& host);

// The clipboard is replaced only when the copy was made: true then.
bool copySelectionAsPNG(ExportHost& host);
bool copySelectionAsSVG(ExportHost& host);

std::string suggestedPNGName(double dpi);  // selected_objects_300dpi.png

// The selection as a one-page PDF, or at a resolution as a PNG, offered in a save panel and written
// on a worker once a file is chosen; a write that fails says so. Nothing happens when nothing is
// selected or nothing renders.
void saveSelectionAsPDF(ExportHost& host);
void saveSelectionAsPNG(ExportHost& host, double dpi);
// The shared save panel: `title` already localised; the name's extension is the only type offered.
void saveDataWithPanel(ExportHost& host, std::vector<uint8_t> bytes, const std::string& suggestedName,
                       const std::string& title);

}  // namespace SelectionExport
}  // namespace sorvane
