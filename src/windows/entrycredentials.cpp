// SPDX-License-Identifier: BSD-3-Clause
#include "entrycredentials.h"

#include "credentialstore.h"
#include "targetname.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include <windows.h>

namespace Credvault {

namespace {

const char owner[] = "Credvault";
const char commentPrefix[] = "credvault:1";
const char partComment[] = "credvault:1;part";

// What a head's comment says.
struct Head
{
    /// False for the head that a write of parts puts in place of a missing
    /// entry before it stores them: it holds no value.
    bool holdsValue = true;
    JobTypes::Mode mode = JobTypes::Text;
    /// Zero parts: the value is the head's blob.
    int parts = 0;
    quint64 generation = 0;
    qsizetype size = 0;
    /// The generation whose parts a write is storing, or was when it stopped.
    std::optional<quint64> pending;
};

Head absentHead()
{
    Head head;
    head.holdsValue = false;
    return head;
}

int partCount(qsizetype size)
{
    return int((size + CredentialStore::maximumBlobSize - 1) / CredentialStore::maximumBlobSize);
}

QString hex(quint64 generation)
{
    return QStringLiteral("%1").arg(generation, 16, 16, QLatin1Char('0'));
}

QString headComment(const Head &head)
{
    QString comment = QLatin1String(commentPrefix);
    if (head.holdsValue)
        comment += QLatin1String(";mode=") + JobTypes::modeToString(head.mode);
    else
        comment += QLatin1String(";absent");
    if (head.holdsValue && head.parts > 0)
        comment += QStringLiteral(";generation=%1;parts=%2;size=%3")
                       .arg(hex(head.generation))
                       .arg(head.parts)
                       .arg(head.size);
    if (head.pending)
        comment += QLatin1String(";pending=") + hex(*head.pending);
    return comment;
}

std::optional<quint64> readField(QStringView field, QStringView name, int base)
{
    if (!field.startsWith(name) || field.size() <= name.size() || field.at(name.size()) != u'=')
        return std::nullopt;
    bool read = false;
    const quint64 value = field.mid(name.size() + 1).toULongLong(&read, base);
    return read ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<Head> parseHead(const StoredCredential &credential)
{
    if (credential.userName != QLatin1String(owner))
        return std::nullopt;
    QList<QStringView> fields = QStringView(credential.comment).split(u';');
    if (fields.size() < 2 || fields.takeFirst() != QLatin1String(commentPrefix))
        return std::nullopt;
    Head head;
    const QStringView first = fields.takeFirst();
    if (first == QLatin1String("mode=Text"))
        head.mode = JobTypes::Text;
    else if (first == QLatin1String("mode=Binary"))
        head.mode = JobTypes::Binary;
    else if (first == QLatin1String("absent"))
        head.holdsValue = false;
    else
        return std::nullopt;
    if (head.holdsValue && fields.size() >= 3) {
        const std::optional<quint64> generation = readField(fields.at(0), u"generation", 16);
        const std::optional<quint64> parts = readField(fields.at(1), u"parts", 10);
        const std::optional<quint64> size = readField(fields.at(2), u"size", 10);
        if (!generation || !parts || !size || *size <= quint64(CredentialStore::maximumBlobSize)
            || *size > quint64(EntryCredentials::maximumValueSize))
            return std::nullopt;
        head.generation = *generation;
        head.parts = int(*parts);
        head.size = qsizetype(*size);
        if (head.parts != partCount(head.size) || !credential.blob.isEmpty())
            return std::nullopt;
        fields.remove(0, 3);
    }
    if (!fields.isEmpty()) {
        head.pending = readField(fields.takeFirst(), u"pending", 16);
        if (!head.pending)
            return std::nullopt;
    }
    if (!fields.isEmpty() || credential.blob.size() > CredentialStore::maximumBlobSize
        || (!head.holdsValue && !credential.blob.isEmpty()))
        return std::nullopt;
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

// The lock of the user's credentials against the library's other processes,
// a lock on a file in the user's local application data: held while a job's
// work runs, released by the system should the process die. The file stays
// open for the life of the process, so that a job takes the lock in one call.
class CredentialsLock
{
public:
    CredentialsLock()
    {
        LockFile &file = lockFile();
        m_locker = std::make_unique<QMutexLocker<QMutex>>(&file.mutex);
        if (!file.opened) {
            file.opened = true;
            const QString directory = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                + QLatin1String("/credvault");
            QDir().mkpath(directory);
            const QString name = QDir::toNativeSeparators(directory + QLatin1String("/credentials.lock"));
            file.handle =
                CreateFileW(reinterpret_cast<const wchar_t *>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            BY_HANDLE_FILE_INFORMATION information;
            if (file.handle != INVALID_HANDLE_VALUE
                && (GetFileType(file.handle) != FILE_TYPE_DISK
                    || !GetFileInformationByHandle(file.handle, &information)
                    || (information.dwFileAttributes
                        & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))) {
                CloseHandle(file.handle);
                file.handle = INVALID_HANDLE_VALUE;
                file.notAFile = true;
            }
        }
        if (file.notAFile) {
            m_result = {AccessError,
                        translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials",
                                                     "Could not lock the credentials: the lock file is "
                                                     "not a regular file"))};
            return;
        }
        // No lock file can be made where the user cannot write: none of the
        // library's processes can take it either.
        if (file.handle == INVALID_HANDLE_VALUE)
            return;
        const QDeadlineTimer deadline(lockTimeout);
        std::chrono::milliseconds pause(1);
        for (;;) {
            OVERLAPPED whole = {};
            if (LockFileEx(file.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                           MAXDWORD, &whole)) {
                m_handle = file.handle;
                return;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION || deadline.hasExpired())
                break;
            QThread::msleep(static_cast<unsigned long>(pause.count()));
            pause = std::min(pause * 2, longestLockPause);
        }
        m_result = {AccessError,
                    translated(QT_TRANSLATE_NOOP(
                        "Credvault::EntryCredentials",
                        "Could not lock the credentials: another process kept them locked"))};
    }
    ~CredentialsLock()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED whole = {};
        UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &whole);
    }
    const JobTypes::Result &result() const { return m_result; }

private:
    Q_DISABLE_COPY(CredentialsLock)

