// Reading and writing a profile summary, its default label and its sign-in command line.
#include "model/ProfileSummary.hpp"

#include "model/ComposerModelSelection.hpp"

namespace quorlex {

// Reads and writes profile summaries and holds the text helpers they rely on. Only the id is asked
// for as required; the other keys use optional or lenient reads, some with a fallback value, and
// the choice is made key by key. The id must be read before the label, because a missing label is
// made from it with titleCased. signInCommand checks ids and folders with
// hasControlOrFormatCharacter before shellQuoted puts them into a command line.
// ComposerModelSelection::requestedKind is defined here too, as it depends on the provider of a
// profile.
ProfileSummary ProfileSummary::fromJson(const Json& value) {
    ObjectReader in(value);
    ProfileSummary p;
    p.id = in.required<std::string>("id");
    p.provider = in.lenientOr<std::string>("provider", "claude");
    auto label = in.lenient<std::string>("label");
    p.label = label ? std::move(*label) : titleCased(p.id);
    p.assignedElsewhere = in.optional<std::string>("assigned_elsewhere");
    p.interactiveGuestAllowed = in.lenient<bool>("interactive_guest_allowed");
    p.localMonitor = in.lenient<ProfileLocalMonitor>("local_monitor");
    p.usageMonitorDeviceID = in.lenient<std::string>("usage_monitor_device_id");
    p.usageMonitoredElsewhere = in.lenient<bool>("usage_monitored_elsewhere");
    p.ownerReadout = in.lenient<ProfileOwnerReadout>("owner_readout");
    p.workNeedsReconciliation = in.optional<bool>("work_needs_reconciliation");
    p.email = in.lenient<std::string>("email");
    p.personalDir = in.lenientOr<std::string>("personal_dir", "");
    p.workDir = in.lenientOr<std::string>("work_dir", "");
    p.chromeProfileDir = in.lenientOr<std::string>("chrome_profile_dir", "");
    p.chromeProfileDirectory = in.optional<std::string>("chrome_profile_directory");
    p.personalBusy = in.lenientOr<bool>("personal_busy", false);
    p.workBusy = in.lenientOr<bool>("work_busy", false);
    p.signedIn = in.lenientOr<bool>("signed_in", false);
    p.personalSignedIn = in.optional<bool>("personal_signed_in");
    p.workSignedIn = in.optional<bool>("work_signed_in");
    p.preservedInPlace = in.optional<bool>("preserved_in_place");
    p.modelHeldUntil = in.optionalOr<std::map<std::string, std::int64_t>>("model_held_until", {});
    p.qualifiedModels = in.lenientOr<std::vector<std::string>>("qualified_models", {});
    p.window5h = in.lenientOr<UsageWindow>("window_5h", {});
    p.window7d = in.lenientOr<UsageWindow>("window_7d", {});
    p.heldUntil = in.decodeLenientTimestamp("held_until");
    p.holdReason = in.lenient<std::string>("hold_reason");
    p.monitorStatus = in.lenient<ProfileOwnerReadout::Monitor>("monitor_status");
    p.resetObservation = in.lenient<ProfileResetObservation>("reset_observation");
    p.earnedResetAvailable = in.lenientOr<bool>("earned_reset_available", false);
    p.usageObservation = in.lenient<ProfileUsageObservation>("usage_observation");
    p.tokenVelocity = in.lenient<ProfileTokenVelocity>("token_velocity");
    return p;
}

OrderedJson ProfileSummary::toJson() const {
    ObjectWriter out;
    out.put("id", id)
        .put("provider", provider)
        .put("label", label)
        .putOptional("assigned_elsewhere", assignedElsewhere)
        .putOptional("interactive_guest_allowed", interactiveGuestAllowed)
        .putOptional("local_monitor", localMonitor)
        .putOptional("usage_monitor_device_id", usageMonitorDeviceID)
        .putOptional("usage_monitored_elsewhere", usageMonitoredElsewhere)
        .putOptional("owner_readout", ownerReadout)
        .putOptional("work_needs_reconciliation", workNeedsReconciliation)
        .putOptional("email", email)
        .put("personal_dir", personalDir)
        .put("work_dir", workDir)
        .put("chrome_profile_dir", chromeProfileDir)
        .putOptional("chrome_profile_directory", chromeProfileDirectory)
        .put("personal_busy", personalBusy)
        .put("work_busy", workBusy)
        .put("signed_in", signedIn)
        .putOptional("personal_signed_in", personalSignedIn)
        .putOptional("work_signed_in", workSignedIn)
        .putOptional("preserved_in_place", preservedInPlace)
        .put("model_held_until", modelHeldUntil)
        .put("qualified_models", qualifiedModels)
        .put("window_5h", window5h)
        .put("window_7d", window7d)
        .putOptional("held_until", heldUntil)
        .putOptional("hold_reason", holdReason)
        .putOptional("monitor_status", monitorStatus)
        .putOptional("reset_observation", resetObservation)
        .put("earned_reset_available", earnedResetAvailable)
        .putOptional("usage_observation", usageObservation)
        .putOptional("token_velocity", tokenVelocity);
    return out.take();
}

// Builds one of two command forms, chosen by preservedInPlace. When the flag is absent neither
// form can be chosen, so there is no command; this differs from isSameAccount, which counts absent
// as false. With true, provider "codex", id "main" and personal set, the result is: quor codex
// login 'main' --personal.
std::optional<std::string> ProfileSummary::signInCommand(bool personal) const {
    if (!preservedInPlace) return std::nullopt;
    if (*preservedInPlace) {
        // The provider is inserted without quotes, so only these two literal words may pass.
        if (provider != "claude" && provider != "codex") return std::nullopt;
        // Quoting does not stop a leading hyphen from being taken as an option, so such an id gets
        // no command.
        if (id.empty() || id.front() == '-' || hasControlOrFormatCharacter(id)) return std::nullopt;
        return "quor " + provider + " login " + shellQuoted(id) + (personal ? " --personal" : "");
    }
    const std::string& folder = personal ? personalDir : workDir;
    // The folder must be absolute: a relative path would depend on the directory the shell is in,
    // and a leading tilde would not expand inside single quotes.
    if (folder.empty() || folder.front() != '/' || hasControlOrFormatCharacter(folder))
        return std::nullopt;
    if (provider == "codex") return "env CODEX_HOME=" + shellQuoted(folder) + " codex login";
    if (provider == "claude")
        return "env CLAUDE_CONFIG_DIR=" + shellQuoted(folder) + " claude auth login";
    return std::nullopt;
}

// A given profile decides alone: with an unknown provider the result is empty and the tier is not
// consulted. Without a profile the tier decides, and a hint other than "claude" counts as codex.
std::optional<SessionKind> ComposerModelSelection::requestedKind(
    const ProfileSummary* profile) const {
    if (profile) {
        if (profile->provider == "claude") return SessionKind::claude;
        if (profile->provider == "codex") return SessionKind::codex;
        return std::nullopt;
    }
    if (!tier_) return std::nullopt;
    return providerHint(*tier_) == "claude" ? SessionKind::claude : SessionKind::codex;
}

// Works byte by byte and changes ASCII letters only. A character that is not blank ends the word
// start even if it is no letter, so "3D print" becomes "3d Print" and "my-home" becomes "My-home".
std::string titleCased(std::string_view text) {
    std::string out(text);
    bool wordStart = true;
    for (char& c : out) {
        bool blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (blank) {
            wordStart = true;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!wordStart && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        wordStart = false;
    }
    return out;
}

// Inside single quotes a POSIX shell treats everything literally except the closing quote. Each
// quote in the text therefore closes the string, adds an escaped quote and opens it again. Empty
// text gives '' and stays one argument.
std::string shellQuoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

namespace {

bool isFormatCharacter(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    // Both ends are inclusive, and a single code point is written with first equal to last.
    static constexpr Range ranges[] = {
        {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
        {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
        {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
        {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
        {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
        {0xE0020, 0xE007F},
    };
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

}  // namespace

// Decodes one UTF-8 sequence per turn and stops at the first character or malformed byte that
// counts. Empty text gives false, so callers that need content test for that themselves.
bool hasControlOrFormatCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // Made unsigned first, because where char is signed, bytes from 0x80 up would be negative
        // and pass the ASCII test.
        auto b = static_cast<unsigned char>(text[i]);
        char32_t c;
        std::size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            // Reached by a continuation byte with no lead byte before it, or by a lead byte of
            // 0xF8 and above.
            return true;
        }
        // Must come before the loop below, which reads up to text[i + len - 1].
        if (i + len > text.size()) return true;
        for (std::size_t k = 1; k < len; ++k) {
            auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return true;
            // Each continuation byte adds six bits. For E2 80 8B, c goes from 0x2 to 0x80 to
            // 0x200B, which lies in a format range, so the text is refused.
            c = (c << 6) | (cont & 0x3F);
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isFormatCharacter(c)) return true;
        i += len;
    }
    return false;
}

bool ProfileSummary::isSameAccount(const ProfileSummary& other) const {
    // Reduces the monitor to its device, so a new status or observation does not make it another
    // account. No monitor still differs from a monitor with an empty device id.
    const auto monitorDevice = [](const ProfileSummary& p) -> std::optional<std::string> {
        if (!p.localMonitor) return std::nullopt;
        return p.localMonitor->deviceID;
    };
    // Busy flags, usage and label are left out on purpose of comparing the binding alone. The
    // preserved flag treats absent as false, but usageMonitoredElsewhere is compared as an
    // optional, so there absent and false differ.
    return provider == other.provider && id == other.id && email == other.email &&
           personalDir == other.personalDir && workDir == other.workDir &&
           preservedInPlace.value_or(false) == other.preservedInPlace.value_or(false) &&
           monitorDevice(*this) == monitorDevice(other) &&
           usageMonitorDeviceID == other.usageMonitorDeviceID &&
           usageMonitoredElsewhere == other.usageMonitoredElsewhere;
}

}  // namespace quorlex
