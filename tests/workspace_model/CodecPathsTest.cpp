// The codec reads from a tree it takes apart and writes records straight to text; both must give
// exactly what reading a kept tree and writing the records' trees give.
#include "foundation/Json.h"
#include "foundation/JsonCursor.h"
#include "foundation/JsonWriter.h"
#include "workspace_model/VloxCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace kestrilo;

namespace {

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Read straight from the text; nullopt where the cursor gives up.
std::optional<Workspace> straight(const std::string& text) {
    try {
        JsonCursor cursor(text);
        Workspace workspace;
        Workspace::decodeFrom(workspace, cursor);
        cursor.finish();
        return workspace;
    } catch (const JsonCursor::GiveUp&) {
        return std::nullopt;
    }
}

// Read from a kept tree, as every record reads; nullopt where that fails.
std::optional<Workspace> fromTree(const std::string& text) {
    try {
        return Workspace::decode(Json::parse(text));
    } catch (const JsonParseError&) {
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

// Every record kind, unknown keys at each level (some named like fields of the record), nested
// records, dictionaries, loosely typed plot fields, fonts and the session's own keys.
const std::string kWorkspace = R"({
  "version": 7, "activeLayout": 1, "layouts": [
    {"id": "lay1", "name": "Page \u00e9", "paper": "794x1123", "printScale": 100, "selSet": ["a1"],
     "guides": {"on": true, "x": 397, "dropped": 1}, "gloss": {"color": "#fff", "sizePt": 4},
     "items": [
       {"id": "L1", "fileId": "f1", "xChan": 3, "x": 12.5, "y": -0.0, "w": 1e21, "h": 0.1,
        "xCof": 1000, "xTrans": {"type": "biex", "params": {"w": 0.5}}, "margins": [1, null, "t"],
        "series": [{"fileId": "f2", "lineWidth": 1, "extraneous": true}],
        "gateStyle": {"g1": {"color": "#ff0000", "lineWidth": 1.5}}, "lp": {"gstat_all": {"x": 10, "y": 20}},
        "framePad": {"left": 40}, "groupStack": ["G1", "G2"], "statNumOnly": false, "custom": [1, {"a": null}]}
     ],
     "annots": [
       {"id": "a1", "type": "bezier", "nodes": [{"x": 0, "y": 0, "inX": 1, "inY": 2, "mode": "corner"}],
        "commands": [{"cmd": "C", "x": 10, "x1": 1, "y2": 4}], "_roundRect": {"x": 0, "pct": 12},
        "fillGradient": {"type": "radial", "stops": [{"pos": 0, "color": "#ffffff"}, {"pos": 1, "mid": 0.4}]},
        "points": [[0.1, 2], [3, 4]], "paraSpaceBefore": [{"mode": "pt", "value": 2}], "futureKey": {"b": [true]}},
       {"id": "a2", "type": "text", "text": "CD4\u207a \/ \u65e5\u672c \"q\" \\ \t", "html": "<p>x<\/p>", "bold": true},
       {"id": "a3", "type": "image", "dataUrl": "data:image/png;base64,iVBORw0KGgo+/AAAA", "imgPxW": 2400}
     ], "future": "kept"},
    {"id": "lay2", "items": [], "annots": []}
  ],
  "embeddedFonts": {"font-1": "AAECAwQ=", "font-2": ""},
  "files": {"f1": {"gates": {"g1": {"polygon": [[1.5, 2], [3, 4e-7]]}}}}, "fileNames": ["a.fcs"],
  "fcsFolder": null, "compAxisRedScale": 1.25
})";

}  // namespace

TEST(VloxCodecPaths, TakingTheTreeReadsAsReadingAKeptTree) {
    const Workspace kept = Workspace::decode(Json::parse(kWorkspace));
    JsonNode tree = Json::parse(kWorkspace);
    Workspace taken;
    Workspace::decodeTaking(taken, tree, {});
    EXPECT_TRUE(VloxCodec::decode(ByteView::of(kWorkspace)) == kept);
    EXPECT_TRUE(kept == taken);
    EXPECT_EQ(Json::write(kept.encode()), Json::write(taken.encode()));
    // The records hold what the file holds, moved or not.
    ASSERT_TRUE(taken.layouts && taken.layouts->size() == 2);
    const Annotation& textBox = (*(*taken.layouts)[0].annots)[1];
    EXPECT_EQ(*textBox.text, "CD4\u207a / \u65e5\u672c \"q\" \\ \t");
    EXPECT_EQ(*(*(*taken.layouts)[0].annots)[2].dataUrl, "data:image/png;base64,iVBORw0KGgo+/AAAA");
    EXPECT_EQ(taken.extras.at("files"), kept.extras.at("files"));
}

