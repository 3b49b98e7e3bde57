#pragma once
// Three samples of mixed panels written as FCS files: the same four channels in two orders (the
// second with a time channel first), and a third with two of them only. Every event value is a
// function of the channel's name, the sample and the event, so a count made by hand from the
// events shows a gate read on the wrong channel.
#include "sample_data/FcsFixtureWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kestrilo::mixed_panels {

constexpr int kEvents = 40;

struct Panel {
    std::string file;
    std::vector<std::string> channels;  // $PnN in file order
};

inline const std::vector<Panel>& panels() {
    static const std::vector<Panel> all = {
        {"panel_a.fcs", {"FSC-A", "SSC-A", "FL1-A", "FL2-A"}},
        {"panel_b.fcs", {"Time", "FL2-A", "SSC-A", "FL1-A", "FSC-A"}},
        {"panel_c.fcs", {"FL1-A", "FSC-A"}},
    };
    return all;
}

// Channel `name` of event e in sample k; values are whole numbers plus one half, so no bound below
// (whole numbers) is ever met exactly.
inline double value(const std::string& name, int k, int e) {
    int v = 0;
    if (name == "FSC-A") v = (e * 7 + k * 3) % 100;
    else if (name == "SSC-A") v = (e * 13 + k * 5) % 100;
    else if (name == "FL1-A") v = (e * 17 + 11 + k) % 100;
    else if (name == "FL2-A") v = (e * 29 + k) % 100;
    else v = e;  // Time
    return v + 0.5;
}

inline std::filesystem::path write(const std::filesystem::path& dir, int k) {
    const Panel& panel = panels()[size_t(k)];
    std::vector<std::vector<float>> events;
    for (int e = 0; e < kEvents; ++e) {
        std::vector<float> row;
        for (const std::string& name : panel.channels) row.push_back(float(value(name, k, e)));
        events.push_back(std::move(row));
    }
    const std::filesystem::path path = dir / panel.file;
    kestrilo::testing::floatFcs(panel.channels, events).write(path);
    return path;
}

// The position of a channel in sample k's file, -1 when it has none.
inline int64_t position(int k, const std::string& name) {
    const std::vector<std::string>& channels = panels()[size_t(k)].channels;
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i] == name) return int64_t(i);
    return -1;
}

// A box on two named channels (bounds inclusive), optionally inside another box.
struct Box {
    std::string x;
    double x0, x1;
    std::string y;
    double y0, y1;
    bool holds(int k, int e) const {
        const double vx = value(x, k, e), vy = value(y, k, e);
        return vx >= x0 && vx <= x1 && vy >= y0 && vy <= y1;
    }
};

inline int64_t handCount(int k, const std::vector<Box>& chain) {
    int64_t n = 0;
    for (int e = 0; e < kEvents; ++e) {
        bool in = true;
        for (const Box& b : chain) in = in && b.holds(k, e);
        n += in ? 1 : 0;
    }
    return n;
}

}  // namespace kestrilo::mixed_panels
