#pragma once
#include "foundation/Dates.h"
#include "sample_data/FCSChannel.h"
#include "sample_data/Spillover.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kestrilo {

// A whole list-mode FCS file: keywords, kept channels and their event columns.
struct ParsedFCS {
    std::string version;                                     // the first six bytes ("FCS3.1")
    std::unordered_map<std::string, std::string> keywords;   // keys trimmed and upper-cased
    int64_t par = 0;                                         // $PAR, dropped parameters included
    int64_t tot = 0;                                         // $TOT
    std::vector<FCSChannel> channels;                        // the kept parameters, in file order
    std::vector<std::vector<float>> data;                    // data[k]: the tot values of channels[k]
    std::optional<Spillover> spill;
    std::string datatype;                                    // $DATATYPE upper-cased, "F" by default
    std::optional<Date> dateTime;                            // acquisition start

    bool operator==(const ParsedFCS&) const = default;
};

// The same without the event data.
struct ParsedFCSMeta {
    std::string version;
    std::unordered_map<std::string, std::string> keywords;
    int64_t par = 0;
    int64_t tot = 0;
    std::vector<FCSChannel> channels;
    std::optional<Spillover> spill;
    std::string datatype;
    std::optional<Date> dateTime;

    bool operator==(const ParsedFCSMeta&) const = default;
};

}  // namespace kestrilo
