// SPDX-License-Identifier: BSD-3-Clause
// The Windows Credential Manager backend, under Wine in the tests' own prefix:
// no key protection, no device, no settings; each sequence starts from a store
// without the library's credentials, which the second process of the sequence
// shares.
#include "backend.h"

#include "credentialstore.h"
#include "entrycredentials.h"
#include "targetname.h"

#include <QDir>
#include <QFile>

#include <windows.h>

namespace Model {

using namespace Credvault;

namespace {

class WindowsCredentialBackend : public Backend
{
public:
    QString name() const override { return QStringLiteral("Windows Credential Manager"); }

    Capabilities capabilities() const override
    {
        Capabilities capabilities;
        capabilities.worker = true;
        capabilities.presenceCheck = true;
        return capabilities;
    }

    // The settings object is not used: an entry is its service and key.
    QString storeId(const JobPlan &job) const override { return job.service; }

    Error refusal(const JobPlan &job) const override
    {
        if (job.service.isEmpty() && (!job.usesKey() || job.key.isEmpty()))
            return EntryNotFound;
        const QString key = job.usesKey() ? job.key : QString();
        // As on the other backends, though a target name could spell them.
        if (job.service.contains(QChar(0)) || key.contains(QChar(0)))
            return OtherError;
        if (!job.service.isValidUtf16() || !key.isValidUtf16())
            return OtherError;
        if (TargetName::tooLong(job.service, key))
            return OtherError;
        if (job.kind == JobKind::Write && job.data.size() > EntryCredentials::maximumValueSize)
            return OtherError;
        // Wine keeps a credential under a registry key "Generic: " + target
        // name, at most 255 characters: a longer one cannot be written there
        // (Windows takes 32,767).
        if (job.kind == JobKind::Write && underWine) {
            const qsizetype parts =
                job.data.size() > CredentialStore::maximumBlobSize ? TargetName::partSuffixLength : 0;
            if (TargetName::head(job.service, key).size() + parts > wineTargetLength)
                return OtherError;
        }
        return NoError;
    }

    QList<quint64> fixedSeeds() const override
    {
        // The Secret Service's seeds: nested loops with jobs, deleted deletes
        // and delete-alls, restarts from finished slots, names that are not
        // valid UTF-16.
        return {39, 1016, 1007};
    }

    bool setUpProcess(const QString &root, int, QString *error) override
    {
        // The first process of a sequence removes what earlier sequences
        // left; the second one finds the marker and shares the store.
        const QString marker = QDir(root).filePath(QStringLiteral("credentials-cleared"));
        if (QFile::exists(marker))
            return true;
        QList<StoredCredential> left;
        const JobTypes::Result listed = CredentialStore::enumerate(QStringLiteral("credvault/*"), &left);
        if (listed.error != NoError) {
            *error = listed.message;
            return false;
        }
        for (const StoredCredential &credential : std::as_const(left))
            CredentialStore::remove(credential.target);
        QFile file(marker);
        if (!file.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write %1").arg(marker);
            return false;
        }
        return true;
    }

private:
    static constexpr qsizetype wineTargetLength = 255 - 9;
    const bool underWine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
};

} // namespace

std::unique_ptr<Backend> makeBackend()
{
    return std::make_unique<WindowsCredentialBackend>();
}

} // namespace Model
