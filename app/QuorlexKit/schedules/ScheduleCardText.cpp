/*
 * Builds the short strings a schedule card and the archive show. The builders share one middle-dot
 * separator and lean on each other: a run's line is its date text followed by its agent line.
 * Results depend on the arguments and, for dates, on the default locale and local time zone.
 */
#include "schedules/ScheduleCardText.hpp"

#include <algorithm>

#include <QDateTime>
#include <QLocale>

#include "schedules/ScheduleDraft.hpp"

namespace quorlex::schedules {

std::string cadenceLine(const WorkSchedule& schedule) {
    const std::string cadence(cadenceText(schedule.cadence));
    // The std::string wrapper is needed because "Paused" + dot would add two character pointers,
    // which does not compile.
    return schedule.enabled ? cadence : "Paused" + std::string(dot) + cadence;
}

std::string agentLine(const WorkDestination& destination) {
    return destination.sessionTitle + dot + destination.deviceLabel;
}

std::string dateText(WorkDate date) {
    // Qt counts milliseconds from 1970, so the 2001 offset is added before scaling: date 60
    // becomes 978307260000.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((date + referenceDateUnixSeconds) * 1000.0));
    const QLocale locale;
    // Some locales' short time still shows seconds.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // "h:mm:ss AP" becomes "h:mm AP"; a format without ":ss" passes through unchanged.
    time.remove(QStringLiteral(":ss"));
    // The date pattern is fixed, so the locale changes the month's name but not the order of the
    // parts.
    return (locale.toString(at.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(", ") +
            locale.toString(at.time(), time))
        .toStdString();
}

std::string toggleTitle(const WorkSchedule& schedule) {
    return schedule.enabled ? "Pause schedule" : "Enable schedule";
}

std::string runNowTip(bool ready) {
    return ready ? "Send this prompt once" : "The agent must be ready to receive a prompt";
}

std::vector<WorkOccurrence> historyNewestFirst(const WorkSchedule& schedule) {
    std::vector<WorkOccurrence> runs = schedule.history;
    std::stable_sort(runs.begin(), runs.end(),
                     [](const WorkOccurrence& a, const WorkOccurrence& b) { return a.due > b.due; });
    return runs;
}

std::string runLine(const WorkOccurrence& run) {
    return dateText(run.due) + dot + agentLine(run.destination);
}

std::string archiveLine(const LegacyWorkSchedule& schedule) {
    return std::string(cadenceText(schedule.cadence)) + dot +
           std::to_string(schedule.history.size()) + " previous runs";
}

std::string removalMessage(const WorkSchedule& schedule) {
    return "Remove “" + schedule.name + "” and its saved run history from this computer?";
}

}  // namespace quorlex::schedules
