#include "core/pictures.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>

#include <memory>

#include "core/requests.h"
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
    limitReplySize(reply, kMaxPictureBytes);
    // Written beside the target as it arrives and renamed into place only when complete, so
    // a cut transfer, an oversized answer or a full disk never leaves a broken picture that is
    // never fetched again, and the picture is never held whole in memory.
    auto file = std::make_shared<QSaveFile>(target);
    const auto isPicture = [](QNetworkReply *reply) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300 && !replyTooLarge(reply);
    };
    file->open(QIODevice::WriteOnly); // one that cannot be opened keeps nothing
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, isPicture] {
        const QByteArray data = reply->readAll();
        if (!isPicture(reply) || !file->isOpen())
            return; // an error page, a redirection or a refused answer is never a picture
        if (file->write(data) != data.size())
            file->cancelWriting(); // a full disk: the commit below then keeps nothing
    });
    connect(reply, &QNetworkReply::finished, this, [reply, file, finish, isPicture] {
        if (file->isOpen()) {
            const QByteArray rest = reply->readAll();
            if (reply->error() != QNetworkReply::NoError || !isPicture(reply) || file->write(rest) != rest.size())
                file->cancelWriting();
            file->commit(); // renames a whole picture into place, removes anything else
        }
        finish();
    });
}

void PictureFetcher::fetchItemImages(const QJsonArray &data)
{
    for (const QString &name : collectPictureNames(QJsonObject(), data))
        fetchImage(name);
}
