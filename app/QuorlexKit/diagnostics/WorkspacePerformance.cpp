// The performance lines (one-minute windows and slowdown incidents), the memory footprint, the
// build identity and the performance report.
#include <link.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "diagnostics/WorkspaceDiagnostics.hpp"
#include "quor_version.hpp"

namespace quorlex::diagnostics {

namespace {

// The seven headings match, in number and order, the columns array that reportText fills; a column
// added to one has to be added to the other.
constexpr std::string_view reportHeader =
    "Stage   |   Samples   |   Median ≤   |   95th percentile ≤   |   Slowest or largest   |   "
    "Last 5 min p95 ≤ (samples)   |   Previous 5 min p95 ≤ (samples)";
constexpr std::string_view columnSeparator = "   |   ";

// The cast drops fractions of a second, so 1700000000.9 s after the epoch still reads
// 2023-11-14T22:13:20Z.
std::string dateText(std::chrono::system_clock::time_point time) {
    return formatInternetDateTime(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// The format must take exactly one double. snprintf cuts a longer result at 63 characters and
// still ends it with a null, so the conversion to a string stays within the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string valueText(double value, InteractionMetric metric) {
    return measuresBytes(metric) ? formatted("%.0f", value) + " bytes"
                                 : formatted("%.2f", value) + " ms";
}

// 1048576 is 1024 × 1024, so 104857600 bytes print as "100.0 MiB".
std::string mebibytes(std::int64_t bytes) {
    return formatted("%.1f MiB", static_cast<double>(bytes) / 1048576.0);
}

// A metric with no entry in the period gives a dash, which keeps "no samples" apart from a
// measured zero. Otherwise the sample count follows the bound, as in "3.00 ms (1)".
std::string periodText(const MetricHistograms& period, InteractionMetric metric) {
    const auto found = period.find(metric);
    if (found == period.end()) return "—";
    return valueText(found->second.percentile(0.95, metric), metric) + " (" +
           std::to_string(found->second.count) + ")";
}

// The first 8 bytes of the main program's GNU build id as hex, or empty.
int findBuildId(dl_phdr_info* info, std::size_t, void* data) {
    // This is the string that build() hands to dl_iterate_phdr; it stays empty unless a matching
    // note is found.
    auto* out = static_cast<std::string*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_NOTE) continue;
        // p_vaddr is relative to where the object was loaded, so the load address has to be added
        // to reach the mapped note.
        const auto* note = reinterpret_cast<const unsigned char*>(info->dlpi_addr + header.p_vaddr);
        std::size_t offset = 0;
        // A header is read only when all of it lies inside the segment; a shorter remainder ends
        // the walk.
        while (offset + sizeof(ElfW(Nhdr)) <= header.p_memsz) {
            ElfW(Nhdr) nhdr;
            // Copying the header out avoids reading a struct through a pointer into raw bytes.
            std::memcpy(&nhdr, note + offset, sizeof nhdr);
            const std::size_t nameAt = offset + sizeof nhdr;
            // Name and descriptor are each padded to a multiple of 4: a length of 5 takes 8 bytes,
            // while 4 and 20 stay as they are.
            const std::size_t descAt = nameAt + ((nhdr.n_namesz + 3) & ~std::size_t{3});
            const std::size_t next = descAt + ((nhdr.n_descsz + 3) & ~std::size_t{3});
            // A note that claims to reach past the segment ends this segment's walk before its
            // name or descriptor is read; the outer loop goes on to the next header.
            if (next > header.p_memsz) break;
            // The name length of 4 counts the null after "GNU", and the descriptor must hold the 8
            // bytes that are printed below.
            if (nhdr.n_type == NT_GNU_BUILD_ID && nhdr.n_namesz == 4 &&
                std::memcmp(note + nameAt, "GNU", 4) == 0 && nhdr.n_descsz >= 8) {
                // Sixteen digits and a null. Each snprintf writes two digits and a null that the
                // next one overwrites; the last null lands in hex[16].
                char hex[17];
                for (int b = 0; b < 8; ++b)
                    std::snprintf(hex + 2 * b, 3, "%02x", note[descAt + static_cast<std::size_t>(b)]);
                *out = std::string(hex, 16);
                // A nonzero return stops dl_iterate_phdr.
                return 1;
            }
            // next lies at least one header beyond offset, so the walk moves forward even over a
            // note with no name and no descriptor.
            offset = next;
        }
    }
    // Only the first object listed, the program itself, is examined.
    return 1;
}

}  // namespace

