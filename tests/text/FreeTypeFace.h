/*
 * Wraps one FreeType face and hands out what tests compare: raw sfnt tables and unscaled glyph
 * outlines, copied out so that they outlive the next glyph load. Either constructor leaves the
 * face null when FreeType can't open the font, and the reading methods pass it on as it is, so
 * check get() before calling them.
 */
#pragma once
// A FreeType face over a font file or over bytes in memory: the reader the text tests hold our font
// code against.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

struct Outline {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> contours;
    bool operator==(const Outline& o) const {
        if (points.size() != o.points.size() || tags != o.tags || contours != o.contours) return false;
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};

class FtFace {
public:
    FtFace(const std::string& file, int index) {
        FT_Init_FreeType(&lib_);
        if (FT_New_Face(lib_, file.c_str(), index, &face_) != 0) face_ = nullptr;
    }
    // FreeType reads a memory face from the caller's buffer for as long as the face lives, so the
    // bytes are kept in a member that is destroyed after the destructor body has released the
    // face.
    explicit FtFace(const std::vector<uint8_t>& bytes) : bytes_(bytes) {
        FT_Init_FreeType(&lib_);
        if (FT_New_Memory_Face(lib_, bytes_.data(), FT_Long(bytes_.size()), 0, &face_) != 0) face_ = nullptr;
    }
    ~FtFace() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(lib_);
    }
    FT_Face get() const { return face_; }
    std::vector<uint8_t> table(const char* tag) const {
        const FT_ULong t = FT_MAKE_TAG(tag[0], tag[1], tag[2], tag[3]);
        FT_ULong len = 0;
        // A length of zero asks only for the table's size; the second call then fills a buffer of
        // that size. A missing table gives an empty vector.
        if (FT_Load_Sfnt_Table(face_, t, 0, nullptr, &len) != 0) return {};
        std::vector<uint8_t> out(len);
        FT_Load_Sfnt_Table(face_, t, 0, out.data(), &len);
        return out;
    }
    std::optional<Outline> outline(unsigned glyph) const {
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return std::nullopt;
        const FT_Outline& o = face_->glyph->outline;
        Outline out;
        out.points.assign(o.points, o.points + o.n_points);
        out.tags.assign(o.tags, o.tags + o.n_points);
        out.contours.assign(o.contours, o.contours + o.n_contours);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace kestrilo::testing
