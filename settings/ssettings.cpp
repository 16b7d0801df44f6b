/*
 * Builds the settings page as one scrolled form, fills each control from the stored configuration
 * and writes a change back when it is made. The order inside the constructor matters: controls get
 * their stored values first and their handlers afterwards, so showing a value does not write it.
 * The night hours and the next-lesson choices also go to the download queue, through fromChanged,
 * tillChanged and applyPrefetch, which all skip a null queue. The reset button leads through a
 * confirmation to resetDatabase, which deletes the database and then calls the stored restart
 * function.
 */
#include "settings/ssettings.h"

#include <QAudioDeviceInfo>
#include <QCheckBox>

#include "core/companion.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QUrl>
#include <QVBoxLayout>

#include "core/config.h"
#include "core/prefetch.h"
#include "core/database.h"
#include "core/urls.h"
#include "chrome/bbutton.h"
#include "chrome/wslider.h"
#include "core/downloadqueue.h"
#include "chrome/pageframe.h"
#include "platform/platform.h"
#include "chrome/dialogs.h"

namespace {
constexpr int kHeaderIconSize = 18;
constexpr int kHeaderButtonSize = 30;
constexpr int kTitleGap = 3;
constexpr int kFormMargin = 15;
constexpr int kFormColumnGap = 20;
constexpr int kFormRowGap = 10;
constexpr int kShortLabelWidth = 70;
constexpr int kGroupSpacing = 10;
constexpr int kQualitySpacing = 25;
constexpr int kBufferMin = 1;
constexpr int kBufferMax = 99;
// A start hour runs from 0 to 23 but an end may be 24, so even the last start leaves an end to
// choose: From 23 gives Till the single entry 24.
constexpr int kLastStartHour = 23;
constexpr int kEndOfDay = 24;
constexpr int kOffIndex = 0; // the From box's first entry; hour h is entry h + 1

const QString kHeadingStyle =
    QStringLiteral("border-bottom: 1px solid #666; font-size: 16px; font-weight:bold; margin-bottom: 5px");
const QString kWarningStyle = QStringLiteral("color: #F07");

// A section heading. Its style sheet draws a border, and Qt then sizes a label's contents
// margins from the style sheet's box alone, so the room around it is a holder's margins.
QWidget *heading(const QString &text, QWidget *parent, const QMargins &margins, const QString &style = kHeadingStyle)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(margins);
    column->setSpacing(0);
    auto *label = new QLabel(text, holder);
    label->setStyleSheet(style);
    column->addWidget(label);
    return holder;
}

// The div makes QLabel's automatic format detection take the text as rich text, so markup inside a
// translation is rendered. Word wrap lets a long warning grow downwards, which matters because the
// page has no horizontal scroll bar.
QLabel *warning(const QString &key, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<div>") + key + QStringLiteral("</div>"), parent);
    label->setWordWrap(true);
    label->setStyleSheet(kWarningStyle);
    return label;
}

// Each nested form sizes its label column on its own, so one fixed width makes their fields start
// at the same offset. For the buffer label it also keeps the slider in place when the number goes
// from one digit to two.
QLabel *shortLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(kShortLabelWidth);
    return label;
}

// Adding entries to an empty box selects the first, so the first entry is what shows when
// selectText finds no match; callers put the default there. The direction is fixed so that hours,
// rates and API names keep their layout when a right-to-left language mirrors the page.
QComboBox *choiceBox(const QStringList &items, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    box->setLayoutDirection(Qt::LeftToRight);
    return box;
}

// Creating the layout on owner installs it there, so owner must not have a layout yet. The growth
// policy stretches the boxes across the row under platform styles that would otherwise keep them
// at their size hint. Nested forms pass a margin of 0, as the outer form already has one.
QFormLayout *form(QWidget *owner, int margin)
{
    auto *layout = new QFormLayout(owner);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setHorizontalSpacing(kFormColumnGap);
    layout->setVerticalSpacing(kFormRowGap);
    layout->setLabelAlignment(Qt::AlignLeft);
    return layout;
}

