/*
 * Checks the JSON trees written for gates, file entries, groups and global settings, and that they
 * can be read back. The first tests compare each tree with one parsed from a literal, mostly to
 * pin which fields are left out when they have no value. The round trip starts from JSON text,
 * reads it into a FlowWorkspace, writes one sample's entry, passes it through the codec and reads
 * it again. The last two tests fix the limits: parts that a save drops, and a number that cannot
 * be encoded.
 */
#include "gating/VloxWrite.h"

#include "gating/FlowWorkspace.h"
#include "workspace_model/VloxCodec.h"
#include "workspace_model/Workspace.h"

#include <gtest/gtest.h>

#include <limits>

namespace kestrilo {
namespace {

// Expected values are parsed, so trees are compared, not text, and the spacing and line breaks in
// a literal do not matter.
JSONValue json(std::string_view text) { return JSONValue::parse(text); }

// The least a gate can hold here: an id, x channel 2, a kind and an empty geometry, with no parent
// and no y channel. Tests set single fields on it to see what each one adds.
GateObj bareGate() { return GateObj("g1", std::nullopt, 2, std::nullopt, "range", GateGeom()); }

TEST(VloxWriteGate, MinimalGate) {
    // Unset fields leave no key at all, not a null, but geom is written even when it is empty.
    EXPECT_EQ(VloxWrite::gateJSON(bareGate()), json(R"({"id":"g1","type":"range","xChan":2,"geom":{}})"));
}

TEST(VloxWriteGate, FlagsIdsAndExtra) {
    GateObj gate = bareGate();
    gate.unique = false;
    // The subscript's result is tested for presence, so this says that the key is absent, not that
    // its value is false.
    EXPECT_FALSE(VloxWrite::gateJSON(gate)["unique"]);
    gate.unique = true;
    EXPECT_EQ(*VloxWrite::gateJSON(gate)["unique"], JSONValue(true));

    GateObj bisector = bareGate();
    bisector.type = "bisector";
    bisector.quadId = "bisector:/2/nil";
    // An id marked as synthesized is kept out of the output. Once the mark is cleared below, the
    // id is written like any other.
    bisector.quadIdSynthesized = true;
    EXPECT_FALSE(VloxWrite::gateJSON(bisector)["quadId"]);
    bisector.quadId = "q5";
    bisector.quadIdSynthesized = false;
    EXPECT_EQ(*VloxWrite::gateJSON(bisector)["quadId"], JSONValue("q5"));

    GateObj withExtra = bareGate();
    // One key here clashes with a field of the gate and one does not. The gate's own type, range,
    // must win over the x held in extra, while note passes through.
    withExtra.extra = *json(R"({"type":"x","note":1})").asObject();
    const JSONValue written = VloxWrite::gateJSON(withExtra);
    EXPECT_EQ(*written["type"], JSONValue("range"));
    EXPECT_EQ(*written["note"], JSONValue(1));

    GateObj axes = bareGate();
    axes.lastAxes = GateObj::LastAxes{0, std::nullopt, "hist"};
    EXPECT_EQ(*VloxWrite::gateJSON(axes)["lastAxes"], json(R"({"x":0,"type":"hist"})"));
    axes.lastAxes->y = 4;
    EXPECT_EQ(*VloxWrite::gateJSON(axes)["lastAxes"], json(R"({"x":0,"type":"hist","y":4})"));
}

TEST(VloxWriteGate, EveryFieldWritten) {
    GateGeom geom;
    geom.cx = 1;
    geom.cy = 2;
    geom.rx = 3;
    geom.ry = 4;
    geom.angle = 0.5;
    geom.space = "disp";
    geom.poly = std::vector<GateVertex>{{1, 2}, {3, -0.5}};
    geom.gateRes = 256;
    // The two empty arguments give no keys of their own, so only kind, minRange, maxRange and pos
    // are expected.
    geom.gateChX = FjChanDef("biex", 0, 262144, {}, {}, 4.5);
    geom.chAngle = 0.1;
    geom.side = "lo";
    // The flag after the group id is false and the optional after that is empty; accordingly the
    // expected tree has neither unique nor lastAxes.
    const GateObj gate("g2", std::string("g1"), 0, 1, "ellipse", geom, "#112233", "Lymphocytes", "g9",
                       std::string("q1"), 3, false, std::nullopt, -1.5, 2.5);
    EXPECT_EQ(VloxWrite::gateJSON(gate), json(R"({"id":"g2","type":"ellipse","xChan":0,"parentId":"g1","yChan":1,
        "color":"#112233","name":"Lymphocytes","linkId":"g9","quadId":"q1","groupId":3,
        "annoOffsetX":-1.5,"annoOffsetY":2.5,
        "geom":{"cx":1,"cy":2,"rx":3,"ry":4,"angle":0.5,"space":"disp","poly":[[1,2],[3,-0.5]],"gateRes":256,
                "gateChX":{"kind":"biex","minRange":0,"maxRange":262144,"pos":4.5},"chAngle":0.1,"side":"lo"}})"));
}

TEST(VloxWriteFileEntry, OptionalParts) {
    // Names without a matrix give no spillover. The two empty lists differ: an empty
    // compHiddenChans is written as an empty array, while an empty forceKeepChannels is left out.
    const JSONValue bare = VloxWrite::fileEntryJSON({}, {}, std::vector<std::string>{"A"}, std::nullopt,
                                                    std::vector<int64_t>{}, std::vector<std::string>{});
    EXPECT_EQ(bare, json(R"({"gates":{},"gateOrder":[],"compHiddenChans":[]})"));

    std::unordered_map<std::string, GateObj> gates{{"g1", bareGate()}};
    const JSONValue full = VloxWrite::fileEntryJSON(
        gates, {"g1"}, std::vector<std::string>{"A", "B"}, std::vector<std::vector<double>>{{1, 0.1}, {0.2, 1}},
        std::nullopt, std::vector<std::string>{"Time"});
    EXPECT_EQ(full, json(R"({"gates":{"g1":{"id":"g1","type":"range","xChan":2,"geom":{}}},"gateOrder":["g1"],
        "spillover":{"names":["A","B"],"mat":[[1,0.1],[0.2,1]]},"forceKeepChannels":["Time"]})"));
}

TEST(VloxWriteGroupsAndGlobals, Forms) {
    // The group marked as all is written without its file names and colour, although both are set
    // here. G1 has no files but still gets an empty fileNames array.
    const std::vector<VloxWrite::Group> groups{{"All Samples", true, {"a.fcs"}, "#ff0000"},
                                               {"G1", false, {}, std::nullopt},
                                               {"G2", false, {"b.fcs"}, "#00ff00"}};
    EXPECT_EQ(VloxWrite::groupsJSON(groups), json(R"([{"name":"All Samples","all":true},{"name":"G1","fileNames":[]},
        {"name":"G2","fileNames":["b.fcs"],"color":"#00ff00"}])"));

    // Empty maps are written as empty objects, as logParams shows, and a text style without a
    // script gets an explicit null.
    const JSONValue::Object globals = VloxWrite::globalExtrasJSON(
        {{"CD4", "biex"}}, {{"CD4", {{"fjPos", 4.2}}}}, {}, 0.75, VloxWrite::TextStyleDefaults{});
    EXPECT_EQ(JSONValue(globals), json(R"({"axisTrans":{"CD4":"biex"},"biexParams":{"CD4":{"fjPos":4.2}},
        "logParams":{},"compAxisRedScale":0.75,
        "layoutDefaults":{"textStyleDefaults":{"bold":false,"italic":false,"script":null}}})"));
    const JSONValue::Object scripted =
        VloxWrite::globalExtrasJSON({}, {}, {}, 1, VloxWrite::TextStyleDefaults{true, false, "sup"});
    EXPECT_EQ(scripted.at("layoutDefaults"),
              json(R"({"textStyleDefaults":{"bold":true,"italic":false,"script":"sup"}})"));
}

// What the reader reads, the writer writes back so that it reads the same again.
TEST(VloxWriteRoundTrip, ReadWriteReadKeepsTheModel) {
    // The input is uneven on purpose of coverage: one coordinate is a string, unique is a number,
    // some gates have no id inside, and future is a key that the model does not name.
    const std::string file = R"({"files":{"F1":{
        "gates":{
          "g1":{"id":"g1","type":"poly","xChan":0,"yChan":1,"geom":{"poly":[[1,2],[3,4],[5,"6"]],"gateRes":256,
                "gateChX":{"kind":"biex","maxRange":262144,"pos":4.5,"neg":0,"width":-100,"length":256},
                "gateChY":{"kind":"log","offset":1,"decades":6}},"color":"#aabbcc","unique":1,
                "lastAxes":{"x":0,"y":1,"type":"pseudo"},"future":{"a":[null,true]}},
          "g2":{"type":"bisector","parentId":"g1","xChan":2,"geom":{"c":1000,"side":"hi"},"linkId":"g2"},
          "g3":{"type":"bisector","parentId":"g1","xChan":2,"geom":{"c":1000,"side":"lo"}},
          "g4":{"type":"rect","quadId":"q1","xChan":0,"yChan":1,"groupId":2,
                "geom":{"x0":-1e12,"x1":10,"y0":0,"y1":1e12},"annoOffsetX":3}},
        "gateOrder":["g1","g2","g3","g4"],
        "spillover":{"names":["A","B"],"mat":[[1,0.1],[0,1]]},
        "compHiddenChans":[3],"forceKeepChannels":["Time"]}}})";
    Workspace original;
    original.extras = *json(file).asObject();
    const FlowWorkspace first(original);
    // A reference into first, which must therefore stay alive until the comparison at the end.
    const FileWs& sample = first.files.at("F1");
    ASSERT_EQ(sample.gates.size(), 4u);
    // Neither gate has a quadId in the text. They share parent, channel and cut and take opposite
    // sides, and the reader must give both the same quadId value.
    EXPECT_EQ(sample.gates.at("g2").quadId, sample.gates.at("g3").quadId);

    JSONValue::Object files;
    files["F1"] = VloxWrite::fileEntryJSON(sample.gates, sample.gateOrder, sample.spilloverNames,
                                           sample.spilloverMat, sample.compHiddenChans, sample.forceKeepChannels);
    Workspace saved;
    saved.extras["files"] = JSONValue(std::move(files));
    // Through the document's own coding, as a save and a load would go.
    const std::vector<uint8_t> bytes = VloxCodec::encode(saved);
    const Workspace loaded = VloxCodec::decode(ByteView{{bytes.data(), bytes.size()}});
    const FlowWorkspace second(loaded);
    // Compares the whole sample, so a field lost or altered on the way through writing, encoding
    // or reading fails here.
    EXPECT_EQ(second.files.at("F1"), sample);
    // A quadId made up while reading must not come back as an unknown key either, which would show
    // up among the extras.
    EXPECT_FALSE(second.files.at("F1").gates.at("g2").extra.count("quadId"));
}

