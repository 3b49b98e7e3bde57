#pragma once
// The process-wide source of fonts and glyph metrics for annotation text, plot labels and exporters.
// Everything it learns is cached behind one lock, held only for lookups and single stores, never
// while the font service makes faces or measures.
#include "text/FontBackend.h"
#include "text/TextMetricsProvider.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrilo {

// A face at a pixel size: what a font id and size resolve to.
struct FontRef {
    FontFaceRef face;
    double px = 0;
    double advancePx(uint32_t glyph) const;
    AscentDescent ascentDescent() const;
};

struct ResolvedGlyph {
    uint16_t fontId = 0;
    uint16_t glyph = 0;
    bool operator==(const ResolvedGlyph&) const = default;
};

class AnnotFontResolver;
struct FontEmbedSource;

// The advances of one style at one size (a sixteenth of a pixel) for the scalars below U+10000,
// read without the lock. An entry is unknown or the advance the resolver's cache holds for it, so
// a read gives what advance() gives. The resolver drops tables it has not used lately; a holder's
// table stays valid (and right) while it holds it, for as long as the resolver lives.
class AdvanceTable {
public:
    // The advance of ch at px, a size within this table's sixteenth of a pixel.
    double advance(char32_t ch, double px) {
        if (ch < 0x10000) {
            if (const Page* page = pages_[ch >> 8].load(std::memory_order_acquire)) {
                const uint64_t bits = page->bits[ch & 0xFF].load(std::memory_order_relaxed);
                if (bits != kUnknown) return std::bit_cast<double>(bits);
            }
        }
        return fill(ch, px);
    }

    AdvanceTable(AnnotFontResolver& fonts, uint16_t style) : fonts_(fonts), style_(style) {}
    ~AdvanceTable();
    AdvanceTable(const AdvanceTable&) = delete;
    AdvanceTable& operator=(const AdvanceTable&) = delete;

private:
    static constexpr uint64_t kUnknown = 0x7FF8DEADBEEF0000ull;  // a NaN no face measures
    struct Page {
        std::atomic<uint64_t> bits[256];
    };
    double fill(char32_t ch, double px);

    AnnotFontResolver& fonts_;
    uint16_t style_;
    std::array<std::atomic<Page*>, 256> pages_{};
};

class AnnotFontResolver final : public TextMetricsProvider, public std::enable_shared_from_this<AnnotFontResolver> {
public:
    // Family ids: sans, the Japanese face, mono, serif.
    static constexpr const char* kFamilies[4] = {"Arial", "Hiragino Sans", "Courier New", "Times New Roman"};
    static constexpr int64_t kSerifFamily = 3;
    // Installed families a text names take ids from here on, one per family for the process.
    static constexpr int64_t kFirstNamedFamily = 0x1000;
    static constexpr int64_t kMaxNamedFamilies = 0x1000;
    static constexpr size_t kMaxFaces = 16384;
    // Registered embedded font bytes live for the process; past this total registration fails.
    static constexpr uint64_t kMaxEmbeddedBytes = 256ull << 20;
    // What is learnt per style and size (advances, glyphs, vertical metrics, the advance table) is
    // kept for this many sizes, the least recently used going first; text in many sizes would
    // otherwise keep it all for the life of the process.
    static constexpr size_t kMaxSizes = 1024;
    // Entries of the embedded fonts' caches (keyed by font, scalar and size) kept before they are
    // emptied and learnt again.
    static constexpr size_t kMaxEmbeddedEntries = size_t{1} << 18;

    explicit AnnotFontResolver(std::shared_ptr<FontBackend> backend, uint64_t maxEmbeddedBytes = kMaxEmbeddedBytes,
                               size_t maxSizes = kMaxSizes);
    static AnnotFontResolver& shared();

