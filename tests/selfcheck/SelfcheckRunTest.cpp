/*
 * Checks how the self-check run reads its command line, prints its values and writes its temporary
 * files. The parsing and printing tests compare return values alone. The last test works in the
 * folder that tempFolder() names, where the writer must replace what it finds under a name and
 * keep to that folder.
 */
#include "selfcheck/SelfCheck.h"
#include "selfcheck/SelfCheckRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace sc = sorvane::selfcheck;
namespace fs = std::filesystem;

// --selfcheck-only takes whatever argument comes next, even one with leading dashes: in the last
// row "--x" becomes the probe and "w.wsp" is left as the workspace. With nothing after it, it
// names no probe.
TEST(SelfCheckArguments, WorkspaceAndSingleProbe) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> workspace;  // file name of the path
        std::optional<std::string> only;
    };
    const Case cases[] = {
        {{"sorvane", "--selfcheck"}, std::nullopt, std::nullopt},
        {{"sorvane", "--selfcheck", "a.sor"}, "a.sor", std::nullopt},
        {{"sorvane", "--selfcheck", "--selfcheck-only", "layouttabreorder"}, std::nullopt, "layouttabreorder"},
        {{"sorvane", "--selfcheck", "--selfcheck-only"}, std::nullopt, std::nullopt},
        {{"sorvane", "--selfcheck-only", "--x", "--selfcheck", "w.wsp"}, "w.wsp", "--x"},
    };
    for (const Case& c : cases) {
        const sc::SelfCheckArguments parsed = sc::parseSelfCheckArguments(c.arguments);
        SCOPED_TRACE(c.arguments.back());
        // Stops here on a mismatch, since the checks below dereference the path.
        ASSERT_EQ(parsed.workspace.has_value(), c.workspace.has_value());
        if (c.workspace) {
            EXPECT_TRUE(parsed.workspace->is_absolute());  // relative paths are taken against the current folder
            EXPECT_EQ(parsed.workspace->filename().string(), *c.workspace);
        }
        EXPECT_EQ(parsed.onlyProbe, c.only);
    }
}

TEST(SelfCheckValues, PrintedForms) {
    EXPECT_EQ(sc::num(12.0), "12.0");
    EXPECT_EQ(sc::num(0.1), "0.1");
    // Cut toward zero; rounding down would print -4.
    EXPECT_EQ(sc::truncated(-3.9), "-3");
    EXPECT_EQ(sc::optional(std::nullopt), "nil");
    EXPECT_EQ(sc::optional(sc::num(2.5)), "Optional(2.5)");
    EXPECT_EQ(sc::list({sc::quoted("a\"b"), sc::quoted("c\nd")}), "[\"a\\\"b\", \"c\\nd\"]");
    EXPECT_EQ(sc::rect(1, 2, 3.5, 4), "(1.0, 2.0, 3.5, 4.0)");
}

TEST(SelfCheckFiles, PrivateFolderNeverFollowsALink) {
    const fs::path folder = sc::tempFolder();
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // A link planted under a probe's file name is replaced, and its target left alone.
    const fs::path victim = folder.parent_path() / ("victim-" + folder.filename().string());
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, sc::tempPath("selfcheck_x.png"));
    EXPECT_TRUE(sc::writeTempFile("selfcheck_x.png", std::string_view("new")));
    // Opened by its own path, so a write that had gone through the link would read "new" here.
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
    EXPECT_FALSE(fs::is_symlink(sc::tempPath("selfcheck_x.png")));
    // A name cannot leave the folder.
    EXPECT_EQ(sc::tempPath("../../etc/x").parent_path(), folder);
    fs::remove(victim);
}
