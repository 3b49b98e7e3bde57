// Runs the inputs of one fuzz target through its entry point, without the fuzzer: every file of
// the folders (or the files) named after the target's name. A crash, an abort of a broken invariant
// or an exception ends the program abnormally, with the input named on standard error first.
#include "FuzzReplayEntries.h"
#include "foundation/NumberText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void say(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: fuzz_replay <target> <folder or file>...");
        return 2;
    }
    const std::string_view name = argv[1];
    const auto entry = std::find_if(std::begin(kFuzzEntries), std::end(kFuzzEntries),
                                    [&](const FuzzEntry& e) { return e.name == name; });
    if (entry == std::end(kFuzzEntries)) {
        say("fuzz_replay: no target " + std::string(name));
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else if (std::filesystem::is_directory(path, error)) {
            for (const auto& item : std::filesystem::directory_iterator(path))
                if (item.is_regular_file()) inputs.push_back(item.path());
        }  // a folder that does not exist (no crashers kept yet) holds nothing
    }
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) {
        say("fuzz_replay: no inputs for " + std::string(name));  // a seed folder that vanished
        return 1;
    }
    for (const auto& path : inputs) {
        say("replay " + std::string(name) + ": " + path.filename().string());
        const std::vector<uint8_t> bytes = readAll(path);
        entry->run(bytes.data(), bytes.size());
    }
    say("fuzz_replay " + std::string(name) + ": " + kestrilo::NumberText::integer(inputs.size()) + " inputs passed");
    return 0;
}
