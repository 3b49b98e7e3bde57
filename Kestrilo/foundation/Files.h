#pragma once
// File access: whole-file reads under a size cap, a positioned read handle, atomic replacement and
// folder listing. Every failure of the file system comes out as a FileError carrying errno.
#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrilo {

class FileError : public std::runtime_error {
public:
    // code: the errno value; detail: the text shown after the path (strerror of code when empty).
    FileError(std::string operation, std::filesystem::path path, int code, std::string detail = {});

    const std::string& operation() const { return operation_; }   // "open", "read", "rename", ...
    const std::filesystem::path& path() const { return path_; }
    int code() const { return code_; }
    // What went wrong without the operation and the path ("Permission denied"), for a text that
    // names the file its own way.
    std::string reason() const;

private:
    std::string operation_;
    std::filesystem::path path_;
    int code_ = 0;
};

// Big enough for any sample file a user has; callers with smaller needs pass their own cap.
inline constexpr uint64_t kDefaultMaxFileBytes = uint64_t{4} << 30;

// The whole of a regular file. Fails (EFBIG) when it holds more than maxBytes, and (EINVAL) when the
// path names a folder, a pipe, a device or a socket, without ever blocking on one.
std::vector<uint8_t> readFile(const std::filesystem::path& path, uint64_t maxBytes = kDefaultMaxFileBytes);

// At most the first n bytes of a regular file (fewer when it is shorter).
std::vector<uint8_t> readFilePrefix(const std::filesystem::path& path, uint64_t n);

// A regular file opened for reading. Move-only; closes itself on destruction.
class FileHandle {
public:
    static FileHandle openForReading(const std::filesystem::path& path);

    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    uint64_t seekToEnd();                       // returns the offset reached: the file's size
    void seek(uint64_t offset);
    std::vector<uint8_t> read(uint64_t upTo);   // fewer bytes only at the end of the file
    // Bytes from offset into `into` without moving the position, so threads may share the handle;
    // returns how many, fewer only at the end of the file.
    size_t readAt(uint64_t offset, std::span<uint8_t> into) const;
    // Tells the kernel the range will be read once, in order (read-ahead); advice only.
    void adviseSequential(uint64_t offset, uint64_t length) const;
    void close();                               // idempotent; errors of close are reported
    bool isOpen() const { return fd_ >= 0; }
    const std::filesystem::path& path() const { return path_; }

private:
    FileHandle(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Replaces the file at path with bytes, whole or not at all: a temporary file in the same folder is
// written, flushed to disk and renamed over the destination, then the folder is flushed. An existing
// destination keeps its permission bits. On failure the temporary file is removed and the old file
// is untouched. A destination that is a symbolic link is written through: the file the links end at
// is replaced and the links stay. Temporaries that killed writes left in that folder are removed.
// Every export, save and preference write goes through here.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// The entries of a folder (hidden ones included, "." and ".." not), in the order the system lists them.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder);

}  // namespace kestrilo
