// XML document tree: the first byte picks the options; a document that loads must be walkable in
// full, within its depth limit, through every accessor.
#include "foundation/XmlDocument.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // Bit 0 keeps whitespace text. Bit 1 selects the limit of 512; without it the top four bits
    // give 1 to 16, so 0x30 means a limit of 4.
    const kestrilo::XmlDocumentOptions options{.preserveWhitespaceText = (data[0] & 1) != 0,
                                               .maxDepth = (data[0] & 2) ? 512u : 1u + (data[0] >> 4)};
    const auto doc = kestrilo::XmlDocument::parse(kestrilo::ByteView(data + 1, size - 1), options);
    if (!doc) return 0;
    const kestrilo::XmlElement root = doc->root();
    if (!root || root.parent()) std::abort();
    std::vector<kestrilo::XmlElement> all = root.descendants();
    // The root joins the list so that the checks below run on it too.
    all.push_back(root);
    size_t textBytes = 0;
    for (const kestrilo::XmlElement& e : all) {
        if (e.name().empty() || e.localName().size() > e.name().size()) std::abort();
        // The root counts as depth 1, so a limit of 1 admits no child elements.
        uint32_t depth = 1;
        for (kestrilo::XmlElement up = e.parent(); up; up = up.parent()) ++depth;
        if (depth > options.maxDepth) std::abort();
        (void)e.namespaceUri();
        for (const auto& a : e.attributes()) {
            const size_t colon = a.name.find(':');
            // For "a:b" this looks up "b" in a namespace the document may not bind, so the result
            // is ignored; the full-name lookup must succeed.
            if (colon != std::string_view::npos) (void)e.attribute(a.name.substr(colon + 1), "urn:x");
            if (e.attribute(a.name) == std::nullopt) std::abort();
        }
        (void)e.children(e.localName(), e.namespaceUri());
        textBytes += e.text().size();
    }
    (void)textBytes;
    return 0;
}
