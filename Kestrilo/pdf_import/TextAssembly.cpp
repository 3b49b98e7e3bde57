#include "pdf_import/TextAssembly.h"

#include "foundation/Unicode.h"
#include "text/RichTextCodec.h"

#include <algorithm>
#include <cmath>

namespace kestrilo {

namespace {

std::optional<double> num(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    if (!v || v->kind() != JSONValue::Kind::Number) return std::nullopt;
    return v->asDouble();
}

std::string str(const JSONValue& d, std::string_view key, std::string fallback = {}) {
    const JSONValue* v = d[key];
    return v && v->asString() ? *v->asString() : fallback;
}

std::optional<std::string> optStr(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    if (v && v->asString()) return *v->asString();
    return std::nullopt;
}

bool flag(const JSONValue& d, std::string_view key) {
    const JSONValue* v = d[key];
    return v && v->kind() == JSONValue::Kind::Bool && *v->asBool();
}

JSONValue::Object& obj(JSONValue& v) { return *v.asObject(); }

bool isText(const JSONValue& d) { return str(d, "type") == "text"; }

int64_t chars(const std::string& s) { return Unicode::characterCount(s); }

double angleDiff(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

std::string trimSpacesTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

// Relations, operators and arrows, which maths sets apart by a space's width.
bool mathsOperator(char32_t c) {
    return c == '=' || c == '+' || c == '<' || c == '>' || (c >= 0x2190 && c <= 0x22FF) || (c >= 0x27C0 && c <= 0x27FF) ||
           (c >= 0x2A00 && c <= 0x2AFF);
}

// Whether the text holds a maths letter (italic x, as TeX sets it) or a relation or operator.
bool mathsText(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Unicode::nextScalar(text, pos);
        if ((c >= 0x1D400 && c <= 0x1D7FF) || mathsOperator(c)) return true;
    }
    return false;
}

struct Item {
    JSONValue an;
    std::string text;
    std::vector<TextPart> parts;
    double bx = 0, by = 0, size = 12, rot = 0, w = 0, scalar = 0, perp = 0;
    bool afterWordGap = false;
    bool widthKnown = false;  // every run's advance came from the file, not from an estimate
    std::optional<double> leadSpaceW, trailSpaceW;  // the file's width of a space at each end
    std::optional<double> joinGap;  // the file's gap where the line's first space joins two runs
    bool maths = false;             // it holds maths: a maths letter, a relation or an operator
};

std::optional<Item> textItem(JSONValue d) {
    const JSONValue* t = d["text"];
    if (!t || !t->asString() || t->asString()->empty()) return std::nullopt;
    Item it;
    const double size = num(d, "size").value_or(12);
    it.bx = num(d, "baselineX").value_or(num(d, "x").value_or(0));
    it.by = num(d, "baselineY").value_or(num(d, "y").value_or(0) + 0.85 * size);
    it.size = size;
    it.rot = num(d, "rotation").value_or(0);
    it.text = *t->asString();
    it.maths = mathsText(it.text);
    it.parts.push_back({it.text, str(d, "color", "#000000"), flag(d, "bold"), flag(d, "italic"), optStr(d, "script")});
    const double w = num(d, "w").value_or(0);
    it.widthKnown = w > 2;
    it.w = it.widthKnown ? w : 0.58 * size * double(std::max<int64_t>(chars(it.text), 1));
    const double r = it.rot * M_PI / 180;
    it.scalar = it.bx * std::cos(r) + it.by * std::sin(r);
    it.perp = it.by * std::cos(r) - it.bx * std::sin(r);
    if (JSONValue::Object* o = d.asObject()) {
        it.afterWordGap = o->erase(kAfterWordGapKey) > 0;
        it.leadSpaceW = it.trailSpaceW = num(d, kEdgeSpaceWidthKey);
        o->erase(kEdgeSpaceWidthKey);
    }
    it.an = std::move(d);
    return it;
}

struct Cell {
    double cx = 0, y = 0, size = 0;
};

// How far, as a share of the size, two of a line's gaps may differ and still be one space's width.
constexpr double kGapMismatch = 0.1;

bool wordEnd(char32_t c) { return Unicode::isLetterOrNumber(c) || c == ')' || c == '%' || c == '.' || c == ','; }
bool wordStart(char32_t c) { return Unicode::isLetterOrNumber(c) || c == '('; }

// A tab's leader as office programs set it: a row of one dot, stroke or rule character, placed by
// the file at its tab stop, whose length no word space of the text before it should make up.
bool leaderText(std::string_view text) {
    char32_t mark = 0;
    int64_t count = 0;
    for (size_t pos = 0; pos < text.size();) {
        const char32_t c = Unicode::nextScalar(text, pos);
        if (c != U'.' && c != U'\u00B7' && c != U'_' && c != U'-' && c != U'\u2026') return false;
        if (mark && c != mark) return false;
        mark = c;
        ++count;
    }
    return count >= 4;
}
char32_t firstScalar(const std::string& s) {
    size_t p = 0;
    return s.empty() ? 0 : Unicode::nextScalar(s, p);
}
char32_t lastScalar(const std::string& s) {
    if (s.empty()) return 0;
    size_t at = s.size();
    while (at > 0 && (static_cast<uint8_t>(s[at - 1]) & 0xC0) == 0x80) --at;
    if (at > 0) --at;
    return Unicode::nextScalar(s, at);
}

// The line's text without the spaces at its ends, which take their width along, so the words stay
// where they were drawn (a line in a font of its own often starts with the word space): each space
// the file's width where the run says it, else a character's share of the line.
void cutEdgeSpaces(Item& cur) {
    JSONValue::Object& d = obj(cur.an);
    d["text"] = trimSpacesTabs(cur.text);
    d["w"] = cur.w;
    const size_t lead = cur.text.find_first_not_of(" \t");
    if (lead == std::string::npos || !(std::abs(cur.rot) < 2)) return;
    const size_t trail = cur.text.size() - 1 - cur.text.find_last_not_of(" \t");
    if (lead + trail == 0) return;
    const double share = cur.w / double(std::max<int64_t>(chars(cur.text), 1));
    const double leadW = double(lead) * cur.leadSpaceW.value_or(share), trailW = double(trail) * cur.trailSpaceW.value_or(share);
    d["w"] = std::max(cur.w - leadW - trailW, 2.0);
    for (const char* key : {"x", "baselineX"})
        if (const std::optional<double> v = num(cur.an, key)) d[key] = *v + leadW;
}

void emitLine(Item& cur, std::vector<JSONValue>& out) {
    JSONValue::Object& d = obj(cur.an);
    if (!cur.parts.empty()) {
        std::string& first = cur.parts.front().text;
        first.erase(0, first.find_first_not_of(' ') == std::string::npos ? first.size() : first.find_first_not_of(' '));
        std::string& last = cur.parts.back().text;
        while (!last.empty() && last.back() == ' ') last.pop_back();
    }
    cutEdgeSpaces(cur);
    d["autoWidth"] = false;
    // A width estimated for a run the file gave no advance is no width to set the line to.
    if (cur.widthKnown) {
        d["fitWidth"] = true;
        d["fitWidthExact"] = true;
    } else {
        d.erase("fitWidth");
        d.erase("fitWidthExact");
    }
    d["noWrap"] = true;
    const TextPart& p0 = cur.parts.front();
    const bool uniform = std::all_of(cur.parts.begin(), cur.parts.end(), [&](const TextPart& p) {
        return p.bold == p0.bold && p.italic == p0.italic && p.script == p0.script && p.color == p0.color;
    });
    if (uniform) {
        d["color"] = p0.color;
        if (p0.bold) d["bold"] = true; else d.erase("bold");
        if (p0.italic) d["italic"] = true; else d.erase("italic");
        if (p0.script) d["script"] = *p0.script; else d.erase("script");
    } else {
        std::string html;
        for (const TextPart& p : cur.parts) html += partHTML(p, p0.color);
        d["html"] = html;
        d["color"] = p0.color;
        d["bold"] = false;
        d["italic"] = false;
        d.erase("script");
    }
    out.push_back(std::move(cur.an));
}

}  // namespace

std::string escapeHTML(std::string_view text) { return RichTextCodec::escapeText(text); }

std::string partHTML(const TextPart& p, const std::string& baseColor) {
    std::string s = escapeHTML(p.text);
    if (p.bold) s = "<b>" + s + "</b>";
    if (p.italic) s = "<i>" + s + "</i>";
    if (p.script == "sup") s = "<sup>" + s + "</sup>";
    else if (p.script == "sub") s = "<sub>" + s + "</sub>";
    if (p.color != baseColor) s = "<span style=\"color:" + p.color + "\">" + s + "</span>";
    return s;
}

std::vector<JSONValue> assembleTextLines(std::vector<JSONValue> runs) {
    std::vector<JSONValue> out;
    const auto trimmed = [](JSONValue d) {
        if (isText(d)) {
            if (const JSONValue* t = d["text"]; t && t->asString()) obj(d)["text"] = trimSpacesTabs(*t->asString());
            obj(d).erase(kAfterWordGapKey);
            obj(d).erase(kEdgeSpaceWidthKey);
        }
        return d;
    };
    if (runs.size() < 2) {
        for (JSONValue& d : runs) {
            // A run of the file's width keeps its words in place as a line of several runs does.
            std::optional<Item> it = isText(d) ? textItem(d) : std::nullopt;
            if (it && it->widthKnown) {
                cutEdgeSpaces(*it);
                out.push_back(std::move(it->an));
            } else {
                out.push_back(trimmed(std::move(d)));
            }
        }
        return out;
    }
    std::vector<Item> items;
    for (JSONValue& d : runs) {
        if (std::optional<Item> it = textItem(std::move(d))) items.push_back(std::move(*it));
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        const double diff = angleDiff(a.rot, b.rot);
        if (std::abs(diff) > 2) return a.rot < b.rot;
        const double S = std::max(a.size, b.size);
        if (std::abs(a.perp - b.perp) <= 0.55 * S) return a.scalar < b.scalar;
        return a.perp < b.perp;
    });
    // Cells: stretches of adjacent items on one baseline, recorded under their first item's index.
    std::vector<Cell> cells;
    std::vector<bool> startsCell(items.size(), false);
    std::vector<size_t> cellOf(items.size(), 0);
    {
        size_t start = 0;
        const auto record = [&](size_t end) {
            double lo = items[start].bx, hi = items[start].bx + items[start].w;
            for (size_t k = start; k <= end; ++k) {
                lo = std::min(lo, items[k].bx);
                hi = std::max(hi, items[k].bx + items[k].w);
            }
            cellOf[start] = cells.size();
            startsCell[start] = true;
            cells.push_back({(lo + hi) / 2, items[start].by, items[start].size});
        };
        for (size_t i = 0; i + 1 < items.size(); ++i) {
            const Item& prev = items[i];
            const Item& next = items[i + 1];
            const double S = std::max(prev.size, next.size);
            const double gap = next.scalar - (prev.scalar + prev.w);
            if (gap < -0.5 * S || gap > 0.5 * S || std::abs(angleDiff(prev.rot, next.rot)) > 3 ||
                std::abs(prev.perp - next.perp) > 0.7 * S || str(prev.an, "color") != str(next.an, "color")) {
                record(i);
                start = i + 1;
            }
        }
        record(items.size() - 1);
    }
    const auto alignedRowCount = [&](const Cell& c) {
        std::vector<double> rows;
        for (const Cell& o : cells) {
            if (std::abs(o.cx - c.cx) <= 0.5 * c.size && std::abs(o.y - c.y) > 0.7 * c.size) {
                const bool known = std::any_of(rows.begin(), rows.end(), [&](double y) { return std::abs(y - o.y) <= 0.7 * c.size; });
                if (!known) rows.push_back(o.y);
            }
        }
        return rows.size();
    };
    // Upright items by their left edge, to find one that sits in the gap between two others.
    struct Box {
        double left, right, perp;
        size_t index;
    };
    std::vector<Box> upright;
    for (size_t k = 0; k < items.size(); ++k)
        if (std::abs(items[k].rot) < 2) upright.push_back({items[k].scalar, items[k].scalar + items[k].w, items[k].perp, k});
    std::sort(upright.begin(), upright.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    // Whether another run (TeX's superscript in a maths font, say) sits mostly in the gap from
    // `from` to `to` on the line at `perp`: a line joined across it would give its room to all of
    // the line's word spaces when the line is fitted to its width.
    const auto runInGap = [&](double from, double to, double perp, double S, size_t before, size_t after) {
        const double gap = to - from;
        auto it = std::lower_bound(upright.begin(), upright.end(), from - gap,
                                   [](const Box& b, double v) { return b.left < v; });
        for (int looked = 0; it != upright.end() && it->left < to && looked < 256; ++it, ++looked) {
            if (it->index == before || it->index == after || std::abs(it->perp - perp) > 0.62 * S) continue;
            const double inside = std::min(it->right, to) - std::max(it->left, from);
            if (inside > 0 && inside >= 0.5 * (it->right - it->left)) return true;
        }
        return false;
    };
    std::optional<Item> cur;
    size_t curLast = 0;  // the index of cur's last item
    for (size_t i = 0; i < items.size(); ++i) {
        Item& e = items[i];
        if (!cur) {
            cur = std::move(e);
            curLast = i;
            continue;
        }
        const double S = std::max(cur->size, e.size);
        const double gap = e.scalar - (cur->scalar + cur->w);
        const bool monoDiffers = flag(cur->an, "mono") != flag(e.an, "mono");
        // A line carries one embedded font: runs set in another keep theirs by staying apart.
        const bool fontDiffers = optStr(cur->an, "embeddedFontId") != optStr(e.an, "embeddedFontId");
        const bool tableColumn = startsCell[i] && std::abs(e.rot) < 2 && alignedRowCount(cells[cellOf[i]]) > 1;
        // An accent the file places on its own (TeX's over a maths letter) keeps its place: joined, it
        // would combine with whatever character it came to follow.
        const bool accent = Unicode::isMark(lastScalar(cur->text)) || Unicode::isMark(firstScalar(e.text));
        // A run raised or lowered by its position, not marked as a script (TeX's picture-mode line
        // pieces, each set a step below the last), keeps its own baseline.
        const bool scripted = (!cur->parts.empty() && cur->parts.back().script) || optStr(e.an, "script");
        const bool shifted = std::abs(cur->perp - e.perp) > 0.1 * S && !scripted;
        // A leader and the text around it stay apart, each where the file put it.
        const bool leader = leaderText(e.text) != leaderText(cur->text) && gap > -0.1 * S;
        if (std::abs(angleDiff(cur->rot, e.rot)) > 3 || std::abs(cur->perp - e.perp) > 0.62 * S ||
            std::abs(cur->size - e.size) > 0.24 * S || monoDiffers || fontDiffers || accent || shifted || gap < -0.45 * S || gap > 1.2 * S || tableColumn ||
            leader ||
            (std::abs(cur->rot) < 2 && gap > 0.1 * S && runInGap(cur->scalar + cur->w, e.scalar, cur->perp, S, curLast, i))) {
            emitLine(*cur, out);
            cur = std::move(e);
            curLast = i;
            continue;
        }
        std::string sep;
        const char32_t last = lastScalar(cur->text), first = firstScalar(e.text);
        const bool blank = Unicode::isWhitespaceOrNewline(last) || Unicode::isWhitespaceOrNewline(first);
        if (!blank && !cur->text.empty() && wordEnd(last) && !e.text.empty() && wordStart(first)) {
            const TextPart& lp = cur->parts.back();
            const bool same = lp.color == str(e.an, "color") && lp.bold == flag(e.an, "bold") && lp.italic == flag(e.an, "italic");
            if (same ? gap > 0.1 * S : gap > 0.04 * S) sep = " ";
        } else if (!blank && !cur->text.empty() && !e.text.empty() && e.afterWordGap && gap > 0.04 * S) {
            sep = " ";  // the file's own word space, after ";" or before "=" too
        } else if (!blank && !cur->text.empty() && !e.text.empty() && gap > 0.2 * S && (mathsOperator(last) || mathsOperator(first))) {
            sep = " ";  // maths' space beside a relation or operator ("= ∑") reads as one
        }
        // Fitted to its width, a line gives each of its spaces one width and sets runs joined
        // without a space side by side: in maths, whose gaps are of several widths (a thin space
        // beside an operator's, a radical sign set below the line in the gap), a gap of another
        // width than the line's first space, or one where no space comes, parts the line, so the
        // glyphs on both sides stay where the file put them. Prose keeps its lines whole.
        const bool maths = cur->maths || e.maths;
        const double expected = sep.empty() ? 0 : cur->joinGap.value_or(gap);
        if (maths && std::abs(gap - expected) > kGapMismatch * S) {
            emitLine(*cur, out);
            cur = std::move(e);
            curLast = i;
            continue;
        }
        if (!sep.empty() && !cur->joinGap) cur->joinGap = gap;
        cur->maths = maths;
        cur->text += sep + e.text;
        cur->parts.push_back({sep + e.text, str(e.an, "color", "#000000"), flag(e.an, "bold"), flag(e.an, "italic"), optStr(e.an, "script")});
        cur->w = std::max(std::max(cur->scalar + cur->w, e.scalar + e.w) - cur->scalar, 2.0);
        cur->widthKnown = cur->widthKnown && e.widthKnown;
        cur->trailSpaceW = e.trailSpaceW;
        curLast = i;
    }
    if (cur) emitLine(*cur, out);
    return out;
}

std::string lineHTML(const JSONValue& line) {
    const std::string C = str(line, "color", "#000000");
    const std::string open = "<span style=\"color:" + C + "\">";
    if (const JSONValue* h = line["html"]; h && h->asString()) return open + *h->asString() + "</span>";
    std::string s = escapeHTML(str(line, "text"));
    if (flag(line, "bold")) s = "<b>" + s + "</b>";
    if (flag(line, "italic")) s = "<i>" + s + "</i>";
    const std::string script = str(line, "script");
    if (script == "sup") s = "<sup>" + s + "</sup>";
    else if (script == "sub") s = "<sub>" + s + "</sub>";
    return open + s + "</span>";
}

std::vector<JSONValue> assembleTextAnnots(std::vector<JSONValue> lines) {
    struct PL {
        size_t idx;
        double baseX, baseY, size, left, right, center;
        double firstWord;  // the width of the line's first word, its share of the line's characters
        std::string font;  // the file's own font, which one paragraph's lines share
        std::optional<size_t> absorbedBy;
    };
    std::vector<PL> pls;
    std::vector<std::optional<size_t>> plOf(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const JSONValue& d = lines[i];
        if (!isText(d)) continue;
        const double rot = num(d, "rotation").value_or(0);
        if (!(std::abs(rot) < 2)) continue;
        const double size = num(d, "size").value_or(12);
        PL p;
        p.idx = i;
        p.size = size;
        p.baseX = num(d, "baselineX").value_or(num(d, "x").value_or(0));
        p.baseY = num(d, "baselineY").value_or(num(d, "y").value_or(0) + 0.85 * size);
        double width = num(d, "w").value_or(0.58 * size * double(std::max<int64_t>(chars(str(d, "text")), 1)));
        width = std::max(width, 2.0);
        p.left = num(d, "x").value_or(p.baseX);
        p.right = p.left + width;
        p.center = p.left + width / 2;
        const std::string text = str(d, "text");
        const std::string_view word = std::string_view(text).substr(0, text.find_first_of(" \t\n"));
        p.firstWord = width * double(chars(std::string(word))) / double(std::max<int64_t>(chars(text), 1));
        p.font = str(d, "embeddedFontId");
        plOf[i] = pls.size();
        pls.push_back(p);
    }
    std::vector<size_t> order(pls.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (pls[a].baseY != pls[b].baseY) return pls[a].baseY < pls[b].baseY;
        return pls[a].baseX < pls[b].baseX;
    });
    std::vector<std::vector<size_t>> paragraphOf(pls.size());
    std::vector<bool> started(pls.size(), false);
    for (size_t oi = 0; oi < order.size(); ++oi) {
        const size_t u = order[oi];
        if (pls[u].absorbedBy) continue;
        started[u] = true;
        std::vector<size_t> members{u};
        size_t last = u;
        double blockLeft = pls[u].left, blockRight = pls[u].right;
        for (size_t oj = 0; oj < order.size(); ++oj) {
            const size_t v = order[oj];
            if (v == u || pls[v].absorbedBy || started[v]) continue;
            const double dy = pls[v].baseY - pls[last].baseY;
            if (dy < 0) continue;
            if (dy > 1.4 * pls[last].size) break;
            if (dy < 0.9 * pls[last].size) continue;
            if (pls[v].font != pls[last].font) continue;
            const double big = std::max(pls[v].size, pls[last].size);
            if (std::abs(pls[v].size - pls[last].size) > 0.12 * big) continue;
            const double h = big / 2;
            if (std::abs(pls[v].left - pls[u].left) <= h || std::abs(pls[v].right - pls[u].right) <= h ||
                std::abs(pls[v].center - pls[u].center) <= h) {
                // A wrapped line is one the next word did not fit: a line an em short of taking the
                // next line's first word ended where its writer broke it, and the next line starts
                // a paragraph of its own.
                const double lo = std::min(blockLeft, pls[v].left), hi = std::max(blockRight, pls[v].right);
                const PL& above = pls[last];
                if (above.right - above.left + 0.25 * above.size + pls[v].firstWord <= hi - lo - above.size) continue;
                blockLeft = lo;
                blockRight = hi;
                pls[v].absorbedBy = u;
                members.push_back(v);
                last = v;
            }
        }
        if (members.size() >= 2) paragraphOf[u] = std::move(members);
    }
    // Whether a line reaches both sides of its block: its left edge the block's (the line is drawn
    // from there), its right within a quarter of its size (fitting stretches it the rest).
    const auto fillsBlock = [&](size_t m, const std::vector<size_t>& members) {
        double lo = pls[members[0]].left, hi = pls[members[0]].right;
        for (size_t k : members) {
            lo = std::min(lo, pls[k].left);
            hi = std::max(hi, pls[k].right);
        }
        return pls[m].left <= lo + 0.002 * pls[m].size && pls[m].right >= hi - 0.25 * pls[m].size;
    };
    // A justified block: lines set at the file's widths, each of them filling the block but the
    // first, which may be indented (reaching the right side), and the last, which may be short.
    const auto justifiedBlock = [&](const std::vector<size_t>& members) {
        size_t full = 0;
        for (size_t k = 0; k < members.size(); ++k) {
            if (!flag(lines[pls[members[k]].idx], "fitWidthExact")) return false;
            const bool fills = fillsBlock(members[k], members);
            if (!fills && k > 0 && k + 1 < members.size()) return false;
            full += fills ? 1 : 0;
        }
        const PL& first = pls[members.front()];
        double hi = first.right;
        for (size_t k : members) hi = std::max(hi, pls[k].right);
        const bool indented = !fillsBlock(members.front(), members) && first.right >= hi - 0.25 * first.size;
        return full >= 2 || (indented && full >= 1);
    };
    std::vector<JSONValue> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!plOf[i]) {
            out.push_back(std::move(lines[i]));
            continue;
        }
        const size_t p = *plOf[i];
        if (pls[p].absorbedBy) continue;
        std::vector<size_t> members = paragraphOf[p];
        if (members.size() < 2) {
            out.push_back(std::move(lines[i]));
            continue;
        }
        // A justified block (every line set to the block's width, but an indented first line and
        // a short last one) stacks as one paragraph whose lines keep their width; the first and
        // last lines stay lines of their own, each at its own width.
        const bool justified = justifiedBlock(members);
        size_t tail = members.size();
        if (justified) {
            const auto full = [&](size_t m) { return fillsBlock(m, members); };
            if (!full(members.back())) tail = members.size() - 1;
            if (!full(members.front())) {
                out.push_back(std::move(lines[pls[members.front()].idx]));
                members.erase(members.begin());
                --tail;
            }
            if (tail < 2) {
                for (size_t k = 0; k < members.size(); ++k) out.push_back(std::move(lines[pls[members[k]].idx]));
                continue;
            }
        }
        std::optional<size_t> shortLast;
        if (tail < members.size()) {
            shortLast = members.back();
            members.pop_back();
        }
        const auto spread = [&](auto field) {
            double lo = field(pls[members[0]]), hi = lo;
            for (size_t m : members) { lo = std::min(lo, field(pls[m])); hi = std::max(hi, field(pls[m])); }
            return hi - lo;
        };
        const double ls = spread([](const PL& q) { return q.left; });
        const double rs = spread([](const PL& q) { return q.right; });
        const double cs = spread([](const PL& q) { return q.center; });
        const double headSize = pls[p].size;
        // The lines stack on the side they line up on; lines that line up on none (a fraction's
        // numerator over its denominator, each centred by its own glyph widths) stay where they
        // are: stacked, each would move to the block's edge.
        const double least = std::min({ls, rs, cs});
        if (least > 0.002 * headSize) {
            for (size_t m : members) out.push_back(std::move(lines[pls[m].idx]));
            if (shortLast) out.push_back(std::move(lines[pls[*shortLast].idx]));
            continue;
        }
        std::vector<const JSONValue*> ms;
        for (size_t m : members) ms.push_back(&lines[pls[m].idx]);
        JSONValue para = *ms[0];
        JSONValue::Object& d = obj(para);
        std::string text;
        for (size_t k = 0; k < ms.size(); ++k) text += (k ? "\n" : "") + str(*ms[k], "text");
        d["text"] = text;
        const bool anyHtml = std::any_of(ms.begin(), ms.end(), [](const JSONValue* m) { return (*m)["html"] != nullptr; });
        const auto allTrue = [&](const char* key) { return std::all_of(ms.begin(), ms.end(), [&](const JSONValue* m) { return flag(*m, key); }); };
        const auto noneTrue = [&](const char* key) { return std::none_of(ms.begin(), ms.end(), [&](const JSONValue* m) { return flag(*m, key); }); };
        const std::string c0 = str(*ms[0], "color", "#000000");
        const bool colorsEqual = std::all_of(ms.begin(), ms.end(), [&](const JSONValue* m) { return str(*m, "color", "#000000") == c0; });
        if (!anyHtml && (allTrue("bold") || noneTrue("bold")) && (allTrue("italic") || noneTrue("italic")) && colorsEqual) {
            if (allTrue("bold")) d["bold"] = true; else d.erase("bold");
            if (allTrue("italic")) d["italic"] = true; else d.erase("italic");
        } else {
            std::string html;
            for (size_t k = 0; k < ms.size(); ++k) html += (k ? "<br>" : "") + lineHTML(*ms[k]);
            d["html"] = html;
            d["bold"] = false;
            d["italic"] = false;
            d.erase("script");
        }
        double minLeft = pls[members[0]].left, maxRight = pls[members[0]].right;
        for (size_t m : members) { minLeft = std::min(minLeft, pls[m].left); maxRight = std::max(maxRight, pls[m].right); }
        d["x"] = minLeft;
        d["baselineX"] = minLeft;
        d["w"] = std::max(maxRight - minLeft, 2.0);
        std::string align = "left";
        if (ls > least) align = cs == least ? "center" : "right";
        d["textAlign"] = align;
        d["autoWidth"] = false;
        d["noWrap"] = true;
        d["fitWidth"] = true;
        if (justified) {
            d["textAlign"] = "left";
            d["fitWidthExact"] = true;
        } else {
            d.erase("fitWidthExact");
        }
        std::vector<double> gaps;
        for (size_t k = 1; k < members.size(); ++k) gaps.push_back(pls[members[k]].baseY - pls[members[k - 1]].baseY);
        const double g = gaps.front();
        // One pitch only where the file's is one: a pitch a few hundredths off drifts line by line
        // (TeX's table rows after a rule sit 0.4 pt further apart than the rest).
        const bool even = g > 0 && std::all_of(gaps.begin(), gaps.end(), [&](double x) { return std::abs(x - g) <= 0.05; });
        if (even) {
            d["lineSpacingMode"] = "pt";
            d["lineSpacingPt"] = g;
        } else {
            JSONValue::Array spacing{JSONValue::Object{}};
            for (double x : gaps) {
                if (x > 0) spacing.emplace_back(JSONValue::Object{{"mode", "pt"}, {"value", x}});
                else spacing.emplace_back(JSONValue::Object{});
            }
            d["paraLineSpacing"] = std::move(spacing);
        }
        out.push_back(std::move(para));
        if (shortLast) out.push_back(std::move(lines[pls[*shortLast].idx]));
    }
    return out;
}

}  // namespace kestrilo
