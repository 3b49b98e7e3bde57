// The package as XML parts linked by relationships: slide size and order, relationship targets and
// the theme.
#include "pptx_import/SorPPTXImport.h"

#include "foundation/RepairLog.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "pptx_import/PptxXml.h"

#include <algorithm>

namespace kestrilo {

using namespace PptxXml;

namespace {

// Finds and parses the package's XML parts and follows the relationships between them.
// Relationship targets become package paths without a leading slash, the form in which parsePart
// looks up zip entries. Slide order comes from the presentation part, with the entry names as a
// fallback. Reading the size and the theme changes importer state that colour and line code draws
// on later, so readTheme has to run before scheme colours or style lines are resolved.
constexpr double kPackageEmuPerPoint = 12700.0;

// Empty pieces are dropped, so "ppt//slides/" gives "ppt" and "slides". The pieces are views into
// path, which must outlive them.
std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) pieces.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

// count may be less than the number of pieces, which is how a file name is left off its folder,
// but must not exceed it.
std::string joinPieces(const std::vector<std::string_view>& pieces, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += '/';
        out += pieces[i];
    }
    return out;
}

// base is the part's folder with a trailing slash, against which relative targets are resolved.
struct RelsLocation {
    std::string relsPath;
    std::string base;
};

// For "ppt/slides/slide1.xml" the relationships are in "ppt/slides/_rels/slide1.xml.rels" and the
// base is "ppt/slides/". An empty path has no location.
std::optional<RelsLocation> relsLocationOf(std::string_view partPath) {
    const std::vector<std::string_view> pieces = pathPieces(partPath);
    if (pieces.empty()) return std::nullopt;
    const std::string folder = joinPieces(pieces, pieces.size() - 1);
    return RelsLocation{folder + "/_rels/" + std::string(pieces.back()) + ".rels", folder + "/"};
}

}  // namespace

// Empty both when the entry cannot be read and when its XML does not parse; callers cannot tell
// the two apart.
std::optional<XmlDocument> SorPPTXImport::parsePart(std::string_view path, bool preserveWhitespace) const {
    const std::optional<std::vector<uint8_t>> bytes = zip.entryData(path);
    if (!bytes) return std::nullopt;
    XmlDocumentOptions options;
    options.preserveWhitespaceText = preserveWhitespace;
    // A part nested past the reader's depth keeps what lies within it.
    uint64_t pruned = 0;
    // The parser writes its count through this pointer, so the variable has to live until parse
    // returns.
    options.prunedTooDeep = &pruned;
    std::optional<XmlDocument> doc = XmlDocument::parse(ByteView(*bytes), options);
    if (doc && pruned > 0)
        RepairLog::add("PPTXImport", std::string(path) + ": elements nested deeper than " +
                                         NumberText::integer(options.maxDepth) + " levels left out: " +
                                         NumberText::integer(int64_t(pruned)));
    return doc;
}

// False means the presentation or its sldSz element is missing. The default kerning size is read
// before that second test, so it may have changed even then. Width and height are taken
// separately, and an unusable one keeps its earlier value.
bool SorPPTXImport::readPresentationSize() {
    const std::optional<XmlDocument> doc = parsePart("ppt/presentation.xml");
    if (!doc) return false;
    const XmlElement defaults = firstChildElement(firstChildElement(doc->root(), "defaultTextStyle"), "lvl1pPr");
    // In hundredths of a point: 1200 is 12 pt.
    if (auto kern = numberAttribute(firstChildElement(defaults, "defRPr"), "kern")) defaultKernPt = *kern / 100.0;
    const XmlElement size = firstChildElement(doc->root(), "sldSz");
    if (!size) return false;
    // A size of zero or below would leave nothing to place a page on.
    if (auto cx = numberAttribute(size, "cx"); cx && *cx > 0) slideWidthPt = *cx / kPackageEmuPerPoint;
    if (auto cy = numberAttribute(size, "cy"); cy && *cy > 0) slideHeightPt = *cy / kPackageEmuPerPoint;
    return true;
}

// With base "ppt/slides/", the target "../media/image1.png" gives "ppt/media/image1.png". A
// leading slash means the package root, so base is ignored. Extra ".." steps at the root have no
// effect.
std::string SorPPTXImport::resolvePartPath(std::string_view base, std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    std::vector<std::string_view> stack = pathPieces(base);
    for (std::string_view piece : pathPieces(target)) {
        if (piece == "..") {
            if (!stack.empty()) stack.pop_back();
        } else if (piece != ".") {
            stack.push_back(piece);
        }
    }
    return joinPieces(stack, stack.size());
}

RelationshipMap SorPPTXImport::readRelationships(std::string_view relsPath, std::string_view base) const {
    RelationshipMap map;
    const std::optional<XmlDocument> doc = parsePart(relsPath);
    if (!doc) return map;
    for (const XmlElement& rel : childElements(doc->root(), "Relationship")) {
        const auto id = attributeValue(rel, "Id");
        const auto target = attributeValue(rel, "Target");
        if (!id || !target) continue;
        // External targets name nothing inside the package, so they are left out; a missing
        // TargetMode counts as internal.
        if (attributeValue(rel, "TargetMode").value_or("Internal") == "External") continue;
        // If an id occurs twice, the later entry wins.
        map[std::string(*id)] = resolvePartPath(base, *target);
    }
    return map;
}

RelationshipMap SorPPTXImport::relationshipsOfPart(std::string_view partPath) const {
    const std::optional<RelsLocation> location = relsLocationOf(partPath);
    if (!location) return {};
    return readRelationships(location->relsPath, location->base);
}

