#pragma once
// Settings for tests and diagnostics; nothing in the system sets them. They count only when set
// before the first lookup. Private to sample_data and its tests.
#include <memory>
#include <optional>

namespace kestrilo {

class ResourceBundle;

struct AppLocalizationConfig {
    static inline std::optional<bool> isJapaneseOverride;
    static inline std::shared_ptr<const ResourceBundle> enBundleOverride;
};

}  // namespace kestrilo
