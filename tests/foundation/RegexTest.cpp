/*
 * Checks compiling, searching, replacing and caching against small inputs with known results. A
 * pattern becomes a regex through compile or cached, and the regex then takes subjects through
 * firstMatch, allMatches and replaceAll, whose results carry a status beside the matches or the
 * text. The status has to be read with them: a plain miss, a search stopped at its limit and a
 * subject that is not UTF-8 all leave firstMatch without a match. Table rows run under a trace, so
 * a failure names its row.
 */
#include "foundation/Regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using kestrilo::Regex;
using kestrilo::RegexMatch;
using kestrilo::RegexOptions;
using kestrilo::RegexRange;
using kestrilo::RegexStatus;

namespace {

constexpr RegexOptions kIgnoreCase{.caseInsensitive = true};

struct FirstMatchCase {
    const char* name;
    const char* pattern;
    RegexOptions options;
    const char* subject;
    std::optional<std::vector<std::string>> groups;  // nullopt: no match
};

// Checks the status here because a search that was stopped or refused also has no match, and would
// otherwise pass as a row that expects nullopt.
std::optional<std::vector<std::string>> groupsOf(const Regex& regex, std::string_view subject) {
    const auto found = regex.firstMatch(subject);
    EXPECT_EQ(found.status, RegexStatus::Ok);
    if (!found.match) return std::nullopt;
    return found.match->texts();
}

// Ranges are a start and a length, not a start and an end. Group 0 is the whole match and is set
// in every match, so it is dereferenced unchecked.
std::vector<RegexRange> wholeRanges(const kestrilo::RegexAllMatches& all) {
    std::vector<RegexRange> out;
    for (const RegexMatch& m : all.matches) out.push_back(*m.byteRange(0));
    return out;
}

}  // namespace

