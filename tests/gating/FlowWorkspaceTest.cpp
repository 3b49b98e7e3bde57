/*
 * Checks how a workspace's loosely typed JSON becomes files, gates and scale maps, and how an axis
 * then gets its scale kind and parameters. The Read tests parse JSON text through the three
 * helpers below or call the static readers directly; the Axes tests mostly fill the public maps by
 * hand and query them. The expected values set one rule throughout: a bad item is dropped or
 * defaulted by itself, and its neighbours are still read. Tests that check log lines create the
 * RepairLog::Capture before the read, because the lines are written during it.
 */
#include "gating/FlowWorkspace.h"
#include "foundation/RepairLog.h"

#include "workspace_model/VloxCodec.h"
#include "workspace_model/Workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrilo {
namespace flow_workspace_test {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts the whole object into extras directly, without the codec; DecodedWorkspaceFile covers the
// path through it. The text must hold a JSON object, since the result of asObject() is
// dereferenced unchecked.
Workspace workspaceFrom(std::string_view extrasJson) {
    Workspace workspace;
    workspace.extras = *JSONValue::parse(extrasJson).asObject();
    return workspace;
}

// readGateGeom takes a pointer, so the parsed value needs a name that lives through the call. The
// null pointer case is tested separately in Geometry.
GateGeom geomFrom(std::string_view json) {
    const JSONValue value = JSONValue::parse(json);
    return FlowWorkspace::readGateGeom(&value);
}

// The key stands for the gate's key in the "gates" object and becomes its id unless the JSON
// carries a text id. The result is empty when the gate is dropped.
std::optional<GateObj> gateFrom(const std::string& key, std::string_view json) {
    return FlowWorkspace::readGateObj(key, JSONValue::parse(json));
}

TEST(FlowWorkspaceRead, SamplesAndTheirEntries) {
    // Without "files", or with a "files" that is a list, there are no samples; neither case fails.
    EXPECT_TRUE(FlowWorkspace(workspaceFrom(R"({"fileNames":{"F1":"a.fcs"}})")).files.empty());
    EXPECT_TRUE(FlowWorkspace(workspaceFrom(R"({"files":[1,2]})")).files.empty());

    // Must be alive before the workspace is built, or the lines compared at the end would be
    // missed.
    const RepairLog::Capture log;
    const FlowWorkspace ws(workspaceFrom(R"({"files":{"F1":5,"F2":{
        "gates":{"g1":{"type":"range","xChan":1},"bad":{"xChan":1},"worse":7},
        "gateOrder":["g1",3,"g2"],
        "spillover":{"names":["A",3,"B"],"mat":[[1,"0.1"],7]},
        "compHiddenChans":[1,"2","x",true],
        "forceKeepChannels":[]}}})"));
    ASSERT_EQ(ws.files.size(), 2u);
    // The entry 5 is no object, yet F1 keeps its place with a default FileWs, so a sample is not
    // lost because its content is unreadable.
    EXPECT_EQ(ws.files.at("F1"), FileWs());
    const FileWs& f2 = ws.files.at("F2");
    ASSERT_EQ(f2.gates.size(), 1u);
    EXPECT_EQ(f2.gates.at("g1").type, "range");
    // The number 3 is skipped, while "g2" stays although no such gate was read: the order list is
    // not checked against the gates.
    EXPECT_EQ(f2.gateOrder, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(f2.spilloverNames, (std::vector<std::string>{"A", "B"}));
    // The text "0.1" counts as a number. The row that is not a list becomes an empty row instead
    // of vanishing, so later rows would keep their index.
    EXPECT_EQ(f2.spilloverMat, (std::vector<std::vector<double>>{{1, 0.1}, {}}));
    // "2" reads as 2 and true as 1, while "x" is left out. The list therefore shrinks from four
    // entries to three, unlike the matrix rows above.
    EXPECT_EQ(f2.compHiddenChans, (std::vector<int64_t>{1, 2, 1}));
    EXPECT_FALSE(f2.forceKeepChannels);  // an empty list reads absent
    // The comparison covers the whole log, so it also proves that the skipped order entry, the odd
    // matrix row, the unreadable channel and the F1 entry are passed over without a line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[FlowWorkspace] gate without a type dropped: bad",
                               "[FlowWorkspace] gate that is not an object dropped: worse",
                           }));
}

