#pragma once
// A vector target that records its text and path calls, and metrics with round advances, for renderer tests.
#include "foundation/Unicode.h"
#include "pdf_export/VectorDrawSink.h"
#include "text/TextMetricsProvider.h"

#include <string>
#include <vector>

namespace kestrilo::testing {

// Every character a tenth of the size wide, "W" twice that; ascent 0.8, descent 0.2 of the size.
class FixedMetrics final : public TextMetricsProvider {
public:
    double advance(int64_t, bool, bool, char32_t ch, double px) override { return (ch == U'W' ? 0.2 : 0.1) * px; }
    // An embedded font's characters are three tenths of the size wide.
    double advanceEmbedded(std::string_view, int64_t, bool, bool, char32_t, double px) override { return 0.3 * px; }
    AscentDescent ascentDescent(int64_t, bool, bool, double px) override { return {0.8 * px, 0.2 * px}; }
    UnderlineMetrics underlineMetrics(int64_t, bool, bool, double) override { return {2, 1}; }
};

struct Call {
    std::string op;    // "move", "line", "close", "fill", "std", "emb", "opacity", "image", "font"
    std::string text{};  // text calls
    std::vector<double> v{};
    bool mono = false;
    std::string font{};  // embedded text: the run font set when it was drawn
};

// Records every call; refuses embedded text whose first character is in `refuse`.
class TextRecordingSink final : public VectorDrawSink {
public:
    std::u32string refuse;
    std::vector<Call> calls;

    void setPageScale(double, double) override {}
    void moveTo(double x, double y) override { calls.push_back({"move", {}, {x, y}}); }
    void lineTo(double x, double y) override { calls.push_back({"line", {}, {x, y}}); }
    void curveTo(double, double, double, double, double, double) override { calls.push_back({"curve"}); }
    void closeSubpath() override { calls.push_back({"close"}); }
    void fillPath(double r, double g, double b, double alpha, bool evenOdd) override {
        calls.push_back({"fill", {}, {r, g, b, alpha, evenOdd ? 1.0 : 0.0}});
    }
    void strokePath(double, double, double, double, double) override { calls.push_back({"stroke"}); }
    void drawImage(std::span<const uint8_t>, int64_t, int64_t, double, double, double, double) override {
        calls.push_back({"image"});
    }
    void drawStandardText(std::string_view text, bool mono, bool bold, bool italic, double sizePx, double x,
                          double baselineY, double rotateDeg, double r, double g, double b) override {
        calls.push_back({"std", std::string(text), {sizePx, x, baselineY, rotateDeg, r, g, b, double(bold), double(italic)}, mono});
    }
    bool drawEmbeddedText(std::string_view text, int64_t family, bool bold, bool italic, double sizePx, double x,
                          double baselineY, double rotateDeg, double r, double g, double b) override {
        size_t pos = 0;
        if (refuse.find(Unicode::nextScalar(text, pos)) != std::u32string::npos) return false;
        calls.push_back({"emb", std::string(text), {sizePx, x, baselineY, rotateDeg, r, g, b, double(family)}});
        calls.back().font = runFont.value_or("");
        return true;
    }
    void setTextOpacity(double alpha) override { calls.push_back({"opacity", {}, {alpha}}); }
    // While a run's own font is set: the characters of `runFontHas` in font 9. Otherwise CJK in
    // font 2, everything else in font 1, but "?" in none.
    std::u32string runFontHas;
    std::optional<std::string> runFont;
    void setTextEmbeddedFont(std::optional<std::string_view> id) override {
        runFont = id ? std::optional<std::string>(*id) : std::nullopt;
        calls.push_back({"font", runFont.value_or("")});
    }
    std::optional<int64_t> embeddedFontKey(int64_t, bool, bool, char32_t ch) override {
        if (runFont && runFontHas.find(ch) != std::u32string::npos) return 9;
        if (ch == U'?') return std::nullopt;
        return ch >= 0x3000 && ch <= 0x9FFF ? 2 : 1;
    }

    // The text drawn, in a standard or an embedded face.
    std::vector<Call> texts() const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == "std" || c.op == "emb") out.push_back(c);
        return out;
    }
    std::vector<Call> only(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
};

}  // namespace kestrilo::testing
