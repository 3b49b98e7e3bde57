#pragma once
// A font service with fixed, round advances, for tests that need exact widths rather than real fonts.
#include "text/AnnotFontResolver.h"
#include "text/FontBackend.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrilo::testing {

// Glyph ids are the scalar values themselves; advances in a 1000-unit em.
class FakeFace final : public FontFace {
public:
    FakeFace(std::string name, std::function<bool(char32_t)> covers, std::function<double(char32_t)> advance,
             FaceMetrics metrics = {1000, 800, 200, -100, 50})
        : name_(std::move(name)), covers_(std::move(covers)), advance_(std::move(advance)), metrics_(metrics) {}
    uint32_t glyph(char32_t c) const override { return covers_(c) ? uint32_t(c) : 0; }
    double advance(uint32_t glyph) const override { return glyph == 0 ? 1000 : advance_(char32_t(glyph)); }
    const FaceMetrics& metrics() const override { return metrics_; }
    const std::string& postScriptName() const override { return name_; }
    const std::string& identity() const override { return name_; }
    std::vector<uint8_t> table(uint32_t) const override { return {}; }

private:
    std::string name_;
    std::function<bool(char32_t)> covers_;
    std::function<double(char32_t)> advance_;
    FaceMetrics metrics_;
};

inline bool isAsciiPrintable(char32_t c) { return c >= 0x20 && c < 0x7F; }
inline bool isCjk(char32_t c) { return c >= 0x3000 && c <= 0x9FFF; }

// "Arial": printable ASCII, 500 units ('i' 250, 'W' 1000), bold +100; its italic does not exist, so
// italic asks keep the plain face. "Hiragino Sans": CJK at 1000. "Courier New": ASCII at 600.
// "Times New Roman": ASCII at 450.
// Fallback: "FakeSymbols" covers U+2600...U+26FF at 900, "FakeArrows" U+2190...U+21FF at 700.
// Font bytes of fakeFontBytes() make a face covering 'x' at 700 units; variant 'z' does not read.
class FakeBackend final : public FontBackend {
public:
    FakeBackend() {
        auto latin = [](double extra) {
            return [extra](char32_t c) { return (c == U'i' ? 250.0 : c == U'W' ? 1000.0 : 500.0) + extra; };
        };
        faces_["Arial"] = std::make_shared<FakeFace>("FakeSans", isAsciiPrintable, latin(0));
        faces_["Arial#b"] = std::make_shared<FakeFace>("FakeSans-Bold", isAsciiPrintable, latin(100));
        faces_["Hiragino Sans"] = std::make_shared<FakeFace>("FakeGothic", isCjk, [](char32_t) { return 1000.0; },
                                                             FaceMetrics{1000, 880, 120, 0, 0});
        faces_["Courier New"] = std::make_shared<FakeFace>("FakeMono", isAsciiPrintable, [](char32_t) { return 600.0; });
        faces_["Times New Roman"] = std::make_shared<FakeFace>("FakeSerif", isAsciiPrintable, [](char32_t) { return 450.0; });
        symbols_ = std::make_shared<FakeFace>("FakeSymbols", [](char32_t c) { return c >= 0x2600 && c <= 0x26FF; },
                                              [](char32_t) { return 900.0; });
        arrows_ = std::make_shared<FakeFace>("FakeArrows", [](char32_t c) { return c >= 0x2190 && c <= 0x21FF; },
                                             [](char32_t) { return 700.0; });
    }

    FontFaceRef namedFace(std::string_view family, bool bold, bool italic) override {
        ++namedCalls;
        std::string key(family);
        if (bold) key += "#b";
        if (italic) key += "i";
        auto it = faces_.find(key);
        return it == faces_.end() ? nullptr : it->second;
    }
    FontFaceRef fallbackFace(std::string_view, bool, bool, char32_t c) override {
        ++fallbackCalls;
        if (symbols_->glyph(c)) return symbols_;
        if (arrows_->glyph(c)) return arrows_;
        return nullptr;
    }
    std::string installedFamily(std::string_view name) override {
        auto it = installed_.find(std::string(name));
        return it == installed_.end() ? std::string() : it->second;
    }
    FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) override {
        if (bytes->size() != 29 || bytes->back() == 'z') return nullptr;
        return std::make_shared<FakeFace>("FakeEmbedded", [](char32_t c) { return c == U'x'; },
                                          [](char32_t) { return 700.0; }, FaceMetrics{1000, 900, 300, -150, 80});
    }

    std::map<std::string, FontFaceRef> faces_;
    std::map<std::string, std::string> installed_;  // name a text gives → installed family (a key of faces_)
    FontFaceRef symbols_, arrows_;
    std::atomic<int> namedCalls{0}, fallbackCalls{0};
};

struct FakeFonts {
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    AnnotFontResolver resolver{backend};
};

// Bytes that pass the sfnt check and that the fake backend reads as a face.
inline std::vector<uint8_t> fakeFontBytes(char variant = 'a') {
    std::vector<uint8_t> bytes = {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    bytes.resize(12 + 16, 0);
    bytes.push_back(uint8_t(variant));
    return bytes;
}

// Uneven advances in every face, so that sums in another order differ in their last bits.
inline void makeUneven(FakeBackend& backend) {
    auto latin = [](double extra) {
        return [extra](char32_t c) { return 311.7 + double((uint32_t(c) * 7919u) % 421u) * 0.731 + extra; };
    };
    backend.faces_["Arial"] = std::make_shared<FakeFace>("UnevenSans", isAsciiPrintable, latin(0),
                                                         FaceMetrics{2048, 1854, 434, -217, 150});
    backend.faces_["Arial#b"] = std::make_shared<FakeFace>("UnevenSans-Bold", isAsciiPrintable, latin(57.3),
                                                           FaceMetrics{2048, 1854, 434, -217, 150});
    backend.faces_["Arial#bi"] = std::make_shared<FakeFace>("UnevenSans-BoldItalic", isAsciiPrintable, latin(41.9),
                                                            FaceMetrics{2048, 1854, 434, -217, 150});
    backend.faces_["Hiragino Sans"] = std::make_shared<FakeFace>(
        "UnevenGothic", isCjk, [](char32_t c) { return 1000.0 - double(uint32_t(c) % 17u) * 3.3; },
        FaceMetrics{1000, 880, 120, 0, 0});
    backend.faces_["Courier New"] = std::make_shared<FakeFace>("UnevenMono", isAsciiPrintable,
                                                               [](char32_t) { return 600.3; });
}

}  // namespace kestrilo::testing
