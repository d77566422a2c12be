/*
 * Judges whether an account can take a model tier and puts the answer into words.
 * SessionSwitchBlock::evaluate asks the small predicates above it in a fixed order and returns at
 * the first one that fails, so their order decides which reason the user reads. The block it
 * returns carries a device name or a hold end where one is known, and shortLabel and explanation
 * turn that into text. The default tier and the account label are worked out apart from this path,
 * from the profile alone.
 */
#include "agents/NewSessionAccountRules.hpp"

#include <QDateTime>
#include <QLocale>

#include <array>
#include <vector>

#include "model/Uuid.hpp"
#include "store/DeviceLabels.hpp"
#include "protocol/text.hpp"

namespace quorlex::agents {
namespace {

using Kind = SessionSwitchBlock::Kind;

// Exactly four ASCII capitals or digits: "AB12" passes, "ab12" and "AB123" do not. An id that
// fails is never shown; the texts then speak of another computer.
bool isShortDeviceName(const std::string& id) {
    if (id.size() != 4) return false;
    for (char c : id)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The specific flag wins whenever it is present, even when it is false; the general signedIn
// counts only in its absence.
bool interactiveSignIn(const ProfileSummary& p) { return p.personalSignedIn.value_or(p.signedIn); }
bool workSignIn(const ProfileSummary& p) { return p.workSignedIn.value_or(p.signedIn); }

// When an end time is present it decides alone, and the hold is over in the very second it names:
// with heldUntil 100, now 99 is held and now 100 is not. Without an end, a non-empty reason holds
// for as long as it is there.
bool onHold(const ProfileSummary& p, std::int64_t now) {
    if (p.heldUntil) return now < *p.heldUntil;
    return p.holdReason && !p.holdReason->empty();
}

bool qualifiesFor(const ProfileSummary& p, ModelTier tier) {
    // An empty list means no restriction, not that no model qualifies.
    if (p.qualifiedModels.empty()) return true;
    for (const auto& model : p.qualifiedModels)
        if (inferredModelTier(model, "") == tier) return true;
    return false;
}

// Needs assignedElsewhere to be set, since it is dereferenced below. Missing flags count as false
// here, unlike in interactiveSignIn, which falls back to signedIn. No result means only that the
// guest checks passed; evaluate still goes on to the holds.
std::optional<SessionSwitchBlock> guestBlock(const ProfileSummary& p,
                                             const store::DeviceLabelDirectory* labels) {
    if (!p.interactiveGuestAllowed.value_or(false)) {
        SessionSwitchBlock block{Kind::anotherDevice, {}, {}};
        const std::string& device = *p.assignedElsewhere;
        if (labels) block.deviceName = labels->label(device);
        if (!block.deviceName && isShortDeviceName(device)) block.deviceName = device;
        return block;
    }
    if (!p.personalSignedIn.value_or(false)) return SessionSwitchBlock{Kind::needsLocalLogin, {}, {}};
    if (p.personalBusy) return SessionSwitchBlock{Kind::localAccountBusy, {}, {}};
    return std::nullopt;
}

// The date and time come out in the machine's time zone and the default locale, so one hold reads
// differently on differently set up machines.
std::string holdDate(std::int64_t seconds) {
    const QLocale locale;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds);
    return (locale.toString(at.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
            locale.toString(at.time(), QLocale::ShortFormat))
        .toStdString();
}

// Any provider other than codex is matched against the Claude words.
bool isProviderWord(const ProfileSummary& p, const std::string& word) {
    const std::string folded = quor_protocol::fold_case(word);
    if (p.provider == "codex") return folded == "codex" || folded == "openai";
    return folded == "claude" || folded == "claude code" || folded == "anthropic";
}

// Splits the label at each middle dot with a space on both sides. For a codex account "Codex ·
// Work · Team" becomes "Work · Team".
std::string labelWithoutProvider(const ProfileSummary& p) {
    static constexpr std::string_view separator = " \xC2\xB7 ";
    const std::string text(quor_protocol::trim_unicode_whitespace(p.label));
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const auto next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? next : next - at));
        if (next == std::string::npos) break;
        at = next + separator.size();
    }
    // The provider word goes only when another part remains, so a bare "Codex" keeps its text.
    if (parts.size() >= 2 && isProviderWord(p, parts.front())) parts.erase(parts.begin());
    std::string joined;
    for (const auto& part : parts) joined += (joined.empty() ? "" : std::string(separator)) + part;
    return joined;
}

}  // namespace

