// The PowerPoint reader fed a whole package (first byte even) or one slide's XML inside a small
// package built here (first byte odd). Whatever the bytes, it ends without a crash, a hang or
// growth beyond its limits, and every page it gives can be saved as workspace JSON: no number in
// it is NaN or infinite.
#include "pptx_import/SorPPTXImport.h"
#include "pptx_svg/ZipWriter.h"
#include "workspace_model/JSONValue.h"

#include "FuzzCheck.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kPresentation =
    "<p:presentation xmlns:p='http://schemas.openxmlformats.org/presentationml/2006/main' "
    "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'><p:sldIdLst>"
    "<p:sldId id='256' r:id='rId1'/></p:sldIdLst><p:sldSz cx='9144000' cy='6858000'/></p:presentation>";
constexpr std::string_view kPresentationRels =
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId1' Type='x/slide' Target='slides/slide1.xml'/></Relationships>";
constexpr std::string_view kSlideRels =
    "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
    "<Relationship Id='rId2' Type='x/image' Target='../media/image1.png'/>"
    "<Relationship Id='rId3' Type='x/chart' Target='../charts/chart1.xml'/></Relationships>";

std::vector<uint8_t> deckAround(std::string_view slide) {
    kestrilo::ZipWriter zip;
    zip.add("ppt/presentation.xml", kPresentation);
    zip.add("ppt/_rels/presentation.xml.rels", kPresentationRels);
    zip.add("ppt/slides/slide1.xml", slide);
    zip.add("ppt/slides/_rels/slide1.xml.rels", kSlideRels);
    zip.add("ppt/media/image1.png", std::string_view("png"));
    zip.add("ppt/charts/chart1.xml", slide);  // a chart part of the same bytes
    return zip.finalize().value_or(std::vector<uint8_t>{});
}

std::optional<kestrilo::SorPPTXImport::DecodedImage> smallRaster(std::span<const uint8_t>, const std::string&) {
    return kestrilo::SorPPTXImport::DecodedImage{std::vector<uint8_t>(3 * 2 * 4, 128), 3, 2};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kestrilo;
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint8_t> package = (data[0] & 1) ? deckAround(rest) : std::vector<uint8_t>(rest.begin(), rest.end());
    auto importer = SorPPTXImport::create(std::move(package), smallRaster);
    if (!importer) return 0;
    for (const JSONValue::Object& page : importer->extractPages(0, 0, false)) {
        try {
            (void)JSONValue(page).write();
        } catch (const EncodingError&) {
            fuzz::require(false, "a page holds a number that is not finite");
        }
    }
    return 0;
}
