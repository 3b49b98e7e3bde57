#pragma once
// An XML document tree over pugixml, read-only. Names are kept as written; namespaces are resolved
// on request from the xmlns declarations in scope, so readers of DrawingML can match "a:", "p:"
// and "r:" by local name and namespace URI whatever prefix a file chose. No DTD, no external or
// custom entities: only the predefined entities and character references are replaced.
#include "foundation/ByteReader.h"
#include "foundation/XmlError.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
struct xml_node_struct;
class xml_document;
}  // namespace pugi

namespace kestrilo {

struct XmlDocumentOptions {
    bool preserveWhitespaceText = false;  // keep text nodes made only of white space
    uint32_t maxDepth = 512;              // element nesting; deeper documents are refused
    // When given, elements deeper than maxDepth are removed with all they hold and counted here,
    // instead of refusing the document.
    uint64_t* prunedTooDeep = nullptr;
};

struct XmlDocumentAttribute {
    std::string_view name;   // qualified, as written ("r:embed")
    std::string_view value;
};

// A handle to one element of a document; valid while the document lives. A default-made handle is
// null: every accessor of a null handle gives an empty result.
class XmlElement {
public:
    XmlElement() = default;
    explicit operator bool() const { return node_ != nullptr; }
    bool operator==(const XmlElement&) const = default;

    std::string_view name() const;       // qualified, as written ("a:solidFill")
    std::string_view prefix() const;     // before the first ':', empty when none
    std::string_view localName() const;  // after the first ':', the whole name when none
    // The URI bound to the prefix (or the default namespace) in scope here; empty when unbound.
    std::optional<std::string_view> namespaceUri() const;

    XmlElement parent() const;  // null for the document element
    std::vector<XmlElement> children() const;  // element children only, in document order
    // Element children with this local name, and in this namespace when one is given.
    std::vector<XmlElement> children(std::string_view localName,
                                     std::optional<std::string_view> namespaceUri = std::nullopt) const;
    XmlElement firstChild(std::string_view localName,
                          std::optional<std::string_view> namespaceUri = std::nullopt) const;
    std::vector<XmlElement> descendants() const;  // every element below this one, in pre-order

    std::vector<XmlDocumentAttribute> attributes() const;  // in document order
    std::optional<std::string_view> attribute(std::string_view qualifiedName) const;
    // The first attribute with this local name whose prefix is bound to the URI ("r:id" by the
    // relationships namespace). An attribute without a prefix is in no namespace.
    std::optional<std::string_view> attribute(std::string_view localName, std::string_view namespaceUri) const;

    // All character data below the element (CDATA included), in document order.
    std::string text() const;

private:
    friend class XmlDocument;
    explicit XmlElement(pugi::xml_node_struct* node) : node_(node) {}
    pugi::xml_node_struct* node_ = nullptr;
};

class XmlDocument {
public:
    // Empty when the bytes are not a well-formed document with one element at its root, or the
    // document is nested deeper than options.maxDepth (error filled when given).
    static std::optional<XmlDocument> parse(ByteView bytes, const XmlDocumentOptions& options = {},
                                            XmlError* error = nullptr);

    XmlDocument(XmlDocument&&) noexcept;
    XmlDocument& operator=(XmlDocument&&) noexcept;
    ~XmlDocument();

    XmlElement root() const;  // the document element

private:
    XmlDocument();
    std::unique_ptr<pugi::xml_document> document_;  // held apart so that element handles survive moves
};

}  // namespace kestrilo
