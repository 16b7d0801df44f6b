#include "core/richtext.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVariant>

namespace {

// Parses like a label's document does, but answers every resource request with nothing and
// remembers that one was made (style sheets and background pictures are asked for while
// parsing, pictures while laying out).
class ResourceProbe : public QTextDocument
{
public:
    bool asked = false;

protected:
    QVariant loadResource(int, const QUrl &) override
    {
        asked = true;
        return QVariant();
    }
};

} // namespace

bool refersToNoResource(const QString &html)
{
    ResourceProbe probe;
    probe.setHtml(html);
    if (probe.asked)
        return false;
    // Pictures are only fetched when drawn; their names are in the character formats already.
    for (QTextBlock block = probe.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                return false;
        }
    }
    // Laying out draws nothing but asks for what tables and frames still need.
    probe.setTextWidth(100);
    probe.size();
    return !probe.asked;
}

QString richTextPlain(const QString &html)
{
    ResourceProbe reader;
    reader.setHtml(html);
    return reader.toPlainText();
}

QString resourceFreeRichText(const QString &html)
{
    if (refersToNoResource(html))
        return html;
    // Parsed once more only to take its text; the probe refuses every resource again.
    ResourceProbe reader;
    reader.setHtml(html);
    return reader.toPlainText().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString directionIsolated(const QString &text)
{
    constexpr QChar kFirstStrongIsolate(0x2068);
    constexpr QChar kPopDirectionalIsolate(0x2069);
    return kFirstStrongIsolate + text + kPopDirectionalIsolate;
}
