// One-key answers to what the terminal asks: approve, deny, trust the folder, Ctrl-C; the
// checked form refuses when the screen is not the one the caller saw. A dialog is answered
// with the digit of the option meant when it takes digits; otherwise the highlight is moved
// there key by key, checked on a fresh read of the same dialog, and only then confirmed.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "daemon/async.hpp"
#include "daemon/holder_link.hpp"
#include "daemon/log.hpp"
#include "daemon/methods/methods.hpp"
#include "daemon/supervisor.hpp"
#include "model/SessionMethods.hpp"
#include "protocol/text.hpp"

namespace quord {

namespace {

using namespace std::chrono_literals;
namespace hop = quor_protocol::holder_op;
using quor_protocol::HolderSnapshot;
using quorlex::ScreenState;
using quorlex::SessionActionKind;

// How long a dialog is given to redraw after a key, and how long a redraw must have been
// quiet to count as finished.
constexpr auto kRedrawWait = 2000ms;
constexpr auto kQuiet = 80ms;
// How long the dialog is given to go once answered.
constexpr auto kLeaveWait = 4000ms;

std::string epochMoved(std::uint64_t from, std::uint64_t to) {
    return "screen epoch advanced from " + std::to_string(from) + " to " + std::to_string(to);
}

// What answers the dialog: the option meant, or for a screen that lists none, one key.
struct Answer {
    std::optional<std::size_t> option;
    std::string key;
};

bool negativeLabel(const std::string& label) {
    const std::string folded = quor_protocol::fold_case(label);
    for (const char* word : {"no", "deny", "reject"}) {
        const std::size_t n = std::char_traits<char>::length(word);
        if (folded.rfind(word, 0) == 0 &&
            (folded.size() == n || !std::isalpha(static_cast<unsigned char>(folded[n]))))
            return true;
    }
    return false;
}

Answer answerOf(const Session& s, SessionActionKind action) {
    const auto& dialog = s.dialog;
    const auto& positive = dialog.positive_option_index;
    switch (action) {
        case SessionActionKind::approve:
            if (s.screen() != ScreenState::permission_prompt &&
                s.screen() != ScreenState::reset_ready_prompt)
                throw RpcError(error_code::permission_prompt_required, "no permission prompt is on screen");
            if (dialog.options.empty()) return {{}, s.screen() == ScreenState::permission_prompt ? "y" : "\r"};
            if (positive) return {*positive, {}};
            throw RpcError(error_code::action_prompt_changed, "the prompt offers no accepting option");
        case SessionActionKind::deny:
            if (s.screen() != ScreenState::permission_prompt)
                throw RpcError(error_code::permission_prompt_required, "no permission prompt is on screen");
            if (dialog.options.empty()) return {{}, "n"};
            for (std::size_t i = 0; i < dialog.options.size(); ++i)
                if (negativeLabel(dialog.options[i])) return {i, {}};
            return {{}, "\x1b"};
        case SessionActionKind::trust_folder:
            if (s.screen() != ScreenState::folder_trust_dialog)
                throw RpcError(error_code::folder_trust_dialog_required,
                               "no folder trust dialog is on screen");
            if (dialog.options.empty()) return {{}, "\r"};
            if (positive) return {*positive, {}};
            throw RpcError(error_code::action_prompt_changed, "the dialog offers no trusting option");
        case SessionActionKind::ctrl_c:
            break;
    }
    return {{}, "\x03"};
}

// One dialog as opposed to the next: its kind, its options and the screen around them. The
// epoch moves with every redraw, a moved highlight included, so it cannot tell them apart.
struct DialogIdentity {
    quor_protocol::ScreenState state;
    std::vector<std::string> options;
    std::vector<std::string> context;  // the screen's lines that name no option

    static DialogIdentity of(const HolderSnapshot& snap) {
        DialogIdentity id{snap.dialog.state, snap.dialog.options, {}};
        for (const auto& line : snap.screen_lines) {
            bool option = false;
            for (const auto& label : snap.dialog.options)
                option = option || (!label.empty() && line.find(label) != std::string::npos);
            if (!option) id.context.push_back(line);
        }
        return id;
    }
    bool operator==(const DialogIdentity&) const = default;
};

std::string describe(const HolderSnapshot& snap) {
    std::string text = std::string(quor_protocol::wire_name(snap.dialog.state)) + " at epoch " +
                       std::to_string(snap.dialog.screen_epoch);
    if (snap.dialog.selected_index)
        text += ", option " + std::to_string(*snap.dialog.selected_index + 1) + " of " +
                std::to_string(snap.dialog.options.size()) + " highlighted";
    return text;
}

class Answering {
  public:
    Answering(Supervisor& d, std::shared_ptr<Session> s, HolderSnapshot first)
        : d_(d), s_(std::move(s)), dialog_(DialogIdentity::of(first)), now_(std::move(first)) {}

    // Presses the keys; true when the screen has left the dialog afterwards.
    asio::awaitable<bool> run(const Answer& answer, SessionActionKind action) {
        action_ = action;
        const auto& dialog = now_.dialog;
        if (!answer.option) {
            co_await press(answer.key, action, true);
        } else if (dialog.accepts_digit_shortcut && *answer.option < 9) {
            co_await press(std::to_string(*answer.option + 1), action, true);
        } else {
            if (!co_await highlight(*answer.option)) co_return false;
            co_await press("\r", action, first_);
        }
        if (!sent_) co_return false;
        const auto until = std::chrono::steady_clock::now() + kLeaveWait;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            co_await settle(std::clamp(left, kQuiet, std::chrono::milliseconds(kRedrawWait)));
            if (!(DialogIdentity::of(now_) == dialog_)) co_return true;
            if (std::chrono::steady_clock::now() >= until || !now_.running) break;
            writtenAt_ = now_.dialog.screen_epoch;  // a redraw of the same dialog: wait on
        }
        say("the dialog is still on screen after the answer (" + describe(now_) + ")");
        co_return false;
    }

