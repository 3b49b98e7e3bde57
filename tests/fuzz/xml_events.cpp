// Event-driven XML: the first byte picks the depth limit and whether the receiver stops early;
// events must stay balanced and within the limit whatever the bytes.
#include "foundation/XmlEventParser.h"

#include <cstdlib>

namespace {

class Checker : public kestrilo::XmlEventHandler {
public:
    uint32_t maxDepth = 0;
    uint32_t stopAfter = 0;  // events; 0: never
    uint32_t depth = 0;
    uint32_t events = 0;
    size_t textBytes = 0;

    void startElement(std::string_view name, std::span<const kestrilo::XmlAttribute> attributes) override {
        if (name.empty() || ++depth > maxDepth) std::abort();
        for (const auto& a : attributes)
            if (a.name.empty()) std::abort();
        count();
    }
    void endElement(std::string_view name) override {
        if (depth == 0) std::abort();
        --depth;
        count();
    }
    void characters(std::string_view text, kestrilo::XmlTextKind) override {
        textBytes += text.size();
        count();
    }

private:
    void count() {
        if (++events == stopAfter) stopParsing();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Checker checker;
    checker.maxDepth = (data[0] & 0x80) ? 512 : 1 + (data[0] & 0x0F);
    checker.stopAfter = (data[0] & 0x40) ? 1 + ((data[0] >> 4) & 0x03) * 7 : 0;
    const auto error = kestrilo::XmlEventParser::parse(kestrilo::ByteView(data + 1, size - 1), checker,
                                                       {.maxDepth = checker.maxDepth});
    if (!error && checker.depth != 0) std::abort();  // a complete document closes what it opens
    if (checker.textBytes > (size_t{64} << 20) + 100 * size) std::abort();  // expansion stays bounded
    return 0;
}
