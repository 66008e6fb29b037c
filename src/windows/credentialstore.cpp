// SPDX-License-Identifier: BSD-3-Clause
#include "credentialstore.h"

#include <QCoreApplication>

#include <cstring>

#include <windows.h>
// After windows.h, whose types it uses.
#include <wincred.h>

namespace Credvault {

namespace {

// Copies the NUL-terminated string at @p text, which may lie at any address,
// into a QString of its own, before Qt reads a character of it.
QString copySystemString(const wchar_t *text)
{
    if (!text)
        return QString();
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    qsizetype length = 0;
    for (;;) {
        char16_t c;
        std::memcpy(&c, bytes + length * sizeof(char16_t), sizeof(c));
        if (c == 0)
            break;
        ++length;
    }
    QString copy(length, Qt::Uninitialized);
    std::memcpy(copy.data(), bytes, size_t(length) * sizeof(char16_t));
    return copy;
}

StoredCredential copyCredential(const CREDENTIALW &credential)
{
    StoredCredential copy;
    copy.target = copySystemString(credential.TargetName);
    copy.userName = copySystemString(credential.UserName);
    copy.comment = copySystemString(credential.Comment);
    copy.blob = QByteArray(reinterpret_cast<const char *>(credential.CredentialBlob),
                           qsizetype(credential.CredentialBlobSize));
    return copy;
}

QString systemMessage(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString message = length ? copySystemString(buffer).trimmed() : QString();
    LocalFree(buffer);
    if (message.isEmpty())
        message = QStringLiteral("error %1").arg(error);
    return message;
}

QString translated(const char *message)
{
    return QCoreApplication::translate("Credvault::CredentialStore", message);
}

} // namespace

JobTypes::Result CredentialStore::failure(unsigned long error, const char *what)
{
    switch (error) {
    case ERROR_NOT_FOUND:
        return {EntryNotFound,
                translated(QT_TRANSLATE_NOOP("Credvault::CredentialStore", "Entry not found"))};
    case ERROR_NO_SUCH_LOGON_SESSION:
        return {AccessError, translated(what).arg(systemMessage(error))};
    default:
        return {OtherError, translated(what).arg(systemMessage(error))};
    }
}

namespace {

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

} // namespace

JobTypes::Result CredentialStore::read(const QString &target, StoredCredential *credential)
{
    PCREDENTIALW found = nullptr;
    if (!CredReadW(wide(target), CRED_TYPE_GENERIC, 0, &found))
        return failure(GetLastError(),
                       QT_TRANSLATE_NOOP("Credvault::CredentialStore", "Could not read the credential: %1"));
    *credential = copyCredential(*found);
    CredFree(found);
    return {};
}

JobTypes::Result CredentialStore::write(const StoredCredential &credential)
{
    Q_ASSERT(credential.blob.size() <= maximumBlobSize);
    QString target = credential.target;
    QString userName = credential.userName;
    QString comment = credential.comment;
    CREDENTIALW written = {};
    written.Type = CRED_TYPE_GENERIC;
    written.TargetName = reinterpret_cast<wchar_t *>(target.data());
    written.UserName = reinterpret_cast<wchar_t *>(userName.data());
    written.Comment = comment.isEmpty() ? nullptr : reinterpret_cast<wchar_t *>(comment.data());
    written.CredentialBlobSize = DWORD(credential.blob.size());
    written.CredentialBlob = reinterpret_cast<BYTE *>(const_cast<char *>(credential.blob.constData()));
    written.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&written, 0)) {
        const DWORD error = GetLastError();
        const char *const what =
            QT_TRANSLATE_NOOP("Credvault::CredentialStore", "Could not store the credential: %1");
        // No entry is missing for a write (Wine says ERROR_NOT_FOUND for a
        // target name too long for its registry): the write failed.
        if (error == ERROR_NOT_FOUND)
            return {OtherError, translated(what).arg(systemMessage(error))};
        return failure(error, what);
    }
    return {};
}

JobTypes::Result CredentialStore::remove(const QString &target)
{
    if (!CredDeleteW(wide(target), CRED_TYPE_GENERIC, 0))
        return failure(
            GetLastError(),
            QT_TRANSLATE_NOOP("Credvault::CredentialStore", "Could not delete the credential: %1"));
    return {};
}

JobTypes::Result CredentialStore::enumerate(const QString &filter, QList<StoredCredential> *credentials)
{
    credentials->clear();
    DWORD count = 0;
    PCREDENTIALW *found = nullptr;
    if (!CredEnumerateW(wide(filter), 0, &count, &found)) {
        const DWORD error = GetLastError();
        if (error == ERROR_NOT_FOUND)
            return {};
        return failure(error,
                       QT_TRANSLATE_NOOP("Credvault::CredentialStore", "Could not list the credentials: %1"));
    }
    credentials->reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        if (found[i]->Type == CRED_TYPE_GENERIC)
            credentials->append(copyCredential(*found[i]));
    }
    CredFree(found);
    return {};
}

} // namespace Credvault
