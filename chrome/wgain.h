#pragma once
#include <QByteArray>
#include <QWidget>

class BButton;
class QLabel;
class WSlider;

// Volume: a speaker button that grows into a slider (0..100, starting at 50) under the mouse.
class WGain : public QWidget
{
    Q_OBJECT
public:
    explicit WGain(QWidget *parent = nullptr);

    // Sets the volume to delta, or moves it by delta when relative; the slider clamps.
    void step(int delta, bool relative);
    WSlider *slider() const { return m_slider; }
    BButton *button() const { return m_button; }

    // The speaker icon for volume v: the inner wave fades out below 50, the outer one
    // fades in from 50 to 100 (the renderer clamps opacities outside 0..1).
    static QByteArray iconText(const QByteArray &svg, int v);
    // Gain of slider value v: 50 doubles, 100 quadruples.
    static double gainFor(int v) { return v * 4 / 100.0; }

protected:
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    BButton *m_button;
    WSlider *m_slider;
    QByteArray m_svg; // ":/img/volume.svg" as read at construction
};

// Speed: a "1.0x" label that grows into a slider (0..15 for 0.5x..2.0x) under the mouse.
class WRate : public QWidget
{
    Q_OBJECT
public:
    // bottomMargin lifts the label to the footer's button line.
    explicit WRate(int bottomMargin, QWidget *parent = nullptr);

    void step(int delta, bool relative);
    WSlider *slider() const { return m_slider; }
    QLabel *label() const { return m_label; }

    // Playback speed of slider value v, and its label text ("1.5x").
    static double speedFor(int v) { return (v + 5) / 10.0; }
    static constexpr int kNormalValue = 5; // 1.0x
    static QString speedText(int v);

protected:
    void enterEvent(QEvent *e) override;
    void leaveEvent(QEvent *e) override;

private:
    WSlider *m_slider;
    QLabel *m_label;
};
