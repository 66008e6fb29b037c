// SPDX-License-Identifier: BSD-3-Clause
#include "readpasswordjobprivate.h"

#include "build.h"
#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keypairrecord.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "recordcipher.h"

#include <array>

namespace Credvault {

using java::security::KeyStore;

namespace {

// Reads an entry and decrypts it, with or without a system prompt. A run fetches the stored bytes,
// the mode and the key pair record from the settings, then turns to the keystore. If the record
// asks for no authentication per use, that step decrypts and the job finishes with the data.
// Otherwise it only readies an RSA cipher; the job stays open, shows the prompt for that cipher,
// and decrypts in a second piece of work once the user has been authenticated. Failures from the
// cipher and the prompt are translated into job results by two static methods.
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
    // The entry as it lies in the settings, still encrypted; data receives the plain bytes, and
    // stays empty in a run that leads to a prompt.
    QByteArray stored;
    JobTypes::Mode mode = JobTypes::Text;
    QByteArray data;
    /// The entry's key needs authentication for every use, as its record says.
    bool everyUse = false;
    bool deviceCredential = false;
    /// For every use: the cipher for the prompt, valid once the run succeeded.
    javax::crypto::Cipher rsaCipher;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        const JobTypes::Result found = ReadPasswordJobPrivate::lookUp(store, key, &stored, &mode);
        if (found.error == NoError) {
            // An entry without a record gives the null record, whose flags are false, and so takes
            // the path without a prompt. Both flags must be read here, as the keystore step has no
            // access to the settings.
            const KeyPairRecord record = KeyPairRecord::fromString(store.readKeyPairRecord(key));
            everyUse = record.everyUse;
            deviceCredential = record.deviceCredential;
        }
        return found;
    }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        // A key that needs authentication per use cannot decrypt yet. The cipher is initialised
        // now, because the prompt authenticates one particular cipher operation and not the key as
        // a whole.
        if (everyUse)
            return ReadPasswordJobPrivate::prepareForPrompt(alias, stored, &rsaCipher);
        return ReadPasswordJobPrivate::decryptEntry(alias, stored, &data);
    }

    // Reading stores nothing, so the closing settings step is empty.
    JobTypes::Result writeSettings(PlainTextStore &) { return {}; }
};

} // namespace

ReadPasswordJobPrivate::ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

ReadPasswordJobPrivate::~ReadPasswordJobPrivate() = default;

JobPrivate *JobPrivateFactory::create(const QString &service, ReadPasswordJob *q)
{
    return new ReadPasswordJobPrivate(service, q);
}

void ReadPasswordJobPrivate::scheduledStart()
{
    ReadRun run;
    run.key = key;
    run.alias = makeAlias(service, key);
    // The handler's return value decides whether the job ends with the run: Finish reports the
    // result, GoOn leaves the job open until a later finish().
    runEntryJob(key, std::move(run), [this](const ReadRun &done, const Result &result) {
        if (result.error != NoError)
            return AfterRun::Finish;
        // The mode travels with the other values and is not set on the job yet, so a prompt that
        // is cancelled leaves the job's mode and data untouched.
        if (done.everyUse) {
            authenticate({done.stored, done.mode, done.rsaCipher, done.deviceCredential});
            return AfterRun::GoOn;
        }
        mode = done.mode;
        data = done.data;
        return AfterRun::Finish;
    });
}

std::optional<QFuture<void>> ReadPasswordJobPrivate::abandonWork(Abandon why)
{
    // Takes the prompt away: its answer, whatever it is, changes nothing now.
    m_authentication.reset();
    return EntryJobPrivate::abandonWork(why);
}

