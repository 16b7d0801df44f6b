#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QSvgRenderer>
#include <QTextLayout>

#include "tests/support/testenv.h"

namespace {

// Every icon the program loads from ":/img/" + name + ".svg".
const char *const kIcons[] = {
    "icon", "icon_s", "play", "pause", "play_on", "pause_on", "volume", "side", "side_on",
    "side_on_v", "pin", "pin_on", "min", "max", "norm", "full", "close", "download",
    "setting", "refresh", "help", "error", "errory", "arrow", "arrow_b", "grip",
    "vid", "aud", "txt", "dls", "exm",
};

// The exam page prints these inline through the application font.
const char16_t kIconGlyphs[] = {0xE000, 0xE001, 0xE002, 0xE003, 0xE004};

QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QImage renderSvg(const QByteArray &svg, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QSvgRenderer renderer(svg);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

// Sum of alpha over the columns [x0, x1) of the image: how much ink is drawn there.
qint64 inkInColumns(const QImage &image, int x0, int x1)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

// The volume control's rewrite of the two waves for slider value v.
QByteArray volumeIconAt(QByteArray svg, int v)
{
    const QByteArray a = QByteArray::number(v / 50.0, 'g', 6);
    const QByteArray b = QByteArray::number((v - 50) / 50.0, 'g', 6);
    svg.replace("opacity: 1;", "opacity: " + a + ";");
    svg.replace("opacity: 0;", "opacity: " + b + ";");
    return svg;
}

QVector<quint32> shapedGlyphs(const QString &text, const QFont &font, QStringList *families)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QVector<quint32> glyphs;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    for (const QGlyphRun &run : runs) {
        families->append(run.rawFont().familyName());
        glyphs += run.glyphIndexes();
    }
    return glyphs;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As the program does at start-up: register both faces from the resources.
        for (const char *path : {":/font/fn.ttf", ":/font/fb.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
            QVERIFY2(id >= 0, path);
            QCOMPARE(QFontDatabase::applicationFontFamilies(id), QStringList{QStringLiteral("vlfont")});
        }
    }

    void iconRenders_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : kIcons)
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void iconRenders()
    {
        QFETCH(QString, name);
        const QByteArray svg = readResource(QStringLiteral(":/img/") + name + QStringLiteral(".svg"));
        QVERIFY2(!svg.isEmpty(), qPrintable(name));
        QSvgRenderer renderer(svg);
        QVERIFY(renderer.isValid());
        QVERIFY(!renderer.defaultSize().isEmpty());
        // Drawn at the smallest size the program asks for, the icon still puts ink down.
        for (int size : {12, 32}) {
            const QImage image = renderSvg(svg, size);
            QVERIFY2(inkInColumns(image, 0, size) > 255 * size / 3, qPrintable(QString::number(size)));
        }
    }

    // The volume control rewrites the two wave opacities as the level changes: at 0 no
    // wave shows, from 50 the inner one, at 100 both; the speaker itself never changes.
    void volumeWavesFollowLevel()
    {
        const QByteArray svg = readResource(QStringLiteral(":/img/volume.svg"));
        QCOMPARE(svg.count("opacity: 1;"), 1);
        QCOMPARE(svg.count("opacity: 0;"), 1);
        QCOMPARE(svg.count("opacity"), 2);

        const int size = 96;
        const int wavesFrom = size * 14 / 24; // the speaker ends left of this column
        qint64 previous = -1;
        qint64 speaker = -1;
        for (int v : {0, 25, 50, 75, 100}) {
            const QByteArray edited = volumeIconAt(svg, v);
            QVERIFY(QSvgRenderer(edited).isValid());
            const QImage image = renderSvg(edited, size);
            const qint64 waves = inkInColumns(image, wavesFrom, size);
            if (v == 0)
                QCOMPARE(waves, qint64(0));
            else
                QVERIFY2(waves > previous, qPrintable(QString::number(v)));
            previous = waves;
            const qint64 body = inkInColumns(image, 0, wavesFrom);
            if (speaker < 0)
                speaker = body;
            QCOMPARE(body, speaker);
        }
        // The unedited document is the icon for the starting level 50.
        QCOMPARE(renderSvg(svg, size), renderSvg(volumeIconAt(svg, 50), size));
    }

