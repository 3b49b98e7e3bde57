/*
 * Turns a Type 1 font program into a bare CFF font, and reads the encoding such a program carries.
 * Both entry points first join PFB segments; toCFF then takes name, matrix and box from the clear
 * text, decrypts what follows eexec and collects subroutines and charstrings as views into that
 * decrypted buffer. An Outliner interprets the charstrings glyph by glyph into absolute outlines,
 * which BareCFF encodes and writes. The views own nothing, so the buffer must live until the last
 * outline is made. Unreadable subroutine or glyph entries give nullopt for the font, while a
 * charstring that fails to run costs its own glyph.
 */
#include "text/Type1Font.h"

#include "text/BareCFF.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace kestrilo::Type1Font {

namespace {

constexpr size_t kMaxGlyphs = 65535;     // a CFF INDEX's count
constexpr int kMaxCallDepth = 10;        // subroutine nesting, as the format allows
constexpr size_t kMaxOperations = 200000;         // a glyph's, subroutines included
constexpr size_t kMaxFontOperations = 10000000;   // the font's: many glyphs calling deep subroutines
// Pushing beyond this depth fails the glyph, so its input cannot grow the stack without limit.
constexpr size_t kMaxStack = 48;

// NUL counts as white space, as in PostScript. privatePart makes an exception for it, since a zero
// byte there can be cipher data.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool isDelimiter(char c) {
    return isSpace(c) || c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '%';
}

// PostScript tokens of the font's text: a name keeps its '/', a delimiter is a token of its own.
struct Cursor {
    // A view, not a copy: the text must outlive the cursor and the tokens and binaries taken from
    // it.
    std::string_view s;
    size_t pos = 0;

    // An empty token means the end of the text, and the parsing loops stop on it. "[0.001" comes
    // out as "[" and then "0.001". Strings and comments get no treatment of their own, so words
    // inside them are tokens too.
    std::string_view token() {
        while (pos < s.size() && isSpace(s[pos])) ++pos;
        const size_t begin = pos;
        if (pos < s.size() && s[pos] == '/') ++pos;
        while (pos < s.size() && !isDelimiter(s[pos])) ++pos;
        // Takes a lone delimiter. Without this step the token would be empty, which callers read
        // as the end of the text.
        if (pos == begin && pos < s.size()) ++pos;
        return s.substr(begin, pos - begin);
    }
    // The whole token must be a decimal integer: "12" gives 12, while "8#101" or an empty token
    // gives nullopt. The token is consumed either way, so a caller that wants to read it again has
    // to restore pos.
    std::optional<int64_t> integer() {
        const std::string_view t = token();
        int64_t v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
        return v;
    }
    std::optional<double> number() {
        const std::string_view t = token();
        double v = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
        // from_chars also accepts "inf" and "nan", hence the finiteness test.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
        return v;
    }
    // The binary after "len RD ": one space, then len bytes.
    std::optional<std::string_view> binary(int64_t length) {
        token();  // RD or -|
        if (length < 0 || pos >= s.size()) return std::nullopt;
        // Steps over exactly one byte. The data may itself begin with a byte that looks like white
        // space, so skipping a run of blanks would shift the charstring.
        ++pos;
        // Compared with what is left instead of added to pos, so a huge length cannot wrap round.
        if (uint64_t(length) > s.size() - pos) return std::nullopt;
        const std::string_view out = s.substr(pos, size_t(length));
        pos += size_t(length);
        return out;
    }
};

// Indexed by code - 32, for codes 32 to 126. Not quite ASCII: code 39 is quoteright and 96 is
// quoteleft.
constexpr std::string_view kStandardAscii[95] = {
    "space", "exclam", "quotedbl", "numbersign", "dollar", "percent", "ampersand", "quoteright", "parenleft",
    "parenright", "asterisk", "plus", "comma", "hyphen", "period", "slash", "zero", "one", "two", "three", "four",
    "five", "six", "seven", "eight", "nine", "colon", "semicolon", "less", "equal", "greater", "question", "at", "A",
    "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "bracketleft", "backslash", "bracketright", "asciicircum", "underscore", "quoteleft", "a", "b",
    "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x",
    "y", "z", "braceleft", "bar", "braceright", "asciitilde"};

