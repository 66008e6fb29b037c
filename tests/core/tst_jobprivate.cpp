// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"

#include <QSettings>
#include <QTest>

using Credvault::JobPrivate;

namespace {
// Counts every message logged while it exists.
class MessageCounter
{
public:
    // The handler is process-wide, so the previous one is kept and put back by the destructor,
    // even when a failed check leaves the test early.
    MessageCounter() { previous = qInstallMessageHandler(&MessageCounter::count); }
    ~MessageCounter() { qInstallMessageHandler(previous); }
    // Static because a message handler is a plain function without an object. The constructor does
    // not reset it, so set it to 0 before counting.
    static inline int messages = 0;

private:
    static void count(QtMsgType, const QMessageLogContext &, const QString &) { ++messages; }
    QtMessageHandler previous;
};
} // namespace

class tst_JobPrivate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stringToMode_data();
    void stringToMode();
    void modeRoundTrip_data();
    void modeRoundTrip();
    void unknownModeHasNullName();
    void unknownModeIsLoggedInTheDefaultCategory();
};

void tst_JobPrivate::stringToMode_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("logged");

    // Names match exactly, including case. The digits 1 and 2 are accepted as well, but 3 is not,
    // although Map has a name. Everything else falls back to Text and logs a message.
    QTest::newRow("Text") << QStringLiteral("Text") << int(JobPrivate::Text) << false;
    QTest::newRow("Binary") << QStringLiteral("Binary") << int(JobPrivate::Binary) << false;
    QTest::newRow("Map") << QStringLiteral("Map") << int(JobPrivate::Map) << false;
    QTest::newRow("digit 1 is Text") << QStringLiteral("1") << int(JobPrivate::Text) << false;
    QTest::newRow("digit 2 is Binary") << QStringLiteral("2") << int(JobPrivate::Binary) << false;
    QTest::newRow("digit 0") << QStringLiteral("0") << int(JobPrivate::Text) << true;
    QTest::newRow("digit 3") << QStringLiteral("3") << int(JobPrivate::Text) << true;
    QTest::newRow("empty") << QString() << int(JobPrivate::Text) << true;
    QTest::newRow("lower case text") << QStringLiteral("text") << int(JobPrivate::Text) << true;
    QTest::newRow("upper case binary") << QStringLiteral("BINARY") << int(JobPrivate::Text) << true;
    QTest::newRow("non-ASCII") << QStringLiteral("Bin\u00e4r") << int(JobPrivate::Text) << true;
}

void tst_JobPrivate::stringToMode()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(bool, logged);

    // The expected message must be announced before the call; the test fails if it never comes.
    // For the row "lower case text" it is: Unexpected mode string 'text'.
    if (logged) {
        const QByteArray line = "Unexpected mode string '" + name.toLocal8Bit() + "'";
        QTest::ignoreMessage(QtCriticalMsg, line.constData());
    }
    QCOMPARE(int(JobPrivate::stringToMode(name)), mode);
}

void tst_JobPrivate::modeRoundTrip_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("name");
    QTest::newRow("Text") << int(JobPrivate::Text) << QStringLiteral("Text");
    QTest::newRow("Binary") << int(JobPrivate::Binary) << QStringLiteral("Binary");
    QTest::newRow("Map") << int(JobPrivate::Map) << QStringLiteral("Map");
}

void tst_JobPrivate::modeRoundTrip()
{
    QFETCH(int, mode);
    QFETCH(QString, name);
    MessageCounter::messages = 0;
    MessageCounter counter;
    QCOMPARE(JobPrivate::modeToString(JobPrivate::Mode(mode)), name);
    QCOMPARE(int(JobPrivate::stringToMode(name)), mode);
    // Neither direction may log anything for a known mode.
    QCOMPARE(MessageCounter::messages, 0);
}

void tst_JobPrivate::unknownModeHasNullName()
{
    // A value without a name gives a null string. Passed back in, it is reported as '' and becomes
    // Text, so the round trip does not restore it.
    const QString name = JobPrivate::modeToString(JobPrivate::Mode(3));
    QVERIFY(name.isNull());
    QTest::ignoreMessage(QtCriticalMsg, "Unexpected mode string ''");
    QCOMPARE(JobPrivate::stringToMode(name), JobPrivate::Text);
}

namespace {
struct LoggedContext
{
    QByteArray category;
    // Starts as true, so the test cannot pass on a value that the handler never set.
    bool hasLocation = true;
    int count = 0;
};
LoggedContext logged;

void recordContext(QtMsgType, const QMessageLogContext &context, const QString &)
{
    ++logged.count;
    // Copied into a QByteArray, since the context is only lent to the handler for the call.
    logged.category = context.category;
    logged.hasLocation = context.file || context.line || context.function;
}
} // namespace

void tst_JobPrivate::unknownModeIsLoggedInTheDefaultCategory()
{
    const QtMessageHandler previous = qInstallMessageHandler(recordContext);
    JobPrivate::stringToMode(QStringLiteral("Unknown"));
    // Restored before the checks, because a failing QCOMPARE returns at once and would leave the
    // recording handler installed.
    qInstallMessageHandler(previous);
    QCOMPARE(logged.count, 1);
    // "default" is the category Qt gives to messages logged without one of their own.
    QCOMPARE(logged.category, QByteArray("default"));
    QVERIFY(!logged.hasLocation);
}

QTEST_GUILESS_MAIN(tst_JobPrivate)
#include "tst_jobprivate.moc"
