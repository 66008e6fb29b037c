// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "plaintextstore.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

using namespace Credvault;

// Installs one test catalogue for the whole run, then compares the error texts of two jobs and a
// plain text store with their German forms.
class tst_Translations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void messagesAreTranslatedInTheirContext();

private:
    // A member rather than a local of initTestCase(), because the translator must outlive that
    // call to stay installed for the test that follows.
    QTranslator m_translator;
    QTemporaryDir m_dir;
};

void tst_Translations::initTestCase()
{
    QVERIFY(m_translator.load(QStringLiteral(TEST_TRANSLATION)));
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
}

void tst_Translations::messagesAreTranslatedInTheirContext()
{
    QSettings settings(m_dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);

    // The braces matter: with QString() this line would declare a function instead of a job.
    ReadPasswordJob guarded(QString {});
    guarded.setAutoDelete(false);
    QSignalSpy guardedFinished(&guarded, &Job::finished);
    guarded.start();
    // wait() counts only signals that arrive while it runs, so finished must come after start()
    // has returned.
    QVERIFY(guardedFinished.wait());
    QCOMPARE(guarded.errorString(), QStringLiteral("Dienstname und Schl\u00fcssel sind beide leer"));

    // The same English text, translated per context.
    ReadPasswordJob missing(QStringLiteral("service"));
    missing.setKey(QStringLiteral("missing"));
    missing.setSettings(&settings);
    missing.setAutoDelete(false);
    QSignalSpy missingFinished(&missing, &Job::finished);
    missing.start();
    QVERIFY(missingFinished.wait());
    QCOMPARE(missing.errorString(), QStringLiteral("Eintrag nicht gefunden"));

    PlainTextStore store(QStringLiteral("service"), &settings);
    // The store is read without an event loop, so its error text is there as soon as the call
    // returns.
    store.readData(QStringLiteral("missing"));
    QCOMPARE(store.errorString(), QStringLiteral("Eintrag nicht gefunden (Ablage)"));
}

QTEST_GUILESS_MAIN(tst_Translations)
#include "tst_translations.moc"
