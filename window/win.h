#pragma once
#include <QFrame>

class QGridLayout;
class QNetworkAccessManager;
class QSizeGrip;

// The program's only top-level window: frameless, main area beside or above the sidebar.
class Win : public QFrame
{
    Q_OBJECT
public:
    Win();

    QNetworkAccessManager *network() const { return m_network; }
    // Places the sidebar beside the main area when wider than 650 pixels, below it otherwise.
    void layoutForWidth();

protected:
    bool event(QEvent *e) override;

private:
    QGridLayout *m_grid;
    QWidget *m_main;
    QWidget *m_side;
    QSizeGrip *m_grip;
    QNetworkAccessManager *m_network;
    int m_narrow = -1; // -1 before the first layout, 1 narrow, 0 wide
};
