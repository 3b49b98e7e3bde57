#pragma once
// Packages for the PowerPoint reader's tests: ZIP archives written byte by byte (deflated through
// zlib), with knobs for the damage the reader must survive, and small presentations around slide XML.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pptx_fixture {

struct ZipPart {
    std::string name;
    std::vector<uint8_t> data;
    uint16_t method = 8;
    uint16_t flags = 0;
    std::optional<uint32_t> recordedUncomp;  // a lie about the size, when set
    bool zeroLocalSizes = false;            // as a writer with a data descriptor leaves them
    std::optional<std::vector<uint8_t>> rawPayload;  // written as the entry's data instead
};

std::vector<uint8_t> bytesOf(std::string_view text);
std::vector<uint8_t> deflateRaw(std::span<const uint8_t> data);
ZipPart textPart(std::string name, std::string_view text, uint16_t method = 8);
std::vector<uint8_t> buildZip(const std::vector<ZipPart>& parts, std::string_view comment = {});
struct Zip64Options {
    uint16_t classicCount = 0xFFFF;  // what the classic end record claims
};
// With a ZIP64 end record and locator, and every size and offset in ZIP64 extra fields.
std::vector<uint8_t> buildZip64(const std::vector<ZipPart>& parts, Zip64Options options = {});

// Namespace declarations of a slide's root element.
inline constexpr std::string_view kNs =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// background: a "p:bg" element put before the shape tree.
std::string slideXml(std::string_view spTree, std::string_view background = {});
std::string relsXml(const std::vector<std::pair<std::string, std::string>>& idTargetType);
std::string themeXml(std::string_view colors, std::string_view extra = {});

struct DeckOptions {
    std::optional<std::string> presentation;  // whole presentation.xml; default lists the slides
    std::map<std::string, std::string> extraParts;
    bool withTheme = true;
    std::string themeColors = "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>";
    std::string slideBackground;  // a "p:bg" of every slide
};
// ppt/slides/slideN.xml for each spTree body, each with a layout, a master and theme1.
std::map<std::string, std::string> deckParts(const std::vector<std::string>& spTrees, const DeckOptions& options = {});
std::vector<uint8_t> buildDeck(const std::vector<std::string>& spTrees, const DeckOptions& options = {});
std::vector<uint8_t> buildPackage(const std::map<std::string, std::string>& parts);

}  // namespace pptx_fixture

#include "foundation/XmlDocument.h"
#include "pptx_import/SorPPTXImport.h"

namespace pptx_fixture {

// A parsed snippet; DrawingML prefixes are declared on a wrapper so that snippets stay short.
struct Snippet {
    kestrilo::XmlDocument doc;
    kestrilo::XmlElement element;  // the snippet's own top element
};
Snippet snippet(std::string_view xml);

// An importer over an empty package, its defaults in force.
std::unique_ptr<kestrilo::SorPPTXImport> bareImporter();

// Pages of a deck built from spTree bodies.
std::vector<kestrilo::JSONValue::Object> importPages(const std::vector<std::string>& spTrees,
                                                     const DeckOptions& options = {},
                                                     kestrilo::SorPPTXImport::ImageDecode decode = nullptr);
// The annotations of the only page.
std::vector<kestrilo::JSONValue::Object> slideAnnots(const std::string& spTree, const DeckOptions& options = {},
                                                     kestrilo::SorPPTXImport::ImageDecode decode = nullptr);

double num(const kestrilo::JSONValue::Object& dict, const std::string& key);  // NaN when missing
std::string str(const kestrilo::JSONValue::Object& dict, const std::string& key);  // "" when missing
bool has(const kestrilo::JSONValue::Object& dict, const std::string& key);

// "<p:sp>" with a frame in points (converted to EMU) and the given properties and body.
std::string shapeXml(double x, double y, double w, double h, std::string_view spPrInner = {},
                     std::string_view after = {}, std::string_view xfrmAttributes = {});

}  // namespace pptx_fixture

namespace pptx_fixture {
// A one-page PDF of the given size whose content stream is `content`, offsets exact.
std::string tinyPdf(double width, double height, std::string_view content);
// An importer whose package holds the given parts (no slides needed).
std::shared_ptr<kestrilo::SorPPTXImport> importerWithParts(const std::map<std::string, std::string>& parts,
                                                           kestrilo::SorPPTXImport::ImageDecode decode = nullptr);
}  // namespace pptx_fixture
