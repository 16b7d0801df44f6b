#include <QFontDatabase>
#include <QIcon>
#include <QTranslator>

#include <cstdlib>
#include <ctime>

#include "buildconfig.h"
#include "core/config.h"
#include "core/database.h"
#include "core/graphics.h"
#include "core/programparts.h"
#include "chrome/stylesheet.h"
#include "app/veltorin.h"
#include "chrome/dialogs.h"
#include "platform/quitsignals.h"
#include "player/engine.h"
#include "window/win.h"

namespace {

int runApplication(Veltorin &app, int dbResult)
{
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fn.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/font/fb.ttf"));

    QTranslator translator; // stays installed for the whole run
    if (translator.load(QStringLiteral(":/qm/fa.qm")))
        app.installTranslator(&translator);

    app.setStyleSheet(globalStyleSheet());

    // A logout, a shutdown or Ctrl+C ends the program the way its close button does (and ends
    // an exam attempt first).
    QuitSignals quitSignals;
    if (dbResult != DbOk) {
        auto *message = new WMessage(nullptr);
        message->setMessage(dbResult == DbNewer ? QObject::tr("DB New.") : QObject::tr("DB Err."),
                            WMessage::tr("Close"));
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &app, &QCoreApplication::quit);
        return app.exec();
    }
    // The program is composed here. Its parts are built on this thread, which owns the open
    // database, so the configuration is loaded before any playback thread reads it.
    WinParts parts;
    parts.program = buildProgramParts();
    const Config *config = parts.program.config;
    parts.makeEngine = [config] { return std::make_unique<Engine>(config); };
    // Shows itself and paints before its first network work; taken down after the event loop,
    // so the playback threads end in order.
    Win win(std::move(parts));
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &win, &Win::quitRequested);
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("Veltorin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0.3.24"));
    // Ties the windows to the installed desktop entry (its name and icon in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral(VELTORIN_APP_ID));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/img/icon_s.svg")));
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);

    const int dbResult = openDatabase();
    applyGraphicsInterface();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    Veltorin app(argc, argv);
    return runApplication(app, dbResult);
}
