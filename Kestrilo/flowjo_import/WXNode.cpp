/*
 * Builds an element tree from XML parser events and answers searches over it. parseWspTree feeds
 * the document to WXSAXParser, whose stack holds the elements still open and whose root is set
 * when the outermost one closes. findAll and findFirst share one pre-order walk that a visitor can
 * stop early. The text and number getters go through findAttr, so a missing attribute is handled
 * in one place.
 */
#include "flowjo_import/WXNode.h"

#include "flowjo_import/WspRegex.h"
#include "foundation/ByteReader.h"
#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "foundation/XmlEventParser.h"

namespace kestrilo {

namespace {

// Builds the tree from the parser's events. A node joins its parent only when it is closed, so an
// unfinished document leaves its open elements here and no root.
class WXSAXParser final : public XmlEventHandler {
public:
    // Stays null until an outermost element has closed; parseWspTree returns it as is.
    std::shared_ptr<const WXNode> root;
    // The open elements, outermost first; the back one receives text and finished children.
    std::vector<std::shared_ptr<WXNode>> stack;

    void startElement(std::string_view name, std::span<const XmlAttribute> attributes) override {
        // Tag, names and values are copied into the node, so the tree does not depend on the
        // document's bytes after parsing.
        auto node = std::make_shared<WXNode>();
        node->tag = std::string(name);
        for (const auto& attribute : attributes)
            node->attrs.insert_or_assign(std::string(attribute.name), std::string(attribute.value));
        stack.push_back(std::move(node));
    }

    void characters(std::string_view text, XmlTextKind kind) override {
        if (kind != XmlTextKind::Characters || stack.empty()) return;  // CDATA reaches no node
        // Appends, because text may arrive in several pieces, for example before and after a child
        // element.
        stack.back()->text.append(text);
    }

    void endElement(std::string_view) override {
        if (stack.empty()) return;
        std::shared_ptr<const WXNode> node = std::move(stack.back());
        stack.pop_back();
        // An empty stack after the pop means the outermost element has just closed. Otherwise the
        // new back is the parent, and children land there in document order because siblings close
        // in that order.
        if (stack.empty()) {
            root = std::move(node);
            return;
        }
        stack.back()->children.push_back(std::move(node));
    }
};

template <class Visit>
bool visitPreOrder(const WXNode& node, const Visit& visit) {  // false: stop
    // The node is visited before its children, and a false result passes up through each level, so
    // no later sibling is visited after a stop.
    if (!visit(node)) return false;
    for (const auto& child : node.children)
        if (!visitPreOrder(*child, visit)) return false;
    return true;
}

}  // namespace

std::vector<const WXNode*> WXNode::findAll(std::string_view wanted) const {
    std::vector<const WXNode*> found;
    visitPreOrder(*this, [&](const WXNode& node) {
        // Always goes on, so matches nested inside other matches are found too.
        if (node.tag == wanted) found.push_back(&node);
        return true;
    });
    return found;
}

const WXNode* WXNode::findFirst(std::string_view wanted) const {
    const WXNode* found = nullptr;
    visitPreOrder(*this, [&](const WXNode& node) {
        if (node.tag != wanted) return true;
        found = &node;
        return false;
    });
    return found;
}

const WXNode* WXNode::child(std::string_view wanted) const {
    for (const auto& node : children)
        if (node->tag == wanted) return node.get();
    return nullptr;
}

// Null means missing, which lets callers tell that apart from an attribute present but empty; attr
// gives "" for both.
const std::string* WXNode::findAttr(std::string_view name) const {
    const auto it = attrs.find(name);
    return it == attrs.end() ? nullptr : &it->second;
}

std::string WXNode::attr(std::string_view name) const {
    const std::string* value = findAttr(name);
    return value ? *value : std::string();
}

double WXNode::num(std::string_view name) const {
    const std::string* value = findAttr(name);
    if (!value) return 0;
    // Missing and unreadable values both become 0, so a caller that must tell them from a real 0
    // needs findAttr.
    return NumberText::parseDouble(*value).value_or(0);
}

int64_t WXNode::integer(std::string_view name) const {
    const std::string* value = findAttr(name);
    if (!value) return 0;
    return NumberText::parseInt64(*value).value_or(0);
}

std::shared_ptr<const WXNode> parseWspTree(std::string_view document) {
    if (!Unicode::isValidUtf8(document)) return nullptr;
    WXSAXParser receiver;
    const ByteView bytes(reinterpret_cast<const uint8_t*>(document.data()), document.size());
    (void)XmlEventParser::parse(bytes, receiver);  // an error after the root closed keeps the root
    return receiver.root;
}

const WXNode* firstAxisNode(std::span<const WXNode* const> nodes, std::string_view dimension) {
    for (const WXNode* node : nodes) {
        const std::string* value = node->findAttr("dimension");
        if (value && *value == dimension) return node;
    }
    return nullptr;
}

const WXNode* layoutGatesTraits(std::span<const WXNode* const> nodes) {
    for (const WXNode* node : nodes) {
        const std::string* value = node->findAttr("name");
        if (value && *value == "LayoutGates") return node;
    }
    return nullptr;
}

const WXNode* windowPositionNode(std::span<const WXNode* const> nodes) {
    for (const WXNode* node : nodes)
        if (node->tag == "WindowPosition" && node->num("width") > 10 && node->num("height") > 10) return node;
    return nullptr;
}

std::pair<std::string, double> tintFraction(std::string_view text, std::string color) {
    double fraction = 0;
    if (const auto groups = firstMatchGroups(text, "tinted\\.(\\d+)"); groups && groups->size() > 1)
        if (const auto value = NumberText::parseDouble((*groups)[1])) fraction = *value / 100;
    return {std::move(color), fraction};
}

}  // namespace kestrilo
