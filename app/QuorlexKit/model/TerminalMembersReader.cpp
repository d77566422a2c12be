/*
 * Turns parser events into a TerminalFrameRange or a SessionTerminalModes with a small state
 * machine. begin() picks the kind and clears the state; then level_ says which object or array is
 * open, key() sets field_ to the member whose value comes next, and the value methods store it and
 * call took(), which records required members as bits in seen_. The end of the outermost object
 * answers done, after which the matching take method hands over the result. After a refusal the
 * values are partial, and begin() has to run before the reader is used again.
 */
#include "model/TerminalMembersReader.hpp"

#include <limits>
#include <span>

namespace quorlex {

namespace {

// The members each object must have, one bit each.
constexpr unsigned cursorMembers = 0xF;  // instance, offset, geometry, verbatim
// The bits are those the value methods pass to took(): offset 1, cols 2 and rows 4 make 7.
constexpr unsigned markMembers = 0x7;    // offset, cols, rows
// The two optional modes pass 0 to took(), so their absence does not show in this mask.
constexpr unsigned modeMembers = 0x7;    // alternate_screen, mouse_tracking, mouse_encoding

}  // namespace

void TerminalMembersReader::begin(Kind kind) {
    kind_ = kind;
    level_ = Level::value;
    field_ = Field::none;
    range_ = {};
    modes_ = {};
    cursor_ = nullptr;
    cursorRead_ = false;
    seen_ = 0;
}

// Clearing field_ means a second value without a new key is refused. A repeated key is accepted:
// its bit is already set and the later value overwrites the earlier.
TerminalMembersReader::Step TerminalMembersReader::took(unsigned bit) {
    seen_ |= bit;
    field_ = Field::none;
    return Step::more;
}

TerminalMembersReader::Step TerminalMembersReader::startObject() {
    switch (level_) {
        case Level::value:
            level_ = kind_ == Kind::frameRange ? Level::range : Level::modes;
            seen_ = 0;
            return Step::more;
        case Level::range:
            // The target is made fresh for each cursor object, so a repeated key leaves nothing of
            // the earlier one behind.
            if (field_ == Field::cursor) {
                range_.cursor = {};
                cursor_ = &range_.cursor;
            } else if (field_ == Field::after) {
                cursor_ = &range_.after.emplace();
            } else {
                return Step::refused;
            }
            level_ = Level::cursor;
            field_ = Field::none;
            // Nested objects share seen_, so it restarts with each of them. The range cannot keep
            // its own required member there, which is why cursorRead_ exists.
            seen_ = 0;
            return Step::more;
        case Level::grids:
            // The mark is added before its members arrive, because number() writes into the last
            // element of grids.
            range_.grids.emplace_back();
            level_ = Level::mark;
            seen_ = 0;
            return Step::more;
        default:
            return Step::refused;
    }
}

TerminalMembersReader::Step TerminalMembersReader::endObject() {
    switch (level_) {
        case Level::range:
            return cursorRead_ ? Step::done : Step::refused;
        case Level::cursor:
            // A cursor with instance, offset and geometry but no verbatim has 1 + 2 + 4 = 7, not
            // 15, and is refused.
            if (seen_ != cursorMembers) return Step::refused;
            // Both cursors are read at the same level, so the address tells them apart. Only the
            // range's own cursor is required; a complete after does not count for it.
            if (cursor_ == &range_.cursor) cursorRead_ = true;
            level_ = Level::range;
            return Step::more;
        case Level::mark:
            if (seen_ != markMembers) return Step::refused;
            level_ = Level::grids;
            return Step::more;
        case Level::modes:
            return (seen_ & modeMembers) == modeMembers ? Step::done : Step::refused;
        default:
            return Step::refused;
    }
}

TerminalMembersReader::Step TerminalMembersReader::startArray() {
    if (level_ != Level::range || field_ != Field::grids) return Step::refused;
    // A repeated grids key replaces the earlier list instead of adding to it.
    range_.grids.clear();
    level_ = Level::grids;
    field_ = Field::none;
    return Step::more;
}

TerminalMembersReader::Step TerminalMembersReader::endArray() {
    if (level_ != Level::grids) return Step::refused;
    level_ = Level::range;
    return Step::more;
}

TerminalMembersReader::Step TerminalMembersReader::key(std::string_view key) {
    struct Name {
        std::string_view key;
        Field field;
    };
    static constexpr Name range[] = {{"cursor", Field::cursor},
                                     {"after", Field::after},
                                     {"retained", Field::retained},
                                     {"grids", Field::grids}};
    static constexpr Name cursor[] = {{"instance", Field::instance},
                                      {"offset", Field::offset},
                                      {"geometry", Field::geometry},
                                      {"verbatim", Field::verbatim}};
    static constexpr Name mark[] = {{"offset", Field::offset},
                                    {"cols", Field::cols},
                                    {"rows", Field::rows}};
    static constexpr Name modes[] = {{"alternate_screen", Field::alternateScreen},
                                     {"mouse_tracking", Field::mouseTracking},
                                     {"mouse_encoding", Field::mouseEncoding},
                                     {"alternate_scroll", Field::alternateScroll},
                                     {"cursor_visible", Field::cursorVisible}};
    // Names are looked up by level because offset belongs to both a cursor and a mark. At the
    // levels without members the span stays empty, so a key there is refused.
    std::span<const Name> names;
    switch (level_) {
        case Level::range:
            names = range;
            break;
        case Level::cursor:
            names = cursor;
            break;
        case Level::mark:
            names = mark;
            break;
        case Level::modes:
            names = modes;
            break;
        default:
            break;
    }
    field_ = Field::none;
    for (const Name& name : names)
        if (name.key == key) field_ = name.field;
    // A member the daemon does not write: the tree readers decide what it means.
    return field_ == Field::none ? Step::refused : Step::more;
}

TerminalMembersReader::Step TerminalMembersReader::boolean(bool value) {
    if (level_ == Level::cursor && field_ == Field::verbatim) {
        cursor_->verbatim = value;
        return took(8);
    }
    if (level_ != Level::modes) return Step::refused;
    switch (field_) {
        case Field::alternateScreen:
            modes_.alternateScreen = value;
            return took(1);
        case Field::alternateScroll:
            modes_.alternateScroll = value;
            return took(0);
        case Field::cursorVisible:
            modes_.cursorVisible = value;
            return took(0);
        default:
            return Step::refused;
    }
}

TerminalMembersReader::Step TerminalMembersReader::number(std::uint64_t value) {
    constexpr auto most32 = std::numeric_limits<std::uint32_t>::max();
    constexpr auto most16 = std::numeric_limits<std::uint16_t>::max();
    switch (level_) {
        case Level::cursor:
            if (field_ == Field::offset) {
                cursor_->offset = value;
                return took(2);
            }
            if (field_ == Field::geometry) {
                cursor_->geometry = value;
                return took(4);
            }
            return Step::refused;
        case Level::range:
            // retained is signed, so a value above the int64 maximum is refused before the cast
            // could change it.
            if (field_ != Field::retained ||
                value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return Step::refused;
            range_.retained = static_cast<std::int64_t>(value);
            return took(0);
        case Level::mark: {
            auto& mark = range_.grids.back();
            if (field_ == Field::offset) {
                mark.offset = value;
                return took(1);
            }
            if (value > most32) return Step::refused;
            if (field_ == Field::cols) {
                mark.cols = static_cast<std::uint32_t>(value);
                return took(2);
            }
            if (field_ == Field::rows) {
                mark.rows = static_cast<std::uint32_t>(value);
                return took(4);
            }
            return Step::refused;
        }
        case Level::modes:
            // Checked before narrowing: 65535 fits, while 70000 would be cut to 4464 by the cast
            // and is refused instead.
            if (value > most16) return Step::refused;
            if (field_ == Field::mouseTracking) {
                modes_.mouseTracking = static_cast<std::uint16_t>(value);
                return took(2);
            }
            if (field_ == Field::mouseEncoding) {
                modes_.mouseEncoding = static_cast<std::uint16_t>(value);
                return took(4);
            }
            return Step::refused;
        default:
            return Step::refused;
    }
}

TerminalMembersReader::Step TerminalMembersReader::negative(std::int64_t value) {
    // Negative numbers come as a separate event because number() takes unsigned values. Only
    // retained has a signed type; the other numbers refuse them.
    if (level_ != Level::range || field_ != Field::retained) return Step::refused;
    range_.retained = value;
    return took(0);
}

TerminalMembersReader::Step TerminalMembersReader::string(std::string& value) {
    if (level_ != Level::cursor || field_ != Field::instance) return Step::refused;
    // The text is moved out of the parser's string to save a copy, so the caller must not rely on
    // its contents afterwards. On a refusal the string is untouched.
    cursor_->instance = std::move(value);
    return took(1);
}

}  // namespace quorlex