TEST(FlowWorkspaceRead, UnreadableSpilloverCellsReadAsZeroAndAreLogged) {
    const RepairLog::Capture log;
    const FileWs file = FlowWorkspace::readFileWs(JSONValue::parse(R"({"spillover":{"names":["A","B"],
        "mat":[[1,null],["x",2]]}})"));
    // A bad cell keeps its place as 0, so the matrix stays two by two and the other coefficients
    // stay in their columns.
    EXPECT_EQ(file.spilloverMat, (std::vector<std::vector<double>>{{1, 0}, {0, 2}}));
    // Rows and columns are counted from 1 in the message: the null at indices [0][1] is reported
    // as row 1, column 2.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[FlowWorkspace] spillover cell without a number read as 0: row 1, column 2",
                               "[FlowWorkspace] spillover cell without a number read as 0: row 2, column 1",
                           }));
}

// Names and matrix are read separately, so one can be present without the other; code that uses
// both has to test both.
TEST(FlowWorkspaceRead, SpilloverPartsAreIndependent) {
    const FileWs namesOnly = FlowWorkspace::readFileWs(JSONValue::parse(R"({"spillover":{"names":["A"]}})"));
    EXPECT_EQ(namesOnly.spilloverNames, std::vector<std::string>{"A"});
    EXPECT_FALSE(namesOnly.spilloverMat);
    const FileWs matOnly = FlowWorkspace::readFileWs(JSONValue::parse(R"({"spillover":{"mat":"x","names":5}})"));
    EXPECT_FALSE(matOnly.spilloverNames || matOnly.spilloverMat);
    const FileWs notObject = FlowWorkspace::readFileWs(JSONValue::parse(R"({"spillover":[1],"compHiddenChans":{}})"));
    EXPECT_FALSE(notObject.spilloverNames || notObject.spilloverMat || notObject.compHiddenChans);
    // A mixed list keeps its text entries. It would read as absent only with nothing in it, as the
    // first test shows for [].
    const FileWs kept = FlowWorkspace::readFileWs(JSONValue::parse(R"({"forceKeepChannels":["Time",1]})"));
    EXPECT_EQ(kept.forceKeepChannels, std::vector<std::string>{"Time"});
}

// Numbers may come as text, and fractions are cut towards zero for integer fields: 3.9 gives 3 and
// -2.7 gives -2, where rounding down would give -3. Text fields are stricter: the number 5 is not
// accepted as a name.
TEST(FlowWorkspaceRead, GateFieldsThroughLooseAccessors) {
    const auto gate = gateFrom("g7", R"({"type":"rect","xChan":"2","yChan":3.9,"geom":{"x0":"10","x1":20},
        "groupId":-2.7,"color":"#00ff00","name":5,"annoOffsetX":"1.5","annoOffsetY":"x"})");
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->id, "g7");
    EXPECT_EQ(gate->xChan, 2);
    EXPECT_EQ(gate->yChan, 3);
    EXPECT_EQ(gate->geom.x0, 10);
    EXPECT_EQ(gate->geom.x1, 20);
    EXPECT_EQ(gate->groupId, -2);
    EXPECT_EQ(gate->color, "#00ff00");
    EXPECT_FALSE(gate->name);
    EXPECT_EQ(gate->annoOffsetX, 1.5);
    EXPECT_FALSE(gate->annoOffsetY);
    EXPECT_FALSE(gate->quadIdSynthesized);
    EXPECT_TRUE(gate->extra.empty());  // known keys never enter extra, used or not

    // An unknown type is kept as it stands, so only a missing or non-text type drops a gate. 1e300
    // fits no integer, hence the fallback to channel 0.
    const auto defaults = gateFrom("k", R"({"type":"made-up","xChan":1e300,"yChan":"nan","groupId":[1]})");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->type, "made-up");
    EXPECT_EQ(defaults->xChan, 0);  // out of range gives the default
    EXPECT_FALSE(defaults->yChan);
    EXPECT_FALSE(defaults->groupId);
    EXPECT_EQ(defaults->geom, GateGeom());
}

