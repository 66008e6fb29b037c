// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>

#include <cstdio>
#include <memory>

// Writes an entry through the installed QML module and reads it back. The
// engine finds the module through QML_IMPORT_PATH; the test checks that the
// package names the same directory.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // On the host platform, loading the library starts the JVM, which must not
    // happen inside the engine's dlopen() of the module's plugin.
    if (!Credvault::isAvailable())
        return 1;
    if (!qEnvironmentVariable("QML_IMPORT_PATH")
             .split(QLatin1Char(':'))
             .contains(QStringLiteral(CONSUMER_QML_IMPORT_DIR))) {
        std::fprintf(stderr, "QML_IMPORT_PATH does not hold %s\n", CONSUMER_QML_IMPORT_DIR);
        return 1;
    }

    QQmlEngine engine;
    QObject::connect(&engine, &QQmlEngine::exit, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml
        import Credvault

        QtObject {
            Component.onCompleted: {
                const secret = "from QML \u00e9";
                SecretStore.writeText("org.example.consumer", "qml-token", secret)
                    .then(() => SecretStore.readText("org.example.consumer", "qml-token"))
                    .then(text => {
                        console.info("read:", text);
                        Qt.exit(text === secret ? 0 : 1);
                    })
                    .catch(error => {
                        console.warn(error.code, error.message);
                        Qt.exit(1);
                    });
            }
        }
    )",
                      QUrl(QStringLiteral("consumer.qml")));
    const std::unique_ptr<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(2); });
    return app.exec();
}
