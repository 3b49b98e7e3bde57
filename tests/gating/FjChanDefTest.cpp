#include "gating/FjChanDef.h"

#include "plot_axes/FjBiexTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace kestrilo {
namespace fj_chan_def_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(FjChanDefToChannel, LinearScale) {
    struct Case {
        double minRange, maxRange, resolution, value, expected;
    };
    const Case cases[] = {
        {0, 1000, 256, 500, 128},
        {0, 1000, 256, 1500, 384},   // not clamped above
        {100, 200, 10, 50, -5},      // nor below
        {5, 5, 256, 7, 512},         // empty span counts as 1: (v - 5) * r
        {5, 5, 256, 5, 0},
    };
    for (const Case& c : cases) {
        const FjChanDef def("linear", c.minRange, c.maxRange);
        EXPECT_DOUBLE_EQ(def.toChannel(c.resolution)(c.value), c.expected) << c.minRange << " " << c.value;
    }
}

TEST(FjChanDefToChannel, KindIsComparedExactly) {
    // "LOG" and "Biex" are linear scales.
    for (const char* kind : {"LOG", "Biex", "", "lin"}) {
        const FjChanDef def(kind, 0, 100);
        EXPECT_DOUBLE_EQ(def.toChannel(10)(50), 5) << kind;
    }
}

TEST(FjChanDefToChannel, LogScale) {
    const auto defaults = FjChanDef("log", 0, 0).toChannel(600);
    EXPECT_DOUBLE_EQ(defaults(1), 0);
    EXPECT_DOUBLE_EQ(defaults(1e6), 600);
    EXPECT_DOUBLE_EQ(defaults(1000), 300);
    EXPECT_DOUBLE_EQ(defaults(1e9), 900);  // beyond r, unclamped
    EXPECT_DOUBLE_EQ(defaults(0), 0);
    EXPECT_DOUBLE_EQ(defaults(-50), 0);
    EXPECT_TRUE(std::isnan(defaults(kNaN)));

    const auto offsetTen = FjChanDef("log", 0, 0, 10.0, 4.0).toChannel(256);
    EXPECT_DOUBLE_EQ(offsetTen(100000), 256);
    EXPECT_DOUBLE_EQ(offsetTen(5), 0);

    // Offsets below 1 (and NaN) use 1; decades at most 0 (and NaN) use 0.000001.
    for (const double offset : {0.0, -5.0, kNaN}) {
        EXPECT_DOUBLE_EQ(FjChanDef("log", 0, 0, offset, 6.0).toChannel(600)(1000), 300) << offset;
    }
    for (const double decades : {0.0, -1.0, kNaN}) {
        EXPECT_DOUBLE_EQ(FjChanDef("log", 0, 0, 1.0, decades).toChannel(1)(10), 1 / 0.000001) << decades;
    }
}

// FlowJo's table has 16 channels to each channel of the scale: 4096 for a length of 256.
TEST(FjChanDefToChannel, BiexUsesTheCachedTable) {
    const FjChanDef def("biex", -999, 262144, std::nullopt, std::nullopt, 4.5, 0.5, -100.0, 256.0);
    const auto f = def.toChannel(1000);
    const FjBiexTable::Table table = FjBiexTable::get(4096, 262144, 4.5, 0.5, -100);
    for (const double v : {-500.0, 0.0, 10.0, 5000.0, 262144.0, 400000.0}) {
        EXPECT_DOUBLE_EQ(f(v), 1000 * (table.interp(v) / table.cr)) << v;
    }
    const FjBiexTable::Table shorter = FjBiexTable::get(1024, 262144, 4.5, 0.5, -100);
    const auto f64 = FjChanDef("biex", 0, 262144, {}, {}, 4.5, 0.5, -100.0, 64.0).toChannel(64);
    EXPECT_DOUBLE_EQ(f64(5000), 64 * (shorter.interp(5000) / shorter.cr));
    // minRange plays no part; defaults are length 256, pos 4.5, neg 0, width -100.
    const auto defaults = FjChanDef("biex", 0, 262144).toChannel(1);
    const auto otherMin = FjChanDef("biex", 12345, 262144).toChannel(1);
    const FjBiexTable::Table defaultTable = FjBiexTable::get(4096, 262144, 4.5, 0, -100);
    EXPECT_DOUBLE_EQ(defaults(100), defaultTable.interp(100) / defaultTable.cr);
    EXPECT_DOUBLE_EQ(defaults(100), otherMin(100));
}

