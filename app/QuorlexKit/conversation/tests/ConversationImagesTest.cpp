// Images in the conversation: only base64 of a known kind is taken, thumbnails are decoded
// small, once per size, off the main thread, and a failure is not kept; the user's images
// stand as cells at the start of the message and open larger on a click.
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <stdexcept>

#include "client/tests/DaemonStandIn.hpp"
#include "conversation/ConversationImagePresentation.hpp"
#include "conversation/HistoryImageSource.hpp"
#include "conversation/HistoryTextView.hpp"
#include "model/FileReadError.hpp"
#include "model/QuorRPCError.hpp"

namespace quorlex::conversation {
namespace {

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encoded(image, "png");
}

TEST(ConversationImageData, OnlyStrictBase64OfAKnownKindIsTaken) {
    const std::string pngText = png(4, 4).toBase64().toStdString();
    const std::string jpegText = QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF", 10).toBase64().toStdString();
    const std::string webp = QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16).toBase64().toStdString();
    const std::string wave = QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16).toBase64().toStdString();
    struct Case {
        std::string text;
        std::optional<std::string_view> type;
        bool taken;
    };
    const std::vector<Case> cases = {
        {pngText, std::nullopt, true},
        {pngText, "image/png", true},
        {pngText, "image/jpeg", false},
        {pngText, "IMAGE/PNG", false},
        {jpegText, "image/jpg", false},
        {jpegText, "image/jpeg", true},
        {pngText.substr(0, 8) + "\n" + pngText.substr(8), std::nullopt, false},
        {"not base64!", std::nullopt, false},
        {QByteArray("\xff\xd8").toBase64().toStdString(), std::nullopt, false},
        {webp, "image/webp", true},
        {wave, std::nullopt, false},
        {QByteArray("GIF89a....").toBase64().toStdString(), "image/gif", true},
    };
    for (const auto& c : cases) EXPECT_EQ(conversationImageData(c.text, c.type).has_value(), c.taken) << c.text;

    // The ceiling is on the text: exactly 4 MiB is taken, a byte more is not.
    QByteArray padded = png(4, 4);
    padded.resize(3 * 1024 * 1024, '\0');
    const std::string limit = padded.toBase64().toStdString();
    ASSERT_EQ(limit.size(), 4u * 1024 * 1024);
    EXPECT_TRUE(conversationImageData(limit).has_value());
    EXPECT_FALSE(conversationImageData(limit + "A").has_value());
}

QCoro::Task<QByteArray> countedLoad(int* loads, bool* fail, QByteArray bytes) {
    ++*loads;
    if (*fail) throw std::runtime_error("gone");
    co_return bytes;
}

// An image of the daemon's history: a client since switched elsewhere is refused without
// sending, an answer for another image or of no known kind is a corrupt file, and a daemon's
// own refusal comes through as it is.
TEST(HistoryImages, TheLoaderFailsAsAFileReadOrAsTheDaemonSaid) {
    using Kind = FileReadError::Kind;
    client::testing::TempDir root;
    const std::string socket = root.path + "/d.sock";
    client::testing::DaemonStandIn daemon(socket);
    const auto client = std::make_shared<client::QuorRadozuClient>(client::UnixSocketTarget{socket});
    const auto load = [&](const std::string& at) {
        return client::testing::await(readHistoryImage(client, at, "s1", 7, "i1"));
    };
    const auto kindOf = [&](const std::string& at) -> std::optional<Kind> {
        try {
            load(at);
        } catch (const FileReadError& e) {
            return e.kind;
        }
        return std::nullopt;
    };
    const std::string pngText = png(4, 4).toBase64().toStdString();

    EXPECT_EQ(kindOf(root.path + "/other.sock"), Kind::noPermission);
    EXPECT_TRUE(daemon.requests().empty());
    daemon.answer("session.history", {{"id", "i2"}, {"data", pngText}});
    EXPECT_EQ(kindOf(socket), Kind::corrupt);
    daemon.answer("session.history", {{"id", "i1"}, {"data", "bm90IGFuIGltYWdl"}});
    EXPECT_EQ(kindOf(socket), Kind::corrupt);
    daemon.answer("session.history", {{"id", "i1"}, {"data", pngText}});
    EXPECT_EQ(load(socket), png(4, 4));
    EXPECT_EQ(daemon.lastParams(), (Json{{"id", "s1"}, {"started_at", 7}, {"image", "i1"}}));
    daemon.replyText("session.history", R"({"ok":false,"error":{"code":"history_unavailable","message":"gone"}})");
    try {
        load(socket);
        ADD_FAILURE() << "loaded";
    } catch (const QuorRPCError& e) {
        EXPECT_EQ(e.code(), "history_unavailable");
    }
}

TEST(ConversationThumbnails, DecodesSmallOncePerSizeAndKeepsNoFailure) {
    auto& thumbnails = ConversationThumbnails::shared();
    thumbnails.clear();
    int loads = 0;
    bool fail = true;
    const QByteArray big = png(2000, 1000);
    ConversationImageAttachment attachment{"test/wide", [&] { return countedLoad(&loads, &fail, big); }};
    QObject context;
    std::vector<std::optional<QImage>> got;
    const auto collect = [&](std::optional<QImage> image) { got.push_back(std::move(image)); };
    thumbnails.request(attachment, 480, &context, collect);
    QTRY_COMPARE(got.size(), 1u);
    EXPECT_FALSE(got[0]);
    fail = false;
    // Two requests while it loads share one load; the next is served from the cache.
    thumbnails.request(attachment, 480, &context, collect);
    thumbnails.request(attachment, 480, &context, collect);
    QTRY_COMPARE(got.size(), 3u);
    EXPECT_EQ(loads, 2);
    ASSERT_TRUE(got[1] && got[2]);
    EXPECT_EQ(got[1]->size(), QSize(480, 240));
    thumbnails.request(attachment, 480, &context, collect);
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(loads, 2);
    // Another size is another entry.
    thumbnails.request(attachment, 100, &context, collect);
    QTRY_COMPARE(got.size(), 5u);
    EXPECT_EQ(got[4]->size(), QSize(100, 50));
    EXPECT_EQ(loads, 3);

    EXPECT_FALSE(decodeThumbnail("plain text", 480));
    EXPECT_FALSE(decodeThumbnail(QByteArray("\x89PNG\r\n\x1a\n broken", 16), 480));
}