    static uint16_t fontId(int64_t family, bool bold, bool italic);
    // The family a text set in a font of this name draws in: the installed family it names
    // (a named id), else the generic one the caller gives.
    int64_t familyForName(std::string_view fontName, int64_t generic);
    // The installed family of a named id; empty for the generic families.
    std::string namedFamily(int64_t family);
    // round(px × 16); sizes are cached per 1/16 pixel. A size that is not finite counts as 0.
    static int64_t pxKey(double px);

    double measure(std::string_view text, int64_t family, bool bold, bool italic, double px);
    double advance(int64_t family, bool bold, bool italic, char32_t ch, double px) override;
    // What kerning moves `right` by after `left` in a style at a size, in pixels: the pair's
    // adjustment in the face that draws both, 0 when two faces draw them.
    double kerning(int64_t family, bool bold, bool italic, char32_t left, char32_t right, double px);
    // The table of a style and size, for callers that measure many characters in it.
    std::shared_ptr<AdvanceTable> advanceTable(int64_t family, bool bold, bool italic, double px);
    ResolvedGlyph resolve(int64_t family, bool bold, bool italic, char32_t ch, double px);
    ResolvedGlyph resolve(std::optional<std::string_view> embeddedFontId, int64_t family, bool bold,
                          bool italic, char32_t ch, double px);
    AscentDescent ascentDescent(int64_t family, bool bold, bool italic, double px) override;
    UnderlineMetrics underlineMetrics(int64_t family, bool bold, bool italic, double px) override;
    FontRef ctFont(uint16_t fontId, double px);

    std::optional<ResolvedGlyph> glyphForScalar(int64_t family, int traits, char32_t ch, double px);
    std::optional<ResolvedGlyph> fallbackGlyph(int64_t family, bool bold, bool italic, char32_t ch, double px);

    enum class Registration { Registered, AlreadyRegistered, Conflict, NotAFont, OverBudget };
    // First registration of a content id wins; the same id with other bytes is refused, so a
    // crafted id collision cannot replace a font.
    Registration registerEmbeddedFont(const std::string& contentId, std::vector<uint8_t> data);
    bool hasEmbeddedFont(std::string_view contentId);
    std::optional<FontRef> embeddedCTFontForEditing(std::string_view contentId, double px);
    double measureEmbedded(std::string_view text, std::string_view contentId, int64_t family, bool bold,
                           bool italic, double px);
    double advanceEmbedded(std::string_view contentId, int64_t family, bool bold, bool italic, char32_t ch,
                           double px) override;
    std::optional<AscentDescent> ascentDescentEmbedded(std::string_view contentId, double px);

    // Critical: every size's tables and the embedded fonts' caches go; a warning: down to half the
    // sizes. Faces and registered font bytes stay. Tables a thread holds live until it lets go.
    void handleMemoryPressure(bool critical);
    // Sizes (style and size pairs) whose tables are kept; for tests and diagnostics.
    size_t keptSizes();

    // Font bytes that look like an sfnt (TrueType, OpenType, collection) or a bare CFF.
    static bool looksLikeFontProgram(const std::vector<uint8_t>& data);

