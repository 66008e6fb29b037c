// SPDX-License-Identifier: BSD-3-Clause
//
// credvault-qml-example: a window to save, load and delete secrets through the
// QML module Credvault.
//
//   credvault-qml-example [--keystore DIR] [--screenshot FILE]
//
// On the host platform, the host keystore keeps its key pairs in DIR, by
// default "host-keystore" under the user's data location; with the Secret
// Service backend the entries are the desktop keyring's, and there is no
// --keystore. --screenshot fills in a sample entry, saves a picture of the
// window to FILE and quits.

#include <credvault.h>
#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
#include <hostplatform.h>
#endif

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <functional>

namespace {

// Sets a text field's text, by its objectName.
void setText(QObject *window, const char *field, const QString &text)
{
    if (QObject *item = window->findChild<QObject *>(QString::fromLatin1(field)))
        QQmlProperty::write(item, QStringLiteral("text"), text);
}

// Waits until condition holds, then calls done; gives up after a while.
void whenReady(const std::function<bool()> &condition, const std::function<void()> &done, int tries = 200)
{
    if (condition() || tries == 0) {
        done();
        return;
    }
    QTimer::singleShot(50, [=] { whenReady(condition, done, tries - 1); });
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("credvault-qml-example"));
    // The library's messages in the user's language, where it has them.
    Credvault::installTranslations();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Saves, loads and deletes secrets from QML."));
    parser.addHelpOption();
#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
    const QCommandLineOption keystoreOption(
        QStringLiteral("keystore"), QStringLiteral("Keep the host keystore's key pairs in <dir>."),
        QStringLiteral("dir"),
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("host-keystore")));
    parser.addOption(keystoreOption);
#endif
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshot"), QStringLiteral("Save a picture of the window to <file> and quit."),
        QStringLiteral("file"));
    parser.addOption(screenshotOption);
    parser.process(app);

#ifdef CREDVAULT_EXAMPLE_HOST_PLATFORM
    QString keyDirectoryError;
    if (!Credvault::HostPlatform::setKeyDirectory(parser.value(keystoreOption), &keyDirectoryError))
        qWarning("Cannot use the key directory %s: %s", qPrintable(parser.value(keystoreOption)),
                 qPrintable(keyDirectoryError));
#endif

    // On the host platform, loading the library starts the JVM, which
    // must not happen inside the plugin loader's dlopen() on the QML thread: the JVM's
    // threads would wait for the loader's lock. Using the library here loads it, and
    // starts the JVM, with the program.
    if (!Credvault::isAvailable())
        return 1;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(CREDVAULT_QML_IMPORT_PATH));
    engine.load(QUrl(QStringLiteral("qrc:/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());

    if (parser.isSet(screenshotOption)) {
        const QString file = parser.value(screenshotOption);
        QObject *saveButton = window->findChild<QObject *>(QStringLiteral("saveButton"));
        QObject *keyList = window->findChild<QObject *>(QStringLiteral("keyList"));
        setText(window, "keyField", QStringLiteral("accounts/alice"));
        setText(window, "secretField", QStringLiteral("correct horse battery staple"));
        QMetaObject::invokeMethod(saveButton, "clicked");
        whenReady([keyList] { return QQmlProperty::read(keyList, QStringLiteral("count")).toInt() > 0; },
                  [window, file] {
                      const bool saved = window->grabWindow().save(file);
                      QCoreApplication::exit(saved ? 0 : 1);
                  });
    }
    return app.exec();
}