TEST(FjChanDefToChannel, BiexThatNoTableServesMapsToNaN) {
    // Lengths below 1 or beyond any real table, and non-finite parameters: never fails, maps nothing.
    const std::optional<double> lengths[] = {0.5, 0.0, -3.0, kNaN, 1e12, std::numeric_limits<double>::infinity()};
    for (const auto& length : lengths) {
        const FjChanDef def("biex", 0, 262144, std::nullopt, std::nullopt, 4.5, 0.0, -100.0, length);
        EXPECT_TRUE(std::isnan(def.toChannel(256)(1000))) << *length;
    }
    EXPECT_TRUE(std::isnan(FjChanDef("biex", 0, kNaN).toChannel(256)(1)));
    EXPECT_TRUE(std::isnan(FjChanDef("biex", 0, 1000, {}, {}, 0.0, 0.0).toChannel(256)(1)));
    // A table of one step is still a table.
    EXPECT_TRUE(std::isfinite(FjChanDef("biex", 0, 1000, {}, {}, 4.5, 0.0, -100.0, 1.0).toChannel(256)(1)));
}

// A biexponential pixel is the run of 16 table channels its value falls in: at 256 pixels, pixel k holds
// the values of table channels [16 k, 16 k + 16). Two events of a FlowJo workspace (DAPI 5449.74 and
// 5491.22, on the scale below) that FlowJo counts on either side of a gate edge fall in pixels 153 and
// 154 this way; the nearest pixel puts both in 154 (and, on a table of 256 channels, both in 157).
TEST(FjChanDefToPixel, BiexPixelHoldsTheTableChannelsOfItsRun) {
    const FjChanDef scale("biex", 0, 262144, {}, {}, 4.418539922, 0.0, -100.0, 256.0);
    const auto pixel = scale.toPixel(256);
    const FjBiexTable::Table table = FjBiexTable::get(4096, 262144, 4.418539922, 0, -100);
    for (const int k : {0, 57, 58, 153, 154, 200, 255}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pixel(table.interpInv(16.0 * k + 0.01)), k);
        EXPECT_EQ(pixel(table.interpInv(16.0 * k + 15.99)), k);
        EXPECT_EQ(pixel(table.interpInv(16.0 * k - 0.01)), k - 1);
    }
    EXPECT_EQ(pixel(5449.74), 153);
    EXPECT_EQ(pixel(5491.22), 154);
    EXPECT_EQ(scale.toPixel(512)(5449.74), 307);  // position 307.6 of 512
    EXPECT_TRUE(std::isnan(FjChanDef("biex", 0, 262144, {}, {}, 4.5, 0.0, -100.0, 0.5).toPixel(256)(1000)));
}

// Linear and log scales take the nearest pixel, halves away from zero.
TEST(FjChanDefToPixel, LinearAndLogTakeTheNearestPixel) {
    struct Case {
        FjChanDef scale;
        double value, expected;
    };
    const Case cases[] = {
        {FjChanDef("linear", 0, 262144), 1535.9, 1},  // position 1.49990
        {FjChanDef("linear", 0, 262144), 1536, 2},    // 1.5
        {FjChanDef("linear", 0, 262144), -512, -1},   // -0.5
        {FjChanDef("linear", 0, 262144), 121500.1171875, 119},  // 118.65
        {FjChanDef("log", 0, 0), 1e3, 128},           // half of six decades from 1
        {FjChanDef("log", 0, 0), 1.0272, 0},          // 0.497
        {FjChanDef("log", 0, 0), 1.0275, 1},          // 0.503
    };
    for (const Case& c : cases) EXPECT_EQ(c.scale.toPixel(256)(c.value), c.expected) << c.scale.kind << " " << c.value;
    EXPECT_TRUE(std::isnan(FjChanDef("log", 0, 0).toPixel(256)(kNaN)));
}

