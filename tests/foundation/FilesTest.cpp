/*
 * Runs file reading, handles, atomic replacement and folder listing against real files in
 * temporary folders, and checks the bytes, the errno carried by each FileError and the names left
 * on disk. Failures are provoked for real, with a file size limit, links in a circle, pipes and
 * held locks. The atomic-write tests look both at the target and at its folder, since a write must
 * leave the old or the new contents and no temporary behind.
 */
#include "foundation/Files.h"

#include "FileSizeLimit.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <ctime>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using kestrilo::FileError;
using kestrilo::FileHandle;
using kestrilo::testing::TempDir;
using kestrilo::testing::readFileBytes;
using kestrilo::testing::writeFileBytes;
using kestrilo::testing::writeFileText;

namespace files_test {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// Bytes with a recognisable order: 7, 38, 69 and so on, wrapping at 256, so index 8 gives 255 and
// index 9 gives 30. Neighbours differ, so a lost or doubled byte shows in a comparison.
std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    return bytes;
}

// The errno of the FileError that action throws, or 0 if it throws nothing. Exceptions of other
// types pass through and fail the test.
int errorCodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const FileError& e) {
        return e.code();
    }
    return 0;
}

// Files left in a folder, without the ones a test put there itself.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::path& entry : kestrilo::listFolder(folder)) names.push_back(entry.filename().string());
    // The order in which a folder lists its entries is not fixed, so the names are sorted before
    // tests compare them.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, ReadFileReturnsEveryByteUpToTheCap) {
    TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300000}}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = pattern(size);
        writeFileBytes(dir / "f", bytes);
        EXPECT_EQ(kestrilo::readFile(dir / "f"), bytes);
        EXPECT_EQ(kestrilo::readFile(dir / "f", size), bytes);  // exactly the cap: allowed
        // An empty file has no smaller cap: 0 - 1 would wrap to the largest size_t and allow
        // everything.
        if (size > 0) {
            // One byte over the cap is an error, not a shortened result.
            EXPECT_EQ(errorCodeOf([&] { kestrilo::readFile(dir / "f", size - 1); }), EFBIG);
        }
    }
}

TEST(Files, ErrorsCarryTheOperationPathAndErrno) {
    TempDir dir;
    try {
        kestrilo::readFile(dir / "missing.fcs");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.operation(), "open");
        EXPECT_EQ(e.path(), dir / "missing.fcs");
        EXPECT_NE(std::string(e.what()).find("missing.fcs"), std::string::npos);
        EXPECT_EQ(e.reason(), std::generic_category().message(ENOENT)) << "the reason alone, for texts naming the file";
    }
    // A reason given explicitly replaces the system's text for the code. The path holds quotes and
    // a colon, so a reason cut out of the full message at such a mark would come out wrong.
    EXPECT_EQ(FileError("open", dir / "a 'b': c.fcs", EINVAL, "not a regular file").reason(), "not a regular file");
    EXPECT_EQ(errorCodeOf([&] { kestrilo::readFile(dir.path()); }), EISDIR);
    // Linux lets a folder be opened read-only and fails only at the first read, so the handle has
    // to refuse it when it is opened.
    EXPECT_EQ(errorCodeOf([&] { FileHandle::openForReading(dir.path()); }), EISDIR);
    EXPECT_EQ(errorCodeOf([&] { kestrilo::readFilePrefix(dir / "missing", 6); }), ENOENT);
}

