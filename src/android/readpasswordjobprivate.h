// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_READPASSWORDJOBPRIVATE_H
#define CREDVAULT_READPASSWORDJOBPRIVATE_H

#include "entryjobprivate.h"

namespace Credvault {

class CREDVAULT_EXPORT ReadPasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);

    void scheduledStart() override;

    /// Finds the record and mode of @p key in @p store.
    static Result lookUp(PlainTextStore &store, const QString &key, QByteArray *stored, Mode *mode);
    /// Decrypts @p stored, a record of either layout.
    static Result decryptEntry(const QString &alias, const QByteArray &stored, QByteArray *data);
};

} // namespace Credvault

#endif // CREDVAULT_READPASSWORDJOBPRIVATE_H
