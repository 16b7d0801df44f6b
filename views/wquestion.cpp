/*
 * Builds one exam question as a column of numbered text, an optional picture and a grid of radio
 * buttons, and reports which option is chosen. The constructor does all the building from the
 * question's JSON: option i goes to the i-th entry of a shuffled cell list, so only the place on
 * screen is random. Button ids and the option, label and slot lists keep the document's index,
 * which lets callers ignore the shuffle. The picture widget derives its height from whatever width
 * the layout gives it.
 */
#include "views/wquestion.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPainter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyleOption>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>

#include "core/richtext.h"
#include "core/course.h"

namespace {
// The options sit in a grid of two columns; four cells are shuffled even for fewer options.
constexpr int kColumns = 2;
constexpr int kMinimumSlots = 4;
constexpr int kRadioWidth = 20;
constexpr QChar kRightToLeftMark(0x200F);

// The caller must clean the HTML first; the rich format is set explicitly so that Qt does not
// guess it from the text.
QLabel *richLabel(const QString &html, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setText(html);
    return label;
}
} // namespace

LImage::LImage(const QPixmap &picture, QWidget *parent)
    : QLabel(parent)
    , m_width(picture.width())
    , m_height(picture.height())
{
    setPixmap(picture);
    setScaledContents(true);
    // Lets the layout make the label smaller than the picture; otherwise the pixmap's own size
    // would be its minimum.
    setMinimumSize(1, 1);
}

void LImage::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    // An empty picture has width 0 and would divide by zero. An 800 by 600 picture given 400
    // pixels becomes 400 * 600 / 800 = 300 high.
    if (m_width > 0)
        setFixedHeight(e->size().width() * m_height / m_width);
}

QVector<int> WQuestion::shuffledSlots(int n)
{
    QVector<int> cells(std::max(n, kMinimumSlots));
    for (int i = 0; i < cells.size(); ++i)
        cells[i] = i;
    // Position k swaps with a random j from 0 to k. Draws of 0, 2 and 0 turn 0,1,2,3 into 1,0,2,3,
    // then leave it, then give 3,0,2,1: two options would take cells 3 and 0, leaving the other
    // two empty.
    for (int k = 1; k < cells.size(); ++k) {
        const int j = std::rand() % (k + 1);
        if (j != k)
            std::swap(cells[k], cells[j]);
    }
    return cells;
}

WQuestion::WQuestion(int number, const QJsonObject &question, const QDir &dataFolder, QWidget *parent)
    : QWidget(parent)
    , m_id(QByteArray::fromHex(jsonString(question.value(QLatin1String("_id"))).toUtf8()))
    , m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("question"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(15);

    // The mark is a strong right-to-left character ahead of the number, so the line runs right to
    // left even when the question starts with Latin text.
    m_text = richLabel(QStringLiteral("<div>") + kRightToLeftMark + QString::number(number) + QStringLiteral(". ")
                           + directionIsolated(resourceFreeRichText(jsonString(question.value(QLatin1String("desc")))))
                           + QStringLiteral("</div>"),
                       this);
    layout->addWidget(m_text);

    // The picture follows the rule of every course picture: a plain name inside the data
    // folder. One that is unsafe, missing or unreadable is left out.
    const QString img = jsonString(question.value(QLatin1String("img")));
    if (isSafePictureName(img)) {
        const QPixmap picture(dataFolder.filePath(img));
        if (!picture.isNull()) {
            m_image = new LImage(picture, this);
            m_image->setObjectName(QStringLiteral("image"));
            layout->addWidget(m_image, 0, Qt::AlignCenter);
        }
    }

    m_answers = new QWidget(this);
    m_answers->setObjectName(QStringLiteral("answers"));
    auto *grid = new QGridLayout(m_answers);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    const QJsonArray opts = jsonArray(question.value(QLatin1String("opts")));
    // More than four options take further cells, shuffled with the first four.
    const QVector<int> cells = shuffledSlots(opts.size());
    for (int i = 0; i < opts.size(); ++i) {
        auto *row = new QWidget(m_answers);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(0);
        auto *radio = new QRadioButton(row);
        radio->setFixedWidth(kRadioWidth);
        // The id is given explicitly because Qt would otherwise assign negative ones, starting at
        // -2, and chosen() returns this id as the option's index.
        m_group->addButton(radio, i);
        rowLayout->addWidget(radio);
        QLabel *label = richLabel(QStringLiteral("<div>") + kRightToLeftMark
                                      + directionIsolated(resourceFreeRichText(jsonString(opts.at(i))))
                                      + QStringLiteral("</div>"),
                                  row);
        if (i == 0)
            label->setObjectName(QStringLiteral("answer"));
        rowLayout->addWidget(label);
        // Cell 3 is row 1, column 1; a fifth option makes cell 4 possible, which opens row 2.
        grid->addWidget(row, cells.at(i) / kColumns, cells.at(i) % kColumns);
        // The three lists grow together, so one index finds an option's button, label and cell.
        m_options.append(radio);
        m_optionLabels.append(label);
        m_slots.append(cells.at(i));
    }
    layout->addWidget(m_answers);
}

int WQuestion::chosen() const
{
    return m_group->checkedId();
}

void WQuestion::clearSelection()
{
    // An exclusive group never lets its checked button go; exclusivity is off for a moment.
    m_group->setExclusive(false);
    if (QAbstractButton *checked = m_group->checkedButton())
        checked->setChecked(false);
    // Without this, several options could be checked at once afterwards.
    m_group->setExclusive(true);
}

QRadioButton *WQuestion::option(int index) const
{
    // An index out of range gives null, so callers must check the result.
    return m_options.value(index, nullptr);
}

QLabel *WQuestion::optionLabel(int index) const
{
    return m_optionLabels.value(index, nullptr);
}

void WQuestion::paintEvent(QPaintEvent *)
{
    // A plain widget draws its style sheet's border (the dotted line between questions) only so.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
