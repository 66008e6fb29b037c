// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JOBTYPES_H
#define CREDVAULT_JOBTYPES_H

#include "credvault.h"

#include <QString>

namespace Credvault {

/// What the jobs and the entry store share: how an entry's data is meant to
/// be read back, and what a step of a job gave.
struct CREDVAULT_EXPORT JobTypes
{
    /// How an entry's data is meant to be read back.
    enum Mode {
        Text = 0,
        Binary = 1,
        Map = 2,
    };

    /// What one run of a job, or one step of it, gave: NoError and a null
    /// message on success.
    struct Result
    {
        Error error = NoError;
        QString message;
    };

    static QString modeToString(Mode mode);
    static Mode stringToMode(const QString &name);
};

} // namespace Credvault

#endif // CREDVAULT_JOBTYPES_H
