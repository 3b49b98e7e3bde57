/*
 * Turns characters into glyphs of concrete font faces and measures them, remembering the results
 * per style and size. A family and its traits pack into a 16-bit id; resolving tries an embedded
 * font if one is given, then the family itself, family 1 and the backend's fallback face, and
 * advances follow from the glyph found. Methods look in a cache under `lock_`, release it while
 * they compute, then lock again to store. Helpers that lock for themselves must therefore be
 * called unlocked, while `findSize` and the methods ending in Locked need the lock already held.
 * Per-size tables are trimmed by last use, but ids once given out keep their meaning.
 */
#include "text/AnnotFontResolver.h"

#include "foundation/NumberText.h"
#include "foundation/Unicode.h"
#include "text/TextLayout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <shared_mutex>

namespace kestrilo {
namespace {

// Keys read like `f1#192`, or `f1#65#192` with two numbers. The separator keeps neighbouring
// numbers apart: 1 and 23 would otherwise give the same text as 12 and 3.
std::string textKey(std::string_view contentId, int64_t a) {
    std::string key(contentId);
    key += '#';
    key += NumberText::integer(a);
    return key;
}

std::string textKey(std::string_view contentId, int64_t a, int64_t b) {
    std::string key = textKey(contentId, a);
    key += '#';
    key += NumberText::integer(b);
    return key;
}

// A size that is not a number measures as 0 (no caller passes one).
double finitePx(double px) { return std::isfinite(px) ? px : 0; }

// Starts at 1 because serial 0 marks an empty slot in the threads' remembered tables.
std::atomic<uint64_t> nextSerial{1};

}  // namespace

// The face works in its own units and only the size turns them into pixels: 1024 units of a
// 2048-unit em at 12 px give 6. Without a face, or with an em that is not positive, the width is 0
// rather than a division by zero.
double FontRef::advancePx(uint32_t glyph) const {
    if (!face) return 0;
    const double upem = face->metrics().unitsPerEm;
    return upem > 0 ? face->advance(glyph) * px / upem : 0;
}

AscentDescent FontRef::ascentDescent() const {
    if (!face) return {};
    const FaceMetrics& m = face->metrics();
    if (m.unitsPerEm <= 0) return {};
    return {m.ascender * px / m.unitsPerEm, m.descender * px / m.unitsPerEm};
}

// At least one size must be allowed, because `sizeLocked` hands back a reference to the entry it
// has just added and trimming may not remove that one.
AnnotFontResolver::AnnotFontResolver(std::shared_ptr<FontBackend> backend, uint64_t maxEmbeddedBytes, size_t maxSizes)
    : backend_(std::move(backend)), maxSizes_(std::max<size_t>(maxSizes, 1)), maxEmbeddedBytes_(maxEmbeddedBytes),
      serial_(nextSerial++) {}

AnnotFontResolver& AnnotFontResolver::shared() {
    // Owned by a shared_ptr (never destroyed) so the export's font source can hold it weakly.
    static const std::shared_ptr<AnnotFontResolver>* resolver =
        new std::shared_ptr<AnnotFontResolver>(std::make_shared<AnnotFontResolver>(makeSystemFontBackend()));
    return **resolver;
}

// Packs the family above two trait bits, bold as 2 and italic as 1, so family 2 in bold italic is
// 2 * 4 + 3 = 11. Other code takes the id apart with `>> 2` and `& 3`, so the layout must stay the
// same everywhere.
uint16_t AnnotFontResolver::fontId(int64_t family, bool bold, bool italic) {
    const bool named = family >= kFirstNamedFamily && family < kFirstNamedFamily + kMaxNamedFamilies;
    // A family outside the named range wraps into 0...3, negative ones included: 6 becomes 2 and
    // -1 becomes 3. It can then index `kFamilies`.
    const int64_t fam = named ? family : ((family % 4) + 4) % 4;
    return uint16_t(fam * 4 + (bold ? 2 : 0) + (italic ? 1 : 0));
}

// Sizes are keyed in sixteenths of a pixel, so 12 and 12.03 both give 192 and share their cached
// values. Anything not finite or too large for the integer conversion falls to key 0, since
// converting it would be undefined.
int64_t AnnotFontResolver::pxKey(double px) {
    const double scaled = std::round(px * 16);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) return 0;
    return int64_t(scaled);
}

// --- Faces -------------------------------------------------------------------------------------

