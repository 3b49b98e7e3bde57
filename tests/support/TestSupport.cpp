/*
 * Backs the tests with disposable folders, data lookup, whole-file reading and writing,
 * environment overrides and a way to block the shared worker pool. Lookups of shared data and
 * fixtures report absence through an empty result, while a file that cannot be opened for reading
 * or writing throws. The folder, environment and pool helpers work by scope: the constructor makes
 * the change and the destructor undoes it.
 */
#include "support/TestSupport.h"

#include "foundation/Dispatch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <algorithm>

namespace fs = std::filesystem;

namespace kestrilo::testing {

TempDir::TempDir() {
    std::random_device device;
    std::mt19937_64 random(device());
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("sorvane-test-" + std::to_string(random()));
        std::error_code error;
        // An existing folder gives false rather than an exception, so a name already taken just
        // leads to another random one.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("TempDir: cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code error;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, error);
}

static fs::path sharedDataRoot() {
    // A variable set to an empty string counts as unset.
    if (const char* env = std::getenv("KESTRILO_SHARED_DATA"); env && *env) return env;
    return KESTRILO_DEFAULT_SHARED_DATA;
}

std::optional<fs::path> sharedDataFile(const std::string& relative) {
    fs::path path = sharedDataRoot() / relative;
    std::error_code error;
    if (fs::is_regular_file(path, error)) return path;
    return std::nullopt;
}

std::optional<fs::path> sharedDataDir(const std::string& relative) {
    fs::path path = sharedDataRoot() / relative;
    std::error_code error;
    if (fs::is_directory(path, error)) return path;
    return std::nullopt;
}

fs::path fixturePath(const std::string& relative) { return fs::path(KESTRILO_FIXTURES_DIR) / relative; }

std::vector<fs::path> fixtureFiles(const std::string& relative) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::path dir = fixturePath(relative);
    if (!fs::is_directory(dir, error)) return files;
    for (const auto& entry : fs::directory_iterator(dir, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Directory iteration has no specified order; sorting makes it repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("readFileBytes: cannot open " + path.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked once after the write, which also catches a failed open, as the stream stays failed.
    if (!out) throw std::runtime_error("writeFileBytes: cannot write " + path.string());
}

void writeFileText(const fs::path& path, const std::string& text) {
    writeFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change below, which may invalidate the pointer from getenv. An unset
    // variable leaves previous_ empty, so the destructor unsets it again instead of setting it to
    // "".
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (previous_) ::setenv(name_.c_str(), previous_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

// Submits one blocking job per worker and returns once all have started: with 4 workers, held_
// must reach 4. A blocked worker cannot take a second job, so each holds one. Constructing this on
// a pool worker would deadlock, since that worker could never take its job.
WorkerPoolHold::WorkerPoolHold() {
    const int64_t workers = WorkerPool::shared().threadCount();
    for (int64_t i = 0; i < workers; ++i)
        WorkerPool::shared().submit(QualityOfService::userInteractive, [this] {
            std::unique_lock lock(mutex_);
            ++held_;
            ++running_;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            // held_ never falls, as it counts starts; running_ returns to 0 to tell the destructor
            // that the jobs are done.
            --running_;
            changed_.notify_all();
        });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this, workers] { return held_ == workers; });
}

WorkerPoolHold::~WorkerPoolHold() {
    release();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });   // the held jobs still read this object
}

// Returns without waiting for the jobs to finish, and a repeated call, as from the destructor, is
// harmless.
void WorkerPoolHold::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

}  // namespace kestrilo::testing
