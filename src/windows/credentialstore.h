// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_CREDENTIALSTORE_H
#define CREDVAULT_CREDENTIALSTORE_H

#include "jobtypes.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace Credvault {

/// A generic credential of the user, as read from the Credential Manager.
struct StoredCredential
{
    QString target;
    QString userName;
    QString comment;
    QByteArray blob;
};

/**
 * The calls of the Credential Manager on generic credentials that the jobs
 * make: CredReadW, CredWriteW (persisted for the user on this machine),
 * CredDeleteW and CredEnumerateW.
 *
 * Each call's error is read from GetLastError() at once and mapped:
 * ERROR_NOT_FOUND is EntryNotFound, ERROR_NO_SUCH_LOGON_SESSION (no
 * credential store for the logon session) AccessError, anything else
 * OtherError with the system's message. Every string the system returns is
 * copied to memory of Qt's own before Qt reads it: after a blob of odd length
 * Wine returns names at odd addresses, which Qt's vectorised conversions do
 * not expect.
 */
class CREDVAULT_EXPORT CredentialStore
{
public:
    /// The largest blob that Windows stores (CRED_MAX_CREDENTIAL_BLOB_SIZE,
    /// 5 * 512 bytes; MinGW's header still has the older 512). Wine takes
    /// any size: the library keeps to this itself.
    static constexpr qsizetype maximumBlobSize = 5 * 512;

    static JobTypes::Result read(const QString &target, StoredCredential *credential);
    static JobTypes::Result write(const StoredCredential &credential);
    /// Removing a credential that is not there gives EntryNotFound.
    static JobTypes::Result remove(const QString &target);
    /// The credentials whose target names match @p filter (a prefix and a
    /// final "*"); none found is a success.
    static JobTypes::Result enumerate(const QString &filter, QList<StoredCredential> *credentials);

    /// The result of a call that failed with the system error @p error;
    /// @p what is the message, whose %1 is the system's text.
    static JobTypes::Result failure(unsigned long error, const char *what);
};

} // namespace Credvault

#endif // CREDVAULT_CREDENTIALSTORE_H