TEST(FlowWorkspaceRead, GatesWithoutATextTypeAreDropped) {
    for (const char* json : {R"({"xChan":1})", R"({"type":4})", R"({"type":null})", R"([])", R"("rect")"}) {
        EXPECT_FALSE(gateFrom("g1", json)) << json;
    }
}

TEST(FlowWorkspaceRead, IdKeyAndQuadrantRectangles) {
    // A text id inside the gate overrides the key, but the map still files the gate under the key,
    // so key and id can differ. A numeric id is ignored and the key is used.
    const FileWs file = FlowWorkspace::readFileWs(JSONValue::parse(R"({"gates":{"g2":{"type":"range","id":"g9"},
        "g3":{"type":"range","id":3}}})"));
    EXPECT_EQ(file.gates.at("g2").id, "g9");
    EXPECT_EQ(file.gates.at("g3").id, "g3");

    // A rectangle with a text quadId is one part of a quadrant set and is retyped to "quad" on
    // reading. With the unusable quadId 5 it stays an ordinary rectangle.
    const auto quad = gateFrom("g", R"({"type":"rect","quadId":"q1"})");
    EXPECT_EQ(quad->type, "quad");
    EXPECT_EQ(quad->quadId, "q1");
    const auto rect = gateFrom("g", R"({"type":"rect","quadId":5})");
    EXPECT_EQ(rect->type, "rect");
    EXPECT_FALSE(rect->quadId);
}

// A bisector without a stored quadId gets one built from parent id, channel and cut position, so
// both halves of one cut arrive at the same id. The side is not part of it: "hi" leaves no trace
// in the first case.
TEST(FlowWorkspaceRead, BisectorPairIdsAreMadeUp) {
    struct Case {
        const char* json;
        const char* expected;
    };
    // The exact spelling matters because ids are compared as text. A missing parent leaves its
    // place empty, a missing cut is written "nil", whole numbers keep one decimal (1000.0), and
    // negative zero keeps its sign.
    const Case cases[] = {
        {R"({"type":"bisector","parentId":"g3","xChan":2,"geom":{"c":1000,"side":"hi"}})", "bisector:g3/2/1000.0"},
        {R"({"type":"bisector","xChan":2})", "bisector:/2/nil"},
        {R"({"type":"bisector","xChan":3,"geom":{"c":0.5}})", "bisector:/3/0.5"},
        {R"({"type":"bisector","xChan":3,"geom":{"c":-0.0}})", "bisector:/3/-0.0"},
    };
    for (const Case& c : cases) {
        const auto gate = gateFrom("b", c.json);
        ASSERT_TRUE(gate) << c.json;
        EXPECT_EQ(gate->quadId, c.expected);
        EXPECT_TRUE(gate->quadIdSynthesized);
    }
    // A stored id wins over the made-up one, and the flag stays false so that the two kinds can be
    // told apart later.
    const auto stored = gateFrom("b", R"({"type":"bisector","quadId":"q5","geom":{"c":1}})");
    EXPECT_EQ(stored->quadId, "q5");
    EXPECT_FALSE(stored->quadIdSynthesized);
    // Only "bisector" exactly.
    EXPECT_FALSE(gateFrom("b", R"({"type":"Bisector"})")->quadId);
}

TEST(FlowWorkspaceRead, FlagsLastAxesAndExtra) {
    // The flag follows numbers, with 1 true and 0 false, but the text "true" does not set it.
    EXPECT_TRUE(gateFrom("g", R"({"type":"range","unique":1})")->unique);
    EXPECT_FALSE(gateFrom("g", R"({"type":"range","unique":"true"})")->unique);
    EXPECT_FALSE(gateFrom("g", R"({"type":"range","unique":0})")->unique);

    // x and type are both required; y is optional, so an unreadable y is merely absent and the
    // rest survives. The loop below shows each way of losing the whole value.
    const auto axes = gateFrom("g", R"({"type":"range","lastAxes":{"x":0,"type":"dot","y":"q"}})")->lastAxes;
    ASSERT_TRUE(axes);
    EXPECT_EQ(axes->x, 0);
    EXPECT_FALSE(axes->y);
    EXPECT_EQ(axes->type, "dot");
    EXPECT_EQ(gateFrom("g", R"({"type":"range","lastAxes":{"x":1,"y":2,"type":"pseudo"}})")->lastAxes->y, 2);
    for (const char* lastAxes : {R"({"x":0})", R"({"type":"dot"})", R"({"x":"a","type":"dot"})", "[0]"}) {
        const std::string json = std::string(R"({"type":"range","lastAxes":)") + lastAxes + "}";
        EXPECT_FALSE(gateFrom("g", json)->lastAxes) << lastAxes;
    }

    // Unknown keys are carried along unchanged, even one whose value is null, so "present but
    // null" stays distinct from "not there".
    const auto extra = gateFrom("g", R"({"type":"range","note":null,"custom":{"a":[1]}})")->extra;
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_TRUE(extra.at("note").isNull());
    EXPECT_EQ(extra.at("custom"), JSONValue::parse(R"({"a":[1]})"));
}

