/*
 * Parses bytes into a pugixml tree, refuses what does not pass its checks, and answers queries
 * about names, namespaces, attributes and text through handles that hold only a node pointer.
 * parse works in stages that build on each other: load, encoding, top level, then depth, with an
 * early return at the first failure. Nothing is cached: a namespace is looked up again for each
 * query by climbing from the element towards the root. The string views handed out point into the
 * tree, so they end with the document, as the handles do.
 */
#include "foundation/XmlDocument.h"

#include "foundation/Unicode.h"

#include <pugixml.hpp>

#include <algorithm>

namespace kestrilo {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

pugi::xml_node nodeOf(pugi::xml_node_struct* node) { return pugi::xml_node(node); }

std::string_view prefixOf(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
}

std::string_view localOf(std::string_view name) {
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The URI bound to a prefix ("" for the default namespace) by the nearest declaration from the
// element outwards. An empty declaration unbinds.
std::optional<std::string_view> resolvePrefix(pugi::xml_node element, std::string_view prefix) {
    // These two prefixes are bound by the namespaces standard itself, so they resolve without a
    // declaration in the document.
    if (prefix == "xml") return kXmlNamespace;
    if (prefix == "xmlns") return kXmlnsNamespace;
    // The climb ends at the document node, which is not an element; a prefix that no ancestor
    // declares then falls through to nullopt.
    for (pugi::xml_node node = element; node.type() == pugi::node_element; node = node.parent()) {
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view name = a.name();
            // The 6 is the length of "xmlns:". Prefix "a" needs a 7-character name, "xmlns:a"; an
            // empty prefix matches only the bare "xmlns".
            const bool declares = prefix.empty() ? name == "xmlns"
                                                 : name.size() == prefix.size() + 6 && name.starts_with("xmlns:") &&
                                                       name.substr(6) == prefix;
            if (!declares) continue;
            const std::string_view uri = a.value();
            // Returning here, not going on outwards, lets an inner xmlns="" hide a default
            // namespace declared further out.
            if (uri.empty()) return std::nullopt;
            return uri;
        }
    }
    return std::nullopt;
}

// Pre-order over every node below root (not root itself) with its depth, without recursion: a
// document may nest as deep as its size allows.
template <class Visit> void walkNodes(pugi::xml_node root, Visit&& visit) {
    pugi::xml_node node = root.first_child();
    uint32_t depth = 1;
    while (node && node != root) {
        // The walk goes on from this node's links after the call, so visit must not remove the
        // node.
        visit(node, depth);
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            ++depth;
            continue;
        }
        // Climbs until some ancestor has a next sibling, giving back one level of depth each time.
        // In <a><b><c/></b><d/></a>, after c at depth 3 it climbs to b at 2, and d is then visited
        // at 2.
        while (node != root && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        // Root's own siblings lie outside the walk; without this test the next step would move on
        // to them.
        if (node == root) break;
        node = node.next_sibling();
    }
}

// Only elements can hold elements, so when root is the document node the depth given here is the
// element nesting, 1 for the document element.
template <class Visit> void walkElements(pugi::xml_node root, Visit&& visit) {
    walkNodes(root, [&](pugi::xml_node node, uint32_t depth) {
        if (node.type() == pugi::node_element) visit(node, depth);
    });
}

// Removes top and all below it leaf by leaf, so no removal recurses (pugixml frees a subtree
// recursively); counts the elements removed.
uint64_t removeSubtree(pugi::xml_node top) {
    // For <x><y/>t<z/></x> the order is y, t, z, x and the result is 3: the text goes too but is
    // not counted.
    uint64_t elements = 0;
    pugi::xml_node node = top;
    for (;;) {
        while (pugi::xml_node child = node.first_child()) node = child;
        if (node.type() == pugi::node_element) ++elements;
        // The parent must be read before the removal, which frees the node.
        pugi::xml_node parent = node.parent();
        parent.remove_child(node);
        if (node == top) return elements;
        node = parent;
    }
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

XmlError errorAt(std::string message, ByteView bytes, uint64_t offset) {
    XmlError error{XmlErrorKind::Malformed, std::move(message), 1, 1, offset};
    const std::string_view text = bytes.asChars().substr(0, std::min<uint64_t>(offset, bytes.size()));
    for (const char c : text) {
        if (c == '\n') error.line += 1, error.column = 1;
        else error.column += 1;
    }
    return error;
}

}  // namespace

std::string_view XmlElement::name() const { return node_ ? std::string_view(nodeOf(node_).name()) : std::string_view{}; }
std::string_view XmlElement::prefix() const { return prefixOf(name()); }
std::string_view XmlElement::localName() const { return localOf(name()); }

std::optional<std::string_view> XmlElement::namespaceUri() const {
    if (!node_) return std::nullopt;
    return resolvePrefix(nodeOf(node_), prefix());
}

XmlElement XmlElement::parent() const {
    if (!node_) return {};
    const pugi::xml_node up = nodeOf(node_).parent();
    return up.type() == pugi::node_element ? XmlElement(up.internal_object()) : XmlElement();
}

std::vector<XmlElement> XmlElement::children() const {
    std::vector<XmlElement> out;
    if (!node_) return out;
    for (pugi::xml_node c = nodeOf(node_).first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element) out.push_back(XmlElement(c.internal_object()));
    return out;
}

// The namespace is resolved only once the local name fits, as that means a climb. A child with an
// unbound prefix never equals a given URI, and since an empty URI is never returned, passing ""
// matches nothing.
std::vector<XmlElement> XmlElement::children(std::string_view localName,
                                             std::optional<std::string_view> namespaceUri) const {
    std::vector<XmlElement> out;
    for (const XmlElement& child : children())
        if (child.localName() == localName && (!namespaceUri || child.namespaceUri() == namespaceUri))
            out.push_back(child);
    return out;
}

// Walks the siblings directly so that it can stop at the first match without building a vector.
XmlElement XmlElement::firstChild(std::string_view localName, std::optional<std::string_view> namespaceUri) const {
    if (!node_) return {};
    for (pugi::xml_node c = nodeOf(node_).first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const XmlElement child(c.internal_object());
        if (child.localName() == localName && (!namespaceUri || child.namespaceUri() == namespaceUri)) return child;
    }
    return {};
}

std::vector<XmlElement> XmlElement::descendants() const {
    std::vector<XmlElement> out;
    if (!node_) return out;
    walkElements(nodeOf(node_), [&](pugi::xml_node n, uint32_t) { out.push_back(XmlElement(n.internal_object())); });
    return out;
}

std::vector<XmlDocumentAttribute> XmlElement::attributes() const {
    std::vector<XmlDocumentAttribute> out;
    if (!node_) return out;
    for (pugi::xml_attribute a = nodeOf(node_).first_attribute(); a; a = a.next_attribute())
        out.push_back({a.name(), a.value()});
    return out;
}

// An attribute present with an empty value gives an empty view, while a missing one gives nullopt.
std::optional<std::string_view> XmlElement::attribute(std::string_view qualifiedName) const {
    if (!node_) return std::nullopt;
    for (pugi::xml_attribute a = nodeOf(node_).first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == qualifiedName) return std::string_view(a.value());
    return std::nullopt;
}

std::optional<std::string_view> XmlElement::attribute(std::string_view localName, std::string_view namespaceUri) const {
    if (!node_) return std::nullopt;
    const pugi::xml_node node = nodeOf(node_);
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        const std::string_view prefix = prefixOf(name);
        // resolvePrefix would answer an empty prefix with the element's default namespace, which
        // does not apply to attributes.
        if (prefix.empty() || localOf(name) != localName) continue;  // unprefixed: no namespace
        if (resolvePrefix(node, prefix) == namespaceUri) return std::string_view(a.value());
    }
    return std::nullopt;
}

