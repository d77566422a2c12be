#include "shell/SlowdownSurface.hpp"

#include <optional>

#include "diagnostics/InteractionMetrics.hpp"

namespace quorlex::shell {

void showSlowdownSurface(AppSection section) {
    // The root window refreshes often; the metrics lock is taken only when the section moved.
    static std::optional<AppSection> written;
    if (written == section) return;
    written = section;
    diagnostics::InteractionMetrics::shared().setSurface(section);
}

}  // namespace quorlex::shell