int64_t AnnotFontResolver::familyForName(std::string_view fontName, int64_t generic) {
    // A subset's name such as `ABCDEF+Name` has its plus at index 6, so seven characters go. A
    // plus elsewhere belongs to the name and stays.
    if (const size_t plus = fontName.find('+'); plus == 6) fontName.remove_prefix(7);  // a subset's tag
    if (fontName.empty() || fontName.size() > 200) return generic;  // no family has such a name
    const std::string key(fontName);
    {
        std::shared_lock guard(lock_);
        if (auto it = namedFamilyIds_.find(key); it != namedFamilyIds_.end()) return it->second < 0 ? generic : it->second;
    }
    // The generic Latin families' own names, and the generic names of style sheets, keep the
    // generic ids (and the exports' standard faces).
    const std::string lower = Unicode::lowercased(fontName);
    for (int64_t own : {int64_t(0), int64_t(2), kSerifFamily})
        if (lower == Unicode::lowercased(kFamilies[own])) return generic;
    for (std::string_view css : {"serif", "sans-serif", "sans", "monospace", "mono", "system-ui", "cursive", "fantasy"})
        if (lower == css) return generic;
    // The backend is asked with no lock held, so another thread may settle the same name
    // meanwhile. The second lookup under the exclusive lock lets its answer stand.
    const std::string family = backend_->installedFamily(fontName);
    std::lock_guard guard(lock_);
    if (auto it = namedFamilyIds_.find(key); it != namedFamilyIds_.end()) return it->second < 0 ? generic : it->second;
    // -1 records that the name has no family of its own. The caller's `generic` is not stored, so
    // a later call with another generic gets that one back.
    int64_t id = -1;
    if (!family.empty()) {
        const auto known = std::find(namedFamilies_.begin(), namedFamilies_.end(), family);
        if (known != namedFamilies_.end()) {
            // Names leading to the same installed family share one id. An id is the position in
            // `namedFamilies_` plus `kFirstNamedFamily`, so entries there may be appended but
            // never reordered or removed.
            id = kFirstNamedFamily + (known - namedFamilies_.begin());
        } else if (int64_t(namedFamilies_.size()) < kMaxNamedFamilies && namedFamilyIds_.size() < kMaxFaces) {
            id = kFirstNamedFamily + int64_t(namedFamilies_.size());
            namedFamilies_.push_back(family);
        }
    }
    if (namedFamilyIds_.size() < kMaxFaces) namedFamilyIds_.emplace(key, id);
    return id < 0 ? generic : id;
}

// Returns a copy, because a reference into the vector could dangle as soon as the lock is released
// and another thread adds a family.
std::string AnnotFontResolver::namedFamily(int64_t family) {
    if (family < kFirstNamedFamily || family >= kFirstNamedFamily + kMaxNamedFamilies) return {};
    std::shared_lock guard(lock_);
    const size_t index = size_t(family - kFirstNamedFamily);
    return index < namedFamilies_.size() ? namedFamilies_[index] : std::string();
}

std::string AnnotFontResolver::familyNameOf(uint16_t id) {
    const int64_t fam = id >> 2;
    if (fam < 4) return kFamilies[fam];
    std::string name = namedFamily(fam);
    return name.empty() ? std::string(kFamilies[0]) : name;
}

// The id's range tells where the face comes from: from 0xC000 an embedded font, from 0x8000 a
// fallback face found earlier, below that a built-in or named family. In the upper two ranges the
// low 14 bits are the index into the matching list.
FontFaceRef AnnotFontResolver::builtInFace(uint16_t id) {
    {
        std::shared_lock guard(lock_);
        if (auto it = fontCache_.find(id); it != fontCache_.end()) return it->second;
    }
    FontFaceRef face;
    if (id >= 0xC000) {
        std::string contentId;
        {
            std::lock_guard guard(lock_);
            const size_t index = id & 0x3FFF;
            if (index < embeddedFamilies_.size()) contentId = embeddedFamilies_[index];
        }
        face = embeddedFace(contentId);
        if (!face) face = backend_->namedFace(kFamilies[0], false, false);
    } else if (id >= 0x8000) {
        {
            std::lock_guard guard(lock_);
            const size_t index = id & 0x3FFF;
            if (index < dynamicFamilies_.size()) face = dynamicFamilies_[index].face;
        }
        if (!face) face = backend_->namedFace(kFamilies[0], false, false);
    } else {
        const std::string name = familyNameOf(id);
        const bool bold = id & 2, italic = id & 1;
        // The style gives way before the family does: the styled face, the family's regular face,
        // the default family styled, then the default family regular.
        if (bold || italic) face = backend_->namedFace(name, bold, italic);
        if (!face) face = backend_->namedFace(name, false, false);
        if (!face && name != kFamilies[0]) face = backend_->namedFace(kFamilies[0], bold, italic);
        if (!face && name != kFamilies[0]) face = backend_->namedFace(kFamilies[0], false, false);
    }
    // Finding no face at all is not cached, so the next call tries again.
    if (!face) return nullptr;
    std::lock_guard guard(lock_);
    // When two threads load the same id, the first face stored wins and both return it.
    return fontCache_.try_emplace(id, face).first->second;
}

