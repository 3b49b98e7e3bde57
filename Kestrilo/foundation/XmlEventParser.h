#pragma once
// Event-driven XML reading over expat. Names arrive exactly as written, prefixes included: no
// namespace processing. Internal entities are expanded within a budget; external entities and
// DTDs are never loaded.
#include "foundation/ByteReader.h"
#include "foundation/XmlError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kestrilo {

struct XmlAttribute {
    std::string_view name;   // as written ("data-type:name", "xlink:href")
    std::string_view value;  // entity and character references resolved
};

enum class XmlTextKind { Characters, Cdata };  // Cdata: text inside <![CDATA[ ... ]]>

// The receiver of the events. Views passed to a callback are valid only during that callback.
class XmlEventHandler {
public:
    virtual ~XmlEventHandler() = default;
    virtual void startElement(std::string_view name, std::span<const XmlAttribute> attributes) {}
    virtual void endElement(std::string_view name) {}
    // Text in pieces, in document order; a run may come in several pieces.
    virtual void characters(std::string_view text, XmlTextKind kind) {}
    bool stopRequested() const { return stopRequested_; }

protected:
    // From any callback: no further event is delivered and the parse fails with Aborted.
    void stopParsing() { stopRequested_ = true; }

private:
    friend class XmlEventParser;
    bool stopRequested_ = false;
};

struct XmlEventParserOptions {
    uint32_t maxDepth = 512;  // elements open at once; one more stops the parse with DepthLimit
    // When given, an element deeper than maxDepth is passed over with all it holds (no event of it
    // is delivered) and counted here, and the parse goes on with what follows it.
    uint64_t* passedOverTooDeep = nullptr;
};

class XmlEventParser {
public:
    // Runs the whole document through the handler on the calling thread. Empty when the document
    // was read to its end without error; otherwise why and where it stopped (events already
    // delivered stay delivered). An exception thrown by a callback ends the parse and leaves here.
    static std::optional<XmlError> parse(ByteView document, XmlEventHandler& handler,
                                         const XmlEventParserOptions& options = {});
};

}  // namespace kestrilo
