// SPDX-License-Identifier: BSD-3-Clause
#include "entrycredentials.h"

#include "credentialstore.h"
#include "processlock.h"
#include "targetname.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace Credvault {

namespace {

const char owner[] = "Credvault";
const char commentPrefix[] = "credvault:1";
const char partComment[] = "credvault:1;part";

// What a head's comment says.
struct Head
{
    JobTypes::Mode mode = JobTypes::Text;
    /// Zero parts: the value is the head's blob.
    int parts = 0;
    quint64 generation = 0;
    qsizetype size = 0;
};

int partCount(qsizetype size)
{
    return int((size + CredentialStore::maximumBlobSize - 1) / CredentialStore::maximumBlobSize);
}

QString headComment(const Head &head)
{
    QString comment =
        QLatin1String(commentPrefix) + QLatin1String(";mode=") + JobTypes::modeToString(head.mode);
    if (head.parts > 0)
        comment += QStringLiteral(";generation=%1;parts=%2;size=%3")
                       .arg(head.generation, 16, 16, QLatin1Char('0'))
                       .arg(head.parts)
                       .arg(head.size);
    return comment;
}

std::optional<Head> parseHead(const StoredCredential &credential)
{
    if (credential.userName != QLatin1String(owner))
        return std::nullopt;
    const QList<QStringView> fields = QStringView(credential.comment).split(u';');
    if ((fields.size() != 2 && fields.size() != 5) || fields.at(0) != QLatin1String(commentPrefix))
        return std::nullopt;
    Head head;
    if (fields.at(1) == QLatin1String("mode=Text"))
        head.mode = JobTypes::Text;
    else if (fields.at(1) == QLatin1String("mode=Binary"))
        head.mode = JobTypes::Binary;
    else
        return std::nullopt;
    if (fields.size() == 5) {
        bool read[3] = {false, false, false};
        if (fields.at(2).startsWith(u"generation="))
            head.generation = fields.at(2).mid(11).toULongLong(&read[0], 16);
        if (fields.at(3).startsWith(u"parts="))
            head.parts = fields.at(3).mid(6).toInt(&read[1]);
        if (fields.at(4).startsWith(u"size="))
            head.size = fields.at(4).mid(5).toLongLong(&read[2]);
        if (!read[0] || !read[1] || !read[2] || head.size <= CredentialStore::maximumBlobSize
            || head.size > EntryCredentials::maximumValueSize || head.parts != partCount(head.size)
            || !credential.blob.isEmpty())
            return std::nullopt;
    } else if (credential.blob.size() > CredentialStore::maximumBlobSize) {
        return std::nullopt;
    }
    // One spelling only.
    if (headComment(head) != credential.comment)
        return std::nullopt;
    return head;
}

QString translated(const char *message)
{
    return QCoreApplication::translate("Credvault::EntryCredentials", message);
}

JobTypes::Result foreignCredential(const QString &target)
{
    return {OtherError,
            translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials",
                                         "Another program's credential has the entry's target name "
                                         "\"%1\"; it is left as it is"))
                .arg(target)};
}

JobTypes::Result damaged(const QString &target)
{
    return {OtherError,
            translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials",
                                         "The entry's value is damaged: a part of it is missing or is "
                                         "not the library's (\"%1\")"))
                .arg(target)};
}

// Long enough for another process's write of the largest value on a slow machine.
constexpr std::chrono::minutes lockTimeout(2);
constexpr std::chrono::milliseconds longestLockPause(16);

// The lock of the user's credentials against the library's other processes:
// held while the work runs, released by the system should the process die.
struct CredentialsLock
{
    JobTypes::Result result;
    std::unique_ptr<ProcessLock> lock;
};

CredentialsLock lockCredentials()
{
    static const QString fileName = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QLatin1String("/credvault/credentials.lock");
    CredentialsLock locked;
    const QDeadlineTimer deadline(lockTimeout);
    std::chrono::milliseconds pause(1);
    for (;;) {
        auto lock = std::make_unique<ProcessLock>();
        switch (lock->tryLock(fileName)) {
        case ProcessLock::Locked:
            locked.lock = std::move(lock);
            return locked;
        case ProcessLock::Unavailable:
            // No lock file can be made where the user cannot write: none of
            // the library's processes can take it either.
            return locked;
        case ProcessLock::NotAFile:
            locked.result = {
                AccessError,
                translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials",
                                             "Could not lock the credentials: the lock file is not "
                                             "a regular file"))};
            return locked;
        case ProcessLock::Busy:
            break;
        }
        if (deadline.hasExpired()) {
            locked.result = {
                AccessError,
                translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials",
                                             "Could not lock the credentials: another process kept "
                                             "them locked"))};
            return locked;
        }
        QThread::msleep(static_cast<unsigned long>(pause.count()));
        pause = std::min(pause * 2, longestLockPause);
    }
}

