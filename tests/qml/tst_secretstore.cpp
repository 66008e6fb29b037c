// SPDX-License-Identifier: BSD-3-Clause
#include <QQmlEngine>
#include <QtQuickTest>

// Finds the module Credvault in the build tree.
class Setup : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(CREDVAULT_QML_IMPORT_PATH));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_secretstore, Setup)

#include "tst_secretstore.moc"