// Codes above 126 that have a name; the gaps, such as 176, have none.
constexpr std::pair<int, std::string_view> kStandardHigh[] = {
    {161, "exclamdown"}, {162, "cent"}, {163, "sterling"}, {164, "fraction"}, {165, "yen"}, {166, "florin"},
    {167, "section"}, {168, "currency"}, {169, "quotesingle"}, {170, "quotedblleft"}, {171, "guillemotleft"},
    {172, "guilsinglleft"}, {173, "guilsinglright"}, {174, "fi"}, {175, "fl"}, {177, "endash"}, {178, "dagger"},
    {179, "daggerdbl"}, {180, "periodcentered"}, {182, "paragraph"}, {183, "bullet"}, {184, "quotesinglbase"},
    {185, "quotedblbase"}, {186, "quotedblright"}, {187, "guillemotright"}, {188, "ellipsis"}, {189, "perthousand"},
    {191, "questiondown"}, {193, "grave"}, {194, "acute"}, {195, "circumflex"}, {196, "tilde"}, {197, "macron"},
    {198, "breve"}, {199, "dotaccent"}, {200, "dieresis"}, {202, "ring"}, {203, "cedilla"}, {205, "hungarumlaut"},
    {206, "ogonek"}, {207, "caron"}, {208, "emdash"}, {225, "AE"}, {227, "ordfeminine"}, {232, "Lslash"},
    {233, "Oslash"}, {234, "OE"}, {235, "ordmasculine"}, {241, "ae"}, {245, "dotlessi"}, {248, "lslash"},
    {249, "oslash"}, {250, "oe"}, {251, "germandbls"}};

// A PFB file's segments joined (ASCII and binary), or the bytes as they are.
std::vector<uint8_t> unwrapPFB(ByteView program) {
    if (program.size() < 6 || program[0] != 0x80) return program.toVector();
    std::vector<uint8_t> out;
    uint64_t at = 0;
    // A header is 0x80, a type and a little-endian 32-bit length. Length bytes 10 02 00 00 make
    // 0x210, or 528, so after a first segment of that length the next header is at 534. A type
    // other than 1 or 2 ends the joining.
    while (at + 2 <= program.size() && program[at] == 0x80 && (program[at + 1] == 1 || program[at + 1] == 2)) {
        if (at + 6 > program.size()) break;
        const uint64_t length = uint64_t(program[at + 2]) | uint64_t(program[at + 3]) << 8 |
                                uint64_t(program[at + 4]) << 16 | uint64_t(program[at + 5]) << 24;
        const std::optional<ByteView> part = program.slice(at + 6, length);
        // A segment that runs past the end is left out; those before it are still returned.
        if (!part) break;
        out.insert(out.end(), part->bytes.begin(), part->bytes.end());
        at += 6 + length;
    }
    return out;
}

// Keeps key searches out of the encrypted bytes, where a match would be chance. Without eexec the
// whole program counts as clear text.
std::string_view clearText(std::string_view program) {
    const size_t eexec = program.find("eexec");
    return eexec == std::string_view::npos ? program : program.substr(0, eexec);
}

int hexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The decrypted private part, from the bytes after "eexec" (binary or hexadecimal).
std::optional<std::vector<uint8_t>> privatePart(std::string_view program) {
    const size_t eexec = program.find("eexec");
    if (eexec == std::string_view::npos) return std::nullopt;
    size_t at = eexec + 5;
    while (at < program.size() && isSpace(program[at]) && program[at] != '\0') ++at;
    std::string_view rest = program.substr(at);
    // Four hexadecimal digits at the start mark the hexadecimal form; one other byte among them
    // makes it binary. Fewer than four bytes count as binary and are refused below.
    bool hex = rest.size() >= 4;
    for (size_t i = 0; i < 4 && i < rest.size(); ++i) hex = hex && hexValue(uint8_t(rest[i])) >= 0;
    std::vector<uint8_t> cipher;
    if (hex) {
        // The first digit of a pair waits here, -1 between pairs: 'd' then '9' gives 0xD9. White
        // space may stand between digits, another character ends the data, and an odd last digit
        // is dropped.
        int high = -1;
        for (char ch : rest) {
            const int v = hexValue(uint8_t(ch));
            if (v < 0) {
                if (isSpace(ch) && ch != '\0') continue;
                break;
            }
            if (high < 0) high = v;
            else cipher.push_back(uint8_t(high << 4 | v)), high = -1;
        }
    } else {
        cipher.assign(rest.begin(), rest.end());
    }
    if (cipher.size() < 4) return std::nullopt;
    // The first four decrypted bytes are filler that the format puts before the text. Whatever
    // follows the private part is decrypted along with it, to noise; the glyph loop in toCFF stops
    // at "end".
    return decrypt(ByteView(cipher), 55665, 4);
}

using BareCFF::Point;
using BareCFF::Segment;

using Glyphs = std::vector<std::pair<std::string, std::string_view>>;

// Runs Type 1 charstrings into absolute outlines.
class Outliner {
public:
    // Keeps references to both lists, so they must outlive the outliner and stay unchanged while
    // it runs.
    Outliner(const std::vector<std::string_view>& subrs, const Glyphs& glyphs, int lenIV)
        : subrs_(subrs), glyphs_(glyphs), lenIV_(lenIV) {}

    // Segments, operands and width start afresh for each glyph, but fontOperations_ runs on, since
    // it counts for the whole font. On nullopt the half-built outline is abandoned.
    std::optional<std::pair<std::vector<Segment>, double>> outline(std::string_view encrypted) {
        segments_.clear();
        stack_.clear();
        ps_.clear();
        flex_ = false;
        open_ = false;
        width_ = 0;
        operations_ = 0;
        if (run(encrypted, {0, 0}, true, 0) == Result::fail) return std::nullopt;
        return std::make_pair(segments_, width_);
    }

private:
    // more: the charstring ran out or returned, and its caller carries on. end: the glyph is
    // complete, however deep the subroutine that said so. fail: the glyph is given up.
    enum class Result { more, end, fail };

    // A negative lenIV means the charstrings are not encrypted; otherwise lenIV filler bytes are
    // dropped from the front after decryption.
    std::vector<uint8_t> plain(std::string_view encrypted) const {
        const ByteView bytes = ByteView::of(encrypted);
        if (lenIV_ < 0) return bytes.toVector();
        return decrypt(bytes, 4330, size_t(lenIV_));
    }

    // The first of several glyphs of one name wins. An empty view stands for no such glyph, and
    // seac refuses an empty charstring in the same way.
    std::string_view glyph(std::string_view name) const {
        for (const auto& [n, data] : glyphs_)
            if (n == name) return data;
        return {};
    }

    void add(Segment::Kind kind, std::array<Point, 3> p) {
        // Drawing before any move starts a contour at the pen, so that a line or curve always has
        // a starting point.
        if (kind != Segment::Kind::move && !open_) segments_.push_back({Segment::Kind::move, {pen_, {}, {}}});
        open_ = true;
        segments_.push_back({kind, p});
        // A curve ends at its third point, a line at its first.
        pen_ = kind == Segment::Kind::curve ? p[2] : p[0];
    }
    void moveBy(double dx, double dy) {
        pen_.x += dx;
        pen_.y += dy;
        // During flex the moves only record points; as real moves they would split the contour.
        if (flex_) {
            flexPoints_.push_back(pen_);
        } else {
            segments_.push_back({Segment::Kind::move, {pen_, {}, {}}});
            open_ = true;
        }
    }
    void lineBy(double dx, double dy) { add(Segment::Kind::line, {Point{pen_.x + dx, pen_.y + dy}, {}, {}}); }
    void curveBy(double a, double b, double c, double d, double e, double f) {
        const Point p1{pen_.x + a, pen_.y + b}, p2{p1.x + c, p1.y + d}, p3{p2.x + e, p2.y + f};
        add(Segment::Kind::curve, {p1, p2, p3});
    }

