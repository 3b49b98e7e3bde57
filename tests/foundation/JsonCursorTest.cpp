#include "foundation/JsonCursor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using kestrilo::JsonCursor;
using kestrilo::JsonNode;

namespace {

// The text read as {"name": string, "values": [numbers], "flag": bool, "rest": any}, in any order.
struct Record {
    std::string name;
    std::vector<double> values;
    bool flag = false;
    JsonNode rest;
};

Record readRecord(JsonCursor& cursor) {
    Record out;
    std::string key;
    cursor.beginObject();
    while (cursor.nextKey(key)) {
        if (key == "name") {
            cursor.string(out.name);
        } else if (key == "values") {
            cursor.beginArray();
            while (cursor.nextItem()) out.values.push_back(cursor.number());
        } else if (key == "flag") {
            out.flag = cursor.boolean();
        } else {
            out.rest = cursor.value();
        }
    }
    cursor.finish();
    return out;
}

bool givesUp(const std::string& text, const std::function<void(JsonCursor&)>& read) {
    try {
        JsonCursor cursor(text);
        read(cursor);
        return false;
    } catch (const JsonCursor::GiveUp&) {
        return true;
    }
}

}  // namespace

TEST(JsonCursor, ReadsRecordsAsTheTreeReaderDoes) {
    const std::string text = R"( {"name":"CD4 \u00e9","values":[1, -2.5e3, 0],"flag":true,"rest":{"a":[null]}} )";
    JsonCursor cursor(text);
    const Record record = readRecord(cursor);
    EXPECT_EQ(record.name, "CD4 \xC3\xA9");
    EXPECT_EQ(record.values, (std::vector<double>{1, -2500, 0}));
    EXPECT_TRUE(record.flag);
    EXPECT_EQ(record.rest, kestrilo::Json::parse(R"({"a":[null]})"));
}

// Whatever the caller asks, a text that is not JSON, or not what was asked for, gives up: never a
// value that the tree reader would refuse or read differently.
TEST(JsonCursor, GivesUpAtBadTextAndAtCallsThatDoNotFitIt) {
    const auto record = [](JsonCursor& cursor) { (void)readRecord(cursor); };
    const struct {
        const char* what;
        std::string text;
    } badTexts[] = {
        {"missing colon", R"({"name" "a"})"},
        {"trailing comma in array", R"({"values":[1,]})"},
        {"missing comma", R"({"values":[1 2]})"},
        {"trailing comma in object", R"({"flag":true,})"},
        {"garbage after the value", R"({"flag":true} x)"},
        {"unclosed", R"({"values":[1)"},
        {"a string where a number goes", R"({"values":["1"]})"},
        {"a number where a string goes", R"({"name":1})"},
        {"empty", ""},
    };
    for (const auto& c : badTexts) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(givesUp(c.text, record));
    }

    // Calls that do not fit the open container: the bytes alone would pass, the reading would not.
    EXPECT_TRUE(givesUp(R"(["a":1})", [](JsonCursor& cursor) {
        std::string key;
        cursor.beginArray();
        (void)cursor.nextKey(key);
    }));
    EXPECT_TRUE(givesUp(R"({1])", [](JsonCursor& cursor) {
        cursor.beginObject();
        (void)cursor.nextItem();
    }));
    EXPECT_TRUE(givesUp("1", [](JsonCursor& cursor) { (void)cursor.nextItem(); }));
    EXPECT_TRUE(givesUp("[1]", [](JsonCursor& cursor) {
        cursor.beginArray();
        cursor.finish();  // the array is still open
    }));
}
