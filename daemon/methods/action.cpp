// One-key answers to what the terminal asks: approve, deny, trust the folder, Ctrl-C; the
// checked form refuses when the screen is not the one the caller saw.
#include "daemon/holder_link.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"
#include "protocol/text.hpp"

namespace quord {

namespace {

namespace hop = quor_protocol::holder_op;
using quorlex::ScreenState;
using quorlex::SessionActionKind;

std::string epochMoved(std::uint64_t from, std::uint64_t to) {
    return "screen epoch advanced from " + std::to_string(from) + " to " + std::to_string(to);
}

// The answer's keys for the dialog on show.
std::string approveKeys(const Session& s) {
    const auto& dialog = s.dialog;
    const auto& positive = dialog.positive_option_index;
    if (s.screen() == ScreenState::reset_ready_prompt) return "\r";
    if (s.screen() != ScreenState::permission_prompt)
        throw RpcError("permission_prompt_required", "no permission prompt is on screen");
    if (positive && dialog.accepts_digit_shortcut) return std::to_string(*positive + 1);
    if (positive && dialog.selected_index && *positive == *dialog.selected_index) return "\r";
    if (dialog.options.empty()) return "y";
    throw RpcError("action_prompt_changed", "the prompt offers no accepting option");
}

std::string denyKeys(const Session& s) {
    if (s.screen() != ScreenState::permission_prompt)
        throw RpcError("permission_prompt_required", "no permission prompt is on screen");
    const auto& options = s.dialog.options;
    if (s.dialog.accepts_digit_shortcut)
        for (std::size_t i = 0; i < options.size(); ++i)
            if (quor_protocol::fold_case(options[i]).rfind("no", 0) == 0)
                return std::to_string(i + 1);
    return options.empty() ? "n" : "\x1b";
}

char trustKey(const Session& s) {
    if (s.screen() != ScreenState::folder_trust_dialog)
        throw RpcError("folder_trust_dialog_required", "no folder trust dialog is on screen");
    const auto& positive = s.dialog.positive_option_index;
    return positive && s.dialog.accepts_digit_shortcut && *positive < 9
               ? static_cast<char>('1' + *positive)
               : '\r';
}

quor_protocol::HolderRequest answerRequest(const Session& s, SessionActionKind action,
                                           const quor_protocol::HolderSnapshot& snap) {
    const std::uint64_t epoch = s.view.screenEpoch.value_or(0);
    switch (action) {
        case SessionActionKind::ctrl_c:
            if (s.screen() == ScreenState::limit_dialog)
                return hop::NavigateLimit{bytesOf("\x03"), epoch};
            return hop::Write{bytesOf("\x03"), false, epoch};
        case SessionActionKind::approve:
            return hop::Write{bytesOf(approveKeys(s)), false, epoch};
        case SessionActionKind::deny:
            return hop::Write{bytesOf(denyKeys(s)), false, epoch};
        case SessionActionKind::trust_folder:
            break;
    }
    const char key = trustKey(s);
    // Before any input the holder confirms its own start-up trust dialog.
    if (snap.input_generation == 0 && s.view.terminalForegroundPGID)
        return hop::ConfirmStartupTrust{static_cast<std::uint8_t>(key),
                                        static_cast<std::int32_t>(*s.view.terminalForegroundPGID),
                                        epoch};
    return hop::Write{bytesOf(std::string(1, key)), false, epoch};
}

asio::awaitable<OrderedJson> runAction(Supervisor& d, const Json& params, bool checked) {
    const auto p = readParams<quorlex::SessionActionParams>(params);
    auto s = d.find(params);
    if (checked && (!p.expected_started_at || !p.expected_screen_state || !p.expected_screen_epoch))
        throw RpcError("invalid_params",
                       "expected_started_at, expected_screen_state and expected_screen_epoch are "
                       "required");
    if (s->ended()) throw RpcError("session_not_found", "session " + s->id() + " has ended");
    auto snap = co_await d.holderState(s);
    const std::uint64_t epoch = s->view.screenEpoch.value_or(0);
    if (checked && *p.expected_screen_state != s->screen())
        throw RpcError("action_prompt_changed", "the prompt on screen changed before the action");
    if (p.expected_screen_epoch && *p.expected_screen_epoch != epoch)
        throw RpcError("screen_epoch_changed", epochMoved(*p.expected_screen_epoch, epoch));
    std::optional<RpcError> failure;
    quor_protocol::HolderRequest req = answerRequest(*s, p.action, snap);
    try {
        co_await d.holder(s, std::move(req));
    } catch (const HolderRefusal& r) {
        failure = callerError(r);
    }
    if (failure) throw *failure;
    d.poke(*s);
    quorlex::SessionActionResult r{true, snapshot(*s, true)};
    co_return r.toJson();
}

asio::awaitable<OrderedJson> sessionAction(Supervisor& d, const Json& params) {
    OrderedJson r = co_await runAction(d, params, false);
    co_return r;
}

asio::awaitable<OrderedJson> sessionActionChecked(Supervisor& d, const Json& params) {
    OrderedJson r = co_await runAction(d, params, true);
    co_return r;
}

const MethodEntry kMethods[] = {
    {method::session_action, sessionAction},
    {method::session_action_checked, sessionActionChecked},
};

}  // namespace

std::span<const MethodEntry> actionMethods() {
    return kMethods;
}

}  // namespace quord