TEST(Regex, FirstMatchTable) {
    // The expected texts begin with the whole match, followed by the capture groups in pattern
    // order: "^\\$P(\\d+)N$" on "$P12N" gives "$P12N" and then "12".
    const FirstMatchCase cases[] = {
        {"keyword pattern", "^\\$P(\\d+)N$", kIgnoreCase, "$P12N", {{"$P12N", "12"}}},
        {"keyword pattern ignores case", "^\\$P(\\d+)N$", kIgnoreCase, "$p12n", {{"$p12n", "12"}}},
        {"case respected without the option", "-A$", {}, "FSC-a", std::nullopt},
        {"case ignored with the option", "-A$", kIgnoreCase, "FSC-a", {{"-a"}}},
        {"accented letters fold", "école", kIgnoreCase, "ÉCOLE normale", {{"ÉCOLE"}}},
        {"final sigma folds with sigma", "σοφος", kIgnoreCase, "ΣΟΦΟΣ", {{"ΣΟΦΟΣ"}}},
        {"digits are Unicode digits", "^(\\d+)$", {}, "٣٤٥", {{"٣٤٥", "٣٤٥"}}},
        {"word characters are Unicode letters", "\\w+", {}, "  héllo wörld", {{"héllo"}}},
        {"word boundary around non-ASCII letters", "\\bö\\w*", {}, "x över", {{"över"}}},
        {"Japanese ranges", "[぀-ヿ㐀-鿿＀-￯]", {}, "CD4 陽性", {{"陽"}}},
        {"Japanese ranges, none present", "[぀-ヿ㐀-鿿＀-￯]", {}, "CD4 positive", std::nullopt},
        {"white space other than line feeds", "[^\\S\\n]+", {}, "a\n\t b", {{"\t "}}},
        {"hex escape for a quote", "name%3D\\x22(\\w+)\\x22", kIgnoreCase, "x name%3D\"Mean\" y",
         {{"name%3D\"Mean\"", "Mean"}}},
        {"day-month-year date", "^([0-9]{1,2})[/\\-]([A-Za-z]{3})[/\\-]([0-9]{2,4})$", {}, "05-Jan-98",
         {{"05-Jan-98", "05", "Jan", "98"}}},
        {"dot does not cross a line feed", "a.b", {}, "a\nb", std::nullopt},
        {"suffix number", "-[0-9]+$", {}, "CD4-12", {{"-12"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto regex = Regex::compile(c.pattern, c.options);
        ASSERT_TRUE(regex.has_value());
        EXPECT_EQ(groupsOf(*regex, c.subject), c.groups);
    }
}

TEST(Regex, AbsentGroupsDifferFromEmptyOnes) {
    // At offset 0 the x stops the search. At offset 1 (a)? is skipped, (b*) takes part with
    // nothing to take, c matches and (d)? is skipped. Group 2 is therefore set but empty at {1,
    // 0}, while groups 1 and 3 are unset.
    const auto regex = Regex::compile("(a)?(b*)c(d)?");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->captureCount(), 3u);
    const auto found = regex->firstMatch("xc");
    ASSERT_TRUE(found.match);
    const RegexMatch& m = *found.match;
    // One more than captureCount(), since the match also counts group 0.
    ASSERT_EQ(m.groupCount(), 4u);
    EXPECT_FALSE(m.matched(1));
    EXPECT_EQ(m.group(1), std::nullopt);
    EXPECT_TRUE(m.matched(2));
    EXPECT_EQ(m.group(2), std::optional<std::string_view>(""));
    EXPECT_EQ(m.byteRange(2), (RegexRange{1, 0}));
    EXPECT_FALSE(m.matched(3));  // trailing unset groups are reported too
    // texts() turns unset groups into empty strings, so only matched(), group() or byteRange() can
    // tell groups 1 and 2 apart.
    EXPECT_EQ(m.texts(), (std::vector<std::string>{"c", "", "", ""}));
    EXPECT_FALSE(m.matched(4));  // past the last group
}

TEST(Regex, OffsetsInBytesAndUtf16Units) {
    // 😀 is four bytes and two UTF-16 units, é two bytes and one unit.
    const std::string subject = "😀é-xy";
    const auto found = Regex::compile("-(x)")->firstMatch(subject);
    ASSERT_TRUE(found.match);
    // The hyphen follows 4 + 2 bytes, hence byte 6, but 2 + 1 UTF-16 units, hence unit 3. Group 1
    // starts one further on.
    EXPECT_EQ(found.match->byteRange(0), (RegexRange{6, 2}));
    EXPECT_EQ(found.match->utf16Range(0), (RegexRange{3, 2}));
    EXPECT_EQ(found.match->utf16Range(1), (RegexRange{4, 1}));

    const auto emoji = Regex::compile("é😀+")->firstMatch("aé😀😀b");
    ASSERT_TRUE(emoji.match);
    // The + must repeat the whole emoji and not its last byte: é and two emoji make 2 + 4 + 4 = 10
    // bytes, or 1 + 2 + 2 = 5 units.
    EXPECT_EQ(emoji.match->byteRange(0), (RegexRange{1, 10}));
    EXPECT_EQ(emoji.match->utf16Range(0), (RegexRange{1, 5}));
}

TEST(Regex, PatternsThatDoNotCompileGiveNothing) {
    // In order: an open group, a repeat whose minimum exceeds its maximum, a reversed class range,
    // a lone backslash, a group name used twice, and bytes that are not UTF-8.
    for (const char* pattern : {"(", "a{2,1}", "[z-a]", "\\", "(?<n>a)(?<n>b)", "\xff\xfe"}) {
        SCOPED_TRACE(pattern);
        // Made anew for each pattern, so a message left by the previous one cannot satisfy the
        // check.
        kestrilo::RegexCompileError error;
        EXPECT_FALSE(Regex::compile(pattern, {}, &error));
        EXPECT_FALSE(error.message.empty());
        EXPECT_FALSE(Regex::cached(pattern, kIgnoreCase));
    }
    kestrilo::RegexCompileError error;
    EXPECT_FALSE(Regex::compile("ab(c", {}, &error));
    // The missing parenthesis is noticed at the end of the pattern, so the offset equals its
    // length of 4.
    EXPECT_EQ(error.offset, 4u);
}

TEST(Regex, AllMatchesStepOverEmptyMatches) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<RegexRange> ranges;
    };
    // After an empty match the search has to move on by itself or it would find the same place
    // again. "a*" on "baaa" is empty at 0, takes three letters from 1, and is empty once more at
    // the end, 4.
    const Case cases[] = {
        {"a*", "baaa", {{0, 0}, {1, 3}, {4, 0}}},
        {"\\d+", "a1b22c333", {{1, 1}, {3, 2}, {6, 3}}},
        {"x*", "", {{0, 0}}},
        {"x*", "é", {{0, 0}, {2, 0}}},  // steps a whole character, never into it
        {"q", "abc", {}},
        {"aa", "aaaaa", {{0, 2}, {2, 2}}},  // not overlapping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " on " + c.subject);
        const auto all = Regex::compile(c.pattern)->allMatches(c.subject);
        EXPECT_EQ(all.status, RegexStatus::Ok);
        EXPECT_EQ(wholeRanges(all), c.ranges);
    }
}