    // origin is added to the side bearing, to place an accent. top is true for the glyph and the
    // subroutines it calls, and false for the parts of a seac.
    Result run(std::string_view encrypted, Point origin, bool top, int depth) {
        const std::vector<uint8_t> cs = plain(encrypted);
        size_t i = 0;
        while (i < cs.size()) {
            // Numbers count as well as operators. The nesting limit alone would not bound the
            // work: ten levels that each call the next ten times make ten billion calls at the
            // bottom.
            if (++operations_ > kMaxOperations || ++fontOperations_ > kMaxFontOperations) return Result::fail;
            const uint8_t v = cs[i++];
            if (v >= 32) {
                double n;
                if (v <= 246) {
                    n = int(v) - 139;
                } else if (v <= 254) {
                    if (i >= cs.size()) return Result::fail;
                    const int w = cs[i++];
                    // Continues where the one-byte range of -107 to 107 stops: bytes 247, 0 give
                    // 108, bytes 250, 255 give 3 * 256 + 255 + 108 = 1131, and bytes 251, 0 give
                    // -108.
                    n = v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108;
                } else {
                    if (i + 4 > cs.size()) return Result::fail;
                    // Assembled unsigned and then made signed, so FF FF FF FF is -1.
                    n = double(int32_t(uint32_t(cs[i]) << 24 | uint32_t(cs[i + 1]) << 16 | uint32_t(cs[i + 2]) << 8 | cs[i + 3]));
                    i += 4;
                }
                if (stack_.size() >= kMaxStack) return Result::fail;
                stack_.push_back(n);
                continue;
            }
            int op = v;
            if (v == 12) {
                if (i >= cs.size()) return Result::fail;
                // Two-byte operators become 1200 plus their second byte, so 12 7 is 1207 and
                // cannot clash with a one-byte operator.
                op = 1200 + cs[i++];
            }
            const auto need = [&](size_t n) { return stack_.size() >= n; };
            // Valid only once need() has confirmed the depth. Counting from the top ignores
            // surplus operands below.
            const auto arg = [&](size_t k) { return stack_[stack_.size() - k]; };  // arg(1) is the top
            switch (op) {
            case 13:  // hsbw
                if (!need(2)) return Result::fail;
                // Sets the starting point without adding a segment; the first move is relative to
                // it.
                pen_ = {origin.x + stack_[stack_.size() - 2], origin.y};
                // The parts of a seac leave the width alone, so the composite keeps its own.
                if (top) width_ = arg(1);
                break;
            case 1207:  // sbw
                if (!need(4)) return Result::fail;
                pen_ = {origin.x + stack_[stack_.size() - 4], origin.y + stack_[stack_.size() - 3]};
                if (top) width_ = stack_[stack_.size() - 2];
                break;
            case 21:
                if (!need(2)) return Result::fail;
                moveBy(arg(2), arg(1));
                break;
            case 22:
                if (!need(1)) return Result::fail;
                moveBy(arg(1), 0);
                break;
            case 4:
                if (!need(1)) return Result::fail;
                moveBy(0, arg(1));
                break;
            case 5:
                if (!need(2)) return Result::fail;
                lineBy(arg(2), arg(1));
                break;
            case 6:
                if (!need(1)) return Result::fail;
                lineBy(arg(1), 0);
                break;
            case 7:
                if (!need(1)) return Result::fail;
                lineBy(0, arg(1));
                break;
            case 8:
                if (!need(6)) return Result::fail;
                curveBy(arg(6), arg(5), arg(4), arg(3), arg(2), arg(1));
                break;
            case 30:  // vhcurveto
                if (!need(4)) return Result::fail;
                curveBy(0, arg(4), arg(3), arg(2), arg(1), 0);
                break;
            case 31:  // hvcurveto
                if (!need(4)) return Result::fail;
                curveBy(arg(4), 0, arg(3), arg(2), 0, arg(1));
                break;
            case 10: {  // callsubr
                if (!need(1) || depth >= kMaxCallDepth) return Result::fail;
                const double index = arg(1);
                stack_.pop_back();
                // Written as a negation so that NaN fails too.
                if (!(index >= 0) || index >= double(subrs_.size())) return Result::fail;
                const Result r = run(subrs_[size_t(index)], origin, top, depth + 1);
                // An endchar inside a subroutine has to end its callers as well, so end is passed
                // up like fail.
                if (r != Result::more) return r;
                continue;  // the subroutine leaves its operands for what follows
            }
            case 11:
                return Result::more;
            case 14:
                return Result::end;
            case 1206: {  // seac: a base glyph and an accent, by their StandardEncoding codes
                // Requiring top means that a part cannot be a composite itself, which stops the
                // recursion after one step.
                if (!need(5) || !top) return Result::fail;
                const double asb = arg(5), adx = arg(4), ady = arg(3);
                const std::string_view base = glyph(standardEncodingName(int(arg(2))));
                const std::string_view accent = glyph(standardEncodingName(int(arg(1))));
                stack_.clear();
                if (base.empty() || accent.empty()) return Result::fail;
                // The part's own endchar returns end, which finishes just that part; the accent
                // still has to run.
                if (run(base, {0, 0}, false, depth + 1) == Result::fail) return Result::fail;
                stack_.clear();
                // Makes the accent start a contour of its own even if it draws before it moves.
                open_ = false;
                // The accent's own hsbw adds its side bearing to this origin. With adx 200, asb 50
                // and a side bearing of 50, the pen starts at 150 + 50 = 200.
                if (run(accent, {adx - asb, ady}, false, depth + 1) == Result::fail) return Result::fail;
                return Result::end;
            }
            case 1212: {  // div
                // Brings in fractions, which the number encodings cannot express: 5 2 div leaves
                // 2.5 for the next operator.
                if (!need(2) || arg(1) == 0) return Result::fail;
                const double q = arg(2) / arg(1);
                stack_.resize(stack_.size() - 2);
                stack_.push_back(q);
                continue;
            }
            case 1216: {  // callothersubr
                if (!need(2)) return Result::fail;
                const int which = int(arg(1));
                const double count = arg(2);
                stack_.resize(stack_.size() - 2);
                if (!(count >= 0) || count > double(stack_.size())) return Result::fail;
                std::vector<double> args(stack_.end() - ptrdiff_t(count), stack_.end());
                stack_.resize(stack_.size() - size_t(count));
                // Reversed, so that pop returns the first argument first. In "5 1 3 callothersubr
                // pop callsubr" the one argument, 5, goes to ps_, pop puts it back, and subroutine
                // 5 runs.
                ps_.assign(args.rbegin(), args.rend());
                if (which == 1) {
                    // From here until other subroutine 0 the moves collect points. Calls to number
                    // 2 between them need no action, because moveBy has recorded the point
                    // already.
                    flex_ = true;
                    flexPoints_.clear();
                } else if (which == 0 && flex_) {
                    // Flex: a reference point, then the two curves' six points.
                    flex_ = false;
                    // Point 0 is the reference point, which is not drawn. With fewer than seven
                    // points no curve is added, and the pen stays where the moves left it.
                    if (flexPoints_.size() >= 7) {
                        add(Segment::Kind::curve, {flexPoints_[1], flexPoints_[2], flexPoints_[3]});
                        add(Segment::Kind::curve, {flexPoints_[4], flexPoints_[5], flexPoints_[6]});
                    }
                }
                continue;
            }
            case 1217:  // pop: what the last other subroutine left
                if (stack_.size() >= kMaxStack) return Result::fail;
                // An empty stack gives 0, so an other subroutine that is not modelled here does
                // not fail the glyph.
                stack_.push_back(ps_.empty() ? 0 : ps_.back());
                if (!ps_.empty()) ps_.pop_back();
                continue;
            case 9:     // closepath: the next move or the end closes
            case 1233:  // setcurrentpoint: only follows flex, whose end is the pen already
            default:    // hints and dot sections are not drawn
                break;
            }
            // Operators that reach this point use up the whole stack. Those whose results or
            // remaining operands the next operator needs use continue instead.
            stack_.clear();
        }
        return Result::more;
    }

