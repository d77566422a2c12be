/*
 * Finds the user's images in a transcript line, names them, and later turns such a name back into
 * image bytes. Three extractors each recognise one record shape and return its images in order;
 * the position in that list is the number at the end of an id. Loading runs the other way: it
 * splits the id, reads the line again, compares its digest, runs the same extractors and decodes
 * the data URL found at that position. The extractors must therefore give the same slots in the
 * same order both times, or existing ids would point at other images. Extractors answer unexpected
 * JSON with an empty list, while the loading path throws.
 */
#include "conversation/TranscriptImages.hpp"

#include <unistd.h>

#include <QCryptographicHash>
#include <QUuid>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/TranscriptReader.hpp"

namespace quorlex::conversation {

namespace {

using nlohmann::json;
using Kind = TranscriptReadError::Kind;

constexpr std::size_t lineChunk = 65'536;
constexpr std::size_t digestText = 44;  // base64 of 32 bytes, padded

[[noreturn]] void fail(Kind kind, const char* why) { throw TranscriptReadError(kind, why); }

// Null means no such key or no object at all; a key holding JSON null still gives a pointer. The
// pointer leads into the object and lasts only as long as it does.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Takes a null pointer as no match, so the result of member() can be passed straight in.
bool isText(const json* value, std::string_view text) {
    return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

const json* payloadOf(const json& line, std::string_view type) {
    if (!isText(member(line, "type"), type)) return nullptr;
    const auto* payload = member(line, "payload");
    return payload && payload->is_object() ? payload : nullptr;
}

// The texts of an array of texts; none for anything else.
std::optional<std::vector<std::string>> texts(const json* value) {
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& v : *value) {
        // One entry that is no text rejects the whole array, because skipping it would shift the
        // entries after it against the lists they are matched with.
        if (!v.is_string()) return std::nullopt;
        out.push_back(v.get<std::string>());
    }
    return out;
}

bool allObjects(const json& array) {
    return std::all_of(array.begin(), array.end(), [](const json& v) { return v.is_object(); });
}

void checkCancelled(const std::function<bool()>& cancelled) {
    // An empty function means the read cannot be cancelled.
    if (cancelled && cancelled()) fail(Kind::cancelled, "The read was cancelled.");
}

// Returns how many bytes were read, which may be fewer than asked and is 0 at the end of the file.
// An interrupted call is retried; other errors throw.
std::size_t readSome(int fd, char* into, std::size_t length, std::uint64_t at) {
    for (;;) {
        const ssize_t n = ::pread(fd, into, length, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Kind::unknown, "The transcript could not be read.");
        return static_cast<std::size_t>(n);
    }
}

// The line that starts at `offset`, without its line feed.
std::string lineAt(int fd, std::uint64_t offset, const std::function<bool()>& cancelled) {
    std::string line;
    char buffer[lineChunk];
    for (std::uint64_t at = offset;;) {
        checkCancelled(cancelled);
        const std::size_t n = readSome(fd, buffer, sizeof buffer, at);
        // The end of the file also ends the line, so a last line without a line feed is returned
        // as it stands, and an offset at the end gives an empty line.
        if (n == 0) return line;
        const auto* end = std::find(buffer, buffer + n, '\n');
        const auto take = static_cast<std::size_t>(end - buffer);
        // Checked before appending, so the gathered text never grows past the limit.
        if (line.size() + take > transcriptLineLimit) fail(Kind::corrupt, "The transcript line is too long.");
        line.append(buffer, take);
        // A line feed inside the bytes read makes take smaller than n; when they are equal the
        // line goes on. Advancing by n, not by the buffer size, keeps short reads from skipping
        // bytes.
        if (take < n) return line;
        at += n;
    }
}

// The line that ends just before `offset`.
std::string lineBefore(int fd, std::uint64_t offset, const std::function<bool()>& cancelled) {
    if (offset == 0) fail(Kind::corrupt, "The image's message has no line before it.");
    std::string gathered;
    std::uint64_t position = offset - 1;  // the line feed that ends the earlier line
    // Reads backwards in chunks, with position as the end of the part not yet read. In "x\nab\ncd"
    // the line at offset 5 gives position 4; the chunk "x\nab" has its last line feed at 1, so the
    // result is "ab". Reaching position 0 means the line is the first of the file.
    while (position > 0) {
        checkCancelled(cancelled);
        const auto c = static_cast<std::size_t>(std::min<std::uint64_t>(position, lineChunk));
        std::string chunk(c, '\0');
        // A short read would leave a hole in the middle of the gathered line, so it fails here,
        // unlike in lineAt.
        if (readSome(fd, chunk.data(), c, position - c) != c) fail(Kind::corrupt, "The transcript shrank.");
        const auto newline = chunk.rfind('\n');
        gathered.insert(0, newline == std::string::npos ? chunk : chunk.substr(newline + 1));
        if (gathered.size() > transcriptLineLimit) fail(Kind::tooLarge, "The line before the image is too long.");
        if (newline != std::string::npos) break;
        position -= c;
    }
    return gathered;
}

QByteArray digestOf(std::string_view line) {
    return QCryptographicHash::hash(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())),
                                    QCryptographicHash::Sha256);
}