// For <a>x<b>y</b><![CDATA[z]]></a> this gives "xyz"; comments and processing instructions add
// nothing.
std::string XmlElement::text() const {
    std::string out;
    if (!node_) return out;
    walkNodes(nodeOf(node_), [&](pugi::xml_node node, uint32_t) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) out.append(node.value());
    });
    return out;
}

XmlDocument::XmlDocument() : document_(std::make_unique<pugi::xml_document>()) {}
// The moves and the destructor are defined here because the header only declares
// pugi::xml_document, and unique_ptr needs the full type to delete it.
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;
XmlDocument::~XmlDocument() = default;

// Must not be called on a moved-from document, whose document_ is null.
XmlElement XmlDocument::root() const {
    return XmlElement(document_->document_element().internal_object());
}

std::optional<XmlDocument> XmlDocument::parse(ByteView bytes, const XmlDocumentOptions& options, XmlError* error) {
    auto fail = [&](XmlError e) -> std::optional<XmlDocument> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    XmlDocument document;
    // No DOCTYPE node, so no entity declarations are read; unknown references stay as written.
    // As a fragment, text at the top level is kept, so that the check below can refuse it.
    unsigned int flags = pugi::parse_default | pugi::parse_fragment;
    // Without this flag pugixml drops text nodes made only of white space, such as the one in <a>
    // </a>.
    if (options.preserveWhitespaceText) flags |= pugi::parse_ws_pcdata;
    // load_buffer works on its own copy, so the tree does not depend on the caller's bytes after
    // parse returns.
    const pugi::xml_parse_result result =
        document.document_->load_buffer(bytes.data(), bytes.size(), flags, pugi::encoding_auto);
    // Tested before the general failure, which would report it as Malformed with a position.
    if (result.status == pugi::status_out_of_memory)
        return fail({XmlErrorKind::OutOfMemory, "out of memory", 0, 0, 0});
    if (!result) return fail(errorAt(result.description(), bytes, uint64_t(result.offset)));
    // pugixml does not check the encoding of UTF-8 text; a document must be well-formed text.
    if (result.encoding == pugi::encoding_utf8 && !Unicode::isValidUtf8(bytes.asChars()))
        return fail({XmlErrorKind::Malformed, "invalid UTF-8", 0, 0, 0});

    // pugixml accepts fragments; a document has exactly one element and no text at its top level.
    size_t elements = 0;
    for (pugi::xml_node top = document.document_->first_child(); top; top = top.next_sibling()) {
        if (top.type() == pugi::node_element) ++elements;
        // Blank text between top-level nodes can appear when white space is preserved and is let
        // through; CDATA is refused here even when blank.
        if ((top.type() == pugi::node_pcdata && !isBlank(top.value())) || top.type() == pugi::node_cdata)
            return fail({XmlErrorKind::Malformed, "text outside the document element", 0, 0, 0});
    }
    if (elements != 1)
        return fail({XmlErrorKind::Malformed, elements ? "more than one document element" : "no document element",
                     0, 0, 0});

    bool tooDeep = false;
    std::vector<pugi::xml_node> tooDeepTops;
    walkElements(*document.document_, [&](pugi::xml_node node, uint32_t depth) {
        if (depth > options.maxDepth) tooDeep = true;
        // Only the topmost element of each too deep branch is collected, since its removal takes
        // the rest. With maxDepth 2, <a><b><c><d/></c></b></a> collects c at depth 3 but not d,
        // and the count grows by 2.
        if (depth == options.maxDepth + 1 && options.prunedTooDeep) tooDeepTops.push_back(node);
    });
    if (tooDeep && !options.prunedTooDeep) return fail({XmlErrorKind::DepthLimit, "elements nested too deeply", 0, 0, 0});
    // Removal waits until the walk is over, because the walk still needs the nodes' links. The
    // count is added to what the caller's variable holds, so it can run over several documents.
    for (pugi::xml_node top : tooDeepTops) *options.prunedTooDeep += removeSubtree(top);
    return document;
}

}  // namespace kestrilo
