#pragma once
// A small three-channel FCS sample written to a temporary folder and registered with the process's
// FCS registry under an id of its own, for tests that read events the way plots do.
#include "sample_data/FcsFixtureWriter.h"
#include "sample_data/NativeFcsStore.h"
#include "support/TestSupport.h"

#include <atomic>
#include <string>
#include <vector>

namespace kestrilo::plot_testing {

class RegisteredSample {
public:
    // Event i: FSC-A = i, SSC-A = (7 i) mod n, FL1-A = 2 i + 1.
    explicit RegisteredSample(int n) : RegisteredSample(events(n)) {}
    // rows[e] holds FSC-A, SSC-A and FL1-A of event e.
    explicit RegisteredSample(const std::vector<std::vector<float>>& rows)
        : id_("registered-sample-" + std::to_string(++counter_)) {
        const auto path = dir_ / "sample.fcs";
        kestrilo::testing::floatFcs({"FSC-A", "SSC-A", "FL1-A"}, rows).write(path);
        NativeFcsStore::shared().registerFile(id_, path.string(), std::nullopt);
    }
    const std::string& id() const { return id_; }

    static std::vector<std::vector<float>> events(int n) {
        std::vector<std::vector<float>> rows;
        for (int i = 0; i < n; ++i) rows.push_back({float(i), float((7 * i) % n), float(2 * i + 1)});
        return rows;
    }

private:
    static inline std::atomic<int> counter_{0};
    kestrilo::testing::TempDir dir_;
    std::string id_;
};

}  // namespace kestrilo::plot_testing
