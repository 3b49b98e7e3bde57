/*
 * Looks up elements and attributes so that a null element gives an empty result at each step,
 * which lets callers chain searches and check only the end. Numeric attributes go through the same
 * attribute lookup and then the number parser, so an absent attribute and an unusable number look
 * alike to the caller.
 */
#include "pptx_import/PptxXml.h"

#include "foundation/NumberText.h"

#include <cmath>

namespace kestrilo::PptxXml {

std::vector<XmlElement> childElements(XmlElement element, std::string_view localName) {
    if (!element) return {};
    return element.children(localName);
}

XmlElement firstChildElement(XmlElement element, std::string_view localName) {
    if (!element) return {};
    return element.firstChild(localName);
}

std::vector<XmlElement> descendantElements(XmlElement element, std::string_view localName) {
    std::vector<XmlElement> found;
    if (!element) return found;
    for (const XmlElement& below : element.descendants()) {
        if (below.localName() == localName) found.push_back(below);
    }
    return found;
}

XmlElement firstDescendantElement(XmlElement element, std::string_view localName) {
    if (!element) return {};
    for (const XmlElement& below : element.descendants()) {
        if (below.localName() == localName) return below;
    }
    return {};
}

std::optional<std::string_view> attributeValue(XmlElement element, std::string_view name) {
    if (!element) return std::nullopt;
    // The exact name goes first, so asking for "id" finds a plain "id" even when "r:id" stands
    // before it.
    if (auto exact = element.attribute(name)) return exact;
    for (const XmlDocumentAttribute& attribute : element.attributes()) {
        const size_t colon = attribute.name.find(':');
        // Without a colon the whole name is the local one; "r:embed" is compared as "embed".
        const std::string_view local = colon == std::string_view::npos ? attribute.name : attribute.name.substr(colon + 1);
        if (local == name) return attribute.value;
    }
    return std::nullopt;
}

std::optional<double> parseNumber(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::optional<double> value = NumberText::parseDouble(*text);
    // Text such as 1e999 ends here as missing, never as infinity.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<double> numberAttribute(XmlElement element, std::string_view name) {
    return parseNumber(attributeValue(element, name));
}

bool isTrue(std::optional<std::string_view> text) { return text && (*text == "1" || *text == "true"); }

}  // namespace kestrilo::PptxXml
