// Text defaults that placeholders inherit from their layout, their master and the master's text
// styles; and run properties to a typeface, with the theme fonts behind "+mj" and "+mn".
#include "pptx_import/SorPPTXImport.h"

#include "pptx_import/PptxXml.h"

namespace kestrilo {

using namespace PptxXml;

// Fills gaps only: a value already in the table stays, field by field. Callers therefore have to
// merge the nearest source first. If "body" has a size of 18 and no font, merging a size of 32
// with a font keeps 18 and takes the font.
void SorPPTXImport::mergeTextDefaults(const std::vector<std::string>& keys, const PlaceholderTextDefaults& value,
                                      PlaceholderDefaultsTable& table) {
    for (const std::string& key : keys) {
        const auto found = table.find(key);
        if (found == table.end()) {
            table.emplace(key, value);
            continue;
        }
        PlaceholderTextDefaults& have = found->second;
        if (!have.align) have.align = value.align;
        if (!have.sizePt) have.sizePt = value.sizePt;
        if (!have.font) have.font = value.font;
        if (!have.kernPt) have.kernPt = value.kernPt;
    }
}

// The first script with a non-empty typeface decides, Latin before East Asian before complex
// script. An empty typeface counts as not given.
std::optional<std::string> SorPPTXImport::resolveTypeface(XmlElement runProperties) const {
    if (!runProperties) return std::nullopt;
    for (std::string_view script : {"latin", "ea", "cs"}) {
        const auto face = attributeValue(firstChildElement(runProperties, script), "typeface");
        if (!face || face->empty()) continue;
        // Only the prefix is compared, so "+mj-lt" and "+mj-ea" both give the theme's major font.
        // A theme reference ends the search; later scripts are not tried.
        if (face->starts_with("+mj")) return themeMajorFont;
        if (face->starts_with("+mn")) return themeMinorFont;
        return std::string(*face);
    }
    return std::nullopt;
}

PlaceholderTextDefaults SorPPTXImport::readTextDefaults(XmlElement paragraphProperties) const {
    PlaceholderTextDefaults out;
    if (!paragraphProperties) return out;
    // Alignment sits on the paragraph properties themselves, so it is read before the return below
    // and survives when there are no run defaults.
    if (auto align = attributeValue(paragraphProperties, "algn")) out.align = std::string(*align);
    const XmlElement runDefaults = firstChildElement(paragraphProperties, "defRPr");
    if (!runDefaults) return out;
    // Sizes and kerning are in hundredths of a point: 1800 becomes 18.
    if (auto size = numberAttribute(runDefaults, "sz")) out.sizePt = *size / 100.0;
    out.font = resolveTypeface(runDefaults);
    if (auto kern = numberAttribute(runDefaults, "kern")) out.kernPt = *kern / 100.0;
    return out;
}

// Adds what the placeholders of one part define to the table, behind what is already there. A part
// that cannot be parsed leaves the table as it was.
void SorPPTXImport::readPlaceholderDefaults(std::string_view partPath, PlaceholderDefaultsTable& table) const {
    const std::optional<XmlDocument> doc = parsePart(partPath);
    if (!doc) return;
    const XmlElement spTree = firstChildElement(firstChildElement(doc->root(), "cSld"), "spTree");
    for (const XmlElement& shape : childElements(spTree, "sp")) {
        const XmlElement ph = firstChildElement(firstChildElement(firstChildElement(shape, "nvSpPr"), "nvPr"), "ph");
        if (!ph) continue;
        // A placeholder without a type counts as "body"; without an index its second key ends in a
        // bare colon, "body:".
        const std::string type(attributeValue(ph, "type").value_or("body"));
        const std::string idx(attributeValue(ph, "idx").value_or(""));
        const XmlElement body = firstChildElement(shape, "txBody");
        if (!body) continue;
        // The shape's list style for level 1 takes precedence; the first paragraph's own
        // properties only fill what it leaves open.
        const PlaceholderTextDefaults first =
            readTextDefaults(firstChildElement(firstChildElement(body, "lstStyle"), "lvl1pPr"));
        const XmlElement firstParagraphProps = firstChildElement(firstChildElement(body, "p"), "pPr");
        PlaceholderTextDefaults value = first;
        if (!value.align) {
            if (auto align = attributeValue(firstParagraphProps, "algn")) value.align = std::string(*align);
        }
        if (!first.sizePt || !first.font) {
            const PlaceholderTextDefaults second = readTextDefaults(firstParagraphProps);
            if (!value.sizePt) value.sizePt = second.sizePt;
            if (!value.font) value.font = second.font;
            if (!value.kernPt) value.kernPt = second.kernPt;
        }
        // Filed under the type alone and under type and index. With two body placeholders, idx 1
        // and 2, each has its own entry, while "body" holds the first one's values with gaps
        // filled from the second.
        mergeTextDefaults({type, type + ":" + idx}, value, table);
    }
}

// Reads the first level of each style. Since merging does not overwrite, this belongs after the
// placeholders' own defaults.
void SorPPTXImport::readMasterTextStyles(std::string_view masterPath, PlaceholderDefaultsTable& table) const {
    const std::optional<XmlDocument> doc = parsePart(masterPath);
    if (!doc) return;
    const XmlElement styles = firstChildElement(doc->root(), "txStyles");
    if (!styles) return;
    auto level1 = [&](std::string_view style) {
        return readTextDefaults(firstChildElement(firstChildElement(styles, style), "lvl1pPr"));
    };
    // One style serves several placeholder types. An entry is made even if the style gave no
    // values, and a later merge can still fill it.
    mergeTextDefaults({"title", "ctrTitle"}, level1("titleStyle"), table);
    mergeTextDefaults({"body", "subTitle", "obj"}, level1("bodyStyle"), table);
    mergeTextDefaults({"_other"}, level1("otherStyle"), table);
}

}  // namespace kestrilo