FontRef AnnotFontResolver::ctFont(uint16_t id, double px) { return FontRef{builtInFace(id), px}; }

// --- Resolve chain -----------------------------------------------------------------------------

std::optional<ResolvedGlyph> AnnotFontResolver::glyphForScalar(int64_t family, int traits, char32_t ch,
                                                               double /*px*/) {
    // Built without traits, the id has its two low bits clear, so the trait bits can be set
    // directly.
    const uint16_t id = uint16_t(fontId(family, false, false) | (traits & 3));
    const FontFaceRef face = builtInFace(id);
    if (!face) return std::nullopt;
    const uint32_t glyph = face->glyph(ch);
    // Glyph 0 means the face lacks the character, and `ResolvedGlyph` has only 16 bits for the
    // number, so a larger one would be cut to a different glyph. Both count as not found and let
    // the chain go on.
    if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    return ResolvedGlyph{id, uint16_t(glyph)};
}

std::optional<ResolvedGlyph> AnnotFontResolver::fallbackGlyph(int64_t family, bool bold, bool italic,
                                                              char32_t ch, double /*px*/) {
    const uint16_t style = fontId(family, bold, italic);
    const FontFaceRef face = backend_->fallbackFace(familyNameOf(style), bold, italic, ch);
    if (!face) return std::nullopt;
    const uint32_t glyph = face->glyph(ch);
    if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    size_t index;
    {
        std::lock_guard guard(lock_);
        // Faces are recognised by identity, so the many characters one fallback face serves share
        // a single id instead of using up an entry each.
        auto it = dynamicIndex_.find(face->identity());
        if (it != dynamicIndex_.end()) {
            index = it->second;
        } else {
            if (dynamicFamilies_.size() >= kMaxFaces) return std::nullopt;
            index = dynamicFamilies_.size();
            dynamicFamilies_.push_back({face->postScriptName(), face});
            dynamicIndex_.emplace(face->identity(), index);
        }
    }
    // Index 3 becomes id 0x8003. The index must stay below 0x4000, or the id would run into the
    // embedded range.
    return ResolvedGlyph{uint16_t(0x8000 | index), uint16_t(glyph)};
}

// --- Per-size tables ---------------------------------------------------------------------------

