#pragma once
#include <QFrame>

class QNetworkAccessManager;

// The sidebar that holds the library pages. This is the frame the window places and
// toggles; the pages themselves (courses, course, downloads, settings) come with the
// course library.
class WSide : public QFrame
{
    Q_OBJECT
public:
    WSide(QNetworkAccessManager *network, QWidget *parent = nullptr);

    // Creates the pages after the first one and connects their navigation buttons.
    void createPages();
    // Hides every page and shows the course list.
    void showCourses();

private:
    QNetworkAccessManager *m_network; // the window's, not owned
};