// Selects text when the box lists it; anything else leaves the box as it is.
void selectText(QComboBox *box, const QString &text)
{
    // The match is exact and case-sensitive, so a stored "opengl" would not select "OpenGL".
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}

// For switches that only store 1 or 0. The value is set before the handler is connected, so
// building the page writes nothing, and the key is captured by value because the handler outlives
// this call. A switch that must also show a group or inform the queue gets its own handler in the
// constructor.
QCheckBox *settingBox(const QString &text, bool checked, const QString &key, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setChecked(checked);
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Config::instance()->set(key, on ? 1 : 0); });
    return box;
}

// Both ends are included: hours(22, 24) gives 22, 23 and 24, and a first above last gives an empty
// list. It also fills the box for the number of next lessons.
QStringList hours(int first, int last)
{
    QStringList out;
    for (int h = first; h <= last; ++h)
        out << QString::number(h);
    return out;
}
} // namespace

SSettings::SSettings(DownloadQueue *scheduler, QWidget *parent)
    : QWidget(parent)
    , m_scheduler(scheduler)
    , m_restart([] {
        // The new run is launched before this one is told to end; quit() takes effect when control
        // returns to the event loop, so the caller still finishes normally.
        Platform::restartProgram();
        QCoreApplication::quit();
    })
{
    Config *config = Config::instance();
    auto *column = pageColumn(this);

    auto *bar = pageHeader(this, column, QMargins(15, 14, 10, 16));
    QWidget *header = bar->parentWidget();
    m_back = new BButton(QStringLiteral("side_on"), tr("Back to Courses"), kHeaderIconSize, kHeaderButtonSize, 0, 0,
                         header);
    bar->addWidget(m_back);
    bar->addSpacing(kTitleGap);
    pageTitle(tr("Settings"), bar);
    bar->addStretch();
    m_help = new BButton(QStringLiteral("help"), tr("Settings Help"), kHeaderIconSize, kHeaderButtonSize, 0, 0, header);
    bar->addWidget(m_help);
    connect(m_help, &QPushButton::clicked, this,
            [] { Platform::openWebUrl(QUrl(supportUrl() + QStringLiteral("player/help/setting"))); });

    QScrollArea *scroll = pageScroll(this, column);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; setWidget below hands it to the scroll area once its layout is filled.
    auto *content = new QWidget;
    QFormLayout *layout = form(content, kFormMargin);

    // General.
    layout->addRow(heading(tr("General Settings"), content, QMargins(0, 0, 0, 5)));
    m_continue = settingBox(tr("Continue Playback"), config->pcont, QStringLiteral("pcont"), content);
    layout->addRow(m_continue);
    m_focusPause = settingBox(tr("Pause on Focus Lost"), config->ppause, QStringLiteral("ppause"), content);
    layout->addRow(m_focusPause);

    // Night download.
    layout->addRow(heading(tr("Night Download"), content, QMargins(0, 15, 0, 5)));
    m_from = choiceBox(QStringList{tr("Off")} + hours(0, kLastStartHour), content);
    layout->addRow(tr("From"), m_from);
    m_tillGroup = new QWidget(content);
    QFormLayout *tillForm = form(m_tillGroup, 0);
    // Starts empty because its entries depend on the start hour; fromChanged fills it, and the
    // group stays hidden until an hour is chosen.
    m_till = choiceBox(QStringList(), m_tillGroup);
    tillForm->addRow(shortLabel(tr("Till"), m_tillGroup), m_till);
    tillForm->addRow(warning(tr("Dl Warn."), m_tillGroup));
    m_tillGroup->hide();
    layout->addRow(m_tillGroup);

    // Network.
    layout->addRow(heading(tr("Network Settings"), content, QMargins(0, 15, 0, 5)));
    // A stored size outside 1 to 99 is shown as the nearer bound, so 250 shows as 99; the stored
    // number is left alone until the slider is used.
    const int buffer = qBound(kBufferMin, config->pcache.load(), kBufferMax);
    m_bufferLabel = shortLabel(QString(), content);
    m_buffer = new WSlider(kBufferMin, kBufferMax, buffer, content);
    m_buffer->setLayoutDirection(Qt::LeftToRight);
    m_buffer->setStyleSheet(QStringLiteral(
        "QSlider::handle {  width: 12px; margin-top: -5px; margin-bottom: -5px; border-radius: 6px;  background: "
        "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #CCF, stop:1 #85f);}"));
    bufferText(buffer);
    layout->addRow(m_bufferLabel, m_buffer);
    m_low = settingBox(tr("Download Low Complexity File"), config->vlow, QStringLiteral("vlow"), content);
    layout->addRow(m_low);

    // Video.
    layout->addRow(heading(tr("Video Settings"), content, QMargins(0, 15, 0, 5),
                           QStringLiteral("border-bottom: 1px solid #666; font-size: 16px; font-weight:bold")));
    auto *gpuBox = new QWidget(content);
    auto *gpuColumn = new QVBoxLayout(gpuBox);
    gpuColumn->setContentsMargins(0, 0, 0, 0);
    gpuColumn->setSpacing(kGroupSpacing);
    // Not made by settingBox, since its handler also shows or hides the group below.
    m_gpu = new QCheckBox(tr("Render Video Using GPU"), gpuBox);
    m_gpu->setChecked(config->vgpu);
    gpuColumn->addWidget(m_gpu);
    m_gpuGroup = new QWidget(gpuBox);
    auto *gpuGroupColumn = new QVBoxLayout(m_gpuGroup);
    gpuGroupColumn->setContentsMargins(0, 0, 0, 0);
    gpuGroupColumn->setSpacing(kGroupSpacing);
    gpuGroupColumn->addWidget(warning(tr("Gpu Warn."), m_gpuGroup));
    auto *apiRow = new QWidget(m_gpuGroup);
    QFormLayout *apiForm = form(apiRow, 0);
    m_api = choiceBox({QStringLiteral("Auto"), QStringLiteral("OpenGL"), QStringLiteral("D3D11"), QStringLiteral("D3D9")},
                      apiRow);
    // The handler that shows the API warning is not connected yet, so restoring the stored choice
    // leaves the warning hidden.
    selectText(m_api, config->vapi());
    apiForm->addRow(shortLabel(tr("GPU API"), apiRow), m_api);
    gpuGroupColumn->addWidget(apiRow);
    m_apiWarning = warning(tr("GPU API Warn."), m_gpuGroup);
    m_apiWarning->hide();
    gpuGroupColumn->addWidget(m_apiWarning);
    m_gpuGroup->setVisible(config->vgpu);
    gpuColumn->addWidget(m_gpuGroup);
    layout->addRow(gpuBox);

    // Radio buttons exclude one another within one parent, so sharing this box is what keeps a
    // single quality chosen.
    auto *quality = new QGroupBox(content);
    quality->setFlat(true);
    auto *qualityRow = new QHBoxLayout(quality);
    qualityRow->setContentsMargins(0, 0, 0, 0);
    qualityRow->setSpacing(kQualitySpacing);
    const QString qualityNames[3] = {tr("High"), tr("Medium"), tr("Low")};
    for (int i = 0; i < 3; ++i) {
        m_quality[i] = new QRadioButton(qualityNames[i], quality);
        // Qualities are stored from 1 while the array counts from 0: a stored 2 checks index 1,
        // Medium. A stored number outside 1 to 3 leaves all three unchecked.
        m_quality[i]->setChecked(config->vquality == i + 1);
        qualityRow->addWidget(m_quality[i]);
    }
    qualityRow->addStretch();
    layout->addRow(tr("Quality"), quality);

    // Audio.
    layout->addRow(heading(tr("Audio Settings"), content, QMargins(0, 15, 0, 5),
                           QStringLiteral("border-bottom: 1px solid #666; font-size: 17px; font-weight:bold")));
    // The default device comes first, so the box is never empty and a stored device that is not
    // connected now shows as the default. That does not overwrite the stored name, because the
    // handler is connected later.
    QStringList devices{Config::defaultDevice()};
    // Only the platform's default back-end: the player opens its devices by name there.
    for (const QAudioDeviceInfo &d : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) {
        if (d.realm() == QLatin1String("default") && !devices.contains(d.deviceName()))
            devices << d.deviceName();
    }
    m_device = choiceBox(devices, content);
    selectText(m_device, config->adevice());
    layout->addRow(tr("Device"), m_device);
    m_sampleType = choiceBox({QStringLiteral("Auto"), QStringLiteral("Float"), QStringLiteral("Int16"),
                              QStringLiteral("Int32"), QStringLiteral("UInt8")},
                             content);
    selectText(m_sampleType, config->asample());
    layout->addRow(tr("Sample Type"), m_sampleType);
    m_sampleRate = choiceBox({QStringLiteral("Auto"), QStringLiteral("48000"), QStringLiteral("44100"),
                              QStringLiteral("32000"), QStringLiteral("24000"), QStringLiteral("22050"),
                              QStringLiteral("16000"), QStringLiteral("12000"), QStringLiteral("11025"),
                              QStringLiteral("8000")},
                             content);
    // Zero in the configuration means Auto. The handler below makes the same translation the other
    // way.
    selectText(m_sampleRate, config->arate == 0 ? QStringLiteral("Auto") : QString::number(config->arate));
    layout->addRow(tr("Sample Rate"), m_sampleRate);
    m_mono = settingBox(tr("Mono Audio"), config->amono != 0, QStringLiteral("amono"), content);
    layout->addRow(m_mono);

    // Next lessons: what the night window fetches on its own.
    layout->addRow(heading(tr("Next Lessons"), content, QMargins(0, 15, 0, 5)));
    m_next = new QCheckBox(tr("Fetch Next Lessons"), content);
    m_next->setChecked(config->dlnext);
    layout->addRow(m_next);
    m_nextGroup = new QWidget(content);
    QFormLayout *nextForm = form(m_nextGroup, 0);
    m_nextCount = choiceBox(hours(1, kPrefetchMaxCount), m_nextGroup);
    // Bounded so that a match is found in the list: a stored 0 shows as 1.
    selectText(m_nextCount, QString::number(qBound(1, config->dlcount.load(), kPrefetchMaxCount)));
    nextForm->addRow(shortLabel(tr("Next Count"), m_nextGroup), m_nextCount);
    m_keepFree = choiceBox({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("5"),
                            QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("50")},
                           m_nextGroup);
    selectText(m_keepFree, QString::number(config->dlfree.load()));
    nextForm->addRow(shortLabel(tr("Keep Free GB"), m_nextGroup), m_keepFree);
    auto *nextNote = new QLabel(tr("Next Lessons Note."), m_nextGroup);
    nextNote->setWordWrap(true);
    nextNote->setStyleSheet(QStringLiteral("color: #999"));
    nextForm->addRow(nextNote);
    m_nextGroup->setVisible(config->dlnext);
    layout->addRow(m_nextGroup);
    // The course companion: the student's own record, each part switched on or off alone.
    layout->addRow(heading(tr("Course Companion"), content, QMargins(0, 15, 0, 5)));
    {
        // Keys, texts and the CompanionSwitch enum share one order, and companionBox finds a box
        // by that index. A new switch has to go to the same place in all of them, and m_companion
        // has to grow with it.
        static const char *const kSettings[] = {companion::kContinueSetting, companion::kCoverageSetting,
                                                companion::kRewindSetting, companion::kSpeedSetting};
        const QString texts[] = {tr("Show Lesson to Continue"), tr("Show Watched Parts and Progress"),
                                 tr("Rewind After a Long Break"), tr("Remember Speed per Course")};
        for (int i = 0; i < CompanionSwitches; ++i) {
            const char *setting = kSettings[i];
            m_companion[i] = new QCheckBox(texts[i], content);
            m_companion[i]->setChecked(companion::enabled(setting));
            connect(m_companion[i], &QCheckBox::toggled, this, [setting](bool on) { companion::setEnabled(setting, on); });
            layout->addRow(m_companion[i]);
        }
    }

    m_reset = new QPushButton(tr("Reset Database"), content);
    m_reset->setFlat(true);
    m_reset->setStyleSheet(QStringLiteral("background: #B05; font-weight: bold; color: #FFF; border-radius: 5px; "
                                          "padding-top: 3px; padding-bottom: 6px; margin-top:15px"));
    layout->addRow(m_reset);
    // Takes up the spare height, so the rows stay together at the top when the window is taller
    // than the form.
    layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    scroll->setWidget(content);

    // Handlers, after the stored values are shown; From's runs once now to reach the queue.
    connect(m_from, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SSettings::fromChanged);
    connect(m_till, &QComboBox::currentTextChanged, this, &SSettings::tillChanged);
    // The box already stands at Off, and setting the same index again would emit nothing, so the
    // off case tells the queue itself. Any other hour changes the index and runs fromChanged: a
    // stored 22 selects index 23, which fills Till and sets the window.
    const int from = config->dlfrom;
    if (from < 0 || from > kLastStartHour) {
        m_fromHour = -1;
        if (m_scheduler)
            m_scheduler->setWindow(-1, 0);
    } else {
        m_from->setCurrentIndex(from + 1);
    }

    connect(m_buffer, &QSlider::valueChanged, this, [this](int value) {
        bufferText(value);
        // A drag writes on release; a change without one (the wheel) is written at once.
        if (!m_buffer->isSliderDown())
            Config::instance()->set(QStringLiteral("pcache"), value);
    });
    connect(m_buffer, &QSlider::sliderReleased, this,
            [this] { Config::instance()->set(QStringLiteral("pcache"), m_buffer->value()); });
    connect(m_gpu, &QCheckBox::toggled, this, [this](bool on) {
        Config::instance()->set(QStringLiteral("vgpu"), on ? 1 : 0); // the painter choice follows it
        m_gpuGroup->setVisible(on);
    });
    // Once shown, the warning stays for the life of the page, even if the first choice is picked
    // again.
    connect(m_api, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        Config::instance()->set(QStringLiteral("vapi"), text);
        m_apiWarning->show();
    });
    for (int i = 0; i < 3; ++i) {
        // clicked comes from the user and not from setChecked, so choosing a button in code stores
        // nothing. Index 2, Low, is stored as 3.
        connect(m_quality[i], &QRadioButton::clicked, this, [i](bool checked) {
            if (checked)
                Config::instance()->set(QStringLiteral("vquality"), i + 1);
        });
    }
    connect(m_device, &QComboBox::currentTextChanged, this,
            [](const QString &text) { Config::instance()->set(QStringLiteral("adevice"), text); });
    connect(m_sampleType, &QComboBox::currentTextChanged, this,
            [](const QString &text) { Config::instance()->set(QStringLiteral("asample"), text); });
    connect(m_sampleRate, &QComboBox::currentTextChanged, this, [](const QString &text) {
        Config::instance()->set(QStringLiteral("arate"), text == QLatin1String("Auto") ? 0 : text.toInt());
    });
    connect(m_reset, &QPushButton::clicked, this, &SSettings::confirmReset);

    connect(m_next, &QCheckBox::toggled, this, [this](bool on) {
        Config::instance()->set(QStringLiteral("dlnext"), on ? 1 : 0);
        m_nextGroup->setVisible(on);
        applyPrefetch();
    });
    connect(m_nextCount, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        Config::instance()->set(QStringLiteral("dlcount"), text.toInt());
        applyPrefetch();
    });
    connect(m_keepFree, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        Config::instance()->set(QStringLiteral("dlfree"), text.toInt());
        applyPrefetch();
    });
    // No handler has run for the stored next-lesson choices, so the queue learns them here.
    applyPrefetch();
}