    const std::vector<std::string_view>& subrs_;
    const Glyphs& glyphs_;
    int lenIV_;
    std::vector<Segment> segments_;
    // stack_ holds the charstring's operands, ps_ what callothersubr leaves for pop. Subroutines
    // share both with their caller.
    std::vector<double> stack_, ps_;
    // Absolute positions, the reference point first.
    std::vector<Point> flexPoints_;
    Point pen_;
    // open_ tells whether the current contour has its move; flex_ is true while moves are being
    // collected.
    bool flex_ = false, open_ = false;
    double width_ = 0;
    size_t operations_ = 0, fontOperations_ = 0;

public:
    // Tells a font that used up its budget from one that merely has some bad glyphs; toCFF gives
    // up on the first and keeps the rest of the second.
    bool exhausted() const { return fontOperations_ > kMaxFontOperations; }
};

}  // namespace

// An empty result means that the encoding leaves the code unnamed; codes out of range, negative
// ones included, end up there too.
std::string_view standardEncodingName(int code) {
    if (code >= 32 && code <= 126) return kStandardAscii[code - 32];
    for (const auto& [c, name] : kStandardHigh)
        if (c == code) return name;
    return {};
}

// An input no longer than skip gives an empty result.
std::vector<uint8_t> decrypt(ByteView cipher, uint16_t key, size_t skip) {
    std::vector<uint8_t> out;
    out.reserve(cipher.size() > skip ? cipher.size() - skip : 0);
    uint16_t r = key;
    for (size_t i = 0; i < cipher.size(); ++i) {
        const uint8_t c = cipher[i];
        // Skipped bytes are not output but must still pass through the key update, as the key for
        // a byte depends on all the cipher bytes before it. With key 55665, or 0xD971, a first
        // byte 0xD9 decrypts to 0.
        if (i >= skip) out.push_back(uint8_t(c ^ (r >> 8)));
        // The unsigned factors matter: the product can reach 65790 * 52845, about 3.48 billion,
        // which fits in 32 unsigned bits but not in a signed int. The cast keeps the low 16 bits.
        r = uint16_t((c + r) * 52845u + 22719u);
    }
    return out;
}