TEST(FlowWorkspaceRead, Geometry) {
    // [3] has too few numbers and "a" is no list, so both are skipped. The third number of
    // [4,"5",9] is ignored, and [true,null] gives (1, 0), since null counts as 0 here.
    const GateGeom poly = geomFrom(
        R"({"poly":[[1,2],[3],"a",[4,"5",9],[true,null]],"space":"disp","side":1,"zz":3})");
    EXPECT_EQ(poly.poly, (std::vector<GateVertex>{{1, 2}, {4, 5}, {1, 0}}));
    EXPECT_EQ(poly.space, "disp");
    EXPECT_FALSE(poly.side);

    // A list without one usable vertex gives a polygon that is present but empty; a value that is
    // no list gives no polygon. Callers must handle both.
    const GateGeom empty = geomFrom(R"({"poly":[[1],"x"]})");
    ASSERT_TRUE(empty.poly);
    EXPECT_TRUE(empty.poly->empty());
    EXPECT_FALSE(geomFrom(R"({"poly":{}})").poly);
    EXPECT_EQ(FlowWorkspace::readGateGeom(nullptr), GateGeom());

    // A scale needs a text kind, so gateChY with kind 2 is absent while its neighbour gateChX is
    // read in full.
    const GateGeom flowJo = geomFrom(
        R"({"gateRes":256,"gateChX":{"kind":"biex","maxRange":262144,"pos":4.5},"gateChY":{"kind":2},
            "chCx":1,"chCy":2,"chRx":3,"chRy":4,"chAngle":0.25,"angle":"0.5","c":true})");
    EXPECT_EQ(flowJo.gateRes, 256);
    EXPECT_EQ(flowJo.gateChX, FjChanDef("biex", 0, 262144, {}, {}, 4.5));
    EXPECT_FALSE(flowJo.gateChY);
    EXPECT_EQ(flowJo.chAngle, 0.25);
    EXPECT_EQ(flowJo.angle, 0.5);
    EXPECT_EQ(flowJo.c, 1);
}

// One trailing "-A" is removed in either case and the rest keeps its case. A bare "-A" becomes the
// empty key.
TEST(FlowWorkspaceRead, ChannelMapsLoseTheAreaSuffix) {
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("FSC-A"), "FSC");
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("fsc-a"), "fsc");
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("FSC-H"), "FSC-H");
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("-A"), "");
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("A"), "A");
    EXPECT_EQ(FlowWorkspace::normalizedChannelKey("FSCA"), "FSCA");

    // Keys are shortened while reading, so lookups must use the short form. Within an entry,
    // unreadable values go one by one ("x"), an entry that is no object goes whole (CD8), and an
    // empty object stays as an empty entry (PE).
    const FlowWorkspace ws(workspaceFrom(R"({
        "axisTrans":{"FL1-A":"biex","FSC-A":"linear","SSC-H":3},
        "biexParams":{"CD4-A":{"fjPos":4.2,"fjNeg":"0.5","x":"text"},"CD8":1},
        "logParams":{"PE":{}},
        "linParams":{"Time":{"max":100}},
        "files":{}})"));
    EXPECT_EQ(ws.axisTrans, (std::unordered_map<std::string, std::string>{{"FL1", "biex"}, {"FSC", "linear"}}));
    ASSERT_EQ(ws.biexParams.size(), 1u);
    EXPECT_EQ(ws.biexParams.at("CD4"), (std::unordered_map<std::string, double>{{"fjPos", 4.2}, {"fjNeg", 0.5}}));
    ASSERT_EQ(ws.logParams.count("PE"), 1u);
    EXPECT_TRUE(ws.logParams.at("PE").empty());
    EXPECT_EQ(ws.linParams.at("Time").at("max"), 100);

    const FlowWorkspace wrongKinds(workspaceFrom(R"({"axisTrans":[],"biexParams":"x","logParams":null})"));
    EXPECT_TRUE(wrongKinds.axisTrans.empty() && wrongKinds.biexParams.empty() && wrongKinds.logParams.empty());
}

