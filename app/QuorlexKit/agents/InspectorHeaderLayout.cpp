/*
 * Keeps the table of header layouts, picks an index into it by width, and turns a session's
 * activity into the strings a readout style has room for. The index from fittingHeaderLayout
 * refers to the table's order, and the chosen entry's style decides which fields headerReadoutText
 * fills. Nothing here changes after the table is first built.
 */
#include "agents/InspectorHeaderLayout.hpp"

#include <QObject>

namespace quorlex::agents {

const std::array<InspectorHeaderLayout, headerLayoutCount>& inspectorHeaderLayouts() {
    using S = HeaderReadoutStyle;
    // Order matters: the first headerRowLayoutCount entries are the single-row ones, and the
    // two-row entry must stay last.
    static const std::array<InspectorHeaderLayout, headerLayoutCount> layouts{{
        {S::header, 7, 200, false, false},
        {S::compactHeader, 7, 200, false, false},
        {S::compactHeader, 7, 200, true, false},
        {S::condensedHeader, 7, 104, true, false},
        {S::iconHeader, 4, 58, true, false},
        {S::iconHeader, 4, std::nullopt, false, true},
    }};
    return layouts;
}

std::size_t fittingHeaderLayout(int available,
                                const std::array<int, headerRowLayoutCount>& neededWidths) {
    // neededWidths[i] belongs to layout i, and an exact fit counts: needs of 500, 420, 360, 280
    // and 190 with 300 available give 3.
    for (std::size_t i = 0; i < neededWidths.size(); ++i)
        if (neededWidths[i] <= available) return i;
    return headerLayoutCount - 1;
}

QString shortPhaseLabel(SessionActivity::Phase phase) {
    using P = SessionActivity::Phase;
    switch (phase) {
        case P::working: return QObject::tr("Working");
        case P::tool: return QObject::tr("Tool");
        case P::ready: return QObject::tr("Ready");
        case P::input: return QObject::tr("Reply");
        case P::permission: return QObject::tr("Permit");
        case P::limit: return QObject::tr("Limited");
        case P::handoff: return QObject::tr("Transfer");
        case P::shell: return QObject::tr("Shell");
        case P::starting: return QObject::tr("Starting");
        case P::open: return QObject::tr("Open");
        case P::done: return QObject::tr("Ended");
        case P::failed: return QObject::tr("Failed");
    }
    // Reached only by a value outside the enumerators above.
    return QObject::tr("Open");
}

QString headerModelName(const std::string& model, HeaderReadoutStyle style) {
    const QString text = QString::fromStdString(model);
    if (style == HeaderReadoutStyle::header) return text;
    // The compact forms drop the provider's prefix, when something follows it.
    const QString lower = text.toLower();
    // Matching ignores case but the cut keeps the original's: "GPT-5-Codex" becomes "5-Codex",
    // while a bare "gpt-" stays whole.
    for (const QLatin1String prefix : {QLatin1String("gpt-"), QLatin1String("claude-")})
        if (lower.startsWith(prefix) && lower.size() > prefix.size()) return text.mid(prefix.size());
    return text;
}

HeaderReadoutText headerReadoutText(const SessionActivity& activity, HeaderReadoutStyle style) {
    HeaderReadoutText text;
    switch (style) {
        case HeaderReadoutStyle::header:
            text.status = QString::fromUtf8(SessionActivity::title(activity.phase));
            break;
        case HeaderReadoutStyle::compactHeader: text.status = shortPhaseLabel(activity.phase); break;
        case HeaderReadoutStyle::condensedHeader:
        case HeaderReadoutStyle::iconHeader: break;
    }
    // Without a model the effort is left out too, even if the activity has one.
    if (!activity.model) return text;
    if (style == HeaderReadoutStyle::iconHeader) {
        text.modelSymbol = true;
        return text;
    }
    text.model = headerModelName(*activity.model, style);
    if (activity.effort) text.effort = QString::fromStdString(*activity.effort);
    return text;
}

}  // namespace quorlex::agents