    struct LockFile
    {
        QMutex mutex;
        bool opened = false;
        bool notAFile = false;
        HANDLE handle = INVALID_HANDLE_VALUE;
    };
    static LockFile &lockFile()
    {
        // Never destroyed: work may still run as the process ends.
        static LockFile *const file = new LockFile;
        return *file;
    }

    JobTypes::Result m_result;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<QMutexLocker<QMutex>> m_locker;
};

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

// Removes the library's parts of @p generation below @p target: @p count of
// them, or as many as there are. Parts are stored from the first and removed
// from the last, so that a write or removal that stopped on the way leaves
// the first ones: without a count, removal stops at the first one missing.
// What cannot be removed now is left for a later change of the entry, or a
// delete-all.
void removeGeneration(const QString &target, quint64 generation, std::optional<int> count)
{
    int last = count.value_or(0) - 1;
    if (!count) {
        StoredCredential part;
        while (last + 1 < partCount(EntryCredentials::maximumValueSize)
               && CredentialStore::read(TargetName::part(target, generation, last + 1), &part).error
                   == NoError)
            ++last;
    }
    for (int index = last; index >= 0; --index) {
        const QString partTarget = TargetName::part(target, generation, index);
        StoredCredential part;
        if (CredentialStore::read(partTarget, &part).error != NoError || part.target != partTarget
            || !EntryCredentials::isOwnedPart(part))
            continue;
        CredentialStore::remove(partTarget);
    }
}

// Removes the parts that @p head names, its value's and those of a write that stopped.
void removeNamedParts(const QString &target, const Head &head)
{
    if (head.holdsValue && head.parts > 0)
        removeGeneration(target, head.generation, head.parts);
    if (head.pending)
        removeGeneration(target, *head.pending, std::nullopt);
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
    // The head's value, or why there is none; nothing when the value is in parts.
    const auto readValue = [&]() -> std::optional<JobTypes::Result> {
        bool foreign = false;
        const JobTypes::Result result = readHead(target, &credential, &head, &foreign);
        // Another program's credential is no entry.
        if (foreign || (result.error == NoError && !head->holdsValue))
            return JobTypes::Result {
                EntryNotFound,
                translated(QT_TRANSLATE_NOOP("Credvault::EntryCredentials", "Entry not found"))};
        if (result.error != NoError)
            return result;
        if (head->parts != 0)
            return std::nullopt;
        *data = credential.blob;
        return JobTypes::Result();
    };
    if (const std::optional<JobTypes::Result> held = readValue())
        return *held;
    // In parts: read them as the head names them, with no writer in between.
    const CredentialsLock locked;
    if (locked.result().error != NoError)
        return locked.result();
    if (const std::optional<JobTypes::Result> held = readValue())
        return *held;
    return readParts(target, *head, data);
}

JobTypes::Result EntryCredentials::contains(const QString &service, const QString &key, bool *found)
{
    *found = false;
    StoredCredential credential;
    std::optional<Head> head;
    bool foreign = false;
    const JobTypes::Result result = readHead(TargetName::head(service, key), &credential, &head, &foreign);
    if (foreign || result.error == EntryNotFound)
        return {};
    if (result.error != NoError)
        return result;
    *found = head->holdsValue;
    return {};
}

JobTypes::Result EntryCredentials::write(const QString &service, const QString &key, const QByteArray &data,
                                         JobTypes::Mode mode)
{
    const QString target = TargetName::head(service, key);
    const CredentialsLock locked;
    if (locked.result().error != NoError)
        return locked.result();

    StoredCredential old;
    std::optional<Head> oldHead;
    const JobTypes::Result readOld = readHead(target, &old, &oldHead);
    if (readOld.error != NoError && readOld.error != EntryNotFound)
        return readOld;
    // First what an earlier write or delete that stopped left, so that the
    // head need name one generation of leftovers at most.
    if (oldHead && oldHead->pending) {
        removeGeneration(target, *oldHead->pending, std::nullopt);
        oldHead->pending.reset();
    }

    Head head;
    head.mode = mode;
    StoredCredential written;
    written.target = target;
    written.userName = QLatin1String(owner);
    if (data.size() > CredentialStore::maximumBlobSize) {
        // A generation of the system's random numbers, which no other
        // credential's name has. The head names it before its parts are
        // stored, so that what a killed write leaves is known by name.
        head.generation = QRandomGenerator::system()->generate64();
        head.size = data.size();
        head.parts = partCount(data.size());
        Head announcing = oldHead.value_or(absentHead());
        announcing.pending = head.generation;
        StoredCredential announced = oldHead ? old : written;
        announced.comment = headComment(announcing);
        const JobTypes::Result announcedStored = CredentialStore::write(announced);
        if (announcedStored.error != NoError)
            return announcedStored;
        oldHead = announcing;
        StoredCredential part;
        part.userName = QLatin1String(owner);
        part.comment = QLatin1String(partComment);
        for (int index = 0; index < head.parts; ++index) {
            part.target = TargetName::part(target, head.generation, index);
            part.blob = data.mid(qsizetype(index) * CredentialStore::maximumBlobSize,
                                 CredentialStore::maximumBlobSize);
            const JobTypes::Result stored = CredentialStore::write(part);
            if (stored.error != NoError) {
                removeGeneration(target, head.generation, std::nullopt);
                return stored;
            }
        }
    } else {
        written.blob = data;
    }
    // The old value's parts stay named until they are removed, should this
    // write stop before that.
    const bool oldInParts = oldHead && oldHead->holdsValue && oldHead->parts > 0;
    if (oldInParts)
        head.pending = oldHead->generation;
    written.comment = headComment(head);
    const JobTypes::Result stored = CredentialStore::write(written);
    if (stored.error != NoError) {
        if (head.parts > 0)
            removeGeneration(target, head.generation, head.parts);
        return stored;
    }
    if (oldInParts)
        removeGeneration(target, oldHead->generation, oldHead->parts);
    return {};
}

JobTypes::Result EntryCredentials::remove(const QString &service, const QString &key)
{
    const QString target = TargetName::head(service, key);
    const CredentialsLock locked;
    if (locked.result().error != NoError)
        return locked.result();
    StoredCredential old;
    std::optional<Head> oldHead;
    const JobTypes::Result readOld = readHead(target, &old, &oldHead);
    if (readOld.error == EntryNotFound)
        return {};
    if (readOld.error != NoError)
        return readOld;
    if (oldHead->pending) {
        removeGeneration(target, *oldHead->pending, std::nullopt);
        oldHead->pending.reset();
    }
    if (oldHead->holdsValue && oldHead->parts > 0) {
        // Named as pending until they are gone, should the delete stop
        // after the first of them: the entry is gone at once.
        Head gone = absentHead();
        gone.pending = oldHead->generation;
        StoredCredential emptied = old;
        emptied.blob.clear();
        emptied.comment = headComment(gone);
        const JobTypes::Result stored = CredentialStore::write(emptied);
        if (stored.error != NoError)
            return stored;
    }
    removeNamedParts(target, *oldHead);
    const JobTypes::Result removed = CredentialStore::remove(target);
    if (removed.error != NoError && removed.error != EntryNotFound)
        return removed;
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
        if (!decoded || decoded->isPart || decoded->service != service)
            continue;
        const std::optional<Head> head = parseHead(credential);
        if (head && head->holdsValue)
            keys->append(decoded->key);
    }
    keys->sort();
    return {};
}

JobTypes::Result EntryCredentials::removeAll(const QString &service, QStringList *keys)
{
    keys->clear();
    const CredentialsLock locked;
    if (locked.result().error != NoError)
        return locked.result();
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
        // A head that a write of parts put in place of a missing entry is none.
        if ((*head)->holdsValue)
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