// The start of an id, up to and including the slash after the offset. loadImportedImage rebuilds
// it to recognise its own ids, so both change together.
std::string prefixOf(const terminal::TerminalConversationHistory& h, std::uint64_t offset) {
    return std::string(importPrefix) + h.holder + "/" + h.thread + "/" + std::to_string(h.device) + "/" +
           std::to_string(h.inode) + "/" + std::to_string(offset) + "/";
}

json parsedObject(const std::string& line) {
    // Parsing without exceptions gives a discarded value for bad JSON, which is then reported as a
    // TranscriptReadError like the other failures.
    auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) fail(Kind::corrupt, "The transcript line is no record.");
    return parsed;
}

}  // namespace

bool visibleRecord(const json& object) {
    const auto* phase = member(object, "phase");
    // A null phase counts as none, while a recipient that is present has to be the text "all".
    if (phase && !phase->is_null() && !isText(phase, "commentary") && !isText(phase, "final_answer")) return false;
    if (isText(member(object, "channel"), "analysis")) return false;
    const auto* recipient = member(object, "recipient");
    return !recipient || isText(recipient, "all");
}

std::vector<std::optional<std::string>> responseItemImageURLs(const json& line) {
    const auto* payload = payloadOf(line, "response_item");
    if (!payload || !isText(member(*payload, "type"), "message") || !isText(member(*payload, "role"), "user") ||
        !visibleRecord(*payload))
        return {};
    const auto* content = member(*payload, "content");
    const auto* meta = member(*payload, "internal_chat_message_metadata_passthrough");
    const auto kinds = meta && meta->is_object() ? texts(member(*meta, "content_item_kinds")) : std::nullopt;
    // The kinds are matched to the content by position, so lists of different length say nothing
    // reliable about which piece is an image, and the line then has none.
    if (!content || !content->is_array() || !allObjects(*content) || !kinds || kinds->size() != content->size())
        return {};
    std::vector<std::optional<std::string>> out;
    for (std::size_t i = 0; i < content->size(); ++i) {
        const auto& piece = (*content)[i];
        if ((*kinds)[i] != "user.image" || !isText(member(piece, "type"), "input_image")) continue;
        const auto* url = member(piece, "image_url");
        // An image without a text URL still takes a slot. A text, an image with URL A and an image
        // without one give two slots, A and empty; the text takes none.
        out.push_back(url && url->is_string() ? std::optional(url->get<std::string>()) : std::nullopt);
    }
    return out;
}

std::vector<json> completedItemImages(const json& line) {
    const auto* payload = payloadOf(line, "event_msg");
    if (!payload || !isText(member(*payload, "type"), "item_completed")) return {};
    const auto* item = member(*payload, "item");
    if (!item || !item->is_object() || !isText(member(*item, "type"), "UserMessage") || !visibleRecord(*item) ||
        !visibleRecord(*payload))
        return {};
    const auto* content = member(*item, "content");
    if (!content || !content->is_array() || !allObjects(*content)) return {};
    std::vector<json> out;
    // Both kinds share one numbering, in content order. The pieces are copied, so they don't
    // depend on the parsed line.
    for (const auto& piece : *content)
        if (isText(member(piece, "type"), "local_image") || isText(member(piece, "type"), "image"))
            out.push_back(piece);
    return out;
}

