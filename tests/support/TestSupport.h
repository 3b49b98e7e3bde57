#pragma once
// Small helpers shared by every test program.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrilo::testing {

// A fresh folder under the system's temporary directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A file of ../shared/data (real files made by instruments and other programs), when that folder is there.
std::optional<std::filesystem::path> sharedDataFile(const std::string& relative);
// The folder of ../shared/data/<relative>, when present.
std::optional<std::filesystem::path> sharedDataDir(const std::string& relative);
// tests/fixtures/<relative>.
std::filesystem::path fixturePath(const std::string& relative);
// Every regular file directly in tests/fixtures/<relative>, sorted; empty when the folder is absent.
std::vector<std::filesystem::path> fixtureFiles(const std::string& relative);

std::vector<uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void writeFileText(const std::filesystem::path& path, const std::string& text);

// Sets an environment variable for the scope and restores the previous value afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value nullptr: unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Keeps every worker of the shared pool busy until released (or destroyed), so the jobs queued
// meanwhile wait as they would behind slow work.
class WorkerPoolHold {
public:
    WorkerPoolHold();
    ~WorkerPoolHold();
    WorkerPoolHold(const WorkerPoolHold&) = delete;
    WorkerPoolHold& operator=(const WorkerPoolHold&) = delete;
    void release();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t held_ = 0;
    int64_t running_ = 0;
    bool released_ = false;
};

}  // namespace kestrilo::testing
