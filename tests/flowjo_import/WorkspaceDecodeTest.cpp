// Any workspace file's bytes to workspace JSON: own JSON passed through, .wsp read as UTF-8 or
// Latin-1 and converted, .jo handed to its converter, and the errors of each road.
#include "flowjo_import/JoConvert.h"
#include "flowjo_import/JoImportError.h"
#include "flowjo_import/WorkspaceDecode.h"

#include "JoFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo {
namespace {

// The char values are converted one by one, so 0xFF stays 0xFF whether or not char is signed.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The returned text must equal the input exactly, with its byte order mark and leading white space
// kept, and the progress callback must not be called at all.
TEST(WorkspaceDecode, OwnJsonPassesThroughByteForByte) {
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF{\"version\":7}",
        " \n{\"files\":{}}",
        "not even json",  // not parsed here
        "{\"name\":\"\xE6\x97\xA5\"}",
    };
    for (const std::string& text : cases) {
        std::vector<double> progress;
        EXPECT_EQ(decodeWorkspaceToVlox(bytesOf(text), [&](double f) { progress.push_back(f); }), text);
        EXPECT_TRUE(progress.empty()) << text;
    }
}

TEST(WorkspaceDecode, OwnJsonThatIsNotUtf8IsUnsupported) {
    // The three inputs are a byte that UTF-8 never uses, a lead byte with no continuation byte
    // after it, and an encoded surrogate.
    for (const std::string text : {"{\"a\":\"\xFF\"}", "{\"a\":\"\xC3\"}", "\xED\xA0\x80"}) {
        try {
            decodeWorkspaceToVlox(bytesOf(text));
            ADD_FAILURE() << "accepted";
        } catch (const JoImportError& e) {
            EXPECT_EQ(e, JoImportError::unsupported("UTF-8 として読めないワークスペースファイル"));
            EXPECT_EQ(e.message(), "未対応の構造です: UTF-8 として読めないワークスペースファイル");
        }
    }
}

TEST(WorkspaceDecode, WspIsConvertedFromUtf8OrLatin1) {
    const auto wsp = [](const std::string& fileName) {
        // The file name is spliced in as raw bytes, so its encoding alone decides whether the
        // whole text is valid UTF-8.
        return "<?xml version=\"1.0\"?>\n<Workspace><SampleList><Sample><DataSet uri=\"file:/d/" + fileName +
               "\" sampleID=\"1\"/></Sample></SampleList></Workspace>";
    };
    const std::string utf8 = wsp("caf\xC3\xA9.fcs");
    // For valid UTF-8 the result is the same text as a direct call of the converter.
    EXPECT_EQ(decodeWorkspaceToVlox(bytesOf(utf8)), convertWspToVlox(utf8));

    // The 0xE9 byte alone is not UTF-8: it is read as Latin-1 é.
    const JSONValue out = JSONValue::parse(decodeWorkspaceToVlox(bytesOf(wsp("caf\xE9.fcs"))));
    // Latin-1 0xE9 is code point U+00E9, which comes out in UTF-8 as the two bytes C3 A9.
    EXPECT_EQ(*out["fileNames"], JSONValue(JSONValue::Array{"caf\xC3\xA9.fcs"}));

    std::vector<double> progress;
    decodeWorkspaceToVlox(bytesOf(utf8), [&](double f) { progress.push_back(f); });
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST(WorkspaceDecode, WspFailuresPropagate) {
    // A byte order mark before the tag still leads to the .wsp road. The last input is not UTF-8,
    // so it is read as Latin-1 and then fails as XML, with the same code as the others.
    for (const std::string text : {"<", "\xEF\xBB\xBF<Workspace>", "<a></b>", "<\xFF\xFE"}) {
        try {
            decodeWorkspaceToVlox(bytesOf(text));
            ADD_FAILURE() << "accepted " << text;
        } catch (const WspConverterError& e) {
            EXPECT_EQ(e.code(), WspConverterError::Code::xmlParse);
        }
    }
}

TEST(WorkspaceDecode, JoGoesToItsConverterWithTheCallback) {
    testing::JoFixture jo;
    jo.raw("FlowJo").byte(0).byte(1).fcsText('\\', testing::fcsKeywords("a.fcs", {"FSC-A", "SSC-A"}));
    std::vector<double> viaDecode, direct;
    std::string expected;
    try {
        // The direct conversion runs first and supplies the expected text and progress values. If
        // it refuses the fixture, the test stops here with the converter's own message.
        expected = convertJoToVlox(ByteView(jo.bytes), [&](double f) { direct.push_back(f); });
    } catch (const JoImportError& e) {
        FAIL() << "fixture not accepted by the .jo converter: " << e.message();
    }
    EXPECT_EQ(decodeWorkspaceToVlox(jo.bytes, [&](double f) { viaDecode.push_back(f); }), expected);
    EXPECT_FALSE(viaDecode.empty());
    EXPECT_EQ(viaDecode, direct);

    // Its errors come through unchanged.
    const std::vector<uint8_t> noSample = bytesOf(std::string("FlowJo") + std::string(40, '\0'));
    try {
        decodeWorkspaceToVlox(noSample);
        ADD_FAILURE() << "accepted";
    } catch (const JoImportError& e) {
        try {
            // The same bytes given straight to the converter supply the error to compare with, so
            // no message text is repeated here.
            convertJoToVlox(ByteView(noSample));
            ADD_FAILURE() << "the .jo converter accepted it";
        } catch (const JoImportError& direct) {
            EXPECT_EQ(e, direct);
        }
    }
}

}  // namespace
}  // namespace kestrilo
