#pragma once
#include <QWidget>

#include <functional>

class BButton;
class DownloadQueue;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class WSlider;

// The settings page: every control shows the stored setting and writes a change at once;
// there is no OK or Apply. The night window goes to the download queue as it changes.
class SSettings : public QWidget
{
    Q_OBJECT
public:
    // Loads the configuration (first use) and builds the page hidden. scheduler: the night
    // download queue (not owned; may be null).
    explicit SSettings(DownloadQueue *scheduler, QWidget *parent = nullptr);

    // What "Reset Database" does once the database is gone: start the program again and end
    // this run. Tests put something harmless in its place.
    void setRestart(std::function<void()> restart) { m_restart = std::move(restart); }
    // Deletes the database and restarts (what the confirmation's button runs).
    void resetDatabase();

    BButton *backButton() const { return m_back; }
    BButton *helpButton() const { return m_help; }
    QCheckBox *continueBox() const { return m_continue; }
    QCheckBox *focusPauseBox() const { return m_focusPause; }
    QComboBox *fromBox() const { return m_from; }
    QComboBox *tillBox() const { return m_till; }
    QWidget *tillGroup() const { return m_tillGroup; }
    QLabel *bufferLabel() const { return m_bufferLabel; }
    WSlider *bufferSlider() const { return m_buffer; }
    QCheckBox *lowBox() const { return m_low; }
    QCheckBox *gpuBox() const { return m_gpu; }
    QWidget *gpuGroup() const { return m_gpuGroup; }
    QComboBox *apiBox() const { return m_api; }
    QLabel *apiWarning() const { return m_apiWarning; }
    QRadioButton *qualityButton(int quality) const; // 1 High, 2 Medium, 3 Low
    QComboBox *deviceBox() const { return m_device; }
    QComboBox *sampleTypeBox() const { return m_sampleType; }
    QComboBox *sampleRateBox() const { return m_sampleRate; }
    QCheckBox *monoBox() const { return m_mono; }
    QPushButton *resetButton() const { return m_reset; }
    // The next lessons the night fetches on its own.
    QCheckBox *nextBox() const { return m_next; }
    QWidget *nextGroup() const { return m_nextGroup; }
    QComboBox *nextCountBox() const { return m_nextCount; }
    QComboBox *keepFreeBox() const { return m_keepFree; }
    // The course companion's switches: continue, coverage, rewind and speed per course.
    QCheckBox *companionBox(int which) const { return m_companion[which]; }
    enum CompanionSwitch { ContinueSwitch = 0, CoverageSwitch, RewindSwitch, SpeedSwitch, CompanionSwitches };
    // The start hour in force (-1: off).
    int fromHour() const { return m_fromHour; }

private:
    void fromChanged(int index);
    void tillChanged(const QString &text);
    void bufferText(int value);
    void confirmReset();
    void applyPrefetch();

    DownloadQueue *m_scheduler;
    std::function<void()> m_restart;
    int m_fromHour = -1;

    BButton *m_back;
    BButton *m_help;
    QCheckBox *m_companion[4] = {};
    QCheckBox *m_continue;
    QCheckBox *m_focusPause;
    QComboBox *m_from;
    QComboBox *m_till;
    QWidget *m_tillGroup;
    QLabel *m_bufferLabel;
    WSlider *m_buffer;
    QCheckBox *m_low;
    QCheckBox *m_gpu;
    QWidget *m_gpuGroup;
    QComboBox *m_api;
    QLabel *m_apiWarning;
    QRadioButton *m_quality[3];
    QComboBox *m_device;
    QComboBox *m_sampleType;
    QCheckBox *m_next;
    QWidget *m_nextGroup;
    QComboBox *m_nextCount;
    QComboBox *m_keepFree;
    QComboBox *m_sampleRate;
    QCheckBox *m_mono;
    QPushButton *m_reset;
};
