#include "sample_data/FCSChannel.h"

#include <utility>

namespace kestrilo {

namespace {

bool usableStain(const std::string& s) { return !s.empty() && s != "NA"; }

}  // namespace

FCSChannel::FCSChannel(int64_t idx, std::string n, std::string s, int64_t bits, double range,
                       std::optional<std::string> name, std::optional<std::string> full)
    : idx(idx), n(std::move(n)), s(std::move(s)), bits(bits), range(range) {
    this->name = name ? std::move(*name) : this->n;
    this->full = full ? std::move(*full) : this->n;
}

std::string FCSChannel::displayName(const std::string& n, const std::string& s) {
    std::string result = usableStain(s) ? s : n;
    // "-a" in any case is two ASCII scalars, so the check on the last two bytes is the check on
    // the last two characters of the lower-cased text.
    const size_t size = result.size();
    if (size >= 2 && result[size - 2] == '-' && (result[size - 1] == 'a' || result[size - 1] == 'A'))
        result.resize(size - 2);
    return result;
}

std::string FCSChannel::fullName(const std::string& n, const std::string& s) {
    if (!usableStain(s)) return n;
    return s + " :: " + n;
}

}  // namespace kestrilo