std::optional<std::map<int64_t, std::string>> builtInEncoding(ByteView program) {
    const std::vector<uint8_t> bytes = unwrapPFB(program);
    Cursor c{clearText(ByteView(bytes).asChars())};
    const size_t at = c.s.find("/Encoding");
    if (at == std::string_view::npos) return std::nullopt;
    c.pos = at + 9;
    std::map<int64_t, std::string> map;
    const std::string_view first = c.token();
    if (first == "StandardEncoding") {
        for (int code = 32; code < 256; ++code)
            if (const std::string_view name = standardEncodingName(code); !name.empty()) map[code] = std::string(name);
        return map;
    }
    // Looks for entries of the form "dup 65 /A put" and passes over everything else, such as the
    // array size and a loop that fills in .notdef. A later entry for the same code replaces an
    // earlier one.
    for (std::string_view t = first; !t.empty() && t != "def"; t = c.token()) {
        if (t != "dup") continue;
        const size_t back = c.pos;
        const std::optional<int64_t> code = c.integer();
        const std::string_view name = c.token();
        if (!code || !name.starts_with('/') || c.token() != "put") {
            // Goes back to just after this dup, so that a dup among the tokens tried can still
            // begin an entry.
            c.pos = back;
            continue;
        }
        if (*code >= 0 && *code <= 255 && name.size() > 1) map[*code] = std::string(name.substr(1));
    }
    // An array without a usable entry is reported like no encoding at all.
    if (map.empty()) return std::nullopt;
    return map;
}