// Goes through the codec from raw bytes, which shows that axisTrans and files reach the same place
// that workspaceFrom fills by hand.
TEST(FlowWorkspaceRead, DecodedWorkspaceFile) {
    const std::string text = R"({"version":7,"fcsFolder":"/data","files":{"F":{"gates":{"g1":{"id":"g1",
        "type":"ellipse","xChan":0,"yChan":1,"geom":{"cx":1,"cy":2,"rx":3,"ry":4,"angle":0}}},
        "gateOrder":["g1"]}},"axisTrans":{"CD3-A":"log"}})";
    const Workspace workspace = VloxCodec::decode(ByteView{{reinterpret_cast<const uint8_t*>(text.data()), text.size()}});
    const FlowWorkspace ws(workspace);
    ASSERT_EQ(ws.files.count("F"), 1u);
    EXPECT_EQ(ws.files.at("F").gates.at("g1").geom.ry, 4);
    EXPECT_EQ(ws.axisTrans.at("CD3"), "log");
}

TEST(FlowWorkspaceAxes, AutoTransformAndKind) {
    // "fsc" counts anywhere in the name and in any case, as in "xfscx"; a broken word such as "Tim
    // e" does not match.
    for (const char* name : {"FSC-A", "Time", "FSC-H", "fsc", "xfscx", "time-ms"}) {
        EXPECT_EQ(FlowWorkspace::autoTransform(name), "linear") << name;
    }
    for (const char* name : {"SSC-A", "FL1-A", "CD4", "", "Tim e"}) {
        EXPECT_EQ(FlowWorkspace::autoTransform(name), "log") << name;
    }
    FlowWorkspace ws;
    // Stored under the short key. "biex" differs from the automatic "linear" for FSC, so the check
    // proves that the stored choice wins.
    ws.axisTrans["FSC"] = "biex";
    EXPECT_EQ(ws.transformKind("FSC"), "biex");
    EXPECT_EQ(ws.transformKind("CD4"), "log");
    EXPECT_EQ(ws.transformKind("Time"), "linear");
}

using Params = std::unordered_map<std::string, double>;

