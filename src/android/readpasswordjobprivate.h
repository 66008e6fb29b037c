// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_READPASSWORDJOBPRIVATE_H
#define CREDVAULT_READPASSWORDJOBPRIVATE_H

#include "biometricauthentication.h"
#include "entryjobprivate.h"
#include "keystore.h"
#include "recordcipher.h"

#include <memory>

namespace Credvault {

class CREDVAULT_EXPORT ReadPasswordJobPrivate : public EntryJobPrivate
{
    Q_OBJECT

public:
    ReadPasswordJobPrivate(const QString &service, ReadPasswordJob *q);
    ~ReadPasswordJobPrivate() override;

    void scheduledStart() override;
    std::optional<QFuture<void>> abandonWork(Abandon why) override;

    /// Finds the record and mode of @p key in @p store.
    static Result lookUp(PlainTextStore &store, const QString &key, QByteArray *stored, Mode *mode);
    /// Decrypts @p stored, a record of either layout.
    static Result decryptEntry(const QString &alias, const QByteArray &stored, QByteArray *data);

    /// What a read of an entry whose key needs authentication for every use
    /// has, once its run is over, for the prompt.
    struct PromptedRead
    {
        QByteArray stored;
        Mode mode = Text;
        javax::crypto::Cipher rsaCipher;
        bool deviceCredential = false;
    };
    /// The key pair of @p alias, from the opened keystore.
    static Result entryKeyPair(const QString &alias, java::security::KeyStore::PrivateKeyEntry *keyPair);
    /// Readies the RSA cipher of @p stored for the prompt to authenticate.
    static Result prepareForPrompt(const QString &alias, const QByteArray &stored,
                                   javax::crypto::Cipher *rsaCipher);
    /// The result of a decryption, as the job reports it.
    static Result decryptionResult(const RecordCipher::Decrypted &decrypted, bool everyUse);
    /// The result of a prompt that did not succeed.
    static Result promptResult(BiometricAuthentication::Outcome outcome, const QString &systemMessage);

private:
    void authenticate(PromptedRead read);
    void authenticated(PromptedRead read);

    std::unique_ptr<BiometricAuthentication> m_authentication;
};

} // namespace Credvault

#endif // CREDVAULT_READPASSWORDJOBPRIVATE_H