std::vector<std::optional<std::string>> userMessageImageURLs(const json& line) {
    const auto* payload = payloadOf(line, "event_msg");
    if (!payload || !isText(member(*payload, "type"), "user_message") || !visibleRecord(*payload)) return {};
    const auto images = texts(member(*payload, "images")).value_or(std::vector<std::string>{});
    const auto files = texts(member(*payload, "file_ids")).value_or(std::vector<std::string>{}).size();
    const auto locals = texts(member(*payload, "local_images")).value_or(std::vector<std::string>{}).size();
    const auto order = texts(member(*payload, "image_order")).value_or(std::vector<std::string>{});
    std::vector<std::optional<std::string>> out;
    const auto room = [&] { return maxImportedImages - out.size(); };
    const auto count = [&](std::string_view word) {
        return static_cast<std::size_t>(std::count(order.begin(), order.end(), word));
    };
    // The order list is used only if it accounts for exactly the inline images and files present.
    // Images A and B, one file and the order inline, file, inline give A, empty, B. If the counts
    // disagree, the inline images come first and the files follow as empty slots: A, B, empty.
    if (!order.empty() && images.size() + files == order.size() && count("inline") == images.size() &&
        count("file") == files) {
        std::size_t next = 0;
        for (std::size_t i = 0; i < std::min(order.size(), maxImportedImages); ++i) {
            if (order[i] == "inline" && next < images.size())
                out.emplace_back(images[next++]);
            else
                out.emplace_back(std::nullopt);
        }
    } else {
        for (std::size_t i = 0; i < std::min(images.size(), maxImportedImages); ++i) out.emplace_back(images[i]);
        // Resizing adds empty slots, as many as still fit under the limit.
        out.resize(out.size() + std::min(room(), files));
    }
    // Local images come last and are empty too. With 10 inline images, 4 files and 5 local images,
    // the slots are 10, then 4, then only 2, which makes the limit of 16.
    out.resize(out.size() + std::min(room(), locals));
    return out;
}

std::vector<std::string> importedImageIDs(const terminal::TerminalConversationHistory& history, std::string_view line,
                                          std::uint64_t offset) {
    // The line has to come without its line feed: the digest covers exactly these bytes, and
    // lineAt returns the line without one when the image is loaded.
    const auto parsed = json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return {};
    // The three shapes exclude each other by their record and payload types, so at most one list
    // has entries and the largest size is its size. Empty slots are counted and get ids too;
    // loading one of those fails.
    const std::size_t count = std::min(
        maxImportedImages, std::max({responseItemImageURLs(parsed).size(), completedItemImages(parsed).size(),
                                     userMessageImageURLs(parsed).size()}));
    if (count == 0) return {};
    const std::string prefix = prefixOf(history, offset) + digestOf(line).toBase64().toStdString() + "/";
    std::vector<std::string> out;
    for (std::size_t n = 0; n < count; ++n) out.push_back(prefix + std::to_string(n));
    return out;
}

