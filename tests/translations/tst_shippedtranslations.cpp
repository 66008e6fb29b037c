// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

using namespace Credvault;

// The catalogues that ship with the library, loaded as an app loads them.
class tst_ShippedTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobMessages_data();
    void jobMessages();
};

// An empty service makes jobMessages() leave the key unset too, so those rows reach the message
// for two empty names, while the others look up a key under a real service name.
void tst_ShippedTranslations::jobMessages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("expected");

    const QString service = QStringLiteral("org.credvault.translations");
    QTest::newRow("de, empty names") << QStringLiteral("de") << QString()
                                     << QStringLiteral("Dienstname und Schl\u00fcssel sind beide leer");
    QTest::newRow("de, missing entry")
        << QStringLiteral("de") << service << QStringLiteral("Eintrag nicht gefunden");
    QTest::newRow("fr, empty names") << QStringLiteral(
        "fr") << QString() << QStringLiteral("Le nom de service et la cl\u00e9 sont tous deux vides");
    QTest::newRow("fr, missing entry")
        << QStringLiteral("fr") << service << QStringLiteral("Entr\u00e9e introuvable");
}

void tst_ShippedTranslations::jobMessages()
{
    QFETCH(QString, language);
    QFETCH(QString, service);
    QFETCH(QString, expected);

    QTranslator translator;
    // The file name is built from the prefix, the separator and the locale's language, so "de"
    // finds credvault_de in the catalogue directory.
    QVERIFY(translator.load(QLocale(language), QStringLiteral("credvault"), QStringLiteral("_"),
                            QStringLiteral(CREDVAULT_TRANSLATIONS_DIR)));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // A failing QVERIFY or QCOMPARE returns early, so the guard takes the translator out on every
    // exit, before the next row installs another language.
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    ReadPasswordJob job(service);
    if (!service.isEmpty())
        job.setKey(QStringLiteral("never written"));
    // The job lives on the stack and is read after it finishes, so it must not delete itself.
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    QVERIFY(finished.wait(20000));
    // Both kinds of row give the same error code, so only the text tells them apart.
    QCOMPARE(job.error(), EntryNotFound);
    QCOMPARE(job.errorString(), expected);
}

QTEST_GUILESS_MAIN(tst_ShippedTranslations)
#include "tst_shippedtranslations.moc"