std::optional<Converted> toCFF(ByteView program) {
    const std::vector<uint8_t> bytes = unwrapPFB(program);
    const std::string_view text = ByteView(bytes).asChars();
    const std::optional<std::vector<uint8_t>> decrypted = privatePart(text);
    if (!decrypted) return std::nullopt;
    const std::string_view priv = ByteView(*decrypted).asChars();

    std::string fontName = "Type1";
    // The usual 1000 units to the em, kept unless the font gives a complete and plausible matrix.
    std::array<double, 6> matrix{0.001, 0, 0, 0.001, 0, 0};
    std::optional<std::array<double, 4>> bbox;  // glyph space, as the font's FontBBox gives it
    {
        Cursor c{clearText(text)};
        if (const size_t at = c.s.find("/FontName"); at != std::string_view::npos) {
            c.pos = at + 9;
            const std::string_view name = c.token();
            if (name.size() > 1 && name.size() < 128 && name.starts_with('/')) fontName = std::string(name.substr(1));
        }
        if (const size_t at = c.s.find("/FontMatrix"); at != std::string_view::npos) {
            c.pos = at + 11;
            std::array<double, 6> m{};
            bool ok = c.token() == "[";
            for (double& v : m) {
                // Once one number fails the rest are not read, so a partial matrix is never taken.
                const std::optional<double> n = ok ? c.number() : std::nullopt;
                ok = ok && n.has_value();
                if (n) v = *n;
            }
            if (ok && m[0] != 0 && std::abs(m[0]) < 1 && std::abs(m[3]) < 1) matrix = m;
        }
        if (const size_t at = c.s.find("/FontBBox"); at != std::string_view::npos) {
            c.pos = at + 9;
            const std::string_view open = c.token();
            std::array<double, 4> b{};
            bool ok = open == "{" || open == "[";
            for (double& v : b) {
                const std::optional<double> n = ok ? c.number() : std::nullopt;
                ok = ok && n.has_value();
                if (n) v = *n;
            }
            if (ok) bbox = b;
        }
    }

    Cursor c{priv};
    int lenIV = 4;
    if (const size_t at = priv.find("/lenIV"); at != std::string_view::npos) {
        c.pos = at + 6;
        // -1 stands for unencrypted charstrings. A value out of range or unreadable leaves the
        // default of 4.
        if (const std::optional<int64_t> v = c.integer(); v && *v >= -1 && *v <= 64) lenIV = int(*v);
    }
    std::vector<std::string_view> subrs;
    size_t subrsEnd = 0;
    if (const size_t at = priv.find("/Subrs"); at != std::string_view::npos) {
        c.pos = at + 6;
        const std::optional<int64_t> count = c.integer();
        if (count && *count > 0 && *count <= int64_t(kMaxGlyphs)) {
            // An index that no entry fills stays empty, and a call to it does nothing.
            subrs.resize(size_t(*count));
            int64_t read = 0;
            // Ends after the announced number of entries, or earlier at the array's closing
            // operator. binary() jumps over the data, so charstring bytes are not read as tokens.
            for (std::string_view t = c.token(); !t.empty() && read < *count; t = c.token()) {
                if (t == "def" || t == "ND" || t == "|-") break;
                if (t != "dup") continue;
                const std::optional<int64_t> index = c.integer(), length = c.integer();
                if (!index || !length) return std::nullopt;
                const std::optional<std::string_view> data = c.binary(*length);
                if (!data) return std::nullopt;
                // An entry with an index out of range is dropped but still counted as read.
                if (*index >= 0 && *index < *count) subrs[size_t(*index)] = *data;
                ++read;
            }
        }
        subrsEnd = c.pos;
    }
    // Starts behind the subroutines that were read, so their bytes cannot be mistaken for the key.
    const size_t at = priv.find("/CharStrings", subrsEnd);
    if (at == std::string_view::npos) return std::nullopt;
    c.pos = at + 12;
    Glyphs glyphs;
    // The announced glyph count must be there, but its value is not used; "end" closes the list.
    if (!c.integer()) return std::nullopt;
    for (std::string_view t = c.token(); !t.empty() && t != "end" && glyphs.size() < kMaxGlyphs; t = c.token()) {
        if (!t.starts_with('/') || t.size() < 2) continue;
        const std::optional<int64_t> length = c.integer();
        if (!length) return std::nullopt;
        const std::optional<std::string_view> data = c.binary(*length);
        if (!data) return std::nullopt;
        glyphs.emplace_back(std::string(t.substr(1)), *data);
    }
    if (glyphs.empty()) return std::nullopt;

    // .notdef goes first, as a CFF's glyph 0; a font without one gets an empty glyph.
    std::vector<std::string> names{".notdef"};
    // The empty glyph: byte 139 is the number 0 (139 - 139) and 14 is endchar. names, charStrings
    // and advances run in parallel, with the glyph index as their common index.
    std::vector<std::vector<uint8_t>> charStrings{{139, 14}};
    std::vector<double> advances{0};
    Outliner outliner(subrs, glyphs, lenIV);
    for (const auto& [name, data] : glyphs) {
        const std::optional<std::pair<std::vector<Segment>, double>> o = outliner.outline(data);
        // A glyph that fails is left out; if it is .notdef, the empty one stays in place.
        if (!o) continue;
        // Widths scale to 1000 units per em: with a matrix of 1/2048, a width of 1024 becomes 1000
        // / 2048 * 1024 = 500.
        std::vector<uint8_t> cs = BareCFF::charString(o->first, 1000 * matrix[0] * o->second, matrix);
        const double advance = 1000 * matrix[0] * o->second;
        if (name == ".notdef") {
            charStrings[0] = std::move(cs);
            advances[0] = advance;
        } else if (names.size() < kMaxGlyphs) {
            names.push_back(name);
            charStrings.push_back(std::move(cs));
            advances.push_back(advance);
        }
    }
    // A font with nothing but .notdef is refused, and so is one that ran out of operations, since
    // its later glyphs would be lost.
    if (names.size() < 2 || outliner.exhausted()) return std::nullopt;

    // The box in the CFF's units, 1000 · the matrix, as the outlines are written.
    std::optional<std::array<double, 4>> box;
    if (bbox) {
        double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
        // All four corners are needed, because a slanted matrix moves x with y: with matrix[2] at
        // 0.0002, a corner at y = 900 shifts by 180 units.
        for (const auto& [x, y] : {std::pair{(*bbox)[0], (*bbox)[1]}, std::pair{(*bbox)[2], (*bbox)[1]},
                                   std::pair{(*bbox)[0], (*bbox)[3]}, std::pair{(*bbox)[2], (*bbox)[3]}}) {
            const double u = 1000 * (matrix[0] * x + matrix[2] * y + matrix[4]), v = 1000 * (matrix[1] * x + matrix[3] * y + matrix[5]);
            x0 = std::min(x0, u), x1 = std::max(x1, u), y0 = std::min(y0, v), y1 = std::max(y1, v);
        }
        // A box without width or height, such as 0 0 0 0, is passed on as no box.
        if (x1 > x0 && y1 > y0) box = std::array<double, 4>{x0, y0, x1, y1};
    }
    std::vector<uint8_t> out = BareCFF::write(fontName, names, charStrings, box);
    // names is moved only here, after write has used it.
    return Converted{std::move(out), std::move(names), std::move(advances)};
}

}  // namespace kestrilo::Type1Font
