#include "foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <limits>
#include <string_view>
#include <random>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kestrilo {

namespace {

std::string describe(const std::string& operation, const fs::path& path, int code, const std::string& detail) {
    return operation + " '" + path.string() + "': " +
           (detail.empty() ? std::generic_category().message(code) : detail);
}

[[noreturn]] void fail(const char* operation, const fs::path& path, int code, std::string detail = {}) {
    throw FileError(operation, path, code, std::move(detail));
}

[[noreturn]] void notRegular(const fs::path& path, mode_t mode) {
    if (S_ISDIR(mode)) fail("open", path, EISDIR);
    fail("open", path, EINVAL, "not a regular file");
}

// Opens without blocking: a pipe or device that slipped past the first check would otherwise hang
// the open itself. Once fstat has proved a regular file, blocking reads are restored.
int openRegularForReading(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) fail("open", path, errno);
    if (!S_ISREG(info.st_mode)) notRegular(path, info.st_mode);

    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail("open", path, errno);

    auto closeAndFail = [&](int code) {
        ::close(fd);
        fail("open", path, code);
    };
    if (::fstat(fd, &info) != 0) closeAndFail(errno);
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        notRegular(path, info.st_mode);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) closeAndFail(errno);
    return fd;
}

// Bytes from the current position up to limit or the end of the file. sizeHint (what fstat says is
// left) sizes the first buffer, so an ordinary file is read without regrowing; a hint is never
// trusted beyond limit, and a file that grows meanwhile is still cut at limit.
std::vector<uint8_t> readUpTo(int fd, uint64_t limit, uint64_t sizeHint, const fs::path& path) {
    constexpr uint64_t kMinChunk = 64 * 1024;
    std::vector<uint8_t> out;
    out.resize(static_cast<size_t>(std::min(limit, sizeHint == UINT64_MAX ? sizeHint : sizeHint + 1)));
    uint64_t filled = 0;
    while (filled < limit) {
        if (filled == out.size()) {
            const uint64_t grow = std::min(limit - filled, std::max<uint64_t>(kMinChunk, filled));
            out.resize(static_cast<size_t>(filled + grow));
        }
        const ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read", path, errno);
        }
        if (got == 0) break;
        filled += static_cast<uint64_t>(got);
    }
    out.resize(static_cast<size_t>(filled));
    return out;
}

uint64_t bytesLeft(int fd) {
    struct stat info {};
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (::fstat(fd, &info) != 0 || here < 0 || info.st_size <= here) return 0;
    return static_cast<uint64_t>(info.st_size - here);
}

class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string randomSuffix() {
    std::random_device device;
    const uint64_t value = (uint64_t{device()} << 32) ^ device();
    char text[17];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
}

// Temporaries are named "." + the file's name + kTempMarker + up to 16 hex digits.
constexpr std::string_view kTempMarker = ".tmp-";
// A temporary is held under an exclusive lock while it is written; one unlocked and untouched for
// this long belongs to a writer that was killed. The age covers the moment between its creation
// and its lock.
constexpr int64_t kStaleTempSeconds = 60;

bool isTemporaryName(std::string_view name) {
    const size_t marker = name.rfind(kTempMarker);
    if (name.size() < 2 || name[0] != '.' || marker == std::string_view::npos || marker < 2) return false;
    const std::string_view suffix = name.substr(marker + kTempMarker.size());
    return !suffix.empty() && suffix.size() <= 16 &&
           std::all_of(suffix.begin(), suffix.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes what killed writes left in folder: only our own regular files of our naming, old, and not
// locked by a live writer. Best effort: a folder that cannot be read is left as it is.
void removeStaleTemporaries(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTemporaryName(entry->d_name)) continue;
        FdCloser fd(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (fd.get() < 0) continue;
        struct stat info {};
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (now.tv_sec - info.st_mtim.tv_sec < kStaleTempSeconds) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
}

// The file a chain of symbolic links ends at: replacing it keeps the links, so a link into a synced
// or shared folder updates the file there instead of becoming a file of its own.
fs::path followLinks(const fs::path& path) {
    fs::path at = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::error_code error;
        const fs::path target = fs::read_symlink(at, error);
        if (error) fail("readlink", at, error.value());
        at = target.is_absolute() ? target : at.parent_path() / target;
    }
    fail("open", path, ELOOP);
}

void writeAll(int fd, std::span<const uint8_t> bytes, const fs::path& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("write", path, errno);
        }
        done += static_cast<size_t>(put);
    }
}

}  // namespace

