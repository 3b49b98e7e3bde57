#pragma once
// What the font resolver needs of a font service. Faces are immutable once made and shared between
// threads; metrics are in design units, so one face serves every size.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrilo {

struct FaceMetrics {
    double unitsPerEm = 1000;
    double ascender = 0;            // above the baseline, positive
    double descender = 0;           // below the baseline, positive
    double underlinePosition = 0;   // negative below the baseline
    double underlineThickness = 0;
};

class FontFace {
public:
    virtual ~FontFace() = default;
    // Glyph of a scalar in the face's Unicode cmap; 0 when the face lacks it.
    virtual uint32_t glyph(char32_t scalar) const = 0;
    // Unhinted horizontal advance in design units.
    virtual double advance(uint32_t glyph) const = 0;
    // What the face's kerning moves the right scalar by when it follows the left one, in design
    // units (negative: closer); 0 for faces without kerning.
    virtual double pairKerning(char32_t /*left*/, char32_t /*right*/) const { return 0; }
    virtual const FaceMetrics& metrics() const = 0;
    virtual const std::string& postScriptName() const = 0;
    // What tells two faces apart: "path#index" for installed faces, a name of its own for each face
    // made from bytes.
    virtual const std::string& identity() const = 0;
    // The font file of a face made from bytes, for renderers that open the face themselves; null for
    // installed faces (their identity names the file).
    virtual std::shared_ptr<const std::vector<uint8_t>> fileBytes() const { return nullptr; }
    // The raw bytes of a table by tag ('hhea' = 0x68686561); empty when absent.
    virtual std::vector<uint8_t> table(uint32_t tag) const = 0;
};

using FontFaceRef = std::shared_ptr<const FontFace>;

class FontBackend {
public:
    virtual ~FontBackend() = default;
    // The face of a family name with the asked traits; nullptr when no face has that style
    // (the plain face is then asked for with bold and italic off).
    virtual FontFaceRef namedFace(std::string_view family, bool bold, bool italic) = 0;
    // The face the system would draw the scalar with, starting from the style's face; nullptr when
    // none covers it.
    virtual FontFaceRef fallbackFace(std::string_view family, bool bold, bool italic, char32_t scalar) = 0;
    // A face from the bytes of a font file; nullptr when they cannot be read.
    virtual FontFaceRef faceFromBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) = 0;
    // The installed family a font's family or PostScript name stands for (itself, or the face a
    // look-alike rule gives it); empty when nothing installed is set in it.
    virtual std::string installedFamily(std::string_view /*name*/) { return {}; }
};

// The installed fonts through an application fontconfig configuration, HarfBuzz for tables,
// glyphs and advances.
std::shared_ptr<FontBackend> makeSystemFontBackend();

}  // namespace kestrilo