// The text is put together on the first call and then kept for the life of the process, so the
// returned reference stays valid and later calls do no lookup. Initialization of a function's
// static runs once even when threads race to it.
const std::string& WorkspaceDiagnostics::build() {
    static const std::string text = [] {
#ifdef QUOR_BUILD_NUMBER
        const std::string number = QUOR_BUILD_NUMBER;
#else
        const std::string number = "local";
#endif
        std::string identity;
        ::dl_iterate_phdr(findBuildId, &identity);
        std::string out = std::string(QUOR_VERSION) + " (" + number + ")";
        // The separating space is added together with the id, so a program without one ends at the
        // closing parenthesis.
        if (!identity.empty()) out += " " + identity;
        return out;
    }();
    return text;
}

// Scans the kernel's status text for the resident size and its high-water mark, both given in kB
// and turned into bytes here.
std::optional<WorkspaceDiagnostics::MemoryFootprint> WorkspaceDiagnostics::readMemoryFootprint() {
    std::ifstream status("/proc/self/status");
    std::int64_t rss = -1;
    std::int64_t hwm = -1;
    for (std::string line; std::getline(status, line);) {
        long long kib = 0;
        // sscanf returns 1 only when the label matched and a number followed, so other lines leave
        // both values alone.
        if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kib) == 1) rss = kib * 1024;
        if (std::sscanf(line.c_str(), "VmHWM: %lld kB", &kib) == 1) hwm = kib * 1024;
    }
    // An unopened file yields no lines and ends here too, as rss keeps its −1. A missing VmHWM
    // alone does not fail the reading; the peak is then −1.
    if (rss < 0) return std::nullopt;
    return MemoryFootprint{rss, hwm};
}

// Folds one reading into the startup and peak values. With a reading of 200 MiB now and a peak of
// 150 MiB, the peak becomes at least 200 MiB. A missing reader or a failed reading changes neither
// value.
std::optional<WorkspaceDiagnostics::MemoryFootprint> WorkspaceDiagnostics::sampleFootprint() {
    auto sample = footprintReader_ ? footprintReader_() : std::nullopt;
    if (!sample) return std::nullopt;
    // A negative value means that no reading has succeeded yet, so the first success sets the
    // startup figure and later ones leave it.
    if (firstFootprint_ < 0) firstFootprint_ = sample->current;
    peakFootprint_ = std::max({peakFootprint_, sample->current, sample->peak});
    return MemoryFootprint{sample->current, peakFootprint_};
}

void WorkspaceDiagnostics::startPerformanceMonitoring() {
    // Taken for its effect on the stored startup and peak values; the returned footprint is not
    // needed.
    queue_.post([this] { (void)sampleFootprint(); });
    // The callbacks hold a weak pointer, so the metrics do not keep this object alive. Once it is
    // gone, lock() gives null and the window or incident is dropped.
    const std::weak_ptr<WorkspaceDiagnostics> weak = weak_from_this();
    performance_.attach(
        [weak](Time start, Time end, const MetricHistograms& metrics) {
            // sync waits for the write, which keeps the arguments captured by reference valid
            // while the queue uses them.
            if (const auto self = weak.lock())
                self->queue_.sync([&] { self->writeWindow(start, end, metrics); });
        },
        [weak](const SlowdownRecorder::Incident& incident) {
            if (const auto self = weak.lock())
                self->queue_.sync([&] { self->writeIncident(incident); });
        });
}

void WorkspaceDiagnostics::flushPerformance() { performance_.flush(); }

