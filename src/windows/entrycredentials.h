// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYCREDENTIALS_H
#define CREDVAULT_ENTRYCREDENTIALS_H

#include "jobtypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Credvault {

struct StoredCredential;

/**
 * The credentials that hold entries, and the one rule for which of them are
 * the library's.
 *
 * **Ownership.** A credential is the library's when its target name is
 * spelled exactly as TargetName spells one (the prefix "credvault/", the
 * encoded names, nothing that differs from it but in case), its user name is
 * "Credvault" and its comment is one of the library's: "credvault:1;mode=M"
 * and, for a value held in parts, ";generation=G;parts=N;size=S" after it,
 * for an entry's head; "credvault:1;part" for a part. Any other credential
 * belongs to another program: a write or delete that meets one under its
 * target name fails with OtherError and leaves it as it is, and a list or
 * delete-all passes it by.
 *
 * **Values.** A value of at most CredentialStore::maximumBlobSize bytes is the
 * head's blob. A larger one, up to maximumValueSize, is cut into parts of that
 * size, each a credential of its own under a generation that the head names.
 * A write stores the new generation's parts first, then replaces the head in
 * one CredWriteW, then removes the parts of the old generation: a write that
 * fails or is killed at any point leaves the old head, and so the old value,
 * or the new one. Before it stores the parts, the write names their
 * generation in the head as pending ("...;pending=G"; in place of a missing
 * entry, a head "credvault:1;absent;pending=G" that holds no value), so that
 * the parts of a write killed on the way are known by name: the next write or
 * delete of the entry removes them, as does a delete-all of its service, which
 * removes every part of the library's that no remaining head names. A part's
 * generation is 64 bits of the system's random numbers: no credential of
 * another program is expected under a part's name.
 *
 * **Processes.** Writes and deletes, and reads of values in parts, run under
 * a lock that the processes of the user take on a file in the user's local
 * application data: two writers of one entry take turns, and
 * the one that comes second replaces the first one's value whole. A read of a
 * value held in the head alone is one CredReadW, which needs no lock.
 *
 * The functions are the work of a job: they block, and touch nothing of it.
 */
class CREDVAULT_EXPORT EntryCredentials
{
public:
    /// The largest value an entry holds: 1 MiB.
    static constexpr qsizetype maximumValueSize = 1024 * 1024;

    static JobTypes::Result read(const QString &service, const QString &key, QByteArray *data);
    static JobTypes::Result write(const QString &service, const QString &key, const QByteArray &data,
                                  JobTypes::Mode mode);
    /// Whether the entry is there, from its head alone: a value in parts is
    /// not read. Another program's credential under the name is no entry.
    static JobTypes::Result contains(const QString &service, const QString &key, bool *found);
    /// Removing an entry that is not there succeeds.
    static JobTypes::Result remove(const QString &service, const QString &key);
    /// The keys of @p service's entries, sorted.
    static JobTypes::Result list(const QString &service, QStringList *keys);
    /// Removes every entry of @p service; @p keys gets those removed, sorted.
    static JobTypes::Result removeAll(const QString &service, QStringList *keys);

    /// Whether @p credential is a head of the library's.
    static bool isOwnedHead(const StoredCredential &credential);
    /// Whether @p credential is a part of the library's.
    static bool isOwnedPart(const StoredCredential &credential);
};

} // namespace Credvault

#endif // CREDVAULT_ENTRYCREDENTIALS_H
