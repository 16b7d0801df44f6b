#pragma once
#include <QByteArray>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QVector>
#include <QWidget>

class QButtonGroup;
class QRadioButton;

// A question's picture, always as wide as it is given and as high as its proportions ask.
class LImage : public QLabel
{
    Q_OBJECT
public:
    explicit LImage(const QPixmap &picture, QWidget *parent = nullptr);

    int pictureWidth() const { return m_width; }
    int pictureHeight() const { return m_height; }

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    int m_width;
    int m_height;
};

// One numbered question of an exam: its text, an optional picture and its options, placed in
// random cells of a two-column grid. The id of each radio button in the group is the option's
// index in the document (0 is the correct one).
class WQuestion : public QWidget
{
    Q_OBJECT
public:
    WQuestion(int number, const QJsonObject &question, const QDir &dataFolder, QWidget *parent = nullptr);

    // Hexadecimal decoding of the question's "_id", as the document has it.
    QByteArray id() const { return m_id; }
    QButtonGroup *group() const { return m_group; }
    // Index of the chosen option, -1 when none is.
    int chosen() const;
    // Unchecks the chosen option, if any.
    void clearSelection();

    QLabel *textLabel() const { return m_text; }
    LImage *image() const { return m_image; }
    QWidget *answersBox() const { return m_answers; }
    int optionCount() const { return m_options.size(); }
    QRadioButton *option(int index) const;
    QLabel *optionLabel(int index) const;
    // The grid cell (row * 2 + column) the option was placed in.
    int slotOf(int index) const { return m_slots.value(index, -1); }

    // The grid cells for n options: at least four, shuffled by the classic forward swap
    // shuffle with the C runtime's random numbers.
    static QVector<int> shuffledSlots(int n);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QByteArray m_id;
    QButtonGroup *m_group;
    QLabel *m_text;
    LImage *m_image = nullptr;
    QWidget *m_answers;
    QVector<QRadioButton *> m_options;
    QVector<QLabel *> m_optionLabels;
    QVector<int> m_slots;
};