TEST(FjChanDefToChannel, FunctionsAreSafeAcrossThreads) {
    const auto f = FjChanDef("biex", 0, 262144, {}, {}, 4.2, 0.3, -50.0, 1024.0).toChannel(512);
    const double expected = f(1234.5);
    std::vector<std::thread> workers;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 10000; ++i) mismatches[t] += f(1234.5) != expected;
        });
    }
    for (auto& w : workers) w.join();
    for (const int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(FjChanDefForms, DictionaryDefaultsAndKind) {
    const FjChanDef empty{FjChanDef::Dict{}};
    EXPECT_EQ(empty.kind, "linear");
    EXPECT_EQ(empty.minRange, 0);
    EXPECT_EQ(empty.maxRange, 1048576);
    EXPECT_FALSE(empty.offset || empty.decades || empty.pos || empty.neg || empty.width || empty.length);

    const FjChanDef::Dict emptyDict;
    EXPECT_FALSE(FjChanDef::fromDict(&emptyDict));
    EXPECT_FALSE(FjChanDef::fromDict(nullptr));
    const FjChanDef::Dict numericKind{{"kind", PlotValue(3)}};
    EXPECT_FALSE(FjChanDef::fromDict(&numericKind));

    // Dictionary: Booleans and integers count as numbers, text does not.
    const FjChanDef::Dict dict{{"kind", PlotValue("log")},
                               {"maxRange", PlotValue("500")},
                               {"minRange", PlotValue(true)},
                               {"offset", PlotValue(2.5)},
                               {"decades", PlotValue(nullptr)},
                               {"pos", PlotValue(4)}};
    const auto fromDict = FjChanDef::fromDict(&dict);
    ASSERT_TRUE(fromDict);
    EXPECT_EQ(fromDict->kind, "log");
    EXPECT_EQ(fromDict->maxRange, 1048576);
    EXPECT_EQ(fromDict->minRange, 1);
    EXPECT_EQ(fromDict->offset, 2.5);
    EXPECT_FALSE(fromDict->decades);
    EXPECT_EQ(fromDict->pos, 4);
    // A JSON object reads the same way.
    const auto fromObject = FjChanDef(*JSONValue::parse(
        R"({"kind":"log","maxRange":"500","minRange":true,"offset":2.5,"decades":null,"pos":4})").asObject());
    EXPECT_EQ(fromObject, *fromDict);
}

// A saved workspace and a gate description read a scale by one rule: numbers and Booleans count,
// text that spells a number does not.
TEST(FjChanDefForms, JsonReadsNumbersAsTheDictionaryDoes) {
    const auto def = FjChanDef::fromJSON(JSONValue::parse(
        R"({"kind":"biex","maxRange":"500","minRange":false,"pos":"4.5","neg":" 1","width":-7.5,"length":true})"));
    ASSERT_TRUE(def);
    EXPECT_EQ(def->maxRange, 1048576);
    EXPECT_EQ(def->minRange, 0);
    EXPECT_FALSE(def->pos);
    EXPECT_FALSE(def->neg);
    EXPECT_EQ(def->width, -7.5);
    EXPECT_EQ(def->length, 1);
    const FjChanDef::Dict dict{{"kind", PlotValue("biex")}, {"maxRange", PlotValue("500")},
                               {"minRange", PlotValue(false)}, {"pos", PlotValue("4.5")},
                               {"neg", PlotValue(" 1")}, {"width", PlotValue(-7.5)}, {"length", PlotValue(true)}};
    EXPECT_EQ(FjChanDef::fromDict(&dict), def);

    for (const char* bad : {R"({"kind":1})", R"({})", R"(["kind"])", R"("biex")", "null"}) {
        EXPECT_FALSE(FjChanDef::fromJSON(JSONValue::parse(bad))) << bad;
    }
    EXPECT_FALSE(FjChanDef::fromJSON(std::optional<JSONValue>{}));
}

TEST(FjChanDefForms, RoundTripsKeepEveryField) {
    const FjChanDef bare("log", -1, 2);
    const FjChanDef::Dict bareDict = bare.dict();
    EXPECT_EQ(bareDict.size(), 3u);
    EXPECT_TRUE(bareDict.count("kind") && bareDict.count("minRange") && bareDict.count("maxRange"));
    EXPECT_EQ(bare.json().asObject()->size(), 3u);
    EXPECT_EQ(FjChanDef(bareDict), bare);
    EXPECT_EQ(FjChanDef::fromJSON(bare.json()), bare);

    const FjChanDef full("biex", 1, 2, 3.0, 4.0, 5.0, 6.0, -7.0, 8.0);
    EXPECT_EQ(full.dict().size(), 9u);
    EXPECT_EQ(FjChanDef(full.dict()), full);
    EXPECT_EQ(FjChanDef::fromJSON(JSONValue::parse(full.json().write())), full);
}

TEST(FjChanDefForms, Equality) {
    const FjChanDef a("biex", 0, 10, {}, {}, 4.0);
    EXPECT_EQ(a, FjChanDef("biex", 0, 10, {}, {}, 4.0));
    EXPECT_NE(a, FjChanDef("biex", 0, 10));           // present vs absent
    EXPECT_NE(a, FjChanDef("Biex", 0, 10, {}, {}, 4.0));  // kind exactly
    EXPECT_EQ(FjChanDef("x", -0.0, 1), FjChanDef("x", 0.0, 1));
    const FjChanDef withNaN("x", kNaN, 1);
    EXPECT_NE(withNaN, withNaN);
}

}  // namespace fj_chan_def_test
}  // namespace kestrilo