const AnnotFontResolver::SizeTables* AnnotFontResolver::findSize(SizeKey key) const {
    // The caller holds `lock_`, shared being enough because the stamp is atomic. The pointer is
    // good only while that lock is held, since a trim may erase the entry. A lookup stamps the
    // current clock without advancing it, so several sizes can carry equal stamps.
    const auto it = sizes_.find(key);
    if (it == sizes_.end()) return nullptr;
    it->second.lastUse.store(useClock_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return &it->second;
}

// Finds or adds the entry for a size and makes it the newest. It needs the exclusive lock, and the
// reference must not be used after the lock is released.
AnnotFontResolver::SizeTables& AnnotFontResolver::sizeLocked(SizeKey key) {
    auto [it, added] = sizes_.try_emplace(key);
    it->second.lastUse.store(useClock_.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    // With a cap of 64, the 65th size trims the map to 48, dropping 17; the next trim comes only
    // after another 17 new sizes.
    if (added && sizes_.size() > maxSizes_) {
        // A quarter at a time, so a run of new sizes sorts the stamps once per many of them.
        trimSizesLocked(maxSizes_ - maxSizes_ / 4, key);
        it = sizes_.find(key);
    }
    return it->second;
}

// Drops the least recently used sizes until `keep` are left, never touching `spare`. Its stamp is
// left out of the ranking so that it cannot take the place of an entry that really can go.
void AnnotFontResolver::trimSizesLocked(size_t keep, SizeKey spare) {
    if (sizes_.size() <= keep) return;
    std::vector<uint64_t> stamps;
    stamps.reserve(sizes_.size());
    for (const auto& [key, tables] : sizes_)
        if (!(key == spare)) stamps.push_back(tables.lastUse.load(std::memory_order_relaxed));
    const size_t drop = sizes_.size() - std::max<size_t>(keep, sizes_.contains(spare) ? 1 : 0);
    if (drop == 0) return;
    // Only the boundary is needed, not a full sort: of the stamps 5, 9, 2 and 7 with two to drop,
    // it finds 5, and the loop removes 5 and 2. Equal stamps may put more entries at or under the
    // boundary, so the loop also stops at the count.
    std::nth_element(stamps.begin(), stamps.begin() + (drop - 1), stamps.end());
    const uint64_t newestDropped = stamps[drop - 1];
    size_t dropped = 0;
    for (auto it = sizes_.begin(); it != sizes_.end() && dropped < drop;) {
        if (!(it->first == spare) && it->second.lastUse.load(std::memory_order_relaxed) <= newestDropped) {
            it = sizes_.erase(it);   // a table a thread holds lives on in its shared_ptr
            ++dropped;
        } else {
            ++it;
        }
    }
}

// The three caches share one limit and are emptied together. It runs before an insertion, so the
// total can pass the limit by one entry until the next call. An iterator or reference into these
// caches does not survive it.
void AnnotFontResolver::trimEmbeddedLocked() {
    if (embeddedAdvanceCache_.size() + embeddedResolveCache_.size() + embeddedAscentDescentCache_.size() <=
        kMaxEmbeddedEntries)
        return;
    embeddedAdvanceCache_.clear();
    embeddedResolveCache_.clear();
    embeddedAscentDescentCache_.clear();
}

void AnnotFontResolver::handleMemoryPressure(bool critical) {
    // Declared before the guard, so it is destroyed after the guard has unlocked. Freeing many
    // tables then keeps no other thread waiting.
    std::unordered_map<SizeKey, SizeTables, SizeKeyHash> released;   // freed after the lock
    std::lock_guard guard(lock_);
    // Only values that can be computed again are dropped. Faces, family lists and embedded bytes
    // stay, because ids already handed out refer to them.
    if (critical) {
        released.swap(sizes_);
        embeddedAdvanceCache_.clear();
        embeddedResolveCache_.clear();
        embeddedAscentDescentCache_.clear();
        kernCache_.clear();
        return;
    }
    // Under lesser pressure the more recently used sizes stay, up to half the cap: 32 for a cap of
    // 64.
    trimSizesLocked(maxSizes_ / 2, SizeKey{0xFFFF, 0});
}

size_t AnnotFontResolver::keptSizes() {
    std::shared_lock guard(lock_);
    return sizes_.size();
}

namespace {

// The spaces that set words apart by a width of their own (no break, tab or zero-width joiner).
bool spacing(char32_t ch) {
    return ch == U' ' || ch == 0xA0 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

}  // namespace

ResolvedGlyph AnnotFontResolver::resolveChain(int64_t family, bool bold, bool italic, char32_t ch, double px) {
    const uint16_t style = fontId(family, bold, italic);
    // A control character has no glyph in any built-in or system face: it is measured as the asked
    // face's missing glyph and never drawn, whatever an installed font happens to map it to.
    if (Unicode::isControl(ch)) return ResolvedGlyph{style, 0};
    // The size takes part only in the key; the glyph lookups themselves ignore it. Resolved glyphs
    // thus live in the same entry as the size's advances and are trimmed with them.
    const SizeKey key{style, pxKey(px)};
    {
        std::shared_lock guard(lock_);
        if (const SizeTables* tables = findSize(key)) {
            if (auto it = tables->resolved.find(uint32_t(ch)); it != tables->resolved.end()) return it->second;
        }
    }
    // Read back from the packed id, so a family outside the valid ranges has already been wrapped
    // here.
    const int traits = style & 3;
    const int64_t fam = style >> 2;
    std::optional<ResolvedGlyph> result = glyphForScalar(fam, traits, ch, px);
    // An installed face that maps a space to a glyph of no width (TeX's maths faces do) has no
    // space to give: it takes the generic face's the family's name implies, so the words it parts
    // keep their room on the canvas and in the exports.
    if (result && fam >= kFirstNamedFamily && spacing(ch) && !(advanceOf(*result, px) > 0)) {
        const std::string name = familyNameOf(style);
        result = glyphForScalar(TextLayout::monoFontName(name) ? 2 : TextLayout::serifFontName(name) ? kSerifFamily : 0, traits,
                                ch, px);
    }
    // Family 1 comes before the system's fallback and is skipped if it was the family asked for,
    // as it has just failed. The asked traits are kept.
    if (!result && fam != 1) result = glyphForScalar(1, traits, ch, px);
    if (!result) result = fallbackGlyph(fam, bold, italic, ch, px);
    // A character no face has becomes glyph 0 of the asked style. That answer is cached too, so
    // the costly fallback search is not repeated while the size is kept.
    const ResolvedGlyph answer = result.value_or(ResolvedGlyph{style, 0});
    std::lock_guard guard(lock_);
    sizeLocked(key).resolved.insert_or_assign(uint32_t(ch), answer);
    return answer;
}

ResolvedGlyph AnnotFontResolver::resolve(int64_t family, bool bold, bool italic, char32_t ch, double px) {
    return resolveChain(family, bold, italic, ch, px);
}

// An absent or empty embedded id goes straight to the ordinary chain, and so does a character the
// embedded font lacks. One run of text can therefore mix glyphs of several fonts, and the font id
// of each result has to be respected.
ResolvedGlyph AnnotFontResolver::resolve(std::optional<std::string_view> embeddedFontId, int64_t family,
                                         bool bold, bool italic, char32_t ch, double px) {
    if (embeddedFontId && !embeddedFontId->empty()) {
        if (auto glyph = resolveEmbedded(*embeddedFontId, ch, px)) return *glyph;
    }
    return resolveChain(family, bold, italic, ch, px);
}

// --- Advances and vertical metrics -------------------------------------------------------------

double AnnotFontResolver::kerning(int64_t family, bool bold, bool italic, char32_t left, char32_t right, double px) {
    px = finitePx(px);
    const ResolvedGlyph a = resolveChain(family, bold, italic, left, px);
    const ResolvedGlyph b = resolveChain(family, bold, italic, right, px);
    // A pair is kerned only when both characters come from the same face and have real glyphs; one
    // taken from a fallback face beside one from the family gets 0.
    if (a.fontId != b.fontId || a.glyph == 0 || b.glyph == 0 || a.fontId >= 0xC000) return 0;
    // Font id, left glyph and right glyph take 16 bits each and cannot overlap. The size is absent
    // because the cache holds kerning per em: -0.05 gives -1 at 20 px and -2 at 40 px.
    const uint64_t key = uint64_t(a.fontId) << 32 | uint64_t(a.glyph) << 16 | b.glyph;
    {
        std::shared_lock guard(lock_);
        if (auto it = kernCache_.find(key); it != kernCache_.end()) return it->second * px;
    }
    const FontFaceRef face = builtInFace(a.fontId);
    const double em = face ? face->pairKerning(left, right) / face->metrics().unitsPerEm : 0;
    std::lock_guard guard(lock_);
    // A full cache is emptied rather than trimmed; the pairs still in use are simply looked up
    // again.
    if (kernCache_.size() >= kMaxKernPairs) kernCache_.clear();
    kernCache_.try_emplace(key, std::isfinite(em) ? em : 0);
    return (std::isfinite(em) ? em : 0) * px;
}

// Goes through `builtInFace`, which takes the lock, so it must not be called with `lock_` held. An
// id that leads to no face measures 0.
double AnnotFontResolver::advanceOf(ResolvedGlyph glyph, double px) {
    return ctFont(glyph.fontId, px).advancePx(glyph.glyph);
}

double AnnotFontResolver::advance(int64_t family, bool bold, bool italic, char32_t ch, double px) {
    px = finitePx(px);
    const SizeKey key{fontId(family, bold, italic), pxKey(px)};
    {
        std::shared_lock guard(lock_);
        if (const SizeTables* tables = findSize(key)) {
            if (auto it = tables->advances.find(uint32_t(ch)); it != tables->advances.end()) return it->second;
        }
    }
    const double value = advanceOf(resolveChain(family, bold, italic, ch, px), px);
    std::lock_guard guard(lock_);
    // The first stored advance of a key stays, so every thread (and every remembered copy) agrees.
    // A size dropped and learnt again measures the same faces, so it agrees too.
    return sizeLocked(key).advances.try_emplace(uint32_t(ch), value).first->second;
}

// Owns its pages through raw pointers. Relaxed loads are enough, as no other thread may still use
// a table that is being destroyed.
AdvanceTable::~AdvanceTable() {
    for (std::atomic<Page*>& page : pages_) delete page.load(std::memory_order_relaxed);
}

// Asks the resolver for an advance and files it for reading without a lock. The table calls back
// into the resolver that made it, so it may be filled only while that resolver lives.
double AdvanceTable::fill(char32_t ch, double px) {
    const double value = fonts_.advance(style_ >> 2, style_ & 2, style_ & 1, ch, px);
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    // The pages cover the first 0x10000 characters; others are answered by the resolver each time.
    // A value with the same bits as the marker for an unfilled entry could not be told from one,
    // so it is not stored.
    if (ch >= 0x10000 || bits == kUnknown) return value;
    // The high byte picks the page and the low byte the entry: U+0416 is entry 0x16 of page 0x04.
    // Pages are created on first use, so a table for plain Latin text stays small.
    std::atomic<Page*>& slot = pages_[ch >> 8];
    Page* page = slot.load(std::memory_order_acquire);
    if (!page) {
        auto fresh = std::make_unique<Page>();
        for (std::atomic<uint64_t>& entry : fresh->bits) entry.store(kUnknown, std::memory_order_relaxed);
        // The page is published only after each entry holds the unknown marker; the release here
        // and the acquire on loading keep another thread from seeing entries not yet set. The
        // loser of a race frees its own page through the `unique_ptr`.
        if (slot.compare_exchange_strong(page, fresh.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
            page = fresh.release();
        }  // else another thread's page is there and `page` holds it
    }
    // Every thread stores the same value: the first advance the cache kept for this key.
    page->bits[ch & 0xFF].store(bits, std::memory_order_relaxed);
    return value;
}

namespace {

// Each thread remembers the tables it used last, so finding one needs no lock. Entries are tagged
// with the resolver's serial, never reused, so a remembered table is never one of a resolver gone;
// each holds its table, so a table the resolver drops stays valid here.
struct RememberedTable {
    uint64_t serial = 0;  // 0: empty
    uint16_t style = 0;
    int64_t pxKey = 0;
    std::shared_ptr<AdvanceTable> table;
};

// Gives the one slot this style and size may occupy, which can hold something else, so the caller
// must compare serial, style and key. Two sizes falling on one slot just replace each other.
RememberedTable& rememberedTable(uint16_t style, int64_t key) {
    thread_local std::array<RememberedTable, 32> remembered{};
    const uint64_t h = uint64_t(key) * 0x9E3779B97F4A7C15ull ^ uint64_t(style) * 0x85EBCA77u;
    // With 32 slots the remainder uses only the lowest five bits, so the higher bits are folded in
    // first.
    return remembered[(h ^ (h >> 29)) % remembered.size()];
}

}  // namespace

std::shared_ptr<AdvanceTable> AnnotFontResolver::advanceTable(int64_t family, bool bold, bool italic, double px) {
    const uint16_t style = fontId(family, bold, italic);
    const int64_t key = pxKey(finitePx(px));
    RememberedTable& slot = rememberedTable(style, key);
    // A hit here does not renew the size's stamp in the resolver. A size read only this way can be
    // trimmed there, while this thread goes on with the table it holds.
    if (slot.serial == serial_ && slot.style == style && slot.pxKey == key) return slot.table;
    const SizeKey tableKey{style, key};
    std::shared_ptr<AdvanceTable> table;
    {
        std::shared_lock guard(lock_);
        if (const SizeTables* tables = findSize(tableKey)) table = tables->table;
    }
    if (!table) {
        std::lock_guard guard(lock_);
        SizeTables& tables = sizeLocked(tableKey);
        // Another thread may have made the table between the two locks, so it is checked again and
        // one table is shared while the size is kept.
        if (!tables.table) tables.table = std::make_shared<AdvanceTable>(*this, style);
        table = tables.table;
    }
    slot = {serial_, style, key, table};
    return table;
}

// Adds up single advances without kerning. The table is fetched once for the whole text, so
// characters already filled in cost no lock and no hashing.
double AnnotFontResolver::measure(std::string_view text, int64_t family, bool bold, bool italic, double px) {
    if (text.empty()) return 0;
    const std::shared_ptr<AdvanceTable> table = advanceTable(family, bold, italic, px);
    double width = 0;
    for (size_t pos = 0; pos < text.size();) {
        // A byte below 0x80 is a whole character in UTF-8 and needs no decoding.
        const char32_t ch = uint8_t(text[pos]) < 0x80 ? char32_t(text[pos++]) : Unicode::nextScalar(text, pos);
        width += table->advance(ch, px);
    }
    return width;
}

AscentDescent AnnotFontResolver::ascentDescent(int64_t family, bool bold, bool italic, double px) {
    px = finitePx(px);
    const SizeKey key{fontId(family, bold, italic), pxKey(px)};
    {
        std::shared_lock guard(lock_);
        if (const SizeTables* tables = findSize(key); tables && tables->ascentDescent) return *tables->ascentDescent;
    }
    const AscentDescent value = ctFont(key.style, px).ascentDescent();
    std::lock_guard guard(lock_);
    sizeLocked(key).ascentDescent = value;
    return value;
}

UnderlineMetrics AnnotFontResolver::underlineMetrics(int64_t family, bool bold, bool italic, double px) {
    px = finitePx(px);
    const SizeKey key{fontId(family, bold, italic), pxKey(px)};
    {
        std::shared_lock guard(lock_);
        if (const SizeTables* tables = findSize(key); tables && tables->underline) return *tables->underline;
    }
    const double size = px;
    const FontRef font = ctFont(key.style, size);
    const AscentDescent ad = font.ascentDescent();
    double position = 0, thickness = 0;
    if (font.face && font.face->metrics().unitsPerEm > 0) {
        const FaceMetrics& m = font.face->metrics();
        position = m.underlinePosition * size / m.unitsPerEm;
        thickness = m.underlineThickness * size / m.unitsPerEm;
    }
    // Fonts give the position as negative below the baseline, while the result is a positive
    // distance: -150 units of a 1000-unit em at 20 px give 3. A position not below the baseline is
    // replaced by half the descent, and a missing thickness by a fourteenth of the size, neither
    // under 1 px: at 28 px the thickness is 2, at 7 px it is 1.
    const UnderlineMetrics value{position < 0 ? -position : std::max(ad.descent * 0.5, 1.0),
                                 thickness > 0 ? thickness : std::max(size / 14, 1.0)};
    std::lock_guard guard(lock_);
    sizeLocked(key).underline = value;
    return value;
}

// --- Embedded fonts ----------------------------------------------------------------------------

bool AnnotFontResolver::looksLikeFontProgram(const std::vector<uint8_t>& data) {
    // Looks only at the header, to turn away data that is plainly something else; the backend can
    // still refuse it later. Twelve bytes are the fixed header of a TrueType or OpenType file.
    if (data.size() < 12) return false;
    const uint32_t tag = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const uint16_t numTables = uint16_t(data[4] << 8 | data[5]);
    switch (tag) {
    case 0x00010000:   // TrueType
    case 0x4F54544F:   // 'OTTO'
    case 0x74727565:   // 'true'
        // The table directory, 16 bytes for each table, must fit after the header: 10 tables need
        // at least 172 bytes.
        return numTables > 0 && uint64_t(numTables) * 16 + 12 <= data.size();
    case 0x74746366:   // 'ttcf'
        return true;
    default:
        break;
    }
    // A bare CFF: major version 1, header size at least 4, offset size 1...4.
    return data[0] == 1 && data[2] >= 4 && data[3] >= 1 && data[3] <= 4 && data[2] < data.size();
}

AnnotFontResolver::Registration AnnotFontResolver::registerEmbeddedFont(const std::string& contentId,
                                                                        std::vector<uint8_t> data) {
    if (!looksLikeFontProgram(data)) return Registration::NotAFont;
    std::lock_guard guard(lock_);
    if (auto it = embeddedFontData_.find(contentId); it != embeddedFontData_.end()) {
        // An id stays bound to its first bytes, so faces and widths cached under it remain right.
        // The check comes before the budget, so registering the same font again succeeds even when
        // the budget is used up.
        return *it->second == data ? Registration::AlreadyRegistered : Registration::Conflict;
    }
    // The subtraction cannot wrap, since the total never passes the limit. With a limit of 100 and
    // 70 used, 30 more bytes are taken and 31 refused.
    if (data.size() > maxEmbeddedBytes_ - embeddedBytes_) return Registration::OverBudget;
    embeddedBytes_ += data.size();
    embeddedFontData_.emplace(contentId, std::make_shared<const std::vector<uint8_t>>(std::move(data)));
    return Registration::Registered;
}

bool AnnotFontResolver::hasEmbeddedFont(std::string_view contentId) {
    std::lock_guard guard(lock_);
    return embeddedFontData_.count(std::string(contentId)) > 0;
}

FontFaceRef AnnotFontResolver::embeddedFace(std::string_view contentId) {
    if (contentId.empty()) return nullptr;
    const std::string key(contentId);
    std::shared_ptr<const std::vector<uint8_t>> bytes;
    {
        std::shared_lock guard(lock_);
        if (auto it = embeddedCTFontCache_.find(key); it != embeddedCTFontCache_.end()) return it->second;
        if (auto it = embeddedFontData_.find(key); it != embeddedFontData_.end()) bytes = it->second;
    }
    if (!bytes) return nullptr;  // not cached: a later registration is found on the next call
    // The shared pointer keeps the bytes alive while the backend reads them outside the lock.
    FontFaceRef face = backend_->faceFromBytes(bytes);
    if (!face) return nullptr;
    std::lock_guard guard(lock_);
    return embeddedCTFontCache_.try_emplace(key, face).first->second;
}

std::optional<FontRef> AnnotFontResolver::embeddedCTFontForEditing(std::string_view contentId, double px) {
    FontFaceRef face = embeddedFace(contentId);
    if (!face) return std::nullopt;
    return FontRef{face, px};
}

// Numbers embedded fonts in the order they are first asked for and returns the bare index;
// `embeddedGlyph` adds the 0xC000 that marks the range. Entries are never removed, so an index
// stays valid.
std::optional<uint16_t> AnnotFontResolver::embeddedFamilyId(std::string_view contentId) {
    std::lock_guard guard(lock_);
    const std::string key(contentId);
    if (auto it = embeddedFamilyIndex_.find(key); it != embeddedFamilyIndex_.end()) return uint16_t(it->second);
    if (embeddedFamilies_.size() >= kMaxFaces) return std::nullopt;
    const size_t index = embeddedFamilies_.size();
    embeddedFamilies_.push_back(key);
    embeddedFamilyIndex_.emplace(key, index);
    return uint16_t(index);
}

std::optional<ResolvedGlyph> AnnotFontResolver::embeddedGlyph(std::string_view contentId, char32_t ch, double) {
    const FontFaceRef face = embeddedFace(contentId);
    if (!face) return std::nullopt;
    const uint32_t glyph = face->glyph(ch);
    if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    // An id is taken only once the font has proved to hold the character, so fonts that cannot be
    // read use none of the limited places.
    const std::optional<uint16_t> familyId = embeddedFamilyId(contentId);
    if (!familyId) return std::nullopt;
    return ResolvedGlyph{uint16_t(0xC000 | *familyId), uint16_t(glyph)};
}

std::optional<ResolvedGlyph> AnnotFontResolver::resolveEmbedded(std::string_view contentId, char32_t ch, double px) {
    const std::string key = textKey(contentId, int64_t(ch), pxKey(px));
    {
        std::shared_lock guard(lock_);
        // The cached value is itself optional: an empty one is a remembered miss, which is
        // different from having no entry.
        if (auto it = embeddedResolveCache_.find(key); it != embeddedResolveCache_.end()) return it->second;
    }
    const std::optional<ResolvedGlyph> result = embeddedGlyph(contentId, ch, px);
    // A miss is cached only once the bytes are registered, so text laid out before registration
    // is right afterwards.
    if (!result && !hasEmbeddedFont(contentId)) return result;
    std::lock_guard guard(lock_);
    trimEmbeddedLocked();
    embeddedResolveCache_.insert_or_assign(key, result);
    return result;
}

double AnnotFontResolver::advanceEmbedded(std::string_view contentId, int64_t family, bool bold, bool italic,
                                          char32_t ch, double px) {
    px = finitePx(px);
    const int64_t size = pxKey(px);
    // The fallback style is part of what the advance depends on, so it is part of the key.
    const std::string key = textKey(contentId, int64_t(ch), size) + "#" + NumberText::integer(fontId(family, bold, italic));
    {
        std::shared_lock guard(lock_);
        if (auto it = embeddedAdvanceCache_.find(key); it != embeddedAdvanceCache_.end()) return it->second;
    }
    // A character the embedded font lacks gets the width of the fallback family, matching the
    // glyph `resolve` would choose for it.
    double value;
    if (const std::optional<ResolvedGlyph> glyph = resolveEmbedded(contentId, ch, px)) {
        value = advanceOf(*glyph, px);
    } else {
        value = advance(family, bold, italic, ch, px);
    }
    // Without registered bytes the width is the fallback's. It is returned but not kept, since
    // registering the font later may change it.
    if (!hasEmbeddedFont(contentId)) return value;
    std::lock_guard guard(lock_);
    trimEmbeddedLocked();
    embeddedAdvanceCache_.insert_or_assign(key, value);
    return value;
}

double AnnotFontResolver::measureEmbedded(std::string_view text, std::string_view contentId, int64_t family,
                                          bool bold, bool italic, double px) {
    double width = 0;
    for (size_t pos = 0; pos < text.size();) {
        width += advanceEmbedded(contentId, family, bold, italic, Unicode::nextScalar(text, pos), px);
    }
    return width;
}

std::optional<AscentDescent> AnnotFontResolver::ascentDescentEmbedded(std::string_view contentId, double px) {
    px = finitePx(px);
    const int64_t size = pxKey(px);
    const std::string key = textKey(contentId, size);
    {
        std::shared_lock guard(lock_);
        if (auto it = embeddedAscentDescentCache_.find(key); it != embeddedAscentDescentCache_.end()) return it->second;
    }
    std::optional<AscentDescent> value;
    if (const FontFaceRef face = embeddedFace(contentId)) value = FontRef{face, px}.ascentDescent();
    // An empty result is remembered when the bytes are registered but yield no face; for an
    // unknown id it is not, so a later registration takes effect.
    if (!value && !hasEmbeddedFont(contentId)) return value;
    std::lock_guard guard(lock_);
    trimEmbeddedLocked();
    embeddedAscentDescentCache_.insert_or_assign(key, value);
    return value;
}

}  // namespace kestrilo
