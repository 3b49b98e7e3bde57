#include "foundation/XmlEventParser.h"

// The amplification controls are declared only under XML_DTD, which expat's own build sets (its
// DTD support is what entity expansion needs) but its public header does not.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#define KESTRILO_EXPAT_AT_LEAST(major, minor) \
    (XML_MAJOR_VERSION > (major) || (XML_MAJOR_VERSION == (major) && XML_MINOR_VERSION >= (minor)))

namespace kestrilo {

namespace {

// Expansion may grow the text to 100 times the input once it passes 4 MiB; a billion-laughs
// document fails after a few MiB of output instead of gigabytes.
constexpr float kMaxAmplification = 100.0f;
constexpr unsigned long long kAmplificationThreshold = 4ull << 20;
constexpr size_t kChunkBytes = size_t{16} << 20;  // XML_Parse takes an int length

struct ParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

struct Session {
    XML_Parser parser = nullptr;
    XmlEventHandler* handler = nullptr;
    uint32_t maxDepth = 0;
    uint32_t depth = 0;
    uint64_t* passedOver = nullptr;  // when set, too deep elements are skipped and counted
    bool inCdata = false;
    bool stopped = false;                 // no event reaches the handler once set
    std::optional<XmlError> stopReason;   // set when we, not expat, stopped the parse
    std::vector<XmlAttribute> attributes; // reused between elements
    std::exception_ptr thrown;            // from a callback; rethrown once expat has returned

    void stop(XmlErrorKind kind, std::string message) {
        if (stopped) return;
        stopped = true;
        const XML_Index index = XML_GetCurrentByteIndex(parser);
        stopReason = XmlError{kind, std::move(message), uint64_t(XML_GetCurrentLineNumber(parser)),
                              uint64_t(XML_GetCurrentColumnNumber(parser)) + 1, index >= 0 ? uint64_t(index) : 0};
        XML_StopParser(parser, XML_FALSE);
    }

    // Runs a callback; an exception must not unwind through expat's C frames.
    template <class F> void deliver(F&& callback) {
        try {
            callback();
        } catch (...) {
            thrown = std::current_exception();
            stop(XmlErrorKind::Aborted, "the receiver threw");
            return;
        }
        handlerStopped();
    }

    bool handlerStopped() {
        if (!handler->stopRequested()) return false;
        stop(XmlErrorKind::Aborted, "parsing aborted by the receiver");
        return true;
    }
};

void onStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto& s = *static_cast<Session*>(data);
    if (s.stopped) return;
    if (++s.depth > s.maxDepth) {
        if (s.passedOver) {
            if (s.depth == s.maxDepth + 1) ++*s.passedOver;
            return;
        }
        s.stop(XmlErrorKind::DepthLimit, "elements nested too deeply");
        return;
    }
    s.attributes.clear();
    for (const XML_Char** a = atts; a[0] && a[1]; a += 2) s.attributes.push_back({a[0], a[1]});
    s.deliver([&] { s.handler->startElement(name, s.attributes); });
}

void onEnd(void* data, const XML_Char* name) {
    auto& s = *static_cast<Session*>(data);
    if (s.stopped) return;
    if (s.depth-- > s.maxDepth) return;
    s.deliver([&] { s.handler->endElement(name); });
}

void onCharacters(void* data, const XML_Char* text, int length) {
    auto& s = *static_cast<Session*>(data);
    if (s.stopped || length <= 0 || s.depth > s.maxDepth) return;
    s.deliver([&] {
        s.handler->characters(std::string_view(text, size_t(length)),
                              s.inCdata ? XmlTextKind::Cdata : XmlTextKind::Characters);
    });
}

void onCdataStart(void* data) { static_cast<Session*>(data)->inCdata = true; }
void onCdataEnd(void* data) { static_cast<Session*>(data)->inCdata = false; }

#if !KESTRILO_EXPAT_AT_LEAST(2, 4)
// Without expat's amplification accounting, no entity declaration is trusted at all.
void onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                  const XML_Char*, const XML_Char*) {
    static_cast<Session*>(data)->stop(XmlErrorKind::EntityLimit, "entity declarations are not accepted");
}
#endif

XmlErrorKind kindOf(XML_Error code) {
    switch (code) {
        case XML_ERROR_NO_MEMORY: return XmlErrorKind::OutOfMemory;
#if KESTRILO_EXPAT_AT_LEAST(2, 4)
        case XML_ERROR_AMPLIFICATION_LIMIT_BREACH: return XmlErrorKind::EntityLimit;
#endif
        default: return XmlErrorKind::Malformed;
    }
}

}  // namespace

std::optional<XmlError> XmlEventParser::parse(ByteView document, XmlEventHandler& handler,
                                              const XmlEventParserOptions& options) {
    // No namespace processing: names arrive as written, prefix and colon included.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
    if (!parser) return XmlError{XmlErrorKind::OutOfMemory, "out of memory", 0, 0, 0};
    Session session;
    session.parser = parser.get();
    session.handler = &handler;
    session.maxDepth = options.maxDepth;
    session.passedOver = options.passedOverTooDeep;
    handler.stopRequested_ = false;

    XML_Parser p = parser.get();
    XML_SetUserData(p, &session);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onCharacters);
    XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);
    // No external entity handler: references to external entities are skipped, never fetched.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
#if KESTRILO_EXPAT_AT_LEAST(2, 4)
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(p, kMaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(p, kAmplificationThreshold);
#else
    XML_SetEntityDeclHandler(p, onEntityDecl);
#endif

    uint64_t fed = 0;
    do {
        const size_t chunk = size_t(std::min<uint64_t>(document.size() - fed, kChunkBytes));
        const bool last = fed + chunk == document.size();
        const auto* bytes = reinterpret_cast<const char*>(document.data()) + fed;
        if (XML_Parse(p, bytes, int(chunk), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (session.thrown) std::rethrow_exception(session.thrown);
            if (session.stopReason) return session.stopReason;
            const XML_Error code = XML_GetErrorCode(p);
            const XML_Index index = XML_GetCurrentByteIndex(p);
            const char* message = XML_ErrorString(code);
            return XmlError{kindOf(code), message ? message : "XML error", uint64_t(XML_GetCurrentLineNumber(p)),
                            uint64_t(XML_GetCurrentColumnNumber(p)) + 1, index >= 0 ? uint64_t(index) : 0};
        }
        fed += chunk;
    } while (fed < document.size());
    if (session.thrown) std::rethrow_exception(session.thrown);
    if (session.stopReason) return session.stopReason;  // stopped during the last call, reported as OK
    return std::nullopt;
}

}  // namespace kestrilo
