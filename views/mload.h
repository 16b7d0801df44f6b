#pragma once
#include <QColor>
#include <QFrame>
#include <QRect>
#include <optional>

class QLabel;
class QPushButton;
class QVariantAnimation;

// A spinning ring with an optional percentage, for waits and progress.
class WLoad : public QWidget
{
    Q_OBJECT
public:
    WLoad(QWidget *parent, int diameter, int penWidth, int fontSize, const QColor &ring,
          std::optional<QColor> background = std::nullopt);

    // fraction >= 1 stops and hides; otherwise shows it spinning with that progress.
    void setProgress(double fraction);
    void stop();

    double progress() const { return m_progress; }
    bool spinning() const;
    // "43%": the percentage drawn in the ring, empty while progress is 0.
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    int m_diameter;
    int m_pen;
    int m_fontSize;
    QColor m_ring;
    std::optional<QColor> m_background;
    double m_progress = 0;
    double m_phase = 0;
    QVariantAnimation *m_animation;
    QRect m_ringRect;
};

// The main area's loading view: the ring, the last download error and a help button.
class MLoad : public QFrame
{
    Q_OBJECT
public:
    explicit MLoad(QWidget *parent = nullptr);

    void setProgress(double fraction, const QString &text);
    void hideLoad();

    WLoad *spinner() const { return m_spinner; }
    QLabel *message() const { return m_message; }
    QPushButton *helpButton() const { return m_help; }

private:
    WLoad *m_spinner;
    QLabel *m_message;
    QPushButton *m_help;
};
