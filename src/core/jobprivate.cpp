// SPDX-License-Identifier: BSD-3-Clause
#include "jobprivate.h"

#include <QMessageLogger>

namespace Credvault {

JobPrivate::JobPrivate(const QString &service, Job *q)
    : QObject(nullptr)
    , q(q)
    , service(service)
{ }

JobPrivate::~JobPrivate() = default;

QString JobPrivate::modeToString(Mode mode)
{
    switch (mode) {
    case Text:
        return QStringLiteral("Text");
    case Binary:
        return QStringLiteral("Binary");
    case Map:
        return QStringLiteral("Map");
    }
    return QString();
}

JobPrivate::Mode JobPrivate::stringToMode(const QString &name)
{
    // Older records name the mode by a digit, one more than the enumerator.
    if (name == QLatin1String("Text") || name == QLatin1String("1"))
        return Text;
    if (name == QLatin1String("Binary") || name == QLatin1String("2"))
        return Binary;
    if (name == QLatin1String("Map"))
        return Map;

    QMessageLogger().critical("Unexpected mode string '%s'", name.toLocal8Bit().constData());
    return Text;
}

} // namespace Credvault
