#pragma once
// The support web site: home, player page, help pages with their anchors, the course
// support page and the course download page.
#include "server/content.h"
#include "server/shaping.h"

#include <QString>

struct SiteNames {
    QString domain;     // download domain of the numbered lesson servers
    QString filesHost;  // download server (pictures)
};

Reply sitePage(const QString &path, const ContentStore &content, const SiteNames &names);