// A FlowJo workspace keys its axes by FlowJo's spelling of the names, "/" written as "_": a channel
// v-450/50-B-A finds what was saved for v-450_50-B-A; an entry under the name itself comes first. A
// name that ends in "-A" itself finds the key its saved entry is read under.
TEST(FlowWorkspaceAxes, ChannelsHoldingASlashFindFlowJosSpelling) {
    const FlowWorkspace ws(workspaceFrom(R"({
        "axisTrans":{"v-450_50-B-A":"biex","r-660_20-C":"linear","PE_Cy7":"biex","b-530/30":"log","b-530_30":"biex",
                     "b-LP735 780_60-A":"biex","Z-A":"linear"},
        "biexParams":{"v-450_50-B-A":{"fjWidth":-100,"fjPos":4.418539922,"fjLength":256}},
        "logParams":{"a_b_c":{"min":10,"max":1000}},
        "linParams":{"r-660_20-C":{"max":5000}},
        "files":{}})"));
    const struct {
        const char* channel;
        const char* kind;
    } kinds[] = {
        {"v-450/50-B", "biex"},
        {"r-660/20-C", "linear"},
        {"b-530/30", "log"},        // its own entry wins over FlowJo's spelling
        {"PE/Cy7", "biex"},
        {"PE_Cy7", "biex"},
        {"PE-Cy7", "log"},          // only "/" is spelt another way
        {"v-450_50-B", "biex"},
        {"v-450/50", "log"},
        {"FSC/x", "linear"},        // nothing stored: the automatic choice of the name
        // $PnN b-LP735 780/60-A-A shows as b-LP735 780/60-A, whose saved key lost its last "-A" on reading.
        {"b-LP735 780/60-A", "biex"},
        {"Z-A", "linear"},
    };
    // A lost lookup would show: apart from b-530/30, the stored kinds differ from the automatic
    // ones, so Z-A, for instance, would turn from linear to log. For b-530/30 the underscore entry
    // would give biex.
    for (const auto& k : kinds) EXPECT_EQ(ws.transformKind(k.channel), k.kind) << k.channel;

    const Params biex = ws.biex("v-450/50-B", 262144);
    EXPECT_EQ(biex.at("fjWidth"), -100);
    EXPECT_EQ(biex.at("fjPos"), 4.418539922);
    // Every slash is replaced, not just the first: a/b/c finds a_b_c.
    EXPECT_EQ(ws.logP("a/b/c", 262144), (Params{{"logMin", 10}, {"logMax", 1000}}));
    EXPECT_EQ(ws.axisParams("r-660/20-C", 262144).at("linMax"), 5000);
    EXPECT_EQ(ws.biex("v-450/50-C", 262144).at("fjWidth"), -1000);  // another channel: the defaults
}

TEST(FlowWorkspaceAxes, BiexDefaultsAndLimits) {
    FlowWorkspace ws;
    const Params defaults = ws.biex("CD4", 262144);
    EXPECT_EQ(defaults.size(), 7u);
    EXPECT_EQ(defaults.at("cof"), 50);
    EXPECT_EQ(defaults.at("neg"), 0.0005);
    EXPECT_EQ(defaults.at("fjMax"), 262144);
    // The default position follows from the maximum: log10(262144) - 1 is about 4.42.
    EXPECT_DOUBLE_EQ(defaults.at("fjPos"), std::log10(262144.0) - 1);
    EXPECT_EQ(defaults.at("fjWidth"), -1000);
    EXPECT_EQ(defaults.at("fjNeg"), 0);
    EXPECT_EQ(defaults.at("fjLength"), 256);

    // A zero or NaN range counts as 1. Then log10(1) - 1 = -1 is raised to 1, and for 1e9 the
    // value 8 is cut to 7, so a derived fjPos stays within 1 to 7.
    EXPECT_EQ(ws.biex("x", 0).at("fjMax"), 1);
    EXPECT_EQ(ws.biex("x", 0).at("fjPos"), 1);
    EXPECT_EQ(ws.biex("x", kNaN).at("fjMax"), 1);
    EXPECT_EQ(ws.biex("x", 1e9).at("fjPos"), 7);

    // Stored values have their own limits: fjPos may go down to 0.5, below the 1 that bounds a
    // derived one. fjWidth is at most -1, fjNeg at least 0, neg at most 0.3 and cof at least 1.
    ws.biexParams["a"] = {{"fjPos", 0.2}, {"fjWidth", -0.5}, {"fjNeg", -2}, {"neg", 0.9}, {"cof", 0.25}};
    const Params limited = ws.biex("a", 1000);
    EXPECT_EQ(limited.at("fjPos"), 0.5);
    EXPECT_EQ(limited.at("fjWidth"), -1);
    EXPECT_EQ(limited.at("fjNeg"), 0);
    EXPECT_EQ(limited.at("neg"), 0.3);
    EXPECT_EQ(limited.at("cof"), 1);

    // A stored fjMax replaces the range in the derivation: log10(100) - 1 = 1.
    ws.biexParams["m"] = {{"fjMax", 100}, {"neg", -1}, {"fjLength", 0.5}};
    EXPECT_EQ(ws.biex("m", 262144).at("fjPos"), 1);
    EXPECT_EQ(ws.biex("m", 262144).at("neg"), 0);
    EXPECT_EQ(ws.biex("m", 262144).at("fjLength"), 0.5);  // no limit
    ws.biexParams["z"] = {{"fjMax", 0}, {"fjPos", 9}};
    EXPECT_EQ(ws.biex("z", 262144).at("fjMax"), 0);  // stored fjMax used as it is
    EXPECT_EQ(ws.biex("z", 262144).at("fjPos"), 7);
    ws.biexParams["z0"] = {{"fjMax", 0}};
    EXPECT_EQ(ws.biex("z0", 262144).at("fjPos"), 1);

    // A stored NaN lands on a limit: the lower one for cof and fjNeg, the upper one for neg, fjPos
    // and fjWidth. Swapping the arguments of a min or max can move it to the other end or let it
    // through.
    ws.biexParams["nan"] = {{"cof", kNaN}, {"neg", kNaN}, {"fjPos", kNaN}, {"fjWidth", kNaN}, {"fjNeg", kNaN}};
    const Params nan = ws.biex("nan", 1000);
    EXPECT_EQ(nan.at("cof"), 1);
    EXPECT_EQ(nan.at("neg"), 0.3);
    EXPECT_EQ(nan.at("fjPos"), 7);
    EXPECT_EQ(nan.at("fjWidth"), -1);
    EXPECT_EQ(nan.at("fjNeg"), 0);
}