// The head of the entry, when there is one of the library's: EntryNotFound
// when there is none, OtherError when another program's is in its place.
JobTypes::Result readHead(const QString &target, StoredCredential *credential, std::optional<Head> *head,
                          bool *foreign = nullptr)
{
    head->reset();
    if (foreign)
        *foreign = false;
    const JobTypes::Result read = CredentialStore::read(target, credential);
    if (read.error != NoError)
        return read;
    // The store compares without case: "CREDVAULT/..." is another program's.
    if (credential->target == target)
        *head = parseHead(*credential);
    if (*head)
        return {};
    if (foreign)
        *foreign = true;
    return foreignCredential(target);
}

// Removes the library's parts below @p target, except those of @p keptGeneration.
void removeParts(const QString &target, std::optional<quint64> keptGeneration)
{
    QList<StoredCredential> parts;
    if (CredentialStore::enumerate(TargetName::partsFilter(target), &parts).error != NoError)
        return;
    for (const StoredCredential &part : std::as_const(parts)) {
        const std::optional<TargetName::Decoded> decoded = TargetName::decode(part.target);
        if (!decoded || !decoded->isPart || !EntryCredentials::isOwnedPart(part)
            || !part.target.startsWith(target + QLatin1Char('/')))
            continue;
        if (keptGeneration && decoded->generation == *keptGeneration)
            continue;
        // What cannot be removed now is left for a later write or delete.
        CredentialStore::remove(part.target);
    }
}

JobTypes::Result readParts(const QString &target, const Head &head, QByteArray *data)
{
    QByteArray value;
    value.reserve(head.size);
    for (int index = 0; index < head.parts; ++index) {
        const QString partTarget = TargetName::part(target, head.generation, index);
        StoredCredential part;
        const JobTypes::Result read = CredentialStore::read(partTarget, &part);
        if (read.error == EntryNotFound)
            return damaged(partTarget);
        if (read.error != NoError)
            return read;
        const qsizetype expected = index + 1 < head.parts
            ? CredentialStore::maximumBlobSize
            : head.size - qsizetype(index) * CredentialStore::maximumBlobSize;
        if (part.target != partTarget || !EntryCredentials::isOwnedPart(part) || part.blob.size() != expected)
            return damaged(partTarget);
        value += part.blob;
    }
    *data = value;
    return {};
}

} // namespace

bool EntryCredentials::isOwnedHead(const StoredCredential &credential)
{
    const std::optional<TargetName::Decoded> decoded = TargetName::decode(credential.target);
    return decoded && !decoded->isPart && parseHead(credential);
}

bool EntryCredentials::isOwnedPart(const StoredCredential &credential)
{
    return credential.userName == QLatin1String(owner) && credential.comment == QLatin1String(partComment)
        && credential.blob.size() <= CredentialStore::maximumBlobSize;
}