TEST(Files, PipesDevicesAndSocketsAreRefusedWithoutBlocking) {
    TempDir dir;
    // No one writes to this pipe, and an ordinary open for reading would sleep until someone did.
    const fs::path fifo = dir / "workspace.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path socketPath = dir / "s.sock";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Each open runs on another thread so that a regression shows as a failed wait, not a hung test
    // program: a reader stuck on the FIFO is released by opening it for writing.
    auto promptError = [&](const std::function<void()>& action) {
        // The async policy is needed: a deferred task would not start by itself and the wait would
        // not report it as ready. The references stay valid because get() below waits for the task
        // before the lambda returns.
        auto outcome = std::async(std::launch::async, [&] { return errorCodeOf(action); });
        if (outcome.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "opening blocked";
            // O_NONBLOCK keeps this open from blocking too when no reader is there. If a reader is
            // stuck, opening and closing the write end lets it go on.
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        return outcome.get();
    };
    // The devices would pass as files if only errors of read() counted: /dev/null looks empty and
    // /dev/zero has no end, so it would give EFBIG at the cap. EINVAL shows that the kind of file
    // was checked.
    for (const fs::path& path : {fifo, socketPath, fs::path("/dev/zero"), fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(promptError([&] { kestrilo::readFile(path, 1 << 20); }), EINVAL);
        EXPECT_EQ(promptError([&] { FileHandle::openForReading(path); }), EINVAL);
        EXPECT_EQ(promptError([&] { kestrilo::readFilePrefix(path, 6); }), EINVAL);
    }
    ::close(sock);
}

TEST(Files, HandleSeeksAndReadsBoundedRuns) {
    TempDir dir;
    const std::vector<uint8_t> bytes = pattern(1000);
    writeFileBytes(dir / "f", bytes);
    FileHandle handle = FileHandle::openForReading(dir / "f");
    // The new position is returned, which at the end equals the file's size.
    EXPECT_EQ(handle.seekToEnd(), 1000u);
    EXPECT_TRUE(handle.read(10).empty());  // at the end
    handle.seek(0);
    EXPECT_EQ(handle.read(58), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 58));
    EXPECT_EQ(handle.read(2), std::vector<uint8_t>(bytes.begin() + 58, bytes.begin() + 60));  // reads go on
    handle.seek(990);
    // The bound is a maximum: ten bytes are left, so ten come back although a gibibyte was
    // allowed.
    EXPECT_EQ(handle.read(1u << 30), std::vector<uint8_t>(bytes.begin() + 990, bytes.end()));  // a huge bound
    handle.seek(5000);                                                                        // past the end
    EXPECT_TRUE(handle.read(10).empty());
    // 2 to the power 63 is one more than a signed 64-bit offset can hold and would turn negative
    // if passed on.
    EXPECT_EQ(errorCodeOf([&] { handle.seek(uint64_t{1} << 63); }), EINVAL);
    EXPECT_TRUE(handle.read(0).empty());

    handle.close();
    EXPECT_FALSE(handle.isOpen());
    handle.close();  // twice is harmless
    // A closed handle must report EBADF itself, since the system may already have given its old
    // descriptor number to another file.
    EXPECT_EQ(errorCodeOf([&] { handle.read(1); }), EBADF);
    EXPECT_EQ(errorCodeOf([&] { handle.seekToEnd(); }), EBADF);

    FileHandle moved = FileHandle::openForReading(dir / "f");
    FileHandle target = std::move(moved);
    // The source of a move gives up its descriptor, so that it is not closed twice.
    EXPECT_FALSE(moved.isOpen());
    EXPECT_EQ(target.read(3), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3));
}

TEST(Files, ReadFilePrefixGivesAtMostTheFirstBytes) {
    TempDir dir;
    writeFileText(dir / "a.fcs", "FCS3.1    256");
    writeFileText(dir / "short", "FCS");
    EXPECT_EQ(kestrilo::readFilePrefix(dir / "a.fcs", 6), bytesOf("FCS3.1"));
    EXPECT_EQ(kestrilo::readFilePrefix(dir / "short", 6), bytesOf("FCS"));
    EXPECT_TRUE(kestrilo::readFilePrefix(dir / "a.fcs", 0).empty());
}

TEST(Files, AtomicWriteCreatesAndReplacesKeepingPermissions) {
    TempDir dir;
    const fs::path target = dir / "workspace.vlox";
    kestrilo::writeFileAtomically(target, bytesOf("first"));
    EXPECT_EQ(readFileBytes(target), bytesOf("first"));

    // The mode is set explicitly because the one a new file gets depends on the umask. An atomic
    // write puts a new file in place of the old one, so the mode survives only if it is carried
    // over.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    kestrilo::writeFileAtomically(target, pattern(200000));
    EXPECT_EQ(readFileBytes(target), pattern(200000));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    kestrilo::writeFileAtomically(target, {});
    EXPECT_TRUE(readFileBytes(target).empty());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"workspace.vlox"});  // no temporary left
}

TEST(Files, FailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    const fs::path target = dir / "workspace.vlox";
    writeFileText(target, "old contents");

    // The write itself fails.
    kestrilo::testing::withFileSizeLimit(4096, [&] {
        // 100000 bytes cannot fit under the 4096-byte limit, so the failure comes while data is
        // being written, before anything could replace the target.
        EXPECT_EQ(errorCodeOf([&] { kestrilo::writeFileAtomically(target, pattern(100000)); }), EFBIG);
    });
    EXPECT_EQ(readFileBytes(target), bytesOf("old contents"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"workspace.vlox"});

    // The rename fails: a folder stands at the destination.
    fs::create_directory(dir / "folder");
    writeFileText(dir / "folder" / "inside", "kept");
    // Any error will do here; what counts is that the folder and the file in it are still there
    // afterwards.
    EXPECT_NE(errorCodeOf([&] { kestrilo::writeFileAtomically(dir / "folder", bytesOf("x")); }), 0);
    EXPECT_EQ(readFileBytes(dir / "folder" / "inside"), bytesOf("kept"));
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder", "workspace.vlox"}));

    // No temporary can be made: the parent is a file.
    EXPECT_EQ(errorCodeOf([&] { kestrilo::writeFileAtomically(target / "child", bytesOf("x")); }), ENOTDIR);
    EXPECT_EQ(readFileBytes(target), bytesOf("old contents"));
}

