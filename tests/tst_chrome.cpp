/*
 * Runs the player window's controls as real widgets and checks what a user would see: pixels
 * grabbed from the slider, label texts, tooltips, icons and which buttons are hidden. Qt Test
 * calls initTestCase first, and the style sheet and font set there hold for every test after it.
 * Where a slot has a partner ending in _data, the partner fills a table and the slot runs once for
 * each row, fetching the columns by name. Each run builds its own widgets, so no slider value or
 * label text carries over to the next.
 */
#include <QApplication>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QToolTip>

#include "chrome/stylesheet.h"
#include "chrome/bbutton.h"
#include "chrome/ltime.h"
#include "chrome/wfoot.h"
#include "chrome/wgain.h"
#include "chrome/whead.h"
#include "chrome/wslider.h"
#include "tests/support/testenv.h"

namespace {
// The three colours trackRow tells apart: the bare track, the available part and the played part.
// qRgb also sets an opaque alpha, which is masked off on both sides before comparing.
const QRgb kTrack = qRgb(0x55, 0x55, 0x55);
const QRgb kAvail = qRgb(0xCC, 0xCC, 0xCC);
const QRgb kPlayed = qRgb(0x88, 0x22, 0xFF);

// Colour of every pixel of the slider's track row, as one string: t, a, p or '.' (unpainted).
QString trackRow(WSlider &slider)
{
    // grab renders the slider without showing it. The string gets one letter for each image pixel,
    // so the expected lengths hold when one widget pixel is one image pixel.
    const QImage image = slider.grab().toImage();
    // The upper of the two middle rows: at height 20 this is row 9, and row 10 is read with it as
    // the lower one.
    const int y = slider.height() / 2 - 1;
    QString row;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb top = image.pixel(x, y) & 0xFFFFFF;
        const QRgb bottom = image.pixel(x, y + 1) & 0xFFFFFF;
        char c = '.';
        if (top == (kTrack & 0xFFFFFF))
            c = 't';
        else if (top == (kAvail & 0xFFFFFF))
            c = 'a';
        else if (top == (kPlayed & 0xFFFFFF))
            c = 'p';
        if (bottom != top)
            c = '?'; // the track is two rows high
        row += QLatin1Char(c);
    }
    return row;
}

// Spells out a stretch of equal pixels in the expected rows: run('t', 3) is "ttt".
QString run(char c, int n) { return QString(n, QLatin1Char(c)); }
} // namespace

