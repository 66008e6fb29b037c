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
    void installTranslations_data();
    void installTranslations();

private:
    // Returns a marker text in place of the message when the job times out or ends with another
    // error, so a caller's comparison fails and shows it.
    static QString readMessage(const QString &service);
    static QString missingEntryMessage() { return readMessage(QStringLiteral("org.credvault.translations")); }
};

// The message of a read that finds no entry of the service (or, without a
// service name, that has no names), as a job gives it now.
QString tst_ShippedTranslations::readMessage(const QString &service)
{
    ReadPasswordJob job(service);
    // With an empty service the key stays unset too, which gives the "both empty" message. That
    // case must also end in EntryNotFound to pass the check below.
    if (!service.isEmpty())
        job.setKey(QStringLiteral("never written"));
    // The job lives on the stack, so it must not delete itself when it finishes.
    job.setAutoDelete(false);
    QSignalSpy finished(&job, &Job::finished);
    job.start();
    // wait() counts only signals that arrive after it is called, so the job has to finish from the
    // event loop, not inside start().
    if (!finished.wait(20000) || job.error() != EntryNotFound)
        return QStringLiteral("no EntryNotFound");
    return job.errorString();
}

void tst_ShippedTranslations::jobMessages_data()
{
    // An empty service selects the read without names; any other one reads a key that has no
    // entry.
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
    // For "de" this finds a file such as credvault_de.qm in the given directory.
    QVERIFY(translator.load(QLocale(language), QStringLiteral("credvault"), QStringLiteral("_"),
                            QStringLiteral(CREDVAULT_TRANSLATIONS_DIR)));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Runs on a failed comparison too, and before the translator is destroyed, so the next row
    // starts without it.
    const auto removeTranslator = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    QCOMPARE(readMessage(service), expected);
}

void tst_ShippedTranslations::installTranslations_data()
{
    // An empty "earlier" means nothing is installed beforehand; "installed" is the return value
    // expected for "locale".
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");

    const QString german = QStringLiteral("Eintrag nicht gefunden");
    const QString french = QStringLiteral("Entr\u00e9e introuvable");
    const QString english = QStringLiteral("Entry not found");
    QTest::newRow("de_DE") << QString() << QStringLiteral("de_DE") << true << german;
    QTest::newRow("de_CH, the language's catalogue")
        << QString() << QStringLiteral("de_CH") << true << german;
    QTest::newRow("fr_FR") << QString() << QStringLiteral("fr_FR") << true << french;
    QTest::newRow("en_US, none") << QString() << QStringLiteral("en_US") << false << english;
    QTest::newRow("xx, none") << QString() << QStringLiteral("xx") << false << english;
    QTest::newRow("fr_FR replaces de_DE")
        << QStringLiteral("de_DE") << QStringLiteral("fr_FR") << true << french;
    // A false result still has an effect: the German catalogue goes, and the message is the
    // English source text again.
    QTest::newRow("en_US removes de_DE")
        << QStringLiteral("de_DE") << QStringLiteral("en_US") << false << english;
}

// The catalogues built into the library, installed by the library itself.
void tst_ShippedTranslations::installTranslations()
{
    QFETCH(QString, earlier);
    QFETCH(QString, locale);
    QFETCH(bool, installed);
    QFETCH(QString, expected);

    // The installed catalogue outlives this function, so each row takes it out again, even after a
    // failure. The check on the next line relies on that.
    const auto uninstall = qScopeGuard([] { Credvault::installTranslations(QLocale::c()); });
    QCOMPARE(missingEntryMessage(), QStringLiteral("Entry not found"));
    if (!earlier.isEmpty()) {
        QVERIFY(Credvault::installTranslations(QLocale(earlier)));
        // Shows that the earlier catalogue really was in use. Without this, "en_US removes de_DE"
        // would also pass if German had never been installed, since it ends in English either way.
        QVERIFY(missingEntryMessage() != QLatin1String("Entry not found"));
    }

    QCOMPARE(Credvault::installTranslations(QLocale(locale)), installed);
    QCOMPARE(missingEntryMessage(), expected);
}

// Creates the QCoreApplication that the translators and the event loop in readMessage() need,
// without a GUI.
QTEST_GUILESS_MAIN(tst_ShippedTranslations)
#include "tst_shippedtranslations.moc"
