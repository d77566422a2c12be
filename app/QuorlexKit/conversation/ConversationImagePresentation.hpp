// Images the user attached to a message: an attachment is an id and a loader that fetches the
// bytes only when a view asks, one shared cache that decodes each image at most once per size
// (never at full size, off the main thread, within a byte budget), the cells that show the
// thumbnails at the start of a message, and the one window that shows an image larger.
#pragma once

#include <QCache>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QTextObjectInterface>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QTextCursor;
class QTextDocument;

namespace quorlex::conversation {

struct ConversationImageAttachment {
    std::string id;
    // May be called again after a failure; keeps nothing of its own.
    std::function<QCoro::Task<QByteArray>()> loadData;

    // Attachments are told apart by id alone, whatever their loaders.
    bool operator==(const ConversationImageAttachment& other) const { return id == other.id; }
};

// The bytes of base64 image text of a known kind (PNG, JPEG, GIF, WebP, by their first
// bytes), none for text over 4 MiB, text that is not strict base64, bytes of another kind,
// or a declared media type that does not name the kind found exactly.
std::optional<QByteArray> conversationImageData(std::string_view base64,
                                                std::optional<std::string_view> mediaType = std::nullopt);
// The image scaled down so its longer side is at most `pixels`, its stored orientation
// applied; none for bytes of another kind or that do not decode.
std::optional<QImage> decodeThumbnail(const QByteArray& bytes, int pixels);

class ConversationThumbnails {
  public:
    static constexpr qsizetype costLimit = 32 * 1024 * 1024;  // bytes of decoded bitmaps
    using Done = std::function<void(std::optional<QImage>)>;

    static ConversationThumbnails& shared();

    static QString key(const std::string& id, int pixels);
    std::optional<QImage> cached(const std::string& id, int pixels);
    // Calls `done` on the main thread, while `context` lives, with the image or none when it
    // failed; requests for one key while it loads share the load. A failure is not kept.
    void request(ConversationImageAttachment attachment, int pixels, QObject* context, Done done);
    void clear() { cache_.clear(); }

  private:
    QCoro::Task<void> load(ConversationImageAttachment attachment, int pixels, QString key);

    QCache<QString, QImage> cache_{costLimit};
    std::map<QString, std::vector<std::pair<QPointer<QObject>, Done>>> pending_;
};

// ---- Cells in the history text -----------------------------------------------------------

// The size every cell of a message takes for the width the message has.
QSizeF imageCellSize(double width);
QString imageCellLabel(std::size_t position);  // "Attached image 1" for the first

// Draws the cells of one text document; the text view owns it and its cells' state.
class ImageCells : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
  public:
    static constexpr int objectType = QTextFormat::UserObject + 28;
    static constexpr int inlinePixels = 480;

    ImageCells(QTextDocument& document, QWidget& surface);

    void setLoader(std::string keyPrefix, std::function<QCoro::Task<QByteArray>(std::string)> loader);
    // Puts one cell per image at the cursor, each on its own line, and a line break after them
    // when text follows. `cell` names this rendering, so a new one tries a failed image again.
    void insert(QTextCursor& cursor, const std::vector<std::string>& images, const std::string& cell,
                bool textFollows);
    // The image cell under a point of the document, with its label.
    std::optional<std::pair<ConversationImageAttachment, QString>> cellAt(QPointF documentPoint, int position) const;
    ConversationImageAttachment attachment(const std::string& image) const;
    bool failed(const QString& cell) const { return failed_.contains(cell); }

    QSizeF intrinsicSize(QTextDocument* doc, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int position,
                    const QTextFormat& format) override;

  private:
    QTextDocument& document_;
    QPointer<QWidget> surface_;
    std::string keyPrefix_;
    std::function<QCoro::Task<QByteArray>(std::string)> loader_;
    std::set<QString> loading_;
    std::set<QString> failed_;
    std::map<QString, QRectF> drawn_;  // where each cell was last drawn, in document coordinates
};

// ---- The larger view ---------------------------------------------------------------------

// One image fitted into its space, a spinner while it loads, "Image unavailable" when it fails.
class ConversationThumbnail : public QWidget {
    Q_OBJECT
  public:
    ConversationThumbnail(ConversationImageAttachment attachment, int pixels, QWidget* parent = nullptr);
    const std::optional<QImage>& image() const { return image_; }
    bool failed() const { return failed_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::optional<QImage> image_;
    bool failed_ = false;
    QLabel* status_;
};

class ConversationImagePreview : public QDialog {
    Q_OBJECT
  public:
    static constexpr int previewPixels = 2500;
    static ConversationImagePreview& shared();

    // Fills the window with the image and shows it; a window not yet shown is sized to the
    // screen of `from` and centred there.
    void show(ConversationImageAttachment attachment, const QString& title, QWidget* from);
    ConversationThumbnail* thumbnail() const { return thumbnail_; }

  protected:
    void done(int result) override;

  private:
    explicit ConversationImagePreview();
    QPointer<ConversationThumbnail> thumbnail_;
};

}  // namespace quorlex::conversation
