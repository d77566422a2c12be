#include "ui/LinkedText.hpp"

#include <QLabel>
#include <QRegularExpression>

namespace quorlex::ui {
namespace {

// A scheme followed by "://", or a bare "www." host; the run ends at white space or at a
// character that never belongs to an address in running text.
const QRegularExpression& addressPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:\b[A-Za-z][A-Za-z0-9+.\-]*://|\bwww\.)[^\s<>"'`{}|\\^]+)"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Sentence punctuation after an address is not part of it; a closing bracket is kept only
// when the address opened one.
// The brackets are counted once and the counts follow the cut, so a long run of closing
// brackets costs one pass, not one per bracket.
qsizetype trimmedLength(QStringView run) {
    qsizetype n = run.size();
    qsizetype opened = run.count(u'(');
    qsizetype closed = run.count(u')');
    while (n > 0) {
        const QChar c = run[n - 1];
        if (QStringView(u".,;:!?").contains(c)) {
            --n;
        } else if (c == u')' && opened < closed) {
            --closed;
            --n;
        } else {
            break;
        }
    }
    return n;
}

bool hasControlCharacter(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool acceptable(const QUrl& url, const QString& raw) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    if (url.host().isEmpty()) return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty()) return false;
    return !hasControlCharacter(raw.toUtf8()) && !hasControlCharacter(url.toEncoded());
}

}  // namespace

QList<TextLink> detectAddresses(const QString& text) {
    QList<TextLink> found;
    auto it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const qsizetype length = trimmedLength(match.capturedView());
        if (length == 0) continue;
        QString raw = text.mid(match.capturedStart(), length);
        if (raw.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
            raw.prepend(QLatin1String("http://"));
        found.append({match.capturedStart(), length, QUrl(raw, QUrl::StrictMode)});
    }
    return found;
}

LinkedText linkedText(const QString& text) {
    LinkedText result{text, {}};
    if (!text.contains(QLatin1String("://"))) return result;
    for (const TextLink& link : detectAddresses(text)) {
        const QString raw = text.mid(link.start, link.length);
        if (acceptable(link.url, raw)) result.links.append(link);
    }
    return result;
}

void setLinkedText(QLabel& label, const QString& text) {
    const LinkedText linked = linkedText(text);
    label.setOpenExternalLinks(false);
    if (linked.links.isEmpty()) {
        label.setTextFormat(Qt::PlainText);
        label.setText(text);
        return;
    }
    label.setTextFormat(Qt::RichText);
    label.setTextInteractionFlags(Qt::TextBrowserInteraction);
    label.setText(linked.toHtml());
}

QString LinkedText::toHtml() const {
    QString html;
    qsizetype at = 0;
    for (const TextLink& link : links) {
        html += text.mid(at, link.start - at).toHtmlEscaped();
        html += QStringLiteral("<a href=\"") +
                QString::fromUtf8(link.url.toEncoded()).toHtmlEscaped() + QStringLiteral("\">") +
                text.mid(link.start, link.length).toHtmlEscaped() + QStringLiteral("</a>");
        at = link.start + link.length;
    }
    html += text.mid(at).toHtmlEscaped();
    return html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

}  // namespace quorlex::ui
