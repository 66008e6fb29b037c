// SPDX-License-Identifier: BSD-3-Clause
#include "readpasswordjobprivate.h"

#include "entrykeystore.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

#include <array>

namespace Credvault {

using java::security::KeyStore;

namespace {

struct ReadRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<ReadRun>;
        return std::array {Step::settings(&ReadRun::readSettings), Step::keystore(&ReadRun::useKeystore),
                           Step::settings(&ReadRun::writeSettings)};
    }

    QString key;
    QString alias;
    bool callersSettings = false;
    QByteArray stored;
    JobTypes::Mode mode = JobTypes::Text;
    QByteArray data;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        return ReadPasswordJobPrivate::lookUp(store, key, &stored, &mode);
    }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        return ReadPasswordJobPrivate::decryptEntry(alias, stored, &data);
    }

    JobTypes::Result writeSettings(PlainTextStore &) { return {}; }
};

} // namespace

ReadPasswordJobPrivate::ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

void ReadPasswordJobPrivate::scheduledStart()
{
    ReadRun run;
    run.key = key;
    run.alias = makeAlias(service, key);
    runEntryJob(key, std::move(run), [this](const ReadRun &done, const Result &result) {
        if (result.error != NoError)
            return;
        mode = done.mode;
        data = done.data;
    });
}

JobPrivate::Result ReadPasswordJobPrivate::lookUp(PlainTextStore &store, const QString &key,
                                                  QByteArray *stored, Mode *mode)
{
    if (!store.contains(key)) {
        // Settings that could not be read may still hold the entry.
        if (!store.checkReadable())
            return {store.error(), store.errorString()};
        return {EntryNotFound, tr("Entry not found")};
    }
    *stored = store.readData(key);
    *mode = store.readMode(key);
    return {};
}

JobPrivate::Result ReadPasswordJobPrivate::decryptEntry(const QString &alias, const QByteArray &stored,
                                                        QByteArray *data)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    const KeyStore::PrivateKeyEntry keyPair = keyStore.keyPair(alias);
    if (!keyPair.isValid())
        return {AccessError, tr("Could not retrieve private key from keystore")};

    using Failure = RecordCipher::DecryptionFailure;
    const RecordCipher::Decrypted decrypted = RecordCipher::decrypt(keyPair, stored);
    switch (decrypted.failure) {
    case Failure::None:
        break;
    case Failure::TooShort:
        return {OtherError, tr("Encrypted data is too short")};
    case Failure::RsaCipher:
        return {OtherError, tr("Could not create RSA decryption cipher")};
    case Failure::KeyUnwrap:
        return {OtherError, tr("Could not decrypt AES key: %1").arg(decrypted.detail)};
    case Failure::AesCipher:
        return {OtherError, tr("Could not create AES decryption cipher")};
    case Failure::DataDecryption:
        return {OtherError, tr("Could not decrypt data: %1").arg(decrypted.detail)};
    case Failure::OlderLayoutCipher:
        return {OtherError, tr("Could not create decryption cipher")};
    case Failure::UserNotAuthenticated:
        return {UserAuthenticationRequired,
                tr("The entry's key can be used only after the user unlocks the device or authenticates")};
    case Failure::KeyInvalidated:
        return {KeyPermanentlyInvalidated,
                tr("The entry's key was invalidated when the secure lock screen was removed or reset; "
                   "delete the entry and store it again")};
    }
    *data = decrypted.data;
    return {};
}

} // namespace Credvault