// Relationship types are long URIs, so word is matched as a substring and the first hit in
// document order is returned. The word must be distinctive enough not to occur in another type.
std::optional<std::string> SorPPTXImport::relatedPartPath(std::string_view partPath, std::string_view word) const {
    const std::optional<RelsLocation> location = relsLocationOf(partPath);
    if (!location) return std::nullopt;
    const std::optional<XmlDocument> doc = parsePart(location->relsPath);
    if (!doc) return std::nullopt;
    for (const XmlElement& rel : childElements(doc->root(), "Relationship")) {
        const auto type = attributeValue(rel, "Type");
        const auto target = attributeValue(rel, "Target");
        if (type && target && type->find(word) != std::string_view::npos) return resolvePartPath(location->base, *target);
    }
    return std::nullopt;
}

// Uses the first run of digits, so "ppt/slides/slide12.xml" gives 12. A name without digits, or
// with a number that does not parse, gives 0.
int64_t SorPPTXImport::slideNumberKey(std::string_view name) {
    size_t start = 0;
    while (start < name.size() && !(name[start] >= '0' && name[start] <= '9')) ++start;
    size_t end = start;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
    if (end == start) return 0;
    return NumberText::parseInt64(name.substr(start, end - start)).value_or(0);
}

std::vector<std::string> SorPPTXImport::slidePaths() const {
    std::vector<std::string> paths;
    if (const std::optional<XmlDocument> doc = parsePart("ppt/presentation.xml")) {
        const RelationshipMap rels = readRelationships("ppt/_rels/presentation.xml.rels", "ppt/");
        for (const XmlElement& slide : childElements(firstChildElement(doc->root(), "sldIdLst"), "sldId")) {
            // Looked up by namespace because sldId also carries a plain id attribute, which is not
            // a relationship id.
            const auto id = slide.attribute("id", "http://schemas.openxmlformats.org/officeDocument/2006/relationships");
            if (!id) continue;
            if (const auto found = rels.find(*id); found != rels.end()) paths.push_back(found->second);
        }
    }
    // The scan of entry names below serves only when the presentation yielded no slide at all. It
    // may then pick up slides that the list does not mention.
    if (!paths.empty()) return paths;
    for (const auto& [name, entry] : zip.entries()) {
        if (name.starts_with("ppt/slides/slide") && name.ends_with(".xml")) paths.push_back(name);
    }
    // Names with equal keys keep a stable order by name, so two runs read slides alike.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        // Compared as numbers, so that slide2 comes before slide10.
        const int64_t ka = slideNumberKey(a), kb = slideNumberKey(b);
        return ka != kb ? ka < kb : a < b;
    });
    return paths;
}

// The outer optional records whether the search has been made, the inner one whether it found a
// theme, so a package without themes is scanned only once. The smallest name in plain string order
// wins, whatever order the entries come in.
const std::optional<std::string>& SorPPTXImport::firstThemePart() {
    if (!firstThemePart_) {
        std::optional<std::string> first;
        for (const auto& [name, entry] : zip.entries()) {
            if (name.starts_with("ppt/theme/theme") && name.ends_with(".xml") && (!first || name < *first)) first = name;
        }
        firstThemePart_ = std::move(first);
    }
    return *firstThemePart_;
}

void SorPPTXImport::readTheme(std::optional<std::string> themePath) {
    // Defaults come back first so that nothing of a previously read theme survives. The early
    // returns below rely on this, as they leave the defaults in place for whatever was not
    // reached.
    restoreThemeDefaults();
    if (!themePath) themePath = firstThemePart();
    if (!themePath) return;
    const std::optional<XmlDocument> doc = parsePart(*themePath);
    if (!doc) return;
    const XmlElement elements = firstChildElement(doc->root(), "themeElements");
    const XmlElement scheme = firstChildElement(elements, "clrScheme");
    if (!scheme) return;
    // The element names, such as dk1 or accent1, become the keys that resolveDrawingColor looks up
    // through schemeColorSlot. An entry without a usable value keeps its default.
    for (const XmlElement& entry : scheme.children()) {
        std::optional<std::string_view> value = attributeValue(firstChildElement(entry, "srgbClr"), "val");
        if (!value) value = attributeValue(firstChildElement(entry, "sysClr"), "lastClr");
        if (!value) continue;
        themeColors[std::string(entry.localName())] = Unicode::uppercased(*value);
    }

    std::vector<double> widths;
    for (const XmlElement& line :
         childElements(firstChildElement(firstChildElement(elements, "fmtScheme"), "lnStyleLst"), "ln")) {
        if (auto w = numberAttribute(line, "w")) widths.push_back(*w / kPackageEmuPerPoint);
    }
    // An empty list would leave styleLineReference without theme widths, so the defaults stay
    // unless at least one width was read.
    if (!widths.empty()) themeLineWidths = std::move(widths);

    const XmlElement fonts = firstChildElement(elements, "fontScheme");
    if (!fonts) return;
    auto typeface = [&](std::string_view which) -> std::optional<std::string> {
        const auto value = attributeValue(firstChildElement(firstChildElement(fonts, which), "latin"), "typeface");
        return value ? std::optional<std::string>(*value) : std::nullopt;
    };
    // Once a font scheme exists, both fonts are assigned, and one without a latin typeface becomes
    // empty.
    themeMajorFont = typeface("majorFont");
    themeMinorFont = typeface("minorFont");
}

}  // namespace kestrilo