void WorkspaceDiagnostics::writeWindow(Time start, Time end, const MetricHistograms& metrics) {
    const auto footprint = sampleFootprint();
    OrderedJson histograms = OrderedJson::object();
    for (const auto& [metric, histogram] : metrics)
        histograms[std::string(rawValue(metric))] = histogram.toJson();
    ObjectWriter line;
    line.put("schema", 1)
        .put("build", build())
        .put("start", dateText(start))
        .put("end", dateText(end))
        .put("launch", dateText(monitoringStarted_));
    // Both keys are written or both left out, so a failed reading never shows up as a zero
    // footprint.
    if (footprint) {
        line.put("physicalFootprintBytes", footprint->current)
            .put("peakPhysicalFootprintBytes", footprint->peak);
    }
    line.putJson("metrics", std::move(histograms));
    // A window that cannot be written is lost; the metrics keep running.
    (void)writeFile(line.take().dump() + "\n", DiagnosticsFile::performance);
}

// Carries the same launch time as the window lines, so an incident can be matched to the windows
// of its run.
void WorkspaceDiagnostics::writeIncident(const SlowdownRecorder::Incident& incident) {
    ObjectWriter line;
    line.put("schema", 1)
        .put("build", build())
        .put("launch", dateText(monitoringStarted_))
        .putJson("incident", incident.toJson());
    (void)writeFile(line.take().dump() + "\n", DiagnosticsFile::slowdowns);
}

std::string WorkspaceDiagnostics::reportText(const InteractionMetrics::Periods& periods,
                                             const std::optional<MemoryFootprint>& footprint,
                                             std::int64_t firstFootprint) {
    std::vector<std::string> lines{"QUOR performance since launch", "Build " + build(), "",
                                   std::string(reportHeader)};
    // Walking the enum's cases instead of the map fixes the order of the rows; metrics without
    // samples get no row.
    for (const auto& [metric, name] : EnumTraits<InteractionMetric>::cases) {
        const auto found = periods.all.find(metric);
        if (found == periods.all.end()) continue;
        const InteractionHistogram& all = found->second;
        const std::string columns[] = {
            std::string(title(metric)),
            std::to_string(all.count),
            valueText(all.percentile(0.5, metric), metric),
            valueText(all.percentile(0.95, metric), metric),
            valueText(all.maximum, metric),
            periodText(periods.lastFive, metric),
            periodText(periods.previousFive, metric),
        };
        std::string row;
        for (const std::string& column : columns) {
            // The separator goes before a column once the row has text, so none leads or trails.
            if (!row.empty()) row += columnSeparator;
            row += column;
        }
        lines.push_back(std::move(row));
    }
    // With no samples at all, this hint takes the place of the rows.
    if (periods.all.empty())
        lines.emplace_back("Use the terminal or scroll through a conversation to collect samples.");
    if (footprint) {
        lines.emplace_back();
        lines.push_back("QUOR memory footprint   |   At startup " + mebibytes(firstFootprint) +
                        "   |   Current " + mebibytes(footprint->current) +
                        "   |   Process lifetime peak " + mebibytes(footprint->peak));
    }
    lines.emplace_back();
    lines.emplace_back(
        "Key event delay measures the time until QUOR starts handling a key. Terminal write ends "
        "at the router acknowledgment.");
    lines.emplace_back(
        "Chat scroll and paint measure work on the app’s UI thread. Workspace sizes are complete "
        "RPC responses.");
    lines.emplace_back(
        "QUOR automatically records slow interactions in slowdowns.jsonl. The neighboring "
        "performance.jsonl files hold one-minute distributions by build.");
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The order matters: sampleFootprint may be what first sets firstFootprint_, so it has to run
// before that value is passed to reportText.
WorkspaceDiagnostics::ReviewFile WorkspaceDiagnostics::writeReport() {
    const auto periods = performance_.snapshot(performance_.now());
    const auto footprint = sampleFootprint();
    const std::string text = reportText(periods, footprint, firstFootprint_);
    // Any result other than written counts as failed, and the answer then carries an empty path.
    if (writeFile(text, DiagnosticsFile::report) != WriteResult::written)
        return {ReviewFile::Outcome::failed, {}};
    return {ReviewFile::Outcome::found, directory_ + "/" + std::string(fileName(DiagnosticsFile::report))};
}

// The report is built on the queue, where windows and incidents are also written, and the handler
// is called there once the outcome is known.
void WorkspaceDiagnostics::performanceReportForReview(ReviewHandler done) {
    queue_.post([this, done = std::move(done)] { done(writeReport()); });
}

}  // namespace quorlex::diagnostics