  private:
    // Moves the highlight to `target`, reading the screen after every key.
    asio::awaitable<bool> highlight(std::size_t target) {
        const std::size_t limit = now_.dialog.options.size() + 1;
        for (std::size_t step = 0;; ++step) {
            const auto& selected = now_.dialog.selected_index;
            if (!selected) {
                say("no option is highlighted (" + describe(now_) + ")");
                co_return false;
            }
            if (*selected == target) co_return true;
            if (step == limit) {
                say("the highlight did not reach option " + std::to_string(target + 1) + " (" +
                    describe(now_) + ")");
                co_return false;
            }
            co_await press(*selected < target ? "\x1b[B" : "\x1b[A", action_, first_);
            if (!sent_) co_return false;
            co_await settle();
            if (!(DialogIdentity::of(now_) == dialog_)) {
                say("another screen showed while the highlight moved (" + describe(now_) + ")");
                co_return false;
            }
        }
    }

    // Writes `keys` guarded by the epoch last read. A refusal of the first key is the caller's
    // error; a later one means the screen changed under the answer.
    asio::awaitable<void> press(std::string keys, SessionActionKind action, bool first) {
        sent_ = false;
        const std::uint64_t epoch = now_.dialog.screen_epoch;
        quor_protocol::HolderRequest req = hop::Write{bytesOf(keys), false, epoch};
        // Before any input the holder confirms its own start-up trust dialog.
        if (action == SessionActionKind::trust_folder && keys.size() == 1 &&
            now_.input_generation == 0 && now_.foreground_pgid)
            req = hop::ConfirmStartupTrust{static_cast<std::uint8_t>(keys[0]),
                                           *now_.foreground_pgid, epoch};
        first_ = false;
        std::optional<HolderRefusal> refused;
        try {
            co_await d_.holder(s_, std::move(req));
        } catch (const HolderRefusal& r) {
            refused = r;
        }
        if (refused) {
            if (first) throw callerError(*refused);
            say(std::string("the holder refused a key: ") + refused->what());
            co_return;
        }
        sent_ = true;
        writtenAt_ = epoch;
    }

    // Waits for the redraw after a key to begin and to go quiet, then reads the screen.
    asio::awaitable<void> settle(std::chrono::milliseconds budget = kRedrawWait) {
        std::uint64_t seen = writtenAt_;
        for (bool first = true;; first = false) {
            auto wait = first ? budget : std::chrono::milliseconds(kQuiet);
            auto reply = co_await d_.holder(
                s_, hop::WaitChange{{}, seen, static_cast<std::uint64_t>(wait.count()), std::nullopt},
                wait + 3s);
            if (!reply.change || !reply.change->changed || !reply.change->running) break;
            seen = reply.change->screen_epoch;
            if (budget <= kQuiet) break;
            budget -= kQuiet;
        }
        now_ = co_await d_.holderScreen(s_);
    }

    void say(const std::string& what) {
        logLine("session " + s_->id() + ": answer not applied: " + what);
    }

    Supervisor& d_;
    std::shared_ptr<Session> s_;
    DialogIdentity dialog_;
    HolderSnapshot now_;
    SessionActionKind action_ = SessionActionKind::approve;
    bool first_ = true;
    bool sent_ = false;
    std::uint64_t writtenAt_ = 0;
};

asio::awaitable<OrderedJson> runAction(Supervisor& d, const Json& params, bool checked) {
    const auto p = readParams<quorlex::SessionActionParams>(params);
    auto s = d.find(params);
    if (checked && (!p.expected_started_at || !p.expected_screen_state || !p.expected_screen_epoch))
        throw RpcError(error_code::invalid_params,
                       "expected_started_at, expected_screen_state and expected_screen_epoch are "
                       "required");
    if (s->ended()) throw RpcError(error_code::session_not_found, "session " + s->id() + " has ended");
    auto snap = co_await d.holderScreen(s);
    const std::uint64_t epoch = s->view.screenEpoch.value_or(0);
    if (checked && *p.expected_screen_state != s->screen())
        throw RpcError(error_code::action_prompt_changed, "the prompt on screen changed before the action");
    if (p.expected_screen_epoch && *p.expected_screen_epoch != epoch)
        throw RpcError(error_code::screen_epoch_changed, epochMoved(*p.expected_screen_epoch, epoch));
    bool applied = true;
    if (p.action == SessionActionKind::ctrl_c) {
        quor_protocol::HolderRequest req = hop::Write{bytesOf("\x03"), false, epoch};
        if (s->screen() == ScreenState::limit_dialog) req = hop::NavigateLimit{bytesOf("\x03"), epoch};
        std::optional<RpcError> failure;
        try {
            co_await d.holder(s, std::move(req));
        } catch (const HolderRefusal& r) {
            failure = callerError(r);
        }
        if (failure) throw *failure;
    } else {
        const Answer answer = answerOf(*s, p.action);
        Answering answering(d, s, std::move(snap));
        applied = co_await answering.run(answer, p.action);
    }
    d.poke(*s);
    quorlex::SessionActionResult r{applied, snapshot(*s, true)};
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
