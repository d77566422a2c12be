/*
 * Recognises image bytes by their signature, decodes them to a bounded size and shows the result
 * in message text or in one larger window. Finished bitmaps go into a shared cache under id and
 * pixel size. A cell in the text asks for its bitmap when it is painted and has its surface
 * repainted once the load ends, while the larger view asks on construction. Cells need a loader
 * set before they are inserted, and can be hit by a point only after they were drawn.
 */
#include "conversation/ConversationImagePresentation.hpp"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

#include "client/WorkerPools.hpp"
#include "ui/Painting.hpp"
#include "ui/Symbols.hpp"

namespace quorlex::conversation {

namespace {

// Counts encoded characters: four of them carry three bytes, so the decoded data is at most 3 MiB.
constexpr std::size_t maxBase64Bytes = 4 * 1024 * 1024;

// Stored in each cell's character format, so painting and hit testing can tell from the text alone
// which image a cell shows.
enum Property { imageProperty = QTextFormat::UserProperty + 280, labelProperty, cellProperty };

struct Kind {
    const char* format;
    const char* mediaType;
};

// The kind named by the first bytes, tested in this order.
std::optional<Kind> kindOf(const QByteArray& bytes) {
    // The length is checked first, so short or empty data fails to match instead of being read
    // past its end: "WEBP" at 8 needs 12 bytes.
    const auto startsWith = [&](std::string_view signature, qsizetype at = 0) {
        return bytes.size() >= at + static_cast<qsizetype>(signature.size()) &&
               std::string_view(bytes.constData() + at, signature.size()) == signature;
    };
    if (startsWith("\x89PNG\r\n\x1a\n")) return Kind{"png", "image/png"};
    if (startsWith("\xff\xd8\xff")) return Kind{"jpeg", "image/jpeg"};
    if (startsWith("GIF87a") || startsWith("GIF89a")) return Kind{"gif", "image/gif"};
    // RIFF is a container that other formats share, so the form name after the four size bytes has
    // to match too.
    if (startsWith("RIFF") && startsWith("WEBP", 8)) return Kind{"webp", "image/webp"};
    return std::nullopt;
}

// The unreached co_return makes this a coroutine: the exception is kept in the task and comes out
// where load awaits it.
QCoro::Task<QByteArray> unavailableImage() {
    throw std::runtime_error("This conversation has no image source.");
    co_return QByteArray();
}

// Takes the loader by value so that the coroutine's frame holds it, and whatever it captured,
// until the load ends, even if the cells get another loader meanwhile.
QCoro::Task<QByteArray> loadWith(std::function<QCoro::Task<QByteArray>(std::string)> loader, std::string image) {
    co_return co_await loader(std::move(image));
}

// The whole image scaled into the rectangle, its proportions kept, centred.
void drawFitted(QPainter& painter, const QImage& image, const QRectF& into) {
    if (image.isNull() || into.isEmpty()) return;
    // The tighter side decides: 400 x 200 into 194 x 120 gives min(0.6, 0.485), so 194 x 97.
    // Smaller images are enlarged, as nothing caps the scale at 1.
    const double scale = std::min(into.height() / image.height(), into.width() / image.width());
    QSizeF size(image.width() * scale, image.height() * scale);
    QRectF target(QPointF(), size);
    target.moveCenter(into.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
}

}  // namespace

std::optional<QByteArray> conversationImageData(std::string_view base64, std::optional<std::string_view> mediaType) {
    // Tested before the text is copied and decoded, so oversized input costs neither.
    if (base64.size() > maxBase64Bytes) return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(base64.data(), static_cast<qsizetype>(base64.size())),
        QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const auto kind = kindOf(*decoded);
    // Without a declared type any known kind passes; with one the spelling counts, so "image/jpg"
    // is refused for a JPEG.
    if (!kind || (mediaType && *mediaType != kind->mediaType)) return std::nullopt;
    return std::move(*decoded);
}

std::optional<QImage> decodeThumbnail(const QByteArray& bytes, int pixels) {
    const auto kind = kindOf(bytes);
    if (!kind || pixels <= 0) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, kind->format);
    // The size read below is the one before turning. The limit is a square, so a quarter turn
    // keeps within it: 4000 x 3000 at 480 is read as 480 x 360 and may come out as 360 x 480.
    reader.setAutoTransform(true);
    // Never the full size where the format can decode smaller.
    const QSize full = reader.size();
    // Integer scaling can bring a very thin side to 0: 5000 x 2 at 480 gives 480 x 0, which
    // expandedTo makes 480 x 1.
    if (full.isValid() && std::max(full.width(), full.height()) > pixels)
        reader.setScaledSize(full.scaled(pixels, pixels, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // Catches images whose size the reader could not tell before decoding.
    if (std::max(image.width(), image.height()) > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Four bytes a pixel, a format QPainter draws quickly; a 480 x 360 thumbnail then costs
    // 691,200 bytes of the cache's budget.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---- The shared cache --------------------------------------------------------------------

ConversationThumbnails& ConversationThumbnails::shared() {
    static ConversationThumbnails thumbnails;
    return thumbnails;
}

// The size is part of the key, so the inline and the large bitmap of one image are separate
// entries.
QString ConversationThumbnails::key(const std::string& id, int pixels) {
    return QString::fromStdString(id) + u'/' + QString::number(pixels);
}

// The copy shares its pixels with the cached image and stays valid when that entry is evicted.
std::optional<QImage> ConversationThumbnails::cached(const std::string& id, int pixels) {
    if (const QImage* image = cache_.object(key(id, pixels))) return *image;
    return std::nullopt;
}

// A cached image is handed to `done` before this returns, so callers must have their own state
// ready before they ask.
void ConversationThumbnails::request(ConversationImageAttachment attachment, int pixels, QObject* context, Done done) {
    if (auto image = cached(attachment.id, pixels)) {
        done(std::move(image));
        return;
    }
    const QString k = key(attachment.id, pixels);
    auto [waiting, first] = pending_.try_emplace(k);
    // Queued before the load starts: a load that fails without suspending calls its waiters before
    // load returns, and would miss one added later.
    waiting->second.emplace_back(context, std::move(done));
    if (first) load(std::move(attachment), pixels, k);
}

QCoro::Task<void> ConversationThumbnails::load(ConversationImageAttachment attachment, int pixels, QString key) {
    std::optional<QImage> image;
    try {
        // An attachment without a loader fails through the same catch as a failed fetch, so its
        // waiters are answered too.
        QByteArray bytes = co_await (attachment.loadData ? attachment.loadData() : unavailableImage());
        image = co_await client::onWorker(client::WorkPriority::utility,
                                          [bytes, pixels] { return decodeThumbnail(bytes, pixels); });
    } catch (...) {
        image.reset();  // nothing is kept: a later request loads again
    }
    // The cache owns the new QImage and may delete it at once if it exceeds the whole budget; the
    // waiters are served from the local copy.
    if (image) cache_.insert(key, new QImage(*image), image->bytesPerLine() * image->height());
    // The list is taken out and its key erased before any callback runs, so a callback may request
    // the same key again and start a new load.
    auto waiters = std::move(pending_[key]);
    pending_.erase(key);
    for (auto& [context, done] : waiters)
        if (context) done(image);
}

// ---- Cells -------------------------------------------------------------------------------

QSizeF imageCellSize(double width) {
    // The height follows the width up to 120: width 100 gives 65, while 194 would give 126.1 and
    // is cut to 120.
    const double w = std::clamp(width, 28.0, 194.0);
    return {w, std::min(w * 0.65, 120.0)};
}

QString imageCellLabel(std::size_t position) {
    return QStringLiteral("Attached image %1").arg(position);
}

// Being a child of the surface, this is deleted with it at the latest. The document is held by
// reference and must outlive every use.
ImageCells::ImageCells(QTextDocument& document, QWidget& surface)
    : QObject(&surface), document_(document), surface_(&surface) {}

// Both values are read again at each paint, so cells already in the text follow the change.
// Sources that use the same image names need different prefixes, or they share cached bitmaps.
void ImageCells::setLoader(std::string keyPrefix, std::function<QCoro::Task<QByteArray>(std::string)> loader) {
    keyPrefix_ = std::move(keyPrefix);
    loader_ = std::move(loader);
}

ConversationImageAttachment ImageCells::attachment(const std::string& image) const {
    ConversationImageAttachment made{keyPrefix_ + image, {}};
    // The lambda copies the loader and the name, so the attachment can outlive these cells. The
    // loader gets the bare name; only the id has the prefix.
    if (loader_) made.loadData = [loader = loader_, image] { return loadWith(loader, image); };
    return made;
}

void ImageCells::insert(QTextCursor& cursor, const std::vector<std::string>& images, const std::string& cell,
                        bool textFollows) {
    if (!loader_) return;  // images nobody can load are not listed
    // Taken before any cell goes in, so the line separators don't carry a cell's object type.
    const QTextCharFormat plain = cursor.charFormat();
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (i > 0) cursor.insertText(QString(QChar::LineSeparator), plain);
        const QString label = imageCellLabel(i + 1);
        QTextCharFormat f;
        f.setObjectType(objectType);
        f.setProperty(imageProperty, QString::fromStdString(images[i]));
        f.setProperty(labelProperty, label);
        // The index keeps cells apart when a message holds the same image twice, each with its own
        // loading, failed and drawn state.
        f.setProperty(cellProperty, QString::fromStdString(cell) + u'/' + QString::number(i));
        f.setToolTip(QStringLiteral("Open ") + label.toLower() + QStringLiteral(" in a larger window"));
        // The object type on this character makes the layout call intrinsicSize and drawObject for
        // it.
        cursor.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
    if (!images.empty() && textFollows) cursor.insertText(QString(QChar::LineSeparator), plain);
}

// The width the message has: the bubble's share of the text column.
QSizeF ImageCells::intrinsicSize(QTextDocument* doc, int, const QTextFormat&) {
    // A column of 200 gives 142, so a cell of 142 x 92.3. A document with no width set gives a
    // negative value, raised to 1 here and to 28 by imageCellSize.
    const double column = doc->textWidth() - doc->rootFrame()->frameFormat().rightMargin() - 2 * doc->documentMargin();
    return imageCellSize(std::max(column * 0.84 - 26, 1.0));
}

void ImageCells::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) {
    const QString cell = format.property(cellProperty).toString();
    const std::string image = format.property(imageProperty).toString().toStdString();
    // Recorded even while the image is loading or has failed, as cellAt finds a cell only through
    // this rectangle.
    drawn_[cell] = rect;
    const QRectF r = rect.adjusted(1, 1, -1, -1);
    const QPalette palette = surface_ ? surface_->palette() : QPalette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = palette.color(QPalette::Text);
    fill.setAlphaF(0.04f);
    painter->fillPath(ui::continuousRoundedRect(r, 6), fill);
    // Looked up at each paint, so a cell whose bitmap was evicted loads it again.
    const auto thumbnail = ConversationThumbnails::shared().cached(keyPrefix_ + image, inlinePixels);
    if (thumbnail) {
        drawFitted(*painter, *thumbnail, r);
    } else {
        if (!loading_.contains(cell) && !failed_.contains(cell)) {
            // Marked before the request, which may call back before it returns: marked afterwards,
            // the cell would count as loading for good.
            loading_.insert(cell);
            QPointer<ImageCells> self(this);
            ConversationThumbnails::shared().request(attachment(image), inlinePixels, this,
                                                     [self, cell](std::optional<QImage> loaded) {
                                                         if (!self) return;
                                                         self->loading_.erase(cell);
                                                         if (!loaded) self->failed_.insert(cell);
                                                         if (self->surface_) self->surface_->update();
                                                     });
        }
        painter->setFont(ui::uiFont(12));
        painter->setPen(palette.color(QPalette::PlaceholderText));
        // Checked after the request, so a failure reported at once already shows in this paint.
        painter->drawText(r, Qt::AlignCenter,
                          failed_.contains(cell) ? QStringLiteral("Image unavailable")
                                                 : format.property(labelProperty).toString());
    }
    painter->restore();
}

std::optional<std::pair<ConversationImageAttachment, QString>> ImageCells::cellAt(QPointF documentPoint,
                                                                                   int position) const {
    // A text position lies between characters, so a point on a cell may give the position before
    // or after its character.
    for (const int at : {position - 1, position}) {
        if (at < 0) continue;
        const QTextBlock block = document_.findBlock(at);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment piece = it.fragment();
            if (!piece.contains(at)) continue;
            const QTextCharFormat f = piece.charFormat();
            // Leaves only the fragment loop; the other position is still tried.
            if (f.objectType() != objectType) break;
            const auto drawn = drawn_.find(f.property(cellProperty).toString());
            // Rules out points beside the cell on its line, which give the same text position.
            if (drawn == drawn_.end() || !drawn->second.contains(documentPoint)) break;
            return std::pair(attachment(f.property(imageProperty).toString().toStdString()),
                             f.property(labelProperty).toString());
        }
    }
    return std::nullopt;
}

// ---- The larger view ---------------------------------------------------------------------

ConversationThumbnail::ConversationThumbnail(ConversationImageAttachment attachment, int pixels, QWidget* parent)
    : QWidget(parent), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("conversationThumbnail"));
    auto* column = new QVBoxLayout(this);
    auto* busy = new QProgressBar(this);
    busy->setRange(0, 0);
    busy->setMaximumWidth(80);
    busy->setTextVisible(false);
    status_->setFont(ui::uiFont(11));
    status_->hide();
    column->addStretch(1);
    column->addWidget(busy, 0, Qt::AlignCenter);
    column->addWidget(status_, 0, Qt::AlignCenter);
    column->addStretch(1);
    QPointer<QProgressBar> spinner(busy);
    // Comes last because a cached image calls back inside the constructor, when the label and
    // layout must exist. Later calls are skipped once this widget, the context, is gone.
    ConversationThumbnails::shared().request(std::move(attachment), pixels, this,
                                             [this, spinner](std::optional<QImage> loaded) {
                                                 if (spinner) spinner->hide();
                                                 image_ = std::move(loaded);
                                                 failed_ = !image_;
                                                 if (failed_) {
                                                     status_->setText(QStringLiteral("Image unavailable"));
                                                     status_->show();
                                                 }
                                                 update();
                                             });
}

void ConversationThumbnail::paintEvent(QPaintEvent*) {
    if (!image_) return;
    QPainter painter(this);
    // Fitted anew at each paint, so the image follows the window's size.
    drawFitted(painter, *image_, QRectF(rect()));
}

ConversationImagePreview& ConversationImagePreview::shared() {
    // Never deleted, so no widget destructor runs at exit after the application object is gone.
    static auto* preview = new ConversationImagePreview;
    return *preview;
}

ConversationImagePreview::ConversationImagePreview() : QDialog(nullptr, Qt::Tool) {
    setObjectName(QStringLiteral("conversationImagePreview"));
    resize(860, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
}

void ConversationImagePreview::show(ConversationImageAttachment attachment, const QString& title, QWidget* from) {
    setWindowTitle(title);
    // Also drops the old view's interest in a load still running, whose result then goes to the
    // cache alone.
    delete thumbnail_;
    thumbnail_ = new ConversationThumbnail(std::move(attachment), previewPixels, this);
    layout()->addWidget(thumbnail_);
    QScreen* screen = from ? from->screen() : nullptr;
    // A window already open keeps its place and size. Otherwise 1920 x 1040 of room gives 900 x
    // 680, and 1000 x 700 gives 800 x 560.
    if (screen && !isVisible()) {
        const QRect room = screen->availableGeometry();
        QRect frame(0, 0, std::min(static_cast<int>(room.width() * 0.8), 900),
                    std::min(static_cast<int>(room.height() * 0.8), 680));
        frame.moveCenter(room.center());
        setGeometry(frame);
    }
    // Qualified, since the three-argument show hides the inherited one.
    QDialog::show();
    raise();
}

// Closed, the window lets its image go; the window itself stays for the next one.
void ConversationImagePreview::done(int result) {
    // Accepting, rejecting and closing the dialog all pass through here. The pointer clears
    // itself, so a repeated call deletes nothing, and the bitmap may remain in the shared cache.
    delete thumbnail_;
    QDialog::done(result);
}

}  // namespace quorlex::conversation
