// Notice texts with their web addresses as links: only http and https addresses with a host,
// without user name or password and without control characters. The text itself is never
// changed; toHtml() escapes it for a rich-text label.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class QLabel;

namespace quorlex::ui {

struct TextLink {
    qsizetype start = 0;   // in UTF-16 units of the text
    qsizetype length = 0;
    QUrl url;
    bool operator==(const TextLink&) const = default;
};

struct LinkedText {
    QString text;
    QList<TextLink> links;

    QString toHtml() const;
};

LinkedText linkedText(const QString& text);

// Shows `text` in the label with its web addresses as links. A click never opens anything by
// itself: the label's linkActivated signal hands the address to its owner, which opens it in
// the session's browser.
void setLinkedText(QLabel& label, const QString& text);

// The address-like runs of a text, with the address each one stands for (a run without a
// scheme, such as www.example.com, stands for its http address). Exposed for tests.
QList<TextLink> detectAddresses(const QString& text);

}  // namespace quorlex::ui