TEST(FlowWorkspaceAxes, LogParameters) {
    FlowWorkspace ws;
    const Params defaults = ws.logP("PE", 262144);
    EXPECT_EQ(defaults, (Params{{"logMin", 1}, {"logMax", 262144}}));
    EXPECT_EQ(ws.logP("PE", 0).at("logMax"), 1);

    // A stored maximum is held at least 1% above the minimum, so 100 and 100 give 101, and the
    // logarithmic span cannot be zero.
    ws.logParams["a"] = {{"min", 100}, {"max", 100}};
    EXPECT_DOUBLE_EQ(ws.logP("a", 262144).at("logMax"), 101);
    ws.logParams["b"] = {{"min", 0.5}};
    EXPECT_EQ(ws.logP("b", 262144).at("logMin"), 1);
    // With only a minimum stored, logMax comes from the range and is not raised above logMin.
    ws.logParams["c"] = {{"min", 500000}};
    EXPECT_EQ(ws.logP("c", 262144), (Params{{"logMin", 500000}, {"logMax", 262144}}));
    // NaN falls to the lower limits: 1 for the minimum, then 1 * 1.01 for the maximum.
    ws.logParams["d"] = {{"min", kNaN}, {"max", kNaN}};
    EXPECT_EQ(ws.logP("d", 10), (Params{{"logMin", 1}, {"logMax", 1.01}}));
}

TEST(FlowWorkspaceAxes, AxisParamsJoinTheSets) {
    FlowWorkspace ws;
    const Params plain = ws.axisParams("CD4", 262144);
    // Seven biexponential entries and two logarithmic ones. The linear limits are left out unless
    // stored, so callers must test for them before using at().
    EXPECT_EQ(plain.size(), 9u);
    EXPECT_FALSE(plain.count("linMin") || plain.count("linMax"));
    EXPECT_EQ(plain.at("logMax"), 262144);
    EXPECT_EQ(plain.at("fjLength"), 256);

    // A stored maximum of 0 is treated as not set, and so is NaN further down. The minimum is
    // passed on as stored, negative or NaN.
    ws.linParams["a"] = {{"min", -500}, {"max", 0}};
    const Params lin = ws.axisParams("a", 1000);
    EXPECT_EQ(lin.at("linMin"), -500);
    EXPECT_FALSE(lin.count("linMax"));
    ws.linParams["b"] = {{"max", 5000}, {"min", kNaN}};
    EXPECT_EQ(ws.axisParams("b", 1000).at("linMax"), 5000);
    EXPECT_TRUE(std::isnan(ws.axisParams("b", 1000).at("linMin")));
    ws.linParams["c"] = {{"max", kNaN}};
    EXPECT_FALSE(ws.axisParams("c", 1000).count("linMax"));

    // The static forms serve maps held elsewhere.
    FlowWorkspace::ParamMap biex{{"k", {{"fjPos", 3}}}};
    EXPECT_EQ(FlowWorkspace::axisParams(biex, {}, {}, "k", 1000).at("fjPos"), 3);
}

}  // namespace flow_workspace_test
}  // namespace kestrilo
