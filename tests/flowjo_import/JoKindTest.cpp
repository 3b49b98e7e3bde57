/*
 * Checks how a workspace file's kind is told from its leading bytes, how strict the FlowJo magic
 * is, and which texts the import errors carry. The kind test runs a table of byte strings through
 * one function; the other two call the class under test directly. No test depends on another.
 */
#include "flowjo_import/JoImportError.h"
#include "flowjo_import/JoWorkspace.h"
#include "flowjo_import/WorkspaceFileKind.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrilo {
namespace {

TEST(WorkspaceFileKind, DecidedByMagicOrFirstSignificantByte) {
    // Without the magic at byte 0, the first byte that is neither white space nor one of EF, BB,
    // BF decides, but only within the first eight bytes. Seven spaces leave "<" as the eighth
    // byte, which gives wsp. Any other byte, or none at all, gives vlox.
    const struct {
        std::string bytes;
        WorkspaceFileKind kind;
    } cases[] = {
        {"FlowJo", WorkspaceFileKind::jo},
        {"FlowJo\x00\x01 binary", WorkspaceFileKind::jo},
        {"FlowJ", WorkspaceFileKind::vlox},
        {"flowjo", WorkspaceFileKind::vlox},
        {"\xEF\xBB\xBF" "FlowJo", WorkspaceFileKind::vlox},
        {" FlowJo", WorkspaceFileKind::vlox},
        {"\xEF\xBB\xBF\n<?xml version=\"1.0\"?>", WorkspaceFileKind::wsp},
        {"<Workspace>", WorkspaceFileKind::wsp},
        {"        <", WorkspaceFileKind::vlox},  // the "<" is the ninth byte
        {"       <", WorkspaceFileKind::wsp},
        {"\t\r\n <", WorkspaceFileKind::wsp},
        {"\xBF\xBB\xEF<", WorkspaceFileKind::wsp},  // the mark's bytes are skipped singly
        {"\xEF\xEF\xEF\xEF\xEF\xEF\xEF\xEF<", WorkspaceFileKind::vlox},
        {"", WorkspaceFileKind::vlox},
        {"   \n", WorkspaceFileKind::vlox},
        {"{\"files\":[]}", WorkspaceFileKind::vlox},
        {"  \n{", WorkspaceFileKind::vlox},
        {"\xEF\xBB", WorkspaceFileKind::vlox},
        {"\xFE\xFF<", WorkspaceFileKind::vlox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(workspaceFileKind(ByteView::of(c.bytes)), c.kind);
    }
}

TEST(JoWorkspaceMagic, SixExactBytes) {
    EXPECT_TRUE(JoWorkspace::isJoFile(ByteView::of("FlowJo")));
    EXPECT_FALSE(JoWorkspace::isJoFile(ByteView::of("FlowJ")));
    // The match is case-sensitive in its last letter too, and an empty view must give false.
    EXPECT_FALSE(JoWorkspace::isJoFile(ByteView::of("FlowJO workspace")));
    EXPECT_FALSE(JoWorkspace::isJoFile(ByteView()));
}

TEST(JoImportError, MessagesAreTheUsersOwnTexts) {
    const JoImportError notJo = JoImportError::notJoFile();
    EXPECT_EQ(notJo.localizedDescription(), "FlowJo の .jo ファイルではありません(先頭が \"FlowJo\" ではない)");
    EXPECT_STREQ(notJo.what(), notJo.localizedDescription().c_str());
    EXPECT_EQ(notJo.kind(), JoImportError::Case::notJoFile);

    const JoImportError truncated = JoImportError::truncated("u32 @12");
    EXPECT_EQ(truncated.localizedDescription(), "ファイルが途中で終わっています: u32 @12");
    EXPECT_EQ(truncated.detail(), "u32 @12");
    EXPECT_EQ(JoImportError::unsupported("x").message(), "未対応の構造です: x");
    // Both sides have the detail "u32 @12", so equality must compare the kind as well.
    EXPECT_FALSE(truncated == JoImportError::unsupported("u32 @12"));
}

}  // namespace
}  // namespace kestrilo
