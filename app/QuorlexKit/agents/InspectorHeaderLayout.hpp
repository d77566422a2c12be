// The six arrangements of the inspector header, from roomiest to most compact, and what the
// session readout shows in each of its header styles. The header shows the first arrangement
// that fits its width; the last one, with the title on a row of its own, when none does.
#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "model/SessionActivity.hpp"

namespace quorlex::agents {

// Each style shows less than the one before.
enum class HeaderReadoutStyle { header, compactHeader, condensedHeader, iconHeader };

struct InspectorHeaderLayout {
    HeaderReadoutStyle readout;
    int spacing;
    // None: the title has a row of its own and no limit.
    std::optional<int> titleMaximum;
    // In two rows the full toolbar is shown when it fits beside the readout.
    bool toolbarIconsOnly;
    bool twoRows;
};

inline constexpr std::size_t headerLayoutCount = 6;
inline constexpr std::size_t headerRowLayoutCount = 5;
const std::array<InspectorHeaderLayout, headerLayoutCount>& inspectorHeaderLayouts();

inline constexpr int headerSidePadding = 6;
inline constexpr int headerRowHeight = 40;
inline constexpr int headerTopRowHeight = 36;
inline constexpr int headerRowGap = 1;
inline constexpr int headerBottomRowSpacing = 5;
inline constexpr int headerBottomPadding = 3;
inline constexpr int headerToolSpacing = 3;

// The first single-row layout whose needed width fits `available`, else the two-row one.
std::size_t fittingHeaderLayout(int available,
                                const std::array<int, headerRowLayoutCount>& neededWidths);

// What the readout writes in a style: the status word (empty: the status mark alone), the
// model name (empty with `modelSymbol`: the model as a "cpu" mark) and the effort.
struct HeaderReadoutText {
    QString status;
    QString model;
    QString effort;
    bool modelSymbol = false;
    bool operator==(const HeaderReadoutText&) const = default;
};

QString shortPhaseLabel(SessionActivity::Phase phase);
QString headerModelName(const std::string& model, HeaderReadoutStyle style);
HeaderReadoutText headerReadoutText(const SessionActivity& activity, HeaderReadoutStyle style);

}  // namespace quorlex::agents