// Shows the prompt and returns at once; the answer arrives through the finished signal. Each way
// out of here or of the handler either calls finish() or goes on to authenticated(), which does
// so; a path without it would leave the job waiting forever.
void ReadPasswordJobPrivate::authenticate(PromptedRead read)
{
    // Cancelled while its keystore work ran: no prompt for a job that no one waits for.
    if (cancelled) {
        finish(cancelledResult());
        return;
    }
    BiometricAuthentication::Prompt prompt;
    prompt.title = promptTitle.isEmpty() ? tr("Authentication required") : promptTitle;
    prompt.subtitle = promptSubtitle;
    prompt.description = promptDescription;
    prompt.cancelText = promptCancelText.isEmpty() ? tr("Cancel") : promptCancelText;
    // The device credential is offered only if the record names it, since the prompt has to match
    // what the key accepts. A strong biometric is allowed in both cases.
    const BiometricAuthentication::Authenticators authenticators = read.deviceCredential
        ? BiometricAuthentication::StrongBiometric | BiometricAuthentication::DeviceCredential
        : BiometricAuthentication::Authenticators(BiometricAuthentication::StrongBiometric);

    m_authentication = std::make_unique<BiometricAuthentication>();
    // The handler owns its copy of read, because the parameter is gone when the signal comes. It
    // is mutable so that the cipher in the copy can be replaced and the copy moved on.
    connect(m_authentication.get(), &BiometricAuthentication::finished, this, [this, read]() mutable {
        // Released from within its own signal: it goes once control is back in the event loop.
        BiometricAuthentication *done = m_authentication.release();
        done->deleteLater();
        if (done->outcome() != BiometricAuthentication::Outcome::Succeeded) {
            finish(promptResult(done->outcome(), done->errorString()));
            return;
        }
        // From here on the cipher that the prompt hands back counts, the one its success applies
        // to.
        read.rsaCipher = done->cipher();
        authenticated(std::move(read));
    });
    if (!m_authentication->start(read.rsaCipher, prompt, authenticators)) {
        // The text is copied out before reset() destroys the object that holds it.
        const QString why = m_authentication->errorString();
        m_authentication.reset();
        finish({OtherError, tr("Could not show the authentication prompt: %1").arg(why)});
    }
}

// The first function does the decryption from its own copy of read and touches no member of the
// job; its outcome travels in the pair. The second one writes the members and finishes, and on an
// error leaves mode and data as they were.
void ReadPasswordJobPrivate::authenticated(PromptedRead read)
{
    workPhase().run(
        [read](const WorkContext &) {
            const RecordCipher::Decrypted decrypted = RecordCipher::decrypt(read.rsaCipher, read.stored);
            return std::make_pair(decryptionResult(decrypted, true), decrypted.data);
        },
        [this, mode = read.mode](std::pair<Result, QByteArray> done) {
            if (done.first.error == NoError) {
                this->mode = mode;
                data = done.second;
            }
            finish(done.first);
        });
}

JobPrivate::Result ReadPasswordJobPrivate::entryKeyPair(const QString &alias,
                                                        KeyStore::PrivateKeyEntry *keyPair)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    *keyPair = keyStore.keyPair(alias);
    // A missing key pair and a lookup that failed both end here as an invalid handle, so the
    // message speaks of retrieving and does not claim that the key is absent.
    if (!keyPair->isValid())
        return {AccessError, tr("Could not retrieve private key from keystore")};
    return {};
}

// Does what can be done before the user is asked: opens the keystore, splits the record and
// initialises the cipher. A key that is already invalidated or a record that is too short is thus
// reported without showing a prompt. *rsaCipher is set only on success.
JobPrivate::Result ReadPasswordJobPrivate::prepareForPrompt(const QString &alias, const QByteArray &stored,
                                                            javax::crypto::Cipher *rsaCipher)
{
    KeyStore::PrivateKeyEntry keyPair;
    if (const Result opened = entryKeyPair(alias, &keyPair); opened.error != NoError)
        return opened;
    // Carries just the failure to decryptionResult(). Its detail can stay empty, because only the
    // two failures of the decryption proper use it, and preparing does not produce those.
    RecordCipher::Decrypted failed;
    const RecordCipher::Prepared prepared = RecordCipher::prepareDecryption(keyPair, stored);
    failed.failure = prepared.failure;
    // A key pair for any use under the alias is not the one that the record
    // describes: a write that stored nothing replaced the invalidated one, and
    // the value was lost with the invalidation.
    EntryKeyStore::KeyFacts facts;
    // The facts are looked at only when the cipher could be readied, so an earlier failure keeps
    // its own message. If the facts cannot be read, the read goes on to the prompt.
    if (failed.failure == RecordCipher::DecryptionFailure::None
        && EntryKeyStore::readKeyFacts(keyPair.getPrivateKey(), true, android::os::Build::VERSION::SDK_INT(),
                                       false, &facts)
        && !facts.userAuthenticationRequired)
        failed.failure = RecordCipher::DecryptionFailure::KeyInvalidated;
    if (failed.failure != RecordCipher::DecryptionFailure::None)
        return decryptionResult(failed, true);
    *rsaCipher = prepared.rsaCipher;
    return {};
}

