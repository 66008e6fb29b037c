// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QQmlApplicationEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

// Drives the QML example's window as a user would: a save, a load, a delete.
class tst_QmlExample : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void saveLoadDelete();

private:
    QObject *find(const char *name) const { return window->findChild<QObject *>(QString::fromLatin1(name)); }
    QString text(const char *name) const
    {
        return QQmlProperty::read(find(name), QStringLiteral("text")).toString();
    }
    void setText(const char *name, const QString &value)
    {
        QVERIFY(QQmlProperty::write(find(name), QStringLiteral("text"), value));
    }
    void click(const char *name)
    {
        auto *button = qobject_cast<QQuickItem *>(find(name));
        QVERIFY(button);
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    int listedKeys() const { return QQmlProperty::read(find("keyList"), QStringLiteral("count")).toInt(); }

    QQuickWindow *window = nullptr;
};

void tst_QmlExample::saveLoadDelete()
{
    // On the host platform, loading the library starts the JVM, which
    // must not happen inside the plugin loader's dlopen() on the QML thread: the JVM's
    // threads would wait for the loader's lock. Using the library here loads it with
    // the program.
    QVERIFY(Credvault::isAvailable());
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral(CREDVAULT_QML_IMPORT_PATH));
    engine.load(QUrl::fromLocalFile(QStringLiteral(CREDVAULT_QML_EXAMPLE_MAIN)));
    QVERIFY(!engine.rootObjects().isEmpty());
    window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    setText("serviceField", QStringLiteral("example test"));
    setText("keyField", QStringLiteral("accounts/alice"));
    setText("secretField", QStringLiteral("s3cret"));
    click("saveButton");
    QTRY_COMPARE_WITH_TIMEOUT(text("statusLabel"), QStringLiteral("Saved \"accounts/alice\""), 20000);
    QTRY_COMPARE(listedKeys(), 1);

    setText("secretField", QString());
    click("loadButton");
    QTRY_COMPARE_WITH_TIMEOUT(text("secretField"), QStringLiteral("s3cret"), 20000);

    click("deleteButton");
    QTRY_COMPARE_WITH_TIMEOUT(text("statusLabel"), QStringLiteral("Deleted \"accounts/alice\""), 20000);
    QTRY_COMPARE(listedKeys(), 0);

    click("loadButton");
    QTRY_COMPARE_WITH_TIMEOUT(text("statusLabel"),
                              QStringLiteral("Load failed: EntryNotFound: Entry not found"), 20000);
}

QTEST_MAIN(tst_QmlExample)
#include "tst_qmlexample.moc"
