#include "core/pictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>

#include "core/urls.h"
#include "core/course.h"

QUrl pictureUrl(const QString &name)
{
    QUrl url(DlUrl);
    url.setPath(url.path() + QStringLiteral("img/") + name, QUrl::DecodedMode);
    return url;
}

PictureFetcher::PictureFetcher(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
{
}

void PictureFetcher::fetchImage(const QString &name, std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    // Names come from course documents: only plain names stay inside the data folder.
    if (name.isEmpty() || !isSafePictureName(name) || m_folder.isEmpty()) {
        finish();
        return;
    }
    const QString target = QDir(courseDataFolder(m_folder)).filePath(name);
    if (QFile::exists(target)) {
        finish();
        return;
    }
    QNetworkReply *reply = m_network->get(QNetworkRequest(pictureUrl(name)));
    connect(reply, &QNetworkReply::finished, this, [reply, target, finish] {
        if (reply->error() == QNetworkReply::NoError) {
            // Written beside the target and renamed into place only when complete, so a cut
            // transfer or a full disk never leaves a broken picture that is never fetched again.
            QSaveFile file(target);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(reply->readAll());
                file.commit();
            }
        }
        finish();
    });
}

void PictureFetcher::fetchItemImages(const QJsonArray &data)
{
    for (const QString &name : collectPictureNames(QJsonObject(), data))
        fetchImage(name);
}
