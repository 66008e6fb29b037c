// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// The library's own state, as C++ callers see it.
class Library : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE bool backgroundExecution() const { return Credvault::backgroundExecution(); }
};

#ifdef CREDVAULT_TEST_HOST_DEVICE
#include "hostplatform.h"

// The stand-in device's scripted user, for the prompts of per-use entries.
class Device : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE void answerNextPromptWithBiometric()
    {
        Credvault::HostPlatform::answerNextPrompt(Credvault::HostPlatform::PromptAnswer::Biometric);
    }
    Q_INVOKABLE void cancelNextPrompt()
    {
        Credvault::HostPlatform::answerNextPrompt(Credvault::HostPlatform::PromptAnswer::UserCancel);
    }
    Q_INVOKABLE QStringList promptTexts() const { return Credvault::HostPlatform::promptTexts(); }
    Q_INVOKABLE bool promptShowing() const { return Credvault::HostPlatform::promptShowing(); }
    Q_INVOKABLE int promptCancellations() const { return Credvault::HostPlatform::promptCancellations(); }
};
#endif

// Finds the module Credvault in the build tree.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // On the host platform, loading the library starts the JVM, which
        // must not happen inside the plugin loader's dlopen() on the QML thread: the JVM's
        // threads would wait for the loader's lock. Using the library here loads it with
        // the program.
        Credvault::isAvailable();
        engine->addImportPath(QStringLiteral(CREDVAULT_QML_IMPORT_PATH));
        engine->rootContext()->setContextProperty(QStringLiteral("library"), new Library(engine));
#ifdef CREDVAULT_TEST_HOST_DEVICE
        engine->rootContext()->setContextProperty(QStringLiteral("device"), new Device(engine));
#else
        engine->rootContext()->setContextProperty(QStringLiteral("device"), nullptr);
#endif
#ifdef CREDVAULT_TEST_NO_SETTINGS_FILES
        engine->rootContext()->setContextProperty(QStringLiteral("serviceNamesAreFileNames"), false);
#else
        engine->rootContext()->setContextProperty(QStringLiteral("serviceNamesAreFileNames"), true);
#endif
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_secretstore, Setup)

#include "tst_secretstore.moc"