TEST(ImageCells, TheSizeFollowsTheWidthWithinBounds) {
    EXPECT_EQ(imageCellSize(10), QSizeF(28, 28 * 0.65));
    EXPECT_EQ(imageCellSize(100), QSizeF(100, 65));
    EXPECT_EQ(imageCellSize(190), QSizeF(190, 120));
    EXPECT_EQ(imageCellSize(400), QSizeF(194, 120));
    EXPECT_EQ(imageCellLabel(2), "Attached image 2");
}

// Loads by image id: "bad" fails, any other is a wide PNG.
QCoro::Task<QByteArray> testImage(std::string id) {
    if (id == "bad") throw std::runtime_error("unreadable");
    co_return png(1600, 900);
}

TEST(ImageCells, AUsersImagesShowAtTheStartOfTheMessageAndOpenLarger) {
    ConversationThumbnails::shared().clear();
    HistoryTextView view;
    view.resize(600, 400);
    view.setImageSource("view/", [](std::string id) { return testImage(std::move(id)); });
    std::vector<ConversationHistoryRecord> records;
    records.push_back(ConversationHistoryRecord::make("p1", "You", "what is this?", 100, {"good", "bad"}));
    records.push_back(ConversationHistoryRecord::make("a1", "Assistant", "a chart", 110, {"ignored"}));
    view.setRecords(records);
    view.show();
    // Two cells, each on its own line before the text; none for the agent's message.
    const QString text = view.document()->toPlainText();
    EXPECT_EQ(text.count(QChar::ObjectReplacementCharacter), 2);
    EXPECT_LT(text.indexOf(QChar::ObjectReplacementCharacter), text.indexOf("what is this?"));

    // Drawing asks for the thumbnails; the good one is bounded, the bad one says so.
    QTRY_VERIFY(ConversationThumbnails::shared().cached("view/good", ImageCells::inlinePixels).has_value());
    EXPECT_EQ(ConversationThumbnails::shared().cached("view/good", ImageCells::inlinePixels)->size(), QSize(480, 270));
    const QString badCell = QString::fromStdString(view.records()[0].revision) + "/1";
    QTRY_VERIFY(view.imageCells().failed(badCell));
    view.grab();

    // A click on the first cell opens it larger under its label.
    const int cell = static_cast<int>(text.indexOf(QChar::ObjectReplacementCharacter));
    QTextCursor at(view.document());
    at.setPosition(cell);
    const QRect caret = view.cursorRect(at);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, caret.center() + QPoint(30, 0));
    auto& preview = ConversationImagePreview::shared();
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.windowTitle(), "Attached image 1");
    ASSERT_TRUE(preview.thumbnail());
    QTRY_VERIFY(preview.thumbnail()->image().has_value());
    EXPECT_LE(std::max(preview.thumbnail()->image()->width(), preview.thumbnail()->image()->height()),
              ConversationImagePreview::previewPixels);
    // Closed, it lets the image go.
    preview.reject();
    EXPECT_FALSE(preview.thumbnail());
}

// A message's bubble is measured over its image cells as over its words: a thumbnail with a
// short word gets a bubble just round the cell, the widest only where the cell or the words
// fill the column. A message with images is never centred.
TEST(ImageCells, TheBubbleIsMeasuredWithTheCells) {
    struct Case {
        int viewWidth;
        std::string text;
        std::vector<std::string> images;
        bool widest;
    } cases[] = {
        {900, "hi", {"good"}, false},
        {900, "hi", {"good", "other"}, false},
        {900, "", {"good"}, false},
        {300, "hi", {"good"}, true},  // the cell fills the bubble's share of the column
        {900, std::string(40, 'w') + " words that run on and on over the width of the whole column", {"good"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewWidth);
        SCOPED_TRACE(c.text);
        HistoryTextView view;
        view.resize(c.viewWidth, 400);
        view.setImageSource("view/", [](std::string id) { return testImage(std::move(id)); });
        view.setRecords({ConversationHistoryRecord::make("p1", "You", c.text, 100, c.images)});
        view.show();
        const double widest = 0.84 * view.textColumnWidth();
        const QString text = view.document()->toPlainText();
        const int at = static_cast<int>(text.indexOf(QChar::ObjectReplacementCharacter));
        ASSERT_GE(at, 0);
        QTextCursor cell(view.document());
        cell.setPosition(at + 1);
        const double cellWidth = view.imageCells().intrinsicSize(view.document(), at, cell.charFormat()).width();
        const double bubble = view.bubbleWidth(view.records()[0].revision);
        if (c.widest)
            EXPECT_DOUBLE_EQ(bubble, widest);
        else
            EXPECT_DOUBLE_EQ(bubble, std::ceil(cellWidth) + 26);
        EXPECT_NE(cell.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
}

}  // namespace
}  // namespace quorlex::conversation