std::optional<SessionSwitchBlock> SessionSwitchBlock::evaluate(ModelTier tier, std::int64_t now,
                                                               bool interactive,
                                                               const ProfileSummary& p,
                                                               const store::DeviceLabelDirectory* labels) {
    if (p.provider != providerHint(tier)) return SessionSwitchBlock{Kind::otherProvider, {}, {}};
    if (p.assignedElsewhere) {
        if (auto block = guestBlock(p, labels)) return block;
    }
    // heldUntil is empty when the hold rests on a reason alone; explanation then picks the
    // sentence without a date.
    if (onHold(p, now)) return SessionSwitchBlock{Kind::accountHold, {}, p.heldUntil};
    // Only a hold filed under the tier's default model id is found here.
    const auto held = p.modelHeldUntil.find(std::string(defaultModelId(tier)));
    if (held != p.modelHeldUntil.end() && now < held->second)
        return SessionSwitchBlock{Kind::modelHold, {}, held->second};
    // The qualified list is passed over for an account assigned elsewhere that got through
    // guestBlock, and for an interactive launch of a claude account that is preserved in place and
    // signed in.
    const bool skipQualified = p.assignedElsewhere.has_value() ||
                               (interactive && p.provider == "claude" &&
                                p.preservedInPlace.value_or(false) && interactiveSignIn(p));
    if (!skipQualified && !qualifiesFor(p, tier))
        return SessionSwitchBlock{Kind::unavailableModel, {}, {}};
    // Either kind of sign-in is enough. An account assigned elsewhere passes here every time,
    // because guestBlock has already required its personal sign-in.
    if (interactiveSignIn(p) || workSignIn(p)) return std::nullopt;
    return SessionSwitchBlock{Kind::needsLogin, {}, {}};
}

std::string SessionSwitchBlock::shortLabel() const {
    switch (kind) {
        case Kind::anotherDevice:
            return deviceName ? "QUOR routes via " + *deviceName : "QUOR routes via another computer";
        case Kind::accountHold: return "Account on hold";
        case Kind::modelHold: return "Model on hold";
        case Kind::otherProvider: return "Different provider";
        case Kind::unavailableModel: return "Model unavailable";
        case Kind::needsLogin: return "CLI sign-in needed";
        case Kind::needsLocalLogin: return "Sign in on this host";
        case Kind::localAccountBusy: return "In use on this host";
    }
    return {};
}

std::string SessionSwitchBlock::explanation(ModelTier tier) const {
    const std::string name(displayName(tier));
    switch (kind) {
        case Kind::anotherDevice:
            return "QUOR currently routes this account through " +
                   deviceName.value_or("another computer") + ".";
        case Kind::accountHold:
            if (until) return "The account is on hold until " + holdDate(*until) + ".";
            return "The router has paused this account. Review its status in Radozu.";
        case Kind::modelHold:
            // evaluate fills until for every modelHold, so the zero stands in only for a block
            // built by other means.
            return "The account has a hold on " + name + " until " + holdDate(until.value_or(0)) +
                   ".";
        case Kind::otherProvider:
            return "Choose an account from the provider that offers " + name + ".";
        case Kind::unavailableModel:
            return "The router\xE2\x80\x99s list of available models for this account does not "
                   "include " +
                   name + ".";
        case Kind::needsLogin:
            return "Sign this account in to its provider CLI on this device to use it.";
        case Kind::needsLocalLogin:
            return "Sign in to the provider CLI for this interactive account on the connected host.";
        case Kind::localAccountBusy:
            return "This account\xE2\x80\x99s interactive session is already in use on the "
                   "connected host.";
    }
    return {};
}

ModelTier defaultTier(const ProfileSummary& profile, bool standard) {
    if (profile.provider == "codex") return standard ? ModelTier::sol : ModelTier::astra;
    return standard ? ModelTier::opus : ModelTier::fable;
}

std::string accountLabel(const ProfileSummary& profile) {
    const std::array<std::optional<std::string>, 3> candidates{
        labelWithoutProvider(profile), profile.email, profile.id};
    // The UUID test sees the label after its provider word is gone, so a codex label of "Codex · "
    // and a UUID is passed over in favour of the e-mail.
    for (const auto& candidate : candidates) {
        if (candidate && !candidate->empty() && !Uuid::parse(*candidate)) return *candidate;
    }
    return "Unnamed account";
}

}  // namespace quorlex::agents
