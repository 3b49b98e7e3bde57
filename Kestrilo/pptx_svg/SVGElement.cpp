/*
 * Builds the element tree from XML events, walks it, and reads style values from it. The Builder
 * keeps the open elements on a stack and hangs each new element or text piece on the top one.
 * Parents own their children through shared pointers while children point back weakly, so a caller
 * must hold the root for as long as it asks for anything inherited. A style question looks at the
 * element's style text, then its attribute, then climbs to the parent; colours then go through
 * SVGColor and numbers through parseLength, each with a default.
 */
#include "pptx_svg/SVGElement.h"

#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"
#include "foundation/RepairLog.h"
#include "foundation/Unicode.h"
#include "foundation/XmlEventParser.h"
#include "pptx_svg/SVGColor.h"
#include "pptx_svg/SVGNumbers.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

// Left to the member destructors, a deep tree would use nested calls for each level. The children
// are moved to a work list instead, and each node is emptied before it is released.
SVGElement::~SVGElement() {
    std::vector<std::shared_ptr<SVGElement>> pending;
    for (Part& part : parts)
        if (auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part)) pending.push_back(std::move(*child));
    parts.clear();
    while (!pending.empty()) {
        std::shared_ptr<SVGElement> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() != 1) continue;  // still held elsewhere: its owner tears it down
        for (Part& part : node->parts)
            if (auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part)) pending.push_back(std::move(*child));
        // Cleared while node is still held, so the destructor that runs when node goes out of
        // scope finds no children left.
        node->parts.clear();
    }
}

// Builds a new list on each call and shares ownership of the children; text pieces are skipped.
std::vector<std::shared_ptr<SVGElement>> SVGElement::children() const {
    std::vector<std::shared_ptr<SVGElement>> out;
    for (const Part& part : parts)
        if (const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&part)) out.push_back(*child);
    return out;
}

std::string SVGElement::textContent() const {
    std::string out;
    // Parts still to visit, last first.
    std::vector<const Part*> stack;
    // Pushed in reverse so that the top of the stack is next in document order. For "a<b>c</b>d"
    // the pops are a, b, c, d and the result is "acd". The stack holds plain pointers into the
    // parts, so the tree must not change during the walk.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(&*it);
    while (!stack.empty()) {
        const Part* part = stack.back();
        stack.pop_back();
        if (const auto* text = std::get_if<std::string>(part)) {
            out += *text;
            continue;
        }
        const SVGElement& child = *std::get<std::shared_ptr<SVGElement>>(*part);
        for (auto it = child.parts.rbegin(); it != child.parts.rend(); ++it) stack.push_back(&*it);
    }
    return out;
}

namespace {

// Names are short and most differ in length or in their first letters: compared here, without a
// library call per attribute.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

}  // namespace

// The text is laid end to end and then cut by the same lengths: r="5" fill="red" is stored as
// "r5fillred" and cut at 0, 1, 2 and 6. Earlier views into this element's attributes end here, and
// the delivered ones must not point into its own text, which is cleared first.
void SVGElement::setAttributes(std::span<const XmlAttribute> delivered) {
    size_t bytes = 0;
    for (const XmlAttribute& a : delivered) bytes += a.name.size() + a.value.size();
    attributeText_.clear();
    attributeText_.reserve(bytes);
    for (const XmlAttribute& a : delivered) attributeText_.append(a.name).append(a.value);
    // Views once the text has its last address.
    attributes.resize(delivered.size());
    const std::string_view text = attributeText_;
    size_t at = 0;
    for (size_t i = 0; i < delivered.size(); ++i) {
        attributes[i].first = text.substr(at, delivered[i].name.size());
        at += delivered[i].name.size();
        attributes[i].second = text.substr(at, delivered[i].value.size());
        at += delivered[i].value.size();
    }
}

// The first attribute with the name decides, and an empty value counts as absent, which lets an
// inherited lookup go on to the parent. Names are compared as written, with case and prefix,
// although tags have lost their prefix.
std::optional<std::string_view> SVGElement::attr(std::string_view name) const {
    for (const auto& [key, value] : attributes)
        if (sameName(key, name)) return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
    return std::nullopt;
}

namespace {

// The last non-empty piece between colons ("svg:rect" gives "rect"); the name as written when
// there is none.
std::string_view localTag(std::string_view name) {
    if (name.find(':') == std::string_view::npos) return name;
    std::string_view last;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i)
        if (i == name.size() || name[i] == ':') {
            // An empty piece leaves the previous one in place, so "svg:" gives "svg".
            if (i > start) last = name.substr(start, i - start);
            start = i + 1;
        }
    return last.empty() ? name : last;
}

class Builder final : public XmlEventHandler {
public:
    std::shared_ptr<SVGElement> root;
    // The open elements, outermost first; the last one receives the next child or text piece.
    std::vector<std::shared_ptr<SVGElement>> stack;
    size_t parts = 0;

    // Asked before a node is made, so the tree stays within kMaxParts, 2097152 nodes. The node
    // that would exceed it is not added, and the parser is told to stop.
    bool overBudget() {
        if (++parts <= SVGDOMParser::kMaxParts) return false;
        stopParsing();
        return true;
    }

