#pragma once
#include <QApplication>

// The one application object; it exists only to be that object.
class Veltorin : public QApplication
{
public:
    using QApplication::QApplication;
};
