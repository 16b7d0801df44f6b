#pragma once
#include <QWidget>

class BButton;

// A page that is not built yet (downloads, settings): header with its title and a back button.
class SPlaceholder : public QWidget
{
    Q_OBJECT
public:
    SPlaceholder(const QString &title, const QString &backTip, QWidget *parent = nullptr);
    BButton *backButton() const { return m_back; }

private:
    BButton *m_back;
};
