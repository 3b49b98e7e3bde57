#pragma once
// Sample files and a scratch folder for the session benchmarks.
#include "foundation/NumberText.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace bench_session {

namespace fs = std::filesystem;

inline std::string num(int64_t v) { return kestrilo::NumberText::integer(v); }

// A list-mode float FCS 3.1 file of the given shape (channels CH1-A, CH2-A, ...); event values are
// small integers. extraText is appended to the TEXT segment as written ("$SPILLOVER/.../").
// values holds channels × events floats, event by event.
inline void writeFcsValues(const fs::path& path, int channels, int events, const std::vector<float>& values,
                           const std::string& extraText = {}) {
    std::string text = "/$BYTEORD/1,2,3,4/$DATATYPE/F/$MODE/L/$PAR/" + num(channels) + "/$TOT/" + num(events) + "/";
    for (int c = 1; c <= channels; ++c)
        text += "$P" + num(c) + "N/CH" + num(c) + "-A/$P" + num(c) + "B/32/$P" + num(c) + "R/262144/$P" + num(c) +
                "V/" + num(400 + c) + "/";
    text += "$CYT/Bench/" + extraText;
    const auto field = [](uint64_t v) {
        const std::string s = num(static_cast<int64_t>(v));
        return std::string(8 - s.size(), ' ') + s;
    };
    const uint64_t textStart = 58, textEnd = textStart + text.size() - 1;
    const uint64_t dataBytes = uint64_t(channels) * uint64_t(events) * 4;
    const uint64_t dataStart = textEnd + 1, dataEnd = dataStart + dataBytes - 1;
    const bool fits = dataEnd <= 99999999;
    std::string header = "FCS3.1    " + field(textStart) + field(textEnd) + field(fits ? dataStart : 0) +
                         field(fits ? dataEnd : 0) + field(0) + field(0);
    if (!fits) text += "$BEGINDATA/" + num(int64_t(dataStart)) + "/$ENDDATA/" + num(int64_t(dataEnd)) + "/";
    std::ofstream out(path, std::ios::binary);
    out << header << text;
    out.write(reinterpret_cast<const char*>(values.data()), std::streamsize(values.size() * 4));
}

inline void writeFcs(const fs::path& path, int channels, int events, const std::string& extraText = {}) {
    std::vector<float> values(size_t(channels) * size_t(events));
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 1000);
    writeFcsValues(path, channels, events, values, extraText);
}

// A folder of its own under the temporary directory, removed with the object or, for the pages a
// bench keeps to its end without destroying them, when the process exits.
struct Folder {
    fs::path path;
    explicit Folder(const std::string& name) : path(fs::temp_directory_path() / (name + "_" + num(::getpid()))) {
        fs::create_directories(path);
        live().insert(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
        live().erase(path);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

private:
    static std::set<fs::path>& live() {
        static std::set<fs::path>* const folders = [] {
            auto* made = new std::set<fs::path>;  // never destroyed: the exit handler reads it
            std::atexit(removeLive);
            return made;
        }();
        return *folders;
    }
    static void removeLive() {
        std::error_code ignored;
        for (const fs::path& path : live()) fs::remove_all(path, ignored);
    }
};

}  // namespace bench_session