TEST(Files, AtomicWriteThroughASymbolicLinkReplacesItsTarget) {
    TempDir dir;
    fs::create_directory(dir / "synced");
    writeFileText(dir / "synced" / "figure.pdf", "old figure");
    fs::create_directory(dir / "work");
    // A relative link is resolved from the folder that holds it, work, and not from the current
    // directory of the process.
    fs::create_symlink("../synced/figure.pdf", dir / "work" / "figure.pdf");   // relative
    fs::create_symlink(dir / "work" / "figure.pdf", dir / "chained.pdf");      // a link to the link

    kestrilo::writeFileAtomically(dir / "work" / "figure.pdf", bytesOf("new figure"));
    // Renaming onto the link's own path would have replaced it with a plain file and left the old
    // figure in synced.
    EXPECT_TRUE(fs::is_symlink(dir / "work" / "figure.pdf"));
    EXPECT_EQ(readFileBytes(dir / "synced" / "figure.pdf"), bytesOf("new figure"));

    kestrilo::writeFileAtomically(dir / "chained.pdf", bytesOf("newer figure"));
    EXPECT_TRUE(fs::is_symlink(dir / "chained.pdf"));
    EXPECT_TRUE(fs::is_symlink(dir / "work" / "figure.pdf"));
    EXPECT_EQ(readFileBytes(dir / "synced" / "figure.pdf"), bytesOf("newer figure"));
    // Both folders are checked, because a temporary could be left beside the link or beside its
    // target.
    EXPECT_EQ(namesIn(dir / "synced"), std::vector<std::string>{"figure.pdf"});
    EXPECT_EQ(namesIn(dir / "work"), std::vector<std::string>{"figure.pdf"});

    // A dangling link: the file it names is created.
    fs::create_symlink("missing.pdf", dir / "dangling.pdf");
    kestrilo::writeFileAtomically(dir / "dangling.pdf", bytesOf("made"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.pdf"));
    EXPECT_EQ(readFileBytes(dir / "missing.pdf"), bytesOf("made"));

    // Links in a circle: refused, nothing written.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_EQ(errorCodeOf([&] { kestrilo::writeFileAtomically(dir / "loop-a", bytesOf("x")); }), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
}

TEST(Files, AtomicWriteRemovesTemporariesThatKilledWritesLeft) {
    TempDir dir;
    // Sets both timestamps back by the given number of seconds. AT_SYMLINK_NOFOLLOW ages a link
    // itself; without it the file the link names would be aged.
    const auto age = [&](const std::string& name, int64_t seconds) {
        const struct timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Names to be removed have a leading dot, ".tmp-" and 1 to 16 lower-case hexadecimal digits;
    // these two are the longest and shortest forms. The second belongs to another target, so the
    // clean-up covers the folder and not only the file being written.
    const std::vector<std::string> stale = {".figure.pdf.tmp-3fa9c01d2e4b5a67", ".other.svg.tmp-0"};
    for (const std::string& name : stale) {
        writeFileBytes(dir / name, pattern(1000));
        age(name, 3600);
    }
    const std::vector<std::string> kept = {
        ".fresh.pdf.tmp-1234abcd",     // a write that is still under way elsewhere
        ".locked.pdf.tmp-abcdef",      // old, but its writer holds it
        ".notours.pdf.tmp-XYZ",        // not our naming
        ".x.pdf.tmp-0123456789abcdef0",  // 17 digits: not ours either
        "visible.tmp-ab",               // not hidden
    };
    for (const std::string& name : kept) writeFileBytes(dir / name, pattern(10));
    // Starts at 1 to leave the first file fresh. The others are made old so that age is not what
    // saves them.
    for (size_t i = 1; i < kept.size(); ++i) age(kept[i], 3600);
    fs::create_directory(dir / ".folder.tmp-ab");
    fs::create_symlink("visible.tmp-ab", dir / ".link.pdf.tmp-ab");
    age(".link.pdf.tmp-ab", 3600);
    const int held = ::open((dir / ".locked.pdf.tmp-abcdef").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not to the process, so the lock also conflicts with a second
    // open made by this same process. It is held until the descriptor is closed after the write.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    kestrilo::writeFileAtomically(dir / "figure.pdf", bytesOf("figure"));
    ::close(held);

    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {".folder.tmp-ab", ".link.pdf.tmp-ab", "figure.pdf"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
    EXPECT_EQ(readFileBytes(dir / "figure.pdf"), bytesOf("figure"));
}

TEST(Files, ListFolderGivesEveryEntryIncludingHiddenOnes) {
    TempDir dir;
    writeFileText(dir / "a.FCS", "FCS3.0");
    writeFileText(dir / ".hidden", "");
    fs::create_directory(dir / "sub");
    const std::vector<fs::path> entries = kestrilo::listFolder(dir.path());
    // Entries come back with the folder in front, so they can be used as paths directly.
    for (const fs::path& entry : entries) EXPECT_EQ(entry.parent_path(), dir.path());
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{".hidden", "a.FCS", "sub"}));
    // An empty folder gives an empty list, without "." and ".."; a missing one or a plain file is
    // an error.
    EXPECT_TRUE(kestrilo::listFolder(dir / "sub").empty());
    EXPECT_EQ(errorCodeOf([&] { kestrilo::listFolder(dir / "missing"); }), ENOENT);
    EXPECT_EQ(errorCodeOf([&] { kestrilo::listFolder(dir / "a.FCS"); }), ENOTDIR);
}

}  // namespace files_test
