#pragma once
// XML access of the PowerPoint import: elements and attributes matched by local name, whatever
// prefix a file chose, and numbers read the way DrawingML attributes are written.
#include "foundation/XmlDocument.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kestrilo::PptxXml {

// Element children with this local name, in document order (a null element has none).
std::vector<XmlElement> childElements(XmlElement element, std::string_view localName);
// The first of those; a null element when there is none.
XmlElement firstChildElement(XmlElement element, std::string_view localName);
// Every element below with this local name, in pre-order.
std::vector<XmlElement> descendantElements(XmlElement element, std::string_view localName);
XmlElement firstDescendantElement(XmlElement element, std::string_view localName);

// The attribute whose qualified name is exactly `name`; failing that, the first (in document order)
// whose local name is `name`.
std::optional<std::string_view> attributeValue(XmlElement element, std::string_view name);

// The whole text as a number (decimal, hexadecimal, exponent; no white space around it). Numbers
// that are not finite ("inf", "nan", 1e999) count as missing: they would reach sizes, transforms
// and integer conversions.
std::optional<double> parseNumber(std::optional<std::string_view> text);
// parseNumber of an attribute.
std::optional<double> numberAttribute(XmlElement element, std::string_view name);

// An xsd:boolean that is true: "1" or "true".
bool isTrue(std::optional<std::string_view> text);

}  // namespace kestrilo::PptxXml