// Reads the configuration and not the boxes, so a handler must store its change before calling
// this. Switched off, the queue gets a count of 0 while the stored count stays for the next time
// it is switched on. The free space is stored in gigabytes and scaled by kGigabyte for the queue.
void SSettings::applyPrefetch()
{
    const Config *config = Config::instance();
    if (m_scheduler)
        m_scheduler->setPrefetch(config->dlnext ? config->dlcount.load() : 0, config->dlfree.load() * kGigabyte);
}

// Null for a number outside 1 to 3.
QRadioButton *SSettings::qualityButton(int quality) const
{
    return quality >= 1 && quality <= 3 ? m_quality[quality - 1] : nullptr;
}

void SSettings::bufferText(int value)
{
    m_bufferLabel->setText(tr("Buffer") + QLatin1Char(' ') + QString::number(value) + QStringLiteral("MB"));
}

// Turns the entry into an hour, stores it and rebuilds Till so that the end is always later than
// the start and at most 24. With index 23 the start is 22; a stored end of 6 is raised to 23, Till
// lists 23 and 24, and the queue gets the window 22 to 23. Off hides Till and gives the queue -1.
void SSettings::fromChanged(int index)
{
    Config *config = Config::instance();
    const int from = index <= kOffIndex ? -1 : index - 1;
    config->set(QStringLiteral("dlfrom"), from);
    m_tillGroup->setVisible(from != -1);
    if (from == -1) {
        m_fromHour = -1;
        if (m_scheduler)
            m_scheduler->setWindow(-1, 0); // dltill stays as stored
        return;
    }
    // Clearing and refilling the box changes its current text. Without the block, tillChanged
    // would store the first new entry over the chosen end and send the queue a window with the
    // previous start hour.
    const bool blocked = m_till->blockSignals(true);
    const int till = qBound(from + 1, config->dltill.load(), kEndOfDay);
    m_till->clear();
    m_till->addItems(hours(from + 1, kEndOfDay));
    // Stored by hand because the box's own signal is blocked; the end may just have been raised.
    config->set(QStringLiteral("dltill"), till);
    selectText(m_till, QString::number(till));
    m_fromHour = from;
    if (m_scheduler)
        m_scheduler->setWindow(from, till);
    // Restores the earlier state instead of simply unblocking, so a caller's own block would
    // survive.
    m_till->blockSignals(blocked);
}

// Runs when the end changes with signals unblocked. Empty text does not parse as a number, and
// without a start hour there is no window to change, so both cases return before anything is
// stored.
void SSettings::tillChanged(const QString &text)
{
    bool ok = false;
    const int till = text.toInt(&ok);
    if (!ok || m_fromHour < 0)
        return;
    Config::instance()->set(QStringLiteral("dltill"), till);
    if (m_scheduler)
        m_scheduler->setWindow(m_fromHour, till);
}

// Nothing is deleted until Confirm is pressed. The message is a child of the page, so the page
// that its handler captures is still there while the message lives.
void SSettings::confirmReset()
{
    auto *message = new WMessage(this);
    message->addAction(tr("Confirm"), [this] { resetDatabase(); });
    message->setMessage(tr("Reset Database?"), tr("Cancel"));
}

void SSettings::resetDatabase()
{
    // Only the database goes: course folders and lesson files stay where they are.
    removeDatabase();
    // Runs after the database is gone, so the next run starts without it. An empty function is
    // allowed: then only the deletion happens.
    if (m_restart)
        m_restart();
}
