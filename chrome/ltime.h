#pragma once
#include <QLabel>

// "position/duration" of the playing lesson; a click flips to "-remaining/duration".
class LTime : public QLabel
{
    Q_OBJECT
public:
    explicit LTime(QWidget *parent = nullptr);

    // Chooses the pattern from the length; the text changes at the next setPosition.
    void setDuration(int seconds);
    void setPosition(int seconds);
    bool remainingMode() const { return m_remaining; }

    // seconds written with a pattern of "ss", "m:ss", "mm:ss" or "h:mm:ss".
    static QString format(int seconds, const QString &pattern);
    static QString patternFor(int duration);

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void rewrite();

    int m_duration = 0;
    int m_position = 0;
    bool m_remaining = false;
    QString m_format;
};
