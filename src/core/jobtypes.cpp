// SPDX-License-Identifier: BSD-3-Clause
#include "jobtypes.h"

#include <QMessageLogger>

namespace Credvault {

QString JobTypes::modeToString(Mode mode)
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

JobTypes::Mode JobTypes::stringToMode(const QString &name)
{
    // Older records name the mode by a digit, one more than the enumerator.
    if (name == QLatin1String("Text") || name == QLatin1String("1"))
        return Text;
    if (name == QLatin1String("Binary") || name == QLatin1String("2"))
        return Binary;
    if (name == QLatin1String("Map"))
        return Map;

    // Qt's default category, with no source location, as qCritical() gives in a release build.
    QMessageLogger(nullptr, 0, nullptr, "default")
        .critical("Unexpected mode string '%s'", name.toLocal8Bit().constData());
    return Text;
}

} // namespace Credvault
