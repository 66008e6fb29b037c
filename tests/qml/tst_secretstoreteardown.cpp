// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Calls whose engine goes away: the job still runs to its end, nothing
// crashes, and the promise is simply never settled.
class tst_SecretStoreTeardown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void engineGoneBeforeTheJobRuns();
    void callDuringTeardown();
    void cancelDuringTeardown();

private:
    std::unique_ptr<QObject> load(QQmlEngine *engine, const QByteArray &body);
    bool store(const QString &service, const QString &key, const QString &text);
    QString readBack(const QString &service, const QString &key);

    // One directory serves the whole run, so the tests share a store; each one uses its own
    // service name ("gone", "teardown", "cancelled") to stay clear of the others' entries.
    QTemporaryDir settingsDir;
};

void tst_SecretStoreTeardown::initTestCase()
{
    // The path applies only to QSettings objects created after this call, so it is set before the
    // first job exists.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
}

// Wraps body in a QtObject, so it must consist of QML members such as properties and handlers.
// Calls in property initialisers have been made by the time this returns. The result is null if
// the QML fails to compile or create, which callers check first.
std::unique_ptr<QObject> tst_SecretStoreTeardown::load(QQmlEngine *engine, const QByteArray &body)
{
    engine->addImportPath(QStringLiteral(CREDVAULT_QML_IMPORT_PATH));
    QQmlComponent component(engine);
    component.setData("import QtQml\nimport Credvault\nQtObject {\n" + body + "\n}\n", QUrl());
    std::unique_ptr<QObject> object(component.create());
    if (!object)
        qWarning() << component.errors();
    return object;
}

bool tst_SecretStoreTeardown::store(const QString &service, const QString &key, const QString &text)
{
    Credvault::WritePasswordJob job(service);
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(text);
    // The spy is connected before start(), and its wait() runs the event loop for up to 20
    // seconds.
    QSignalSpy finished(&job, &Credvault::Job::finished);
    job.start();
    return finished.wait(20000) && job.error() == Credvault::NoError;
}

// A timeout and a job error both give a null string, which fails the comparison with the non-empty
// text each test expects.
QString tst_SecretStoreTeardown::readBack(const QString &service, const QString &key)
{
    Credvault::ReadPasswordJob job(service);
    job.setAutoDelete(false);
    job.setKey(key);
    QSignalSpy finished(&job, &Credvault::Job::finished);
    job.start();
    if (!finished.wait(20000) || job.error() != Credvault::NoError)
        return QString();
    return job.textData();
}

void tst_SecretStoreTeardown::engineGoneBeforeTheJobRuns()
{
    auto engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QObject> object =
        load(engine.get(),
             "property var promise: SecretStore.writeText('gone', 'k', 'kept')\n"
             "property var read: SecretStore.readText('gone', 'k')");
    QVERIFY(object);
    QVERIFY(object->property("promise").isValid());
    // The object and engine go before control returns to the event loop; the loop next runs inside
    // readBack(), whose result "kept" shows that the write was carried out without them.
    object.reset();
    engine.reset();

    QCOMPARE(readBack(QStringLiteral("gone"), QStringLiteral("k")), QStringLiteral("kept"));
}

void tst_SecretStoreTeardown::callDuringTeardown()
{
    auto engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QObject> object = load(engine.get(),
                                           "Component.onDestruction: {\n"
                                           "    SecretStore.writeText('teardown', 'k', 'late');\n"
                                           "    SecretStore.keys('teardown');\n"
                                           "}");
    QVERIFY(object);
    // The engine emits onDestruction of its objects while it goes down.
    engine.reset();
    // Reset after the engine, unlike in the test above, so that the object still exists to run its
    // handler during the engine's destruction.
    object.reset();

    QCOMPARE(readBack(QStringLiteral("teardown"), QStringLiteral("k")), QStringLiteral("late"));
}

// The engine is going down when the call is cancelled, and takes the
// promise's canceller with it while the job has still to finish.
void tst_SecretStoreTeardown::cancelDuringTeardown()
{
    // The old value makes a cancelled write ("old") distinguishable from a completed one ("new")
    // and from a missing entry (null string).
    QVERIFY(store(QStringLiteral("cancelled"), QStringLiteral("k"), QStringLiteral("old")));
    auto engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QObject> object =
        load(engine.get(),
             "property var write: SecretStore.writeText('cancelled', 'k', 'new')\n"
             "Component.onDestruction: write.cancel()");
    QVERIFY(object);
    engine.reset();
    object.reset();

    // The write never had its turn: the entry is as it was.
    QCOMPARE(readBack(QStringLiteral("cancelled"), QStringLiteral("k")), QStringLiteral("old"));
}

QTEST_MAIN(tst_SecretStoreTeardown)
#include "tst_secretstoreteardown.moc"