    // What a PDF export embeds, over this resolver's resolve chain at one size (kEmbedPx), so the
    // exported glyphs are the ones shown. The source holds the resolver weakly: it answers nothing
    // once the resolver is gone, or when no shared_ptr owns it (shared() is owned by one).
    FontEmbedSource makeFontEmbedSource();
    static constexpr double kEmbedPx = 64;
    using FontTables = std::map<std::string, std::vector<uint8_t>>;
    // head, hhea, maxp, hmtx, loca and glyf (and cvt, fpgm, prep when present) of a font id.
    std::optional<FontTables> trueTypeTables(int64_t fontKey);
    // A CID-keyed or name-keyed "CFF " with head, hhea and hmtx.
    std::optional<FontTables> cffTables(int64_t fontKey);

private:
    struct SizeKey {
        uint16_t style;
        int64_t pxKey;
        bool operator==(const SizeKey&) const = default;
    };
    struct SizeKeyHash {
        size_t operator()(const SizeKey& k) const noexcept {
            uint64_t h = uint64_t(k.pxKey) * 0x9e3779b97f4a7c15ull ^ uint64_t(k.style) * 0x85ebca77u;
            return size_t(h ^ (h >> 29));
        }
    };
    // Everything learnt of one style at one size, dropped together.
    struct SizeTables {
        std::shared_ptr<AdvanceTable> table;
        std::unordered_map<uint32_t, double> advances;
        std::unordered_map<uint32_t, ResolvedGlyph> resolved;
        std::optional<AscentDescent> ascentDescent;
        std::optional<UnderlineMetrics> underline;
        // The use clock at the last use: stamped under the shared lock, read under the exclusive one.
        mutable std::atomic<uint64_t> lastUse{0};
    };
    struct FallbackFace {
        std::string postScriptName;
        FontFaceRef face;
    };

    FontFaceRef builtInFace(uint16_t fontId);
    // The family name a built-in font id asks the font service for.
    std::string familyNameOf(uint16_t fontId);
    FontFaceRef embeddedFace(std::string_view contentId);
    std::optional<uint16_t> embeddedFamilyId(std::string_view contentId);
    std::optional<ResolvedGlyph> resolveEmbedded(std::string_view contentId, char32_t ch, double px);
    std::optional<ResolvedGlyph> embeddedGlyph(std::string_view contentId, char32_t ch, double px);
    ResolvedGlyph resolveChain(int64_t family, bool bold, bool italic, char32_t ch, double px);
    double advanceOf(ResolvedGlyph glyph, double px);
    // Under the shared lock: the size's tables, stamped as used, or null.
    const SizeTables* findSize(SizeKey key) const;
    // Under the exclusive lock: the size's tables, made when missing; may drop other sizes.
    SizeTables& sizeLocked(SizeKey key);
    void trimSizesLocked(size_t keep, SizeKey spare);
    void trimEmbeddedLocked();

    std::shared_ptr<FontBackend> backend_;

    std::shared_mutex lock_;  // lookups share it; stores and find-or-append take it alone
    std::unordered_map<SizeKey, SizeTables, SizeKeyHash> sizes_;
    size_t maxSizes_;
    std::atomic<uint64_t> useClock_{0};   // advanced when a size is made, so stamps order by use
    std::unordered_map<std::string, std::shared_ptr<const std::vector<uint8_t>>> embeddedFontData_;
    uint64_t embeddedBytes_ = 0;
    uint64_t maxEmbeddedBytes_;
    std::unordered_map<std::string, double> embeddedAdvanceCache_;
    std::unordered_map<std::string, std::optional<AscentDescent>> embeddedAscentDescentCache_;
    // Metrics scale with the size, so one face per font id serves every size.
    std::unordered_map<uint16_t, FontFaceRef> fontCache_;
    // Pair kerning in ems by font id and the pair's glyphs; emptied when it grows past its bound.
    std::unordered_map<uint64_t, double> kernCache_;
    static constexpr size_t kMaxKernPairs = size_t{1} << 16;
    std::vector<std::string> namedFamilies_;
    std::unordered_map<std::string, int64_t> namedFamilyIds_;  // by the name a text gave
    std::vector<FallbackFace> dynamicFamilies_;
    std::unordered_map<std::string, size_t> dynamicIndex_;  // by face identity, not by name alone
    std::unordered_map<std::string, FontFaceRef> embeddedCTFontCache_;
    std::vector<std::string> embeddedFamilies_;
    std::unordered_map<std::string, size_t> embeddedFamilyIndex_;
    std::unordered_map<std::string, std::optional<ResolvedGlyph>> embeddedResolveCache_;
    uint64_t serial_;  // tells this resolver's tables, as threads remember them, from another's
};

}  // namespace kestrilo