JobTypes::Result EntryCredentials::read(const QString &service, const QString &key, QByteArray *data)
{
    const QString target = TargetName::head(service, key);
    StoredCredential credential;
    std::optional<Head> head;
    bool foreign = false;
    JobTypes::Result result = readHead(target, &credential, &head, &foreign);
    if (foreign)
        // Another program's credential is no entry.
        return {EntryNotFound,
                translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials", "Entry not found"))};
    if (result.error != NoError)
        return result;
    if (head->parts == 0) {
        *data = credential.blob;
        return {};
    }
    // In parts: read them as the head names them, with no writer in between.
    const CredentialsLock locked = lockCredentials();
    if (locked.result.error != NoError)
        return locked.result;
    result = readHead(target, &credential, &head, &foreign);
    if (foreign)
        return {EntryNotFound,
                translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials", "Entry not found"))};
    if (result.error != NoError)
        return result;
    if (head->parts == 0) {
        *data = credential.blob;
        return {};
    }
    return readParts(target, *head, data);
}

JobTypes::Result EntryCredentials::write(const QString &service, const QString &key, const QByteArray &data,
                                         JobTypes::Mode mode)
{
    const QString target = TargetName::head(service, key);
    const CredentialsLock locked = lockCredentials();
    if (locked.result.error != NoError)
        return locked.result;

    StoredCredential old;
    std::optional<Head> oldHead;
    const JobTypes::Result readOld = readHead(target, &old, &oldHead);
    if (readOld.error != NoError && readOld.error != EntryNotFound)
        return readOld;

    Head head;
    head.mode = mode;
    StoredCredential written;
    written.target = target;
    written.userName = QLatin1String(owner);
    if (data.size() > CredentialStore::maximumBlobSize) {
        // A generation that no credential below the head has, not even another program's.
        QList<StoredCredential> existing;
        const JobTypes::Result listed =
            CredentialStore::enumerate(TargetName::partsFilter(target), &existing);
        if (listed.error != NoError)
            return listed;
        QSet<quint64> taken;
        for (const StoredCredential &credential : std::as_const(existing)) {
            if (const std::optional<TargetName::Decoded> decoded = TargetName::decode(credential.target))
                taken.insert(decoded->generation);
        }
        do {
            head.generation = QRandomGenerator::system()->generate64();
        } while (taken.contains(head.generation) || (oldHead && oldHead->generation == head.generation));
        head.size = data.size();
        head.parts = partCount(data.size());
        StoredCredential part;
        part.userName = QLatin1String(owner);
        part.comment = QLatin1String(partComment);
        for (int index = 0; index < head.parts; ++index) {
            part.target = TargetName::part(target, head.generation, index);
            part.blob = data.mid(qsizetype(index) * CredentialStore::maximumBlobSize,
                                 CredentialStore::maximumBlobSize);
            const JobTypes::Result stored = CredentialStore::write(part);
            if (stored.error != NoError) {
                removeParts(target, oldHead ? std::optional<quint64>(oldHead->generation) : std::nullopt);
                return stored;
            }
        }
    } else {
        written.blob = data;
    }
    written.comment = headComment(head);
    const JobTypes::Result stored = CredentialStore::write(written);
    if (stored.error != NoError) {
        if (head.parts > 0)
            removeParts(target, oldHead ? std::optional<quint64>(oldHead->generation) : std::nullopt);
        return stored;
    }
    // The old generation's parts, and those of writes that never got as far
    // as their head.
    if (head.parts > 0 || (oldHead && oldHead->parts > 0))
        removeParts(target, head.parts > 0 ? std::optional<quint64>(head.generation) : std::nullopt);
    return {};
}

JobTypes::Result EntryCredentials::remove(const QString &service, const QString &key)
{
    const QString target = TargetName::head(service, key);
    const CredentialsLock locked = lockCredentials();
    if (locked.result.error != NoError)
        return locked.result;
    StoredCredential old;
    std::optional<Head> oldHead;
    const JobTypes::Result readOld = readHead(target, &old, &oldHead);
    if (readOld.error == NoError) {
        const JobTypes::Result removed = CredentialStore::remove(target);
        if (removed.error != NoError && removed.error != EntryNotFound)
            return removed;
    } else if (readOld.error != EntryNotFound) {
        return readOld;
    }
    removeParts(target, std::nullopt);
    return {};
}

JobTypes::Result EntryCredentials::list(const QString &service, QStringList *keys)
{
    keys->clear();
    QList<StoredCredential> found;
    const JobTypes::Result listed = CredentialStore::enumerate(TargetName::serviceFilter(service), &found);
    if (listed.error != NoError)
        return listed;
    for (const StoredCredential &credential : std::as_const(found)) {
        const std::optional<TargetName::Decoded> decoded = TargetName::decode(credential.target);
        // The filter matches without case; the names must match exactly.
        if (decoded && !decoded->isPart && decoded->service == service && parseHead(credential))
            keys->append(decoded->key);
    }
    keys->sort();
    return {};
}

JobTypes::Result EntryCredentials::removeAll(const QString &service, QStringList *keys)
{
    keys->clear();
    const CredentialsLock locked = lockCredentials();
    if (locked.result.error != NoError)
        return locked.result;
    QList<StoredCredential> found;
    const JobTypes::Result listed = CredentialStore::enumerate(TargetName::serviceFilter(service), &found);
    if (listed.error != NoError)
        return listed;

    // The library's heads by key, and its parts.
    QMap<QString, std::optional<Head>> heads;
    QList<std::pair<TargetName::Decoded, QString>> parts;
    for (const StoredCredential &credential : std::as_const(found)) {
        const std::optional<TargetName::Decoded> decoded = TargetName::decode(credential.target);
        if (!decoded || decoded->service != service)
            continue;
        if (decoded->isPart) {
            if (isOwnedPart(credential))
                parts.append({*decoded, credential.target});
        } else if (const std::optional<Head> head = parseHead(credential)) {
            heads.insert(decoded->key, head);
        }
    }
    JobTypes::Result result;
    QSet<QString> kept;
    for (auto head = heads.cbegin(); head != heads.cend(); ++head) {
        if (result.error != NoError) {
            kept.insert(head.key());
            continue;
        }
        const JobTypes::Result removed = CredentialStore::remove(TargetName::head(service, head.key()));
        if (removed.error != NoError && removed.error != EntryNotFound) {
            result = removed;
            kept.insert(head.key());
            continue;
        }
        keys->append(head.key());
    }
    // The parts of the entries removed, and those that no head names.
    for (const auto &[decoded, target] : std::as_const(parts)) {
        if (kept.contains(decoded.key)) {
            const std::optional<Head> &head = heads.value(decoded.key);
            if (head && head->parts > 0 && head->generation == decoded.generation)
                continue;
        }
        CredentialStore::remove(target);
    }
    return result;
}

} // namespace Credvault
