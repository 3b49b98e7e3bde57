#pragma once
// A sample of three normally distributed channels (FSC-A, SSC-A, CD4) seeded straight into the FCS
// registry, for benchmarks that plot many events without writing a file.
#include "sample_data/FCSChannel.h"
#include "sample_data/NativeFcsStore.h"

#include <random>
#include <string>
#include <vector>

namespace kestrilo::bench {

inline std::vector<FCSChannel> seededChannels() {
    return {FCSChannel(0, "FSC-A", "", 32, 262144), FCSChannel(1, "SSC-A", "", 32, 262144),
            FCSChannel(2, "CD4", "", 32, 262144)};
}

// The same events for the same count in every run.
inline void seedNormalSample(const std::string& fileId, int64_t events) {
    std::mt19937_64 random(23);
    std::normal_distribution<float> a(60000.0f, 20000.0f), b(30000.0f, 15000.0f), c(800.0f, 3000.0f);
    std::vector<std::vector<float>> columns(3, std::vector<float>(size_t(events)));
    for (size_t e = 0; e < size_t(events); ++e) columns[0][e] = a(random), columns[1][e] = b(random), columns[2][e] = c(random);
    NativeFcsStore::shared().registerChannels(fileId, seededChannels(), events);
    NativeFcsStore::shared().seedParsed(fileId, 0, std::move(columns), {"FSC-A", "SSC-A", "CD4"}, std::nullopt);
}

}  // namespace kestrilo::bench