    void fontsCarryGlyphs_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("bold");
        QTest::newRow("regular") << ":/font/fn.ttf" << false;
        QTest::newRow("bold") << ":/font/fb.ttf" << true;
    }
    void fontsCarryGlyphs()
    {
        QFETCH(QString, path);
        QFETCH(bool, bold);
        QRawFont raw(readResource(path), 40);
        QVERIFY(raw.isValid());
        QCOMPARE(raw.familyName(), QStringLiteral("vlfont"));
        QCOMPARE(raw.weight() >= QFont::Bold, bold);

        const QString persian = QString::fromUtf8("ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیءآأئؤة۰۱۲۳۴۵۶۷۸۹،؛؟");
        const QString latin = QStringLiteral("AZaz09.,;:!?()%/-+«»") + QChar(0x2026) + QChar(0x200C)
                              + QChar(0x200F) + QChar(0x00D7);
        for (const QChar c : QString(persian + latin))
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString::number(c.unicode(), 16)));

        // The icons stand on the baseline as tall as the digits, so they sit in a line of text.
        const QRectF digit = raw.pathForGlyph(raw.glyphIndexesForString(QStringLiteral("0")).value(0))
                                 .boundingRect();
        for (char16_t cp : kIconGlyphs) {
            const QString s(QChar{cp});
            QVERIFY2(raw.supportsCharacter(QChar{cp}), qPrintable(QString::number(cp, 16)));
            const quint32 glyph = raw.glyphIndexesForString(s).value(0);
            QVERIFY(glyph != 0);
            const QRectF box = raw.pathForGlyph(glyph).boundingRect();
            QVERIFY2(box.height() > digit.height() * 0.9 && box.height() < digit.height() * 1.15,
                     qPrintable(QString::number(cp, 16)));
            QVERIFY(qAbs(box.bottom() - digit.bottom()) < digit.height() * 0.1);
            QVERIFY(raw.advancesForGlyphIndexes({glyph}).value(0).x() > box.width());
        }
    }

    void familyHasBothWeights()
    {
        const QStringList styles = QFontDatabase().styles(QStringLiteral("vlfont"));
        QVERIFY2(styles.contains(QStringLiteral("Regular")), qPrintable(styles.join(',')));
        QVERIFY2(styles.contains(QStringLiteral("Bold")), qPrintable(styles.join(',')));
        for (bool bold : {false, true}) {
            QFont font(QStringLiteral("vlfont"));
            font.setPixelSize(14);
            font.setBold(bold);
            const QRawFont raw = QRawFont::fromFont(font);
            QCOMPARE(raw.familyName(), QStringLiteral("vlfont"));
            QCOMPARE(raw.weight() >= QFont::Bold, bold);
            QCOMPARE(QFontInfo(font).family(), QStringLiteral("vlfont"));
        }
    }

    // Persian words are joined: the shaper picks contextual forms (and the lam-alef
    // ligature), so the shaped glyphs differ from the isolated forms the character map
    // gives, and nothing falls back to another family.
    void persianShapes_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("ligature");
        for (bool bold : {false, true}) {
            const char *suffix = bold ? " bold" : "";
            QTest::addRow("salam%s", suffix) << QString::fromUtf8("سلام") << bold << true;
            QTest::addRow("passed%s", suffix) << QString::fromUtf8("گذرانده") << bold << false;
            QTest::addRow("with zwnj%s", suffix) << QString::fromUtf8("می‌شود") << bold << false;
        }
    }
    void persianShapes()
    {
        QFETCH(QString, word);
        QFETCH(bool, bold);
        QFETCH(bool, ligature);
        QFont font(QStringLiteral("vlfont"));
        font.setPixelSize(20);
        font.setBold(bold);
        QStringList families;
        const QVector<quint32> shaped = shapedGlyphs(word, font, &families);
        QVERIFY(!shaped.isEmpty());
        QVERIFY2(families.count(QStringLiteral("vlfont")) == families.size(), qPrintable(families.join(',')));
        QVERIFY(!shaped.contains(0));

        QVector<quint32> isolated = QRawFont::fromFont(font).glyphIndexesForString(word);
        isolated.removeAll(0); // joiners have no nominal glyph of their own in some shapers
        if (ligature)
            QVERIFY(shaped.size() < isolated.size());
        int same = 0;
        for (quint32 g : shaped)
            same += isolated.contains(g) ? 1 : 0;
        // Only the letters that never join on either side keep their isolated form.
        QVERIFY2(same < shaped.size() / 2 + 1, qPrintable(QString::number(same)));
    }

    // A mixed line as the exam page writes it stays in the one family.
    void mixedLineStaysInFamily()
    {
        QString line = QString::fromUtf8("\u200Fآزمون ۱۲ — Exam 12 ");
        for (char16_t cp : kIconGlyphs)
            line += QChar{cp};
        for (bool bold : {false, true}) {
            QFont font(QStringLiteral("vlfont"));
            font.setPixelSize(14);
            font.setBold(bold);
            QStringList families;
            const QVector<quint32> glyphs = shapedGlyphs(line, font, &families);
            QVERIFY(!glyphs.contains(0));
            QVERIFY2(families.count(QStringLiteral("vlfont")) == families.size(), qPrintable(families.join(',')));
        }
    }
};

VL_TEST_MAIN(TestResources)
#include "tst_resources.moc"
