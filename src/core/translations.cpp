// SPDX-License-Identifier: BSD-3-Clause
#include <credvault.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

namespace Credvault {

bool installTranslations(const QLocale &locale)
{
    // The catalogue of the previous call, owned by the application.
    static QPointer<QTranslator> installed;

    QCoreApplication *const application = QCoreApplication::instance();
    if (!application)
        return false;
    // A translator removes itself from the application when it is deleted.
    delete installed;
    // Built into the library from translations/, so that no path depends on
    // where the library or the application is installed.
    auto *translator = new QTranslator(application);
    if (!translator->load(locale, QStringLiteral("credvault"), QStringLiteral("_"),
                          QStringLiteral(":/credvault/translations"))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

} // namespace Credvault
