// The FCS reader on arbitrary bytes: parse and both in-memory metadata forms must end without a
// crash or a hang, agree with each other, and allocate no more than the file's own size allows.
#include "sample_data/FCSParser.h"
#include "FuzzCheck.h"

#include <optional>
#include <vector>

using namespace kestrilo;
using kestrilo::fuzz::require;

namespace {

// The channel list of a file is paid for by the file's own bytes: a bounded count, and a bounded
// number of bytes of records and names per input byte.
void requireChannelsBounded(const std::vector<FCSChannel>& channels, size_t size) {
    require(int64_t(channels.size()) <= FCSParser::kMaxParameters, "no more channels than the parameter limit");
    uint64_t bytes = 0;
    for (const FCSChannel& c : channels)
        bytes += sizeof(FCSChannel) + c.n.size() + c.s.size() + c.name.size() + c.full.size();
    require(bytes <= 256 * uint64_t(size), "channels cost a bounded number of bytes per input byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteView bytes(data, size);
    std::optional<ParsedFCS> parsed;
    std::optional<FCSError> parseError;
    try {
        parsed = FCSParser::parse(bytes);
    } catch (const FCSError& e) {
        parseError = e;
    }
    if (parsed) {
        requireChannelsBounded(parsed->channels, size);
        require(parsed->data.size() == parsed->channels.size(), "one column per channel");
        require(parsed->tot >= 0 && parsed->par >= int64_t(parsed->channels.size()), "counts");
        for (const auto& column : parsed->data) require(int64_t(column.size()) == parsed->tot, "columns of tot values");
        // Events are validated against the file before the columns are made: 2-byte values at least.
        if (parsed->tot > 0)
            require(uint64_t(parsed->tot) * parsed->channels.size() * 2 <= size, "columns bounded by the file");
        for (size_t k = 0; k < parsed->channels.size(); ++k)
            require(k == 0 || parsed->channels[k - 1].idx < parsed->channels[k].idx, "channels in file order");
    }

    // With the file size, the metadata reading fails exactly when the full parse fails.
    try {
        const ParsedFCSMeta meta = FCSParser::parseMeta(bytes, {}, int64_t(size));
        require(parsed.has_value(), "metadata read a file the full parse refused");
        require(meta == (ParsedFCSMeta{parsed->version, parsed->keywords, parsed->par, parsed->tot, parsed->channels,
                                       parsed->spill, parsed->datatype, parsed->dateTime}),
                "metadata equals the parse without data");
    } catch (const FCSError& e) {
        require(parseError.has_value() && *parseError == e, "the same failure as the full parse");
    }
    try {
        requireChannelsBounded(FCSParser::parseMeta(bytes, {}, std::nullopt).channels, size);
    } catch (const FCSError&) {
    }
    return 0;
}