    void startElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
        if (overBudget()) return;
        auto element = std::make_shared<SVGElement>(std::string(localTag(name)));
        element->setAttributes(attributes);
        if (stack.empty()) {
            root = element;
        } else {
            // Linked to its parent before it goes on the stack; the other way round, stack.back()
            // would be the element itself.
            element->parent = stack.back();
            stack.back()->parts.emplace_back(element);
        }
        stack.push_back(std::move(element));
    }
    void endElement(std::string_view) override {
        if (!stack.empty()) stack.pop_back();
    }
    void characters(std::string_view text, XmlTextKind kind) override {
        // Text outside the root has no owner. This test and the CDATA one come before the budget,
        // so dropped text does not count against it.
        if (stack.empty()) return;
        // CDATA sections carry no text, but for style sheets, which are mostly written in one.
        if (kind == XmlTextKind::Cdata && stack.back()->tag != "style") return;
        if (overBudget()) return;
        stack.back()->parts.emplace_back(std::string(text));
    }
};

bool isSvgTag(std::string_view tag) {
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "SVG" and "Svg" pass as
    // well. The length test comes first because three characters are read.
    return tag.size() == 3 && (tag[0] | 0x20) == 's' && (tag[1] | 0x20) == 'v' && (tag[2] | 0x20) == 'g';
}

// The style declaration, else the non-empty attribute, of the element or its nearest ancestor.
std::optional<std::string> inherited(const SVGElement& element, std::string_view property) {
    const SVGElement* node = &element;
    std::shared_ptr<SVGElement> hold;  // keeps the current ancestor alive while it is read
    while (node) {
        // Returned as a copy, because a view would last only as long as the ancestor it points
        // into.
        if (auto v = SVGStyleResolver::ownValue(*node, property)) return std::string(*v);
        // lock() runs on the current node before hold gives up its old pointer, so the node is
        // still alive while its parent is read.
        hold = node->parent.lock();
        node = hold.get();
    }
    return std::nullopt;
}

}  // namespace

namespace {

// Elements nested past the reader's depth are left out with what they hold; the rest is read.
std::optional<XmlError> parseKeepingWhatIsShallow(std::string_view bytes, XmlEventHandler& handler) {
    uint64_t passedOver = 0;
    XmlEventParserOptions options;
    options.passedOverTooDeep = &passedOver;
    std::optional<XmlError> error = XmlEventParser::parse(ByteView::of(bytes), handler, options);
    // Logged only when the parse succeeded, since a failed document gives no tree at all.
    if (!error && passedOver > 0)
        RepairLog::add("SVGImport", "elements nested deeper than " + NumberText::integer(options.maxDepth) +
                                        " levels left out: " + NumberText::integer(int64_t(passedOver)));
    return error;
}

}  // namespace

// A null result has two causes, and only an XML failure fills in the error. With a root other than
// svg the error is left untouched, so callers must test the pointer.
std::shared_ptr<SVGElement> SVGDOMParser::parse(std::string_view bytes, std::optional<XmlError>* error) {
    Builder builder;
    if (std::optional<XmlError> failed = parseKeepingWhatIsShallow(bytes, builder)) {
        if (error) *error = std::move(failed);
        return nullptr;
    }
    if (!builder.root || !isSvgTag(builder.root->tag)) return nullptr;
    return std::move(builder.root);
}

// Gives matches in document order, the root included. The walk goes on below a match, so matches
// nested in one another are all listed. Tags are compared exactly, without their prefix.
std::vector<std::shared_ptr<SVGElement>> SVGDOMParser::collectElements(const std::shared_ptr<SVGElement>& root,
                                                                       const std::set<std::string, std::less<>>& tags) {
    std::vector<std::shared_ptr<SVGElement>> out;
    if (!root) return out;
    std::vector<std::shared_ptr<SVGElement>> stack{root};
    while (!stack.empty()) {
        std::shared_ptr<SVGElement> e = std::move(stack.back());
        stack.pop_back();
        if (tags.contains(e->tag)) out.push_back(e);
        // Reversed for the stack: the first child has to be on top to be visited next.
        for (auto it = e->parts.rbegin(); it != e->parts.rend(); ++it)
            if (const auto* child = std::get_if<std::shared_ptr<SVGElement>>(&*it)) stack.push_back(*child);
    }
    return out;
}

// The element's own tag counts as well as those of its ancestors: with "defs" in the set, both a
// defs element and a rect anywhere inside it are excluded.
bool SVGDOMParser::isExcluded(const SVGElement& element, const std::set<std::string, std::less<>>& tags) {
    if (tags.empty()) return false;
    const SVGElement* node = &element;
    std::shared_ptr<SVGElement> hold;
    while (node) {
        if (tags.contains(node->tag)) return true;
        hold = node->parent.lock();
        node = hold.get();
    }
    return false;
}

