// Every test of the session program keeps its preferences in a folder of its own, never the user's,
// and sees the system's texts in Japanese (the localisation keys) whatever the machine is set to.
// Both must hold before the first lookup, so they are set before main runs.
#include "sample_data/LocalizationDetail.h"
#include "session/SessionFixture.h"
#include "support/TestSupport.h"

#include <cstdlib>

namespace {

struct SessionTestEnvironment {
    kestrilo::testing::TempDir folder;
    SessionTestEnvironment() {
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        kestrilo::AppLocalizationConfig::isJapaneseOverride = true;
    }
};

SessionTestEnvironment& environment() {
    static SessionTestEnvironment instance;
    return instance;
}

[[maybe_unused]] const bool kEnvironmentReady = (environment(), true);

}  // namespace

std::filesystem::path kestrilo::session_test::configHome() { return environment().folder.path(); }