// Sorts outcomes by what the caller can do: a lockout gives UserAuthenticationRequired, as trying
// again later can work, while missing hardware, enrolment or credentials give AccessError.
// systemMessage is used for Failed alone.
JobPrivate::Result ReadPasswordJobPrivate::promptResult(BiometricAuthentication::Outcome outcome,
                                                        const QString &systemMessage)
{
    using Outcome = BiometricAuthentication::Outcome;
    switch (outcome) {
    case Outcome::Succeeded:
        return {};
    case Outcome::Cancelled:
        return {Cancelled, tr("The authentication was cancelled")};
    case Outcome::LockedOut:
        return {UserAuthenticationRequired, tr("Too many failed authentication attempts; try again later")};
    case Outcome::LockedOutPermanently:
        return {UserAuthenticationRequired,
                tr("Too many failed authentication attempts; unlock the device with its PIN, pattern or "
                   "password, then try again")};
    case Outcome::NoBiometricsEnrolled:
        return {AccessError, tr("The entry needs a biometric, and none is enrolled on the device")};
    case Outcome::NoHardware:
        return {AccessError, tr("The device's biometric hardware is missing or unavailable")};
    case Outcome::NoDeviceCredential:
        return {AccessError, tr("The device has no PIN, pattern or password")};
    case Outcome::SecurityUpdateRequired:
        return {AccessError, tr("The device's biometric sensor needs a security update")};
    case Outcome::Failed:
        break;
    }
    return {OtherError, tr("The authentication failed: %1").arg(systemMessage)};
}

// Tells an entry that is absent from settings that could not be read; EntryNotFound is returned
// only when the settings were readable. *stored and *mode are written only when the entry was
// found.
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

// The path without a prompt, from alias to plain bytes in one go. *data is left alone on an error.
JobPrivate::Result ReadPasswordJobPrivate::decryptEntry(const QString &alias, const QByteArray &stored,
                                                        QByteArray *data)
{
    KeyStore::PrivateKeyEntry keyPair;
    if (const Result opened = entryKeyPair(alias, &keyPair); opened.error != NoError)
        return opened;
    const RecordCipher::Decrypted decrypted = RecordCipher::decrypt(keyPair, stored);
    // Here false selects the message for a key without authentication per use; the error codes are
    // the same either way.
    const Result result = decryptionResult(decrypted, false);
    if (result.error == NoError)
        *data = decrypted.data;
    return result;
}

JobPrivate::Result ReadPasswordJobPrivate::decryptionResult(const RecordCipher::Decrypted &decrypted,
                                                            bool everyUse)
{
    using Failure = RecordCipher::DecryptionFailure;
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
        // Both texts go with the same error code and differ in the cause: for a key that needs
        // authentication per use, enrolling a biometric can be what invalidated it.
        if (everyUse) {
            return {KeyPermanentlyInvalidated,
                    tr("The entry's key was invalidated when a biometric was enrolled or the secure lock "
                       "screen was removed; delete the entry and store it again")};
        }
        return {KeyPermanentlyInvalidated,
                tr("The entry's key was invalidated when the secure lock screen was removed or reset; "
                   "delete the entry and store it again")};
    }
    return {};
}

} // namespace Credvault