namespace {

std::optional<std::string_view> styleView(std::optional<std::string_view> style, std::string_view property) {
    if (!style) return std::nullopt;
    // Declarations one at a time, as the ';'-separated pieces come (empty ones skipped): asked for
    // every property of every element and its ancestors, so no list is built.
    for (size_t start = 0; start < style->size();) {
        // Without a further ';' find gives npos, which min turns into the end of the text; start
        // then passes the end and the loop stops.
        const size_t end = std::min(style->find(';', start), style->size());
        const std::string_view declaration = style->substr(start, end - start);
        start = end + 1;
        if (declaration.empty()) continue;
        // The search begins at 1 because a name needs at least one character. Only this first
        // colon separates, so a value such as "url(a:b)" stays whole.
        const size_t colon = declaration.find(':', 1);
        // A declaration that ends at its colon is passed over and the search goes on, whereas a
        // value of blanks ends it below with none: "fill:;fill:red" gives red, "fill: ;fill:red"
        // gives nothing.
        if (colon == std::string_view::npos || colon + 1 >= declaration.size()) continue;
        if (SVGNumbers::trimBlanks(declaration.substr(0, colon)) != property) continue;
        std::string_view value = SVGNumbers::trimBlanks(declaration.substr(colon + 1));
        if (value.empty()) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

}  // namespace

// Looks only at the style attribute, without falling back to the presentation attribute as
// ownValue does.
std::optional<std::string> SVGStyleResolver::styleValue(const SVGElement& element, std::string_view property) {
    auto v = styleView(element.attr("style"), property);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::optional<std::string_view> SVGStyleResolver::ownValue(const SVGElement& element, std::string_view property) {
    // Inline style comes before the attribute of the same name. The view lasts until setAttributes
    // runs again or the element is destroyed.
    if (auto v = styleView(element.attr("style"), property)) return v;
    return element.attr(property);
}

std::optional<std::string_view> SVGStyleResolver::declaredValue(std::optional<std::string_view> style,
                                                               std::string_view property) {
    return styleView(style, property);
}

// Collects the leading run of digits, signs and dots and drops what follows without converting
// units: "12.5px" gives 12.5 and "50%" gives 50. Whether the run is a number is left to
// SVGNumbers::decimal.
std::optional<double> SVGStyleResolver::parseLength(std::string_view text) {
    text = SVGNumbers::trimBlanks(text);
    size_t end = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char b = text[pos];
        if (uint8_t(b) < 0x80) {  // as below, without the calls: the only numeric ASCII are digits
            if (b != '.' && b != '-' && b != '+' && !(b >= '0' && b <= '9')) break;
            pos = end = pos + 1;
            continue;
        }
        // nextScalar moves next past the whole character. end follows only once the character is
        // accepted, so the cut cannot fall inside a multi-byte one.
        size_t next = pos;
        char32_t c = Unicode::nextScalar(text, next);
        if (c != U'.' && c != U'-' && c != U'+' && !Unicode::isNumeric(c)) break;
        pos = end = next;
    }
    auto v = SVGNumbers::decimal(text.substr(0, end));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::string> SVGStyleResolver::inheritedValue(const SVGElement& e, std::string_view property) {
    return inherited(e, property);
}

// The default stands only for a value that nothing declares. Text that is declared but unknown
// becomes black for fill and stroke alike, through toHex.
std::string SVGStyleResolver::fillColor(const std::optional<std::string>& v) { return v ? SVGColor::toHex(*v) : "#000000"; }
std::string SVGStyleResolver::strokeColor(const std::optional<std::string>& v) {
    return v ? SVGColor::toHex(*v) : "transparent";
}
std::string SVGStyleResolver::fill(const SVGElement& e) { return fillColor(inherited(e, "fill")); }
std::string SVGStyleResolver::stroke(const SVGElement& e) { return strokeColor(inherited(e, "stroke")); }

// The default covers both a missing and an unreadable value. A readable one is passed on without a
// range check, so callers may receive zero or a negative width.
double SVGStyleResolver::strokeWidthOf(std::optional<std::string_view> v) { return v ? parseLength(*v).value_or(1) : 1; }
double SVGStyleResolver::fontSizeOf(std::optional<std::string_view> v) { return v ? parseLength(*v).value_or(12) : 12; }
// The inherited string is a temporary that lives to the end of this expression; the view of it is
// used up by then, and only a number leaves.
double SVGStyleResolver::strokeWidth(const SVGElement& e) { return strokeWidthOf(inherited(e, "stroke-width")); }
double SVGStyleResolver::fontSize(const SVGElement& e) { return fontSizeOf(inherited(e, "font-size")); }

bool SVGStyleResolver::hiddenBy(std::optional<std::string_view> display, std::optional<std::string_view> visibility) {
    // An absent value equals none of these words, so it hides nothing.
    return display == "none" || visibility == "hidden" || visibility == "collapse";
}
// display is read from the element alone, so a child of a group with display "none" is not
// reported here. visibility takes the nearest declaration, so a child marked "visible" shows
// inside a hidden group.
bool SVGStyleResolver::isHidden(const SVGElement& e) { return hiddenBy(ownValue(e, "display"), inherited(e, "visibility")); }

}  // namespace kestrilo
