#pragma once
// An immutable string shared between copies: image data URLs and rich-text markup run to megabytes,
// and annotations are copied freely (lookups, drag snapshots, clipboard blobs), so a copy shares the
// text and comparing two copies is a pointer comparison before any byte is read.
#include <iosfwd>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrilo {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text)  // NOLINT: reads and writes as the string it holds
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    SharedText(const char* text) : SharedText(std::string(text)) {}         // NOLINT
    SharedText(std::string_view text) : SharedText(std::string(text)) {}    // NOLINT

    const std::string& str() const { return text_ ? *text_ : noText(); }
    operator const std::string&() const { return str(); }  // NOLINT
    operator std::string_view() const { return str(); }     // NOLINT
    const std::string* operator->() const { return &str(); }

    size_t size() const { return str().size(); }
    bool empty() const { return str().empty(); }
    const char* data() const { return str().data(); }
    const char* c_str() const { return str().c_str(); }
    std::string::const_iterator begin() const { return str().begin(); }
    std::string::const_iterator end() const { return str().end(); }
    bool sharesStorageWith(const SharedText& other) const { return text_ == other.text_; }

    friend bool operator==(const SharedText& a, const SharedText& b) {
        return a.text_ == b.text_ || a.str() == b.str();
    }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.str(); }

private:
    static const std::string& noText() {
        static const std::string none;
        return none;
    }
    std::shared_ptr<const std::string> text_;  // null for the empty text
};

}  // namespace kestrilo
