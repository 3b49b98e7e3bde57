#pragma once
// The SVG reader's own document tree: elements with their attributes and, in document order, their
// text pieces and child elements; the parser that builds it from bytes; and the style resolver that
// answers fill, stroke, stroke width, font size and visibility from inline styles, presentation
// attributes and ancestors (the import adds style sheets and references itself). No external
// entities or files. The nesting depth is bounded by the XML reader, and every walk here is
// iterative. Text of CDATA sections is kept only inside style elements.
#include "foundation/XmlError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrilo {

struct XmlAttribute;

class SVGElement {
public:
    using Part = std::variant<std::string, std::shared_ptr<SVGElement>>;

    explicit SVGElement(std::string tag) : tag(std::move(tag)) {}
    ~SVGElement();  // tears the subtree down without recursion
    SVGElement(const SVGElement&) = delete;
    SVGElement& operator=(const SVGElement&) = delete;

    std::string tag;
    // As delivered, in document order: views into the element's own copy of their text, set by
    // setAttributes.
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    std::weak_ptr<SVGElement> parent;
    std::vector<Part> parts;

    std::vector<std::shared_ptr<SVGElement>> children() const;
    std::string textContent() const;
    // The value when the attribute exists and is not empty.
    std::optional<std::string_view> attr(std::string_view name) const;
    // Copies the attributes in, replacing those there were: all their text in one block, which a
    // reused element keeps.
    void setAttributes(std::span<const XmlAttribute> delivered);

private:
    std::string attributeText_;
};

namespace SVGDOMParser {

// Nodes (elements and text pieces) a document may hold: about 60 bytes of tree for each byte of
// "<g/>", so a cap keeps a huge file from taking the memory of many times its size; past it the
// document does not read.
inline constexpr size_t kMaxParts = size_t(1) << 21;

// The root, or none when the bytes are not well-formed XML (`error`, when given, receives why and
// where) or the root element is not svg.
std::shared_ptr<SVGElement> parse(std::string_view bytes, std::optional<XmlError>* error = nullptr);
std::vector<std::shared_ptr<SVGElement>> collectElements(const std::shared_ptr<SVGElement>& root,
                                                         const std::set<std::string, std::less<>>& tags);
bool isExcluded(const SVGElement& element, const std::set<std::string, std::less<>>& tags);

}  // namespace SVGDOMParser

namespace SVGStyleResolver {

std::optional<std::string> styleValue(const SVGElement& element, std::string_view property);
// The style declaration, else the non-empty attribute, of the element itself: a view into its
// attributes.
std::optional<std::string_view> ownValue(const SVGElement& element, std::string_view property);
// What the text of a style attribute declares for the property, for a reader that finds an element's
// attributes itself.
std::optional<std::string_view> declaredValue(std::optional<std::string_view> style, std::string_view property);
// The style declaration, else the non-empty attribute, of the element or its nearest ancestor.
std::optional<std::string> inheritedValue(const SVGElement& element, std::string_view property);
// The colours of fill and stroke from their inherited values (absent: black and transparent).
std::string fillColor(const std::optional<std::string>& value);
std::string strokeColor(const std::optional<std::string>& value);
std::optional<double> parseLength(std::string_view text);
std::string fill(const SVGElement& element);
std::string stroke(const SVGElement& element);
double strokeWidth(const SVGElement& element);
double fontSize(const SVGElement& element);
bool isHidden(const SVGElement& element);
// The same readings from the values themselves, for a reader that keeps inherited values.
double strokeWidthOf(std::optional<std::string_view> inheritedValue);
double fontSizeOf(std::optional<std::string_view> inheritedValue);
bool hiddenBy(std::optional<std::string_view> ownDisplay, std::optional<std::string_view> inheritedVisibility);

}  // namespace SVGStyleResolver
}  // namespace kestrilo
