/*
 * Sets up the sidebar frame with a margin-free vertical layout.
 */
#include "window/wside.h"

#include <QVBoxLayout>

WSide::WSide(QNetworkAccessManager *network, QWidget *parent)
    : QFrame(parent)
    , m_network(network)
{
    setMinimumSize(350, 0);
    // Size hints are ignored, so available space decides the width, down to 350.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setStyleSheet(QStringLiteral("WSide {background: #102}"));
    // Child widgets inherit this unless they set their own.
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    showCourses();
}

void WSide::createPages()
{
}

void WSide::showCourses()
{
}
