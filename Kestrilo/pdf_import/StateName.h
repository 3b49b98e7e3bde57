#pragma once
// A name the graphics state holds (a colour space, blend mode or font resource): nearly always a
// few bytes, so kept in place and copied as plain bytes by every "q" and "Q", where a string's copy
// and move were library calls; a longer one lives on the heap.
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrilo {

class StateName {
public:
    StateName() = default;
    StateName(std::string_view text) { assign(text); }
    StateName(const char* text) : StateName(std::string_view(text)) {}
    StateName(const std::string& text) : StateName(std::string_view(text)) {}
    StateName(const StateName& other) : inline_(other.inline_), size_(other.size_) {
        if (other.heap_) heap_ = std::make_unique<std::string>(*other.heap_);
    }
    StateName(StateName&&) noexcept = default;
    StateName& operator=(const StateName& other) {
        if (this != &other) {
            inline_ = other.inline_;
            size_ = other.size_;
            heap_ = other.heap_ ? std::make_unique<std::string>(*other.heap_) : nullptr;
        }
        return *this;
    }
    StateName& operator=(StateName&&) noexcept = default;

    std::string_view view() const { return heap_ ? std::string_view(*heap_) : std::string_view(inline_.data(), size_); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    bool empty() const { return view().empty(); }
    friend bool operator==(const StateName& a, std::string_view b) { return a.view() == b; }

private:
    static constexpr size_t kInline = 23;
    void assign(std::string_view text) {
        if (text.size() > kInline) {
            heap_ = std::make_unique<std::string>(text);
            size_ = 0;
            return;
        }
        std::memcpy(inline_.data(), text.data(), text.size());
        size_ = static_cast<uint8_t>(text.size());
    }
    std::unique_ptr<std::string> heap_;  // set for names longer than kInline
    std::array<char, kInline> inline_{};
    uint8_t size_ = 0;
};

}  // namespace kestrilo