TEST(VloxCodecPaths, ReadingStraightFromTheTextReadsAsTheTree) {
    const std::optional<Workspace> direct = straight(kWorkspace);
    ASSERT_TRUE(direct.has_value());
    const Workspace tree = Workspace::decode(Json::parse(kWorkspace));
    EXPECT_TRUE(*direct == tree);
    EXPECT_EQ(Json::write(direct->encode()), Json::write(tree.encode()));
    // Repeated keys take the later value, a later null included.
    const std::string repeated = R"({"version":1,"version":2,"activeLayout":4,"activeLayout":null,"x":1,"x":[2]})";
    ASSERT_TRUE(straight(repeated).has_value());
    EXPECT_EQ(Json::write(straight(repeated)->encode()), Json::write(fromTree(repeated)->encode()));
}

// Damaged at random: whatever the straight reading accepts, the tree reads the same; what the tree
// refuses, the straight reading gives up on (so the codec reports the tree's error).
TEST(VloxCodecPaths, ReadingStraightAgreesWithTheTreeOnDamagedFiles) {
    const std::string alphabet = "{}[],:\"\\ 0123456789.-enulltrueAZaz\x80\xC3";
    std::mt19937 random(77);
    int straightReads = 0, treeFailures = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string damaged = kWorkspace;
        for (int e = 0; e < 1 + int(random() % 2); ++e) {
            const size_t at = random() % damaged.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: damaged[at] = c; break;
                case 1: damaged.insert(damaged.begin() + long(at), c); break;
                default: damaged.erase(at, 1); break;
            }
        }
        const std::optional<Workspace> direct = straight(damaged);
        const std::optional<Workspace> tree = fromTree(damaged);
        if (!tree) {
            ++treeFailures;
            ASSERT_FALSE(direct.has_value()) << damaged;
            continue;
        }
        if (!direct) continue;
        ++straightReads;
        ASSERT_TRUE(*direct == *tree) << damaged;
        ASSERT_EQ(Json::write(direct->encode()), Json::write(tree->encode())) << damaged;
    }
    EXPECT_GT(straightReads, 500);
    EXPECT_GT(treeFailures, 500);
}

TEST(VloxCodecPaths, StreamedTextIsTheTextOfTheTrees) {
    std::vector<Workspace> workspaces;
    workspaces.push_back(VloxCodec::decode(ByteView::of(kWorkspace)));
    workspaces.emplace_back();
    // Known keys also among the extras: a present field is written at the entry's place, an absent
    // one leaves the entry as it is.
    Workspace clash = workspaces.front();
    clash.extras["version"] = JSONValue("from extras");
    clash.extras["activeLayout"] = JSONValue(3);
    clash.extras["embeddedFonts"] = JSONValue(JSONValue::Array{JSONValue(1)});
    clash.activeLayout.reset();
    clash.embeddedFonts = std::map<std::string, std::vector<uint8_t>>{};  // empty: not written
    (*clash.layouts)[0].extra["name"] = JSONValue("extra name");
    (*(*clash.layouts)[0].items)[0].extra["zz"] = JSONValue(JSONValue::Object{{"id", JSONValue(nullptr)}});
    (*(*clash.layouts)[0].annots)[0].extra["type"] = JSONValue(5);
    workspaces.push_back(clash);

    for (const Workspace& workspace : workspaces) {
        const std::string streamed = text(VloxCodec::encode(workspace));
        EXPECT_EQ(streamed, Json::write(workspace.encode()));
        JsonWriter writer;
        workspace.encodeTo(writer);
        EXPECT_EQ(writer.text(), streamed);
    }
    const std::string clashText = text(VloxCodec::encode(clash));
    EXPECT_EQ(clashText.find("from extras"), std::string::npos);
    EXPECT_NE(clashText.find("\"activeLayout\":3"), std::string::npos);
    EXPECT_NE(clashText.find("\"embeddedFonts\":[1]"), std::string::npos);
}

// A number that is not finite is an encoding error even when text that is not UTF-8 comes before it,
// as when the whole tree is built before anything is written.
TEST(VloxCodecPaths, StreamedEncodingFailsAsTheTreeDoes) {
    Workspace workspace = VloxCodec::decode(ByteView::of(kWorkspace));
    (*(*workspace.layouts)[0].annots)[1].text = std::string("bad \xC3 text");
    EXPECT_THROW((void)VloxCodec::encode(workspace), JsonWriteError);

    (*(*workspace.layouts)[1].items).emplace_back().x = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW((void)Json::write(workspace.encode()), EncodingError);
    EXPECT_THROW((void)VloxCodec::encode(workspace), EncodingError);

    Workspace extras;
    extras.extras["n"] = JSONValue(JSONValue::Array{JSONValue(std::numeric_limits<double>::infinity())});
    try {
        (void)VloxCodec::encode(extras);
        ADD_FAILURE() << "encoded";
    } catch (const EncodingError& error) {
        EXPECT_STREQ(error.what(), "Unable to encode inf directly in JSON.");
    }
}