FileError::FileError(std::string operation, fs::path path, int code, std::string detail)
    : std::runtime_error(describe(operation, path, code, detail)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      code_(code) {}

std::string FileError::reason() const {
    const std::string text = what();
    const std::string prefix = operation_ + " '" + path_.string() + "': ";
    return text.starts_with(prefix) ? text.substr(prefix.size()) : text;
}

std::vector<uint8_t> readFile(const fs::path& path, uint64_t maxBytes) {
    FdCloser fd(openRegularForReading(path));
    const uint64_t size = bytesLeft(fd.get());
    if (size > maxBytes) fail("read", path, EFBIG);
    // One byte beyond the cap tells a file that grew past it from one that ends there.
    const uint64_t limit = maxBytes == UINT64_MAX ? maxBytes : maxBytes + 1;
    std::vector<uint8_t> bytes = readUpTo(fd.get(), limit, size, path);
    if (bytes.size() > maxBytes) fail("read", path, EFBIG);
    return bytes;
}

std::vector<uint8_t> readFilePrefix(const fs::path& path, uint64_t n) {
    FileHandle handle = FileHandle::openForReading(path);
    std::vector<uint8_t> bytes = handle.read(n);
    handle.close();
    return bytes;
}

FileHandle FileHandle::openForReading(const fs::path& path) { return FileHandle(openRegularForReading(path), path); }

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

uint64_t FileHandle::seekToEnd() {
    if (fd_ < 0) fail("seek", path_, EBADF);
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) fail("seek", path_, errno);
    return static_cast<uint64_t>(end);
}

void FileHandle::seek(uint64_t offset) {
    if (fd_ < 0) fail("seek", path_, EBADF);
    if (offset > static_cast<uint64_t>(INT64_MAX)) fail("seek", path_, EINVAL);
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail("seek", path_, errno);
}

std::vector<uint8_t> FileHandle::read(uint64_t upTo) {
    if (fd_ < 0) fail("read", path_, EBADF);
    return readUpTo(fd_, upTo, bytesLeft(fd_), path_);
}

size_t FileHandle::readAt(uint64_t offset, std::span<uint8_t> into) const {
    if (fd_ < 0) fail("read", path_, EBADF);
    size_t filled = 0;
    while (filled < into.size()) {
        const uint64_t at = offset + filled;
        if (at > uint64_t(std::numeric_limits<off_t>::max())) break;
        const ssize_t got = ::pread(fd_, into.data() + filled, into.size() - filled, off_t(at));
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read", path_, errno);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

void FileHandle::adviseSequential(uint64_t offset, uint64_t length) const {
    if (fd_ < 0 || offset > uint64_t(std::numeric_limits<off_t>::max())) return;
    const uint64_t room = uint64_t(std::numeric_limits<off_t>::max()) - offset;
    (void)::posix_fadvise(fd_, off_t(offset), off_t(std::min(length, room)), POSIX_FADV_SEQUENTIAL);
}

void FileHandle::close() {
    if (fd_ < 0) return;
    // The descriptor is gone after close() even when it reports an error: never close it twice.
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) fail("close", path_, errno);
}

void writeFileAtomically(const fs::path& destination, std::span<const uint8_t> bytes) {
    const fs::path path = followLinks(destination);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path temp;
    int rawFd = -1;
    for (int attempt = 0; attempt < 16 && rawFd < 0; ++attempt) {
        temp = folder / ("." + path.filename().string() + ".tmp-" + randomSuffix());
        rawFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (rawFd < 0 && errno != EEXIST && errno != EINTR) fail("create", temp, errno);
    }
    if (rawFd < 0) fail("create", temp, EEXIST);

    FdCloser fd(rawFd);
    try {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) fail("lock", temp, errno);
        removeStaleTemporaries(folder);
        struct stat existing {};
        if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
            fail("chmod", temp, errno);
        writeAll(fd.get(), bytes, temp);
        if (::fsync(fd.get()) != 0) fail("fsync", temp, errno);
        if (::close(fd.release()) != 0) fail("close", temp, errno);
        if (::rename(temp.c_str(), path.c_str()) != 0) fail("rename", path, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }

    // The rename is only durable once the folder's entry is on disk too. Some file systems cannot
    // flush a folder (EINVAL); the replacement itself has happened then, so that is no failure.
    FdCloser dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) fail("open", folder, errno);
    if (::fsync(dir.get()) != 0 && errno != EINVAL) fail("fsync", folder, errno);
}

std::vector<fs::path> listFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) fail("list", folder, error.value());
    std::vector<fs::path> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) fail("list", folder, error.value());
        entries.push_back(it->path());
    }
    if (error) fail("list", folder, error.value());
    return entries;
}

}  // namespace kestrilo