QByteArray loadImportedImage(const terminal::TerminalConversationHistory& history, const std::string& id,
                             const std::function<bool()>& cancelled) {
    // "<prefix><offset>/<digest>/<n>": the digest has a fixed length and may hold "/".
    const std::string head = prefixOf(history, 0);
    // Cuts the "0/" off the end: a head of "import/H/T/1/2/0/" leaves "import/H/T/1/2/".
    const std::string fixed = head.substr(0, head.size() - 2);  // up to the offset
    // The id is split from its end, where the lengths are known: after the last slash stands the
    // image number, the 44 characters before it are the digest, and a slash must precede those.
    // The length test comes first so that the index into the id cannot fall below zero.
    const auto lastSlash = id.rfind('/');
    if (id.compare(0, fixed.size(), fixed) != 0 || lastSlash == std::string::npos || lastSlash < digestText + 1 ||
        id[lastSlash - digestText - 1] != '/')
        fail(Kind::corrupt, "The image is not of this transcript.");
    const std::string offsetText = id.substr(fixed.size(), lastSlash - digestText - 1 - fixed.size());
    const std::string digest = id.substr(lastSlash - digestText, digestText);
    const std::string indexText = id.substr(lastSlash + 1);
    const auto number = [](const std::string& s) -> std::optional<std::uint64_t> {
        // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull cannot
        // overflow.
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        return std::stoull(s);
    };
    const auto offset = number(offsetText);
    const auto index = number(indexText);
    if (!offset || !index) fail(Kind::corrupt, "The image is not of this transcript.");

    checkCancelled(cancelled);
    const std::string line = [&] {
        const auto file = reopen(history);
        return lineAt(file.fd, *offset, cancelled);
    }();
    // Compared before the line is parsed: an equal digest means that the image number still refers
    // to the slots the id was made from.
    if (digestOf(line).toBase64().toStdString() != digest) fail(Kind::corrupt, "The image's message changed.");
    const json record = parsedObject(line);

    std::optional<std::string> url;
    const auto completed = completedItemImages(record);
    if (*index < completed.size()) {
        const auto& item = completed[*index];
        if (isText(member(item, "type"), "local_image")) {
            // The bytes are in the response item just before, which must be of this thread and turn.
            const auto file = reopen(history);
            const json earlier = json::parse(lineBefore(file.fd, *offset, cancelled), nullptr, false);
            const auto* earlierPayload = member(earlier, "payload");
            const auto* passthrough =
                earlierPayload ? member(*earlierPayload, "internal_chat_message_metadata_passthrough") : nullptr;
            const auto* payload = member(record, "payload");
            const auto* turn = payload ? member(*payload, "turn_id") : nullptr;
            // The event must name this thread and a turn that is a valid UUID, and the line before
            // must carry the same turn. An earlier line that does not parse has no payload and
            // fails here as well.
            if (!earlier.is_object() || !passthrough || !passthrough->is_object() || !payload ||
                !isText(member(*payload, "thread_id"), history.thread) || !turn || !turn->is_string() ||
                QUuid::fromString(QString::fromStdString(turn->get<std::string>())).isNull() ||
                !isText(member(*passthrough, "turn_id"), turn->get<std::string>()))
                fail(Kind::noPermission, "The image's data is of another turn.");
            const auto found = responseItemImageURLs(earlier);
            // The number is used for both lists, so they must be equally long: with two images in
            // the event and three in the response item, number 1 could mean different images.
            if (found.size() != completed.size() || !found[*index]) fail(Kind::corrupt, "The image's data is missing.");
            url = found[*index];
        } else {
            const auto* u = member(item, "image_url");
            if (!u || !u->is_string()) fail(Kind::corrupt, "The image has no data.");
            url = u->get<std::string>();
        }
    } else {
        // A completed item whose number is past its images also comes here; its payload type gives
        // no user message slots, so it fails just below.
        const auto found = isText(member(record, "type"), "response_item") ? responseItemImageURLs(record)
                                                                           : userMessageImageURLs(record);
        if (*index >= found.size() || !found[*index]) fail(Kind::corrupt, "The image has no data in the transcript.");
        url = found[*index];
    }
    const std::string_view text = *url;
    // In "data:image/png;base64,AAAA" the marker is at 14: the type is the 9 characters from 5,
    // "image/png", and the data starts at 22, after the 8 characters of the marker. No part of
    // "data:" can begin the marker, so once the prefix matches it lies at 5 or later.
    const auto marker = text.find(";base64,");
    if (text.substr(0, 5) != "data:" || marker == std::string_view::npos)
        fail(Kind::corrupt, "The image is not held as data.");
    auto bytes = conversationImageData(text.substr(marker + 8), text.substr(5, marker - 5));
    if (!bytes) fail(Kind::corrupt, "The image data is not an image of its kind.");
    (void)reopen(history);  // still the same transcript after the read
    // Asked once more, so a read cancelled during decoding returns no image.
    checkCancelled(cancelled);
    return std::move(*bytes);
}

}  // namespace quorlex::conversation
