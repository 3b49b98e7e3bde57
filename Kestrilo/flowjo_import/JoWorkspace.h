#pragma once
// The analysis records of an old FlowJo .jo workspace. The file's structure is not parsed whole:
// independent scanners recognise records by local patterns, validate them and skip the rest.
#include "foundation/ByteReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrilo {

struct JoByteRange {
    int64_t lowerBound = 0;  // inclusive
    int64_t upperBound = 0;  // exclusive
    bool operator==(const JoByteRange&) const = default;
};

// One FCS TEXT segment embedded in the file.
struct JoSample {
    std::string name;
    std::unordered_map<std::string, std::string> keywords;  // as split: no trimming, no case folding
    std::vector<std::string> channels;                      // $PnN in parameter order, "" when missing
    std::vector<std::string> channelsS;                     // $PnS likewise
    JoByteRange textRange;                                  // first delimiter ..< end of the segment
    bool operator==(const JoSample&) const = default;
};

// One polygon gate record.
struct JoGate {
    int64_t offset = 0;  // first byte of the x channel name: ties the gate to its sample
    std::string type;    // four-character tag before the record, "" when none
    std::string name;    // label found with the tag, "" when none
    std::string xName;
    std::string yName;
    std::vector<std::pair<double, double>> pts;  // as stored, not yet converted
    bool operator==(const JoGate&) const = default;
};

struct JoIntRect {
    int64_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const JoIntRect&) const = default;
};

// One plot or text box of a layout page.
struct JoLayoutItem {
    std::string kind;        // "T2dg" (plot) or "Ttxt" (text)
    std::string sample;
    int64_t itemId = 0;      // always 0 as read
    std::string population;  // the record's first text: population path or title
    JoIntRect rect;          // in the page's own units
    std::string xChan;
    std::string yChan;
    bool pseudocolor = false;
    double fontSize = 0;     // 0 when none
    std::string text;        // text boxes only
    bool operator==(const JoLayoutItem&) const = default;
};

namespace JoWorkspace {

// One line of a layout page's object map.
struct MapEntry {
    int64_t rel = 0;    // the object's number: its byte offset from the page's base position
    std::string label;  // the rest of the line
    bool operator==(const MapEntry&) const = default;
};

struct ObjectMap {
    int64_t position = 0;  // of its first line
    std::vector<MapEntry> entries;
    bool operator==(const ObjectMap&) const = default;
};

struct PageName {
    int64_t position = 0;
    std::string name;
    bool operator==(const PageName&) const = default;
};

// The first six bytes are "FlowJo".
bool isJoFile(ByteView data);

// UTF-8 unless that needs (or holds) U+FFFD, then Mac OS Roman.
std::string decodeJoText(ByteView bytes);
// Without one leading "<" and one trailing ">".
std::string stripAngles(std::string_view text);

// Every sample found, in file order; at most 100,000 "$BYTEORD" occurrences are examined.
std::vector<JoSample> scanSamples(ByteView file);
// Every non-empty $PnN and $PnS of every sample, angle brackets stripped.
std::unordered_set<std::string> channelNameSet(const std::vector<JoSample>& samples);
// Every gate record whose two names are in the channel-name set, in file order.
std::vector<JoGate> scanGates(ByteView file, const std::unordered_set<std::string>& channelNames);

// Lines "N<tab>0xHHHHHH<tab>label<CR>" whose decimal and hexadecimal numbers agree, cut into maps
// wherever the number stops growing.
std::vector<ObjectMap> scanObjectMaps(ByteView file);
// Names after the bytes 00 "3" 00 and one byte of at most 0x10, ended by a tab.
std::vector<PageName> scanPageNames(ByteView file);

// The base position of an object map, voted for by where the map's text-box contents, or else the
// sample names followed by a carriage return, occur in [from, to); ties go to the smallest base.
std::optional<int64_t> calibrateByTextBoxes(ByteView file, const std::vector<MapEntry>& entries, int64_t from,
                                            int64_t to);
std::optional<int64_t> calibrateBySampleNames(ByteView file, const std::vector<MapEntry>& entries, int64_t from,
                                              int64_t to, const std::unordered_set<std::string>& sampleNames);

// The plots and text boxes of one object map's "Annotation Item" entries, at base + rel each.
std::vector<JoLayoutItem> scanLayoutItems(ByteView file, const std::vector<MapEntry>& entries, int64_t base,
                                          int64_t mapPosition, const std::unordered_set<std::string>& sampleNames,
                                          const std::unordered_set<std::string>& channelNames);

// The gates of each sample name: a gate belongs to the first sample whose TEXT segment begins at or
// after it; the first sample's list loses the leading records the other samples do not have.
std::unordered_map<std::string, std::vector<JoGate>> gatesBySampleName(const std::vector<JoSample>& samples,
                                                                       const std::vector<JoGate>& gates);

}  // namespace JoWorkspace
}  // namespace kestrilo