TEST(VloxWriteRoundTrip, PartsThatDoNotSurvive) {
    // An empty force-kept list and a half spillover are lost by a save and a load.
    const JSONValue entry = VloxWrite::fileEntryJSON({}, {}, std::vector<std::string>{"A"}, std::nullopt,
                                                     std::nullopt, std::vector<std::string>{});
    // Read straight from the tree, without the codec, so whatever is missing was already dropped
    // by the writer or is not accepted by the reader.
    const FileWs read = FlowWorkspace::readFileWs(entry);
    EXPECT_FALSE(read.forceKeepChannels);
    EXPECT_FALSE(read.spilloverNames);
    EXPECT_FALSE(read.compHiddenChans);
}

TEST(VloxWriteRoundTrip, NonFiniteNumberFailsTheSave) {
    GateObj gate = bareGate();
    gate.geom.x0 = std::numeric_limits<double>::quiet_NaN();
    const JSONValue written = VloxWrite::gateJSON(gate);  // the tree takes it as it is
    ASSERT_TRUE((*written["geom"])["x0"]);
    Workspace workspace;
    workspace.extras["files"] = VloxWrite::fileEntryJSON({{"g1", gate}}, {"g1"}, {}, {}, {}, {});
    // JSON has no form for NaN, so the error comes only when the workspace is encoded. Code that
    // builds a tree gets no warning, and the caller of encode has to expect the exception.
    EXPECT_THROW(VloxCodec::encode(workspace), EncodingError);
}

}  // namespace
}  // namespace kestrilo
