#pragma once
#include <QFrame>
#include <QIcon>

class BButton;
class QPushButton;

// The transparent bar over the top of the main area: product button on the left, window
// buttons on the right. It only shows state; the main window acts on the buttons.
class WHead : public QFrame
{
    Q_OBJECT
public:
    explicit WHead(QWidget *parent = nullptr);

    void setPinned(bool on);
    // Restore shows when maximised or full screen; maximise and full screen hide in their own state.
    void updateButtons(bool maximised, bool fullScreen);

    QPushButton *product() const { return m_product; }
    BButton *pin() const { return m_pin; }
    BButton *minimize() const { return m_min; }
    BButton *maximize() const { return m_max; }
    BButton *normalize() const { return m_norm; }
    BButton *fullScreen() const { return m_full; }
    BButton *exit() const { return m_close; }

private:
    QPushButton *m_product;
    BButton *m_pin;
    BButton *m_min;
    BButton *m_max;
    BButton *m_norm;
    BButton *m_full;
    BButton *m_close;
    QIcon m_pinOff;
    QIcon m_pinOn;
};

// The black start screen: program icon, name and version.
class WLogo : public QWidget
{
    Q_OBJECT
public:
    explicit WLogo(QWidget *parent = nullptr);
};