class TestChrome : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The handle only shows under the mouse with the program's sheet, so the track is all there is.
        qApp->setStyleSheet(globalStyleSheet());
        // A named font with its size in pixels keeps text widths from following the desktop's font
        // or the screen's resolution.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(14);
        QApplication::setFont(font);
    }

    // With maximum 180 on 180 pixels one unit is one pixel. A chapter start leaves a gap of two
    // pixels, the one before it and its own: 60 blanks pixels 59 and 60. The first row therefore
    // adds up as 59 + 2 + 58 + 2 + 59 = 180.
    void sliderSegments_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<int>>("starts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two chapters, nothing available")
            << 180 << 0 << 0 << QList<int>{60, 120}
            << run('t', 59) + ".." + run('t', 58) + ".." + run('t', 59);
        // Played ends at value 90 and available at 150, both exclusive. Pixels 61 to 89 are the 29
        // played ones after the first gap, 90 to 118 the 29 available ones, and 150 to 179 the 30
        // of bare track.
        QTest::newRow("two chapters, available and played across gaps")
            << 180 << 90 << 150 << QList<int>{60, 120}
            << run('p', 59) + ".." + run('p', 29) + run('a', 29) + ".." + run('a', 29) + run('t', 30);
        // The gap would cover pixels -1 and 0, so only one blank pixel is left inside the widget.
        QTest::newRow("chapter at zero leaves the first pixel")
            << 180 << 0 << 180 << QList<int>{0} << "." + run('a', 179);
        // Here units and pixels differ: 50 of 100 is half the width, pixel 90 of 180.
        QTest::newRow("volume slider plays up to the middle")
            << 100 << 50 << 100 << QList<int>{} << run('p', 90) + run('a', 90);
    }
    void sliderSegments()
    {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(int, available);
        QFETCH(QList<int>, starts);
        QFETCH(QString, expected);
        WSlider slider(0, maximum, value);
        slider.setFixedSize(180, 20);
        Chapters chapters;
        for (int s : starts)
            chapters.append({QStringLiteral("c%1").arg(s), s});
        // A null pointer stands for media without chapters, so the last row is drawn with no gaps.
        slider.setChapters(starts.isEmpty() ? nullptr : &chapters);
        slider.setAvailable(available);
        QCOMPARE(trackRow(slider), expected);
    }

    void availableFraction_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("units");
        QTest::addColumn<double>("fraction");
        QTest::newRow("half") << 200 << 100 << 0.5;
        QTest::newRow("all") << 200 << 200 << 1.0;
        // An empty range has no fraction to compute; the result must be 0 rather than a division
        // by zero.
        QTest::newRow("maximum 0") << 0 << 50 << 0.0;
    }
    void availableFraction()
    {
        QFETCH(int, maximum);
        QFETCH(int, units);
        QFETCH(double, fraction);
        WSlider slider(0, maximum, 0);
        // Until setAvailable is called the whole range counts as available, even with maximum 0. A
        // slider that has nothing to load can leave the call out.
        QCOMPARE(slider.availableFraction(), 1.0);
        slider.setAvailable(units);
        QCOMPARE(slider.availableFraction(), fraction);
    }

    // One unit is one pixel here, so x can be read as a value. The limit is exclusive: with 100
    // available, a press at 99 moves the handle and one at 100 does not.
    void pressesAgainstAvailable_data()
    {
        QTest::addColumn<int>("available"); // of maximum 200, on a 200-pixel slider
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("moves");
        QTest::newRow("nothing available") << 0 << 10 << false;
        QTest::newRow("left half of half") << 100 << 50 << true;
        QTest::newRow("right half of half") << 100 << 150 << false;
        QTest::newRow("exactly at the end is refused") << 100 << 100 << false;
        QTest::newRow("one pixel before the end") << 100 << 99 << true;
    }
    void pressesAgainstAvailable()
    {
        QFETCH(int, available);
        QFETCH(int, x);
        QFETCH(bool, moves);
        WSlider slider(0, 200, 0);
        slider.setFixedSize(200, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setAvailable(available);
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
        // The slider starts at 0 and no row presses at x = 0, so a value other than 0 means the
        // press was accepted.
        QCOMPARE(slider.value() != 0, moves);
        // The handle must land under the mouse, with two units of room for rounding between pixels
        // and values.
        if (moves)
            QVERIFY2(qAbs(slider.value() - x) <= 2, qPrintable(QString::number(slider.value())));
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(x, 10));
    }

    // A drag is treated differently from a press: a press beyond the available part is refused,
    // while a drag that began inside it is held at the limit. The move to 190 must leave the value
    // near 100, neither at 190 nor still at 40.
    void dragStopsAtAvailableEnd()
    {
        WSlider slider(0, 200, 0);
        slider.setFixedSize(200, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setAvailable(100);
        QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
        QVERIFY(qAbs(slider.value() - 40) <= 2);
        // In a move event no button is the cause, so the first button argument is NoButton; the
        // left button goes into the set of those held down, which makes the move a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(190, 10), slider.mapToGlobal(QPoint(190, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&slider, &move);
        QVERIFY2(qAbs(slider.value() - 100) <= 2, qPrintable(QString::number(slider.value())));
        QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(190, 10));
    }

    void chapterTooltips_data()
    {
        QTest::addColumn<int>("x");
        // Before the first chapter the tip is a single space, not an empty text: QToolTip takes an
        // empty text as a request to hide the tip.
        QTest::addColumn<QString>("tip");
        // Chapters at 60 and 120 of 180 on 180 pixels start at x = 59 and 119 for the tooltip.
        QTest::newRow("before the first chapter") << 30 << " ";
        QTest::newRow("just before the first") << 58 << " ";
        QTest::newRow("start of the first") << 59 << "Intro";
        QTest::newRow("between first and second") << 100 << "Intro";
        QTest::newRow("second") << 150 << "Details";
    }
    void chapterTooltips()
    {
        QFETCH(int, x);
        QFETCH(QString, tip);
        WSlider slider(0, 180, 0);
        slider.setFixedSize(180, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        const Chapters chapters{{QStringLiteral("Intro"), 60}, {QStringLiteral("Details"), 120}};
        slider.setChapters(&chapters);
        // Sending the help event directly asks for the tip at an exact pixel, without moving the
        // mouse or waiting for the hover delay.
        QHelpEvent help(QEvent::ToolTip, QPoint(x, 10), slider.mapToGlobal(QPoint(x, 10)));
        QVERIFY(QApplication::sendEvent(&slider, &help));
        QCOMPARE(QToolTip::text(), tip);
        // The tip belongs to the application, not to this slider, so it is dismissed before the
        // next row reads it.
        QToolTip::hideText();
    }

    // The duration alone picks the layout, and the position follows it: seconds only below 60,
    // m:ss below 600, mm:ss below 3600, h:mm:ss from there on. So 3599 reads 0:59:59 beside a
    // duration of 3600, though as a duration it reads 59:59.
    void timeLabel_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("remaining");
        QTest::addColumn<QString>("text");
        QTest::newRow("under a minute") << 59 << 5 << false << "05/59";
        QTest::newRow("one minute") << 60 << 5 << false << "0:05/1:00";
        QTest::newRow("under ten minutes") << 599 << 0 << false << "0:00/9:59";
        QTest::newRow("under an hour") << 3599 << 61 << false << "01:01/59:59";
        QTest::newRow("an hour") << 3600 << 3599 << false << "0:59:59/1:00:00";
        // 125 - 5 leaves 120 seconds, shown as -2:00; the duration keeps its place after the
        // slash.
        QTest::newRow("remaining") << 125 << 5 << true << "-2:00/2:05";
        QTest::newRow("remaining at the end") << 125 << 125 << true << "-0:00/2:05";
        QTest::newRow("past a day counts hours on") << 90000 << 3600 << false << "1:00:00/25:00:00";
    }
    void timeLabel()
    {
        QFETCH(int, duration);
        QFETCH(int, position);
        QFETCH(bool, remaining);
        QFETCH(QString, text);
        LTime label;
        label.setDuration(duration);
        label.setPosition(position);
        // The click comes after the position is set and nothing is set again, so the click itself
        // must rewrite the text.
        if (remaining) {
            QTest::mouseClick(&label, Qt::LeftButton);
            QVERIFY(label.remainingMode());
        }
        QCOMPARE(label.text(), text);
    }

    // The inner wave's opacity is volume / 50 and the outer one's is that less 1: 75 gives 1.5 and
    // 0.5. Volume 0 is the exception, with -1 for the inner wave too. SVG treats opacities outside
    // 0 to 1 as the nearer end, so 100 draws both waves in full.
    void volumeIcon_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("outer");
        QTest::newRow("0: both waves out") << 0 << "-1" << "-1";
        QTest::newRow("25") << 25 << "0.5" << "-0.5";
        QTest::newRow("50 as drawn") << 50 << "1" << "0";
        QTest::newRow("75") << 75 << "1.5" << "0.5";
        QTest::newRow("100") << 100 << "2" << "1";
    }
    void volumeIcon()
    {
        QFETCH(int, volume);
        QFETCH(QString, inner);
        QFETCH(QString, outer);
        const QByteArray svg = "<svg><path id=\"in\" style=\"opacity: 1;\"/><path id=\"out\" style=\"opacity: 0;\"/></svg>";
        const QString text = QString::fromUtf8(WGain::iconText(svg, volume));
        QCOMPARE(text, QStringLiteral("<svg><path id=\"in\" style=\"opacity: %1;\"/><path id=\"out\" style=\"opacity: %2;\"/></svg>")
                           .arg(inner, outer));
    }

    void volumeIconDrawsItsWaves()
    {
        QFile file(QStringLiteral(":/img/volume.svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        // The icon in the resources must carry each of the two opacity texts exactly once, as the
        // short SVG in volumeIcon does; a redrawn icon has to keep them in this spelling.
        QCOMPARE(svg.count("opacity: 1;"), 1);
        QCOMPARE(svg.count("opacity: 0;"), 1);
        WGain gain;
        // Sets the volume and counts the icon's pixels that are more than half opaque, so faint
        // edges do not add to the count.
        auto inked = [&](int volume) {
            gain.step(volume, false);
            const QImage image = gain.button()->icon().pixmap(48, 48).toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += qAlpha(image.pixel(x, y)) > 128;
            return n;
        };
        const int silent = inked(0);
        const int half = inked(50);
        const int full = inked(100);
        // Each step up draws one more wave through the edited SVG text.
        QVERIFY2(silent < half && half < full, qPrintable(QStringLiteral("%1 %2 %3").arg(silent).arg(half).arg(full)));
    }

    // The button switches between silence and 50, whatever the volume was before. In step, false
    // sets the volume to the number given and true adds the number to it.
    void muteButtonAndSteps()
    {
        WGain gain;
        QCOMPARE(gain.slider()->value(), 50);
        gain.button()->click();
        QCOMPARE(gain.slider()->value(), 0);
        gain.button()->click();
        QCOMPARE(gain.slider()->value(), 50);
        gain.step(80, false);
        gain.button()->click();
        gain.button()->click();
        QCOMPARE(gain.slider()->value(), 50); // back to 50, not to 80
        gain.step(100, false);
        // Steps stop at the ends of the range: 100 + 1 stays 100, and 100 - 200 gives 0.
        gain.step(1, true);
        QCOMPARE(gain.slider()->value(), 100);
        gain.step(-200, true);
        QCOMPARE(gain.slider()->value(), 0);
    }

    // The slider counts tenths above the slowest speed: speed is 0.5 + value / 10, so 10 gives 1.5
    // and the top value 15 gives 2.0.
    void speedLabel_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("speed");
        QTest::newRow("slowest") << 0 << "0.5x" << 0.5;
        QTest::newRow("normal") << 5 << "1.0x" << 1.0;
        QTest::newRow("one and a half") << 10 << "1.5x" << 1.5;
        QTest::newRow("fastest") << 15 << "2.0x" << 2.0;
    }
    void speedLabel()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(double, speed);
        QCOMPARE(WRate::speedText(value), text);
        QCOMPARE(WRate::speedFor(value), speed);
        WRate rate(14);
        // A new control starts at normal speed, which is slider value 5 and not 0.
        QCOMPARE(rate.label()->text(), QStringLiteral("1.0x"));
        rate.step(value, false);
        rate.step(1, true);
        // The relative step is capped at 15: from 0 it reaches 1, but the fastest row stays where
        // it is.
        QCOMPARE(rate.slider()->value(), qMin(15, value + 1));
    }

    // With no height given, the width of 42 serves for both sides. The second button adds a height
    // of 30 and a bottom padding of 14, and only then gets a style sheet of its own.
    void buttonShapes()
    {
        BButton square(QStringLiteral("play"), QStringLiteral("tip"), 20, 42);
        QCOMPARE(square.size(), QSize(42, 42));
        QVERIFY(square.styleSheet().isEmpty());
        QCOMPARE(square.focusPolicy(), Qt::NoFocus);
        QVERIFY(square.isFlat());
        BButton padded(QStringLiteral("play"), QStringLiteral("tip"), 20, 42, 30, 14);
        QCOMPARE(padded.size(), QSize(42, 30));
        QCOMPARE(padded.styleSheet(), QStringLiteral("QPushButton {padding-bottom: 14}"));
    }

    // Full screen offers both ways out, to normal size and to maximised, and hides only its own
    // button. Otherwise just one of normalize and maximize shows, the one that would change the
    // window.
    void headerButtons_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("norm");
        QTest::addColumn<bool>("max");
        QTest::addColumn<bool>("fullButton");
        QTest::newRow("normal") << false << false << false << true << true;
        QTest::newRow("maximised") << true << false << true << false << true;
        QTest::newRow("full screen") << false << true << true << true << false;
    }
    void headerButtons()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, full);
        QFETCH(bool, norm);
        QFETCH(bool, max);
        QFETCH(bool, fullButton);
        WHead head;
        QVERIFY(head.normalize()->isHidden());
        head.updateButtons(maximised, full);
        // The header is never shown, so isVisible would be false for all its buttons; isHidden
        // tells whether a button itself was hidden.
        QCOMPARE(!head.normalize()->isHidden(), norm);
        QCOMPARE(!head.maximize()->isHidden(), max);
        QCOMPARE(!head.fullScreen()->isHidden(), fullButton);
    }

    void footerPositionAndChapters()
    {
        WFoot foot;
        foot.resize(900, 125);
        foot.show();
        const Chapters chapters{{QStringLiteral("Intro"), 60}, {QStringLiteral("Details"), 120}};
        foot.setMedia(180, QStringLiteral("Lesson"), &chapters);
        QCOMPARE(foot.seekSlider()->maximum(), 180);
        // Unlike a fresh slider, which counts as wholly available, one given new media starts with
        // nothing available.
        QCOMPARE(foot.seekSlider()->availableFraction(), 0.0);
        // Records each valueChanged from here on. setPosition has to move the handle without this
        // signal, or a position reported by the player could be taken for a seek by the user.
        QSignalSpy seeks(foot.seekSlider(), &QSlider::valueChanged);

        foot.setPosition(30); // before the first chapter
        QVERIFY(foot.chapterLabel()->isHidden());
        QCOMPARE(foot.seekSlider()->value(), 30);
        QCOMPARE(foot.timeLabel()->text(), QStringLiteral("0:30/3:00"));

        foot.setPosition(60);
        QVERIFY(!foot.chapterLabel()->isHidden());
        QCOMPARE(foot.chapterLabel()->text(), QStringLiteral("Intro"));
        foot.chapterLabel()->setText(QStringLiteral("marker"));
        foot.setPosition(61); // same chapter: the text is not written again
        QCOMPARE(foot.chapterLabel()->text(), QStringLiteral("marker"));
        foot.setPosition(130);
        QCOMPARE(foot.chapterLabel()->text(), QStringLiteral("Details"));
        QVERIFY(seeks.isEmpty()); // positions from the player never seek

        // While the user holds the handle, only the labels follow the player.
        emit foot.seekSlider()->sliderPressed();
        // Only the signal was emitted, with no real press, so the footer must learn of the hold
        // from sliderPressed. The handle keeps the 130 from before, while 10 lies ahead of Intro
        // and hides the chapter label.
        foot.setPosition(10);
        QCOMPARE(foot.seekSlider()->value(), 130);
        QCOMPARE(foot.timeLabel()->text(), QStringLiteral("0:10/3:00"));
        QVERIFY(foot.chapterLabel()->isHidden());
        emit foot.seekSlider()->sliderReleased();

        foot.setMedia(100, QStringLiteral("No chapters"), nullptr);
        // In the earlier list 70 would fall into Intro; the label staying hidden shows that
        // setMedia with null dropped those chapters.
        foot.setPosition(70);
        QVERIFY(foot.chapterLabel()->isHidden());
    }

    // Eighty wide letters do not fit the title's width, so the text must end in the ellipsis
    // character (U+2026) and, measured in the label's own font, stay within kTitleWidth. The
    // tooltip keeps the full title.
    void longTitlesAreElided()
    {
        WFoot foot;
        const QString title = QString(80, QLatin1Char('W'));
        foot.setMedia(10, title, nullptr);
        const QString shown = foot.titleLabel()->text();
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(foot.titleLabel()->fontMetrics().horizontalAdvance(shown) <= WFoot::kTitleWidth);
        QCOMPARE(foot.titleLabel()->toolTip(), title);
    }
};

VL_TEST_MAIN(TestChrome)
#include "tst_chrome.moc"