TEST(Regex, ReplaceAllBuildsEachReplacementFromTheGroups) {
    const auto sizes = Regex::compile("font-size:\\s*(\\d+)(px)?");
    ASSERT_TRUE(sizes);
    std::vector<std::vector<std::string>> seen;
    // The returned string replaces the whole match, not just the group it was built from, so the
    // "px" of the first size disappears along with "font-size: ".
    const auto replaced = sizes->replaceAll("a font-size: 12px; b font-size:9; c", [&](const RegexMatch& m) {
        seen.push_back(m.texts());
        return "[" + std::string(m.text(1)) + "]";
    });
    EXPECT_EQ(replaced.status, RegexStatus::Ok);
    EXPECT_EQ(replaced.text, "a [12]; b [9]; c");
    EXPECT_EQ(replaced.replacements, 2u);
    // Shows that the callback ran once per match, from left to right, and that the absent px group
    // of the second match reads as empty.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"font-size: 12px", "12", "px"}, {"font-size:9", "9", ""}}));

    // Makes a callback that ignores its match. It keeps only the pointer, so the text must outlive
    // the replaceAll call, as the literals below do.
    const auto constant = [](const char* text) { return [text](const RegexMatch&) { return std::string(text); }; };
    struct Case {
        const char* pattern;
        const char* subject;
        const char* replacement;
        const char* expected;
    };
    // A run is replaced as one match: "/ø " becomes a single underscore. Empty matches insert text
    // without removing any, so "x*" on "ab" puts a hyphen at 0, 1 and 2.
    const Case cases[] = {
        {"[^A-Za-z0-9_\\-]+", "My layout/ø 2", "_", "My_layout_2"},
        {"\\n{3,}", "a\n\n\n\nb\n\nc", "\n\n", "a\n\nb\n\nc"},
        {"  +", "a   b  c d", " ", "a b c d"},
        {"x*", "ab", "-", "-a-b-"},
        {"x*", "éa", "-", "-é-a-"},
        {"<[^>]+>", "<b>bold</b> text", "", "bold text"},
        {"z", "unchanged", "!", "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Regex::compile(c.pattern)->replaceAll(c.subject, constant(c.replacement)).text, c.expected);
    }
}

TEST(Regex, CatastrophicBacktrackingStopsAtTheLimit) {
    struct Case {
        const char* pattern;
        std::string subject;
    };
    // Nested repeats can divide a run of letters in a huge number of ways, 2^39 for 40 letters,
    // and the end of each subject makes all of them fail. Without a limit these searches would not
    // finish in reasonable time.
    const Case cases[] = {
        {"(a+)+$", std::string(40, 'a') + "!"},
        {"(x+x+)+[yz]", std::string(60, 'x')},  // a class: no required-character shortcut
        {"^(\\w+\\s?)*$", std::string(50, 'w') + " " + std::string(50, 'w') + "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex);
        const auto first = regex->firstMatch(c.subject);
        EXPECT_EQ(first.status, RegexStatus::LimitReached);
        EXPECT_FALSE(first.match);
        const auto replaced = regex->replaceAll(c.subject, [](const RegexMatch&) { return std::string("!"); });
        EXPECT_EQ(replaced.status, RegexStatus::LimitReached);
        EXPECT_EQ(replaced.text, c.subject);  // nothing replaced from the limit on
    }
}

TEST(Regex, DeepBacktrackingOnALongSubjectStopsAtTheLimit) {
    // Each repetition of the group keeps a backtracking frame: 2 million of them pass the depth budget.
    const std::string subject(2'000'000, 'a');
    // Each letter can be taken in only one way here, so the cost comes from the number of
    // repetitions and not from ways of dividing the subject.
    const auto found = Regex::compile("^(a|b)*[cd]")->firstMatch(subject);
    EXPECT_EQ(found.status, RegexStatus::LimitReached);
    EXPECT_FALSE(found.match);
}

TEST(Regex, MatchesBeforeTheLimitAreKept) {
    // The first two searches are cheap; the third meets the exponential tail.
    const std::string subject = "ab ab " + std::string(40, 'a') + "!";
    // The matches found so far come back together with LimitReached, so a caller who ignores the
    // status would take a partial list for a full one.
    const auto all = Regex::compile("(a+)+[bc]")->allMatches(subject);
    EXPECT_EQ(all.status, RegexStatus::LimitReached);
    EXPECT_EQ(wholeRanges(all), (std::vector<RegexRange>{{0, 2}, {3, 2}}));
}

TEST(Regex, InvalidUtf8SubjectsAreNotSearched) {
    const auto regex = Regex::compile("a");
    // Each subject holds an "a" that the pattern would find, so only the UTF-8 check can explain
    // the missing match. The cases are an impossible byte, a cut-off sequence, a surrogate, an
    // overlong form and a value above U+10FFFF. The fourth literal is split because the letter a
    // would otherwise be read as another hex digit of the escape.
    for (const char* subject : {"a\xff", "a\xc3", "a\xed\xa0\x80", "\xc0\xaf" "a", "a\xf4\x90\x80\x80"}) {
        SCOPED_TRACE(subject);
        const auto first = regex->firstMatch(subject);
        EXPECT_EQ(first.status, RegexStatus::InvalidSubject);
        EXPECT_FALSE(first.match);
        const auto replaced = regex->replaceAll(subject, [](const RegexMatch&) { return std::string("b"); });
        EXPECT_EQ(replaced.status, RegexStatus::InvalidSubject);
        EXPECT_EQ(replaced.text, subject);
    }
}

TEST(Regex, CacheIsKeyedByPatternAndOptions) {
    const auto sensitive = Regex::cached("abc");
    // Must not be answered with the entry made just above; a cache keyed by the pattern alone
    // would hand back the case-sensitive regex.
    const auto insensitive = Regex::cached("abc", kIgnoreCase);
    ASSERT_TRUE(sensitive && insensitive);
    EXPECT_FALSE(sensitive->matches("ABC"));
    EXPECT_TRUE(insensitive->matches("ABC"));
    EXPECT_FALSE(Regex::cached("abc")->matches("ABC"));  // a hit keeps the options it was made with
    EXPECT_EQ(Regex::cached("abc", kIgnoreCase)->pattern(), "abc");
    EXPECT_TRUE(Regex::cached("abc", kIgnoreCase)->options().caseInsensitive);
}

TEST(Regex, CacheServesManyThreadsAndSurvivesStartingOver) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread goes through 100 patterns four times, because i * 7 repeats modulo 700
            // after 100 steps. Together the threads cover all 700 numbers, and threads 0 and 7 ask
            // for the same hundred, which makes them compete for the same entries.
            for (int i = 0; i < 400; ++i) {
                // More distinct patterns than the cache holds, so it starts over while others read.
                const std::string pattern = "^k" + std::to_string((i * 7 + t) % 700) + "-(\\d+)$";
                const auto regex = Regex::cached(pattern, kIgnoreCase);
                // The capital K matches only if the cached regex kept its case option.
                const std::string subject = "K" + std::to_string((i * 7 + t) % 700) + "-42";
                // The regex is used after cached() has returned, so it has to stay valid even when
                // another thread makes the cache start over in between.
                const auto found = regex ? regex->firstMatch(subject).match : std::nullopt;
                if (!found || found->text(1) != "42") ++wrong;
            }
        });
    }
    // The threads hold a reference to the counter, so they must end before it is read and goes out
    // of scope.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
