// SPDX-License-Identifier: BSD-3-Clause
#include "keypairrecord.h"

#include <QCryptographicHash>
#include <QStringList>

namespace Credvault {

namespace {

// Turns the facts about a key pair into a line of words and back, and ties that line to one key
// pair by a hash of its public key. The functions up here hold the stored words; toString() writes
// them and fromString() looks for them, so changing one makes records already stored read
// differently. A record is in one of three states, none, pending or made, and the flags and the
// key name carry meaning in the last one.
QLatin1String unlockedDeviceWord()
{
    return QLatin1String("unlocked-device");
}

QLatin1String userAuthenticationWord()
{
    return QLatin1String("user-authentication");
}

QLatin1String everyUseWord()
{
    return QLatin1String("every-use");
}

QLatin1String deviceCredentialWord()
{
    return QLatin1String("device-credential");
}

QLatin1String strongBoxWord()
{
    return QLatin1String("strongbox");
}

QLatin1String pendingWord()
{
    return QLatin1String("pending");
}

QLatin1String keyPairPrefix()
{
    return QLatin1String("key:");
}

} // namespace

KeyPairRecord KeyPairRecord::made(bool unlockedDevice, bool userAuthentication, bool strongBox)
{
    KeyPairRecord record;
    record.m_state = State::Made;
    record.unlockedDevice = unlockedDevice;
    record.userAuthentication = userAuthentication;
    record.strongBox = strongBox;
    return record;
}

KeyPairRecord KeyPairRecord::pending()
{
    KeyPairRecord record;
    record.m_state = State::Pending;
    return record;
}

// Word order does not matter and unknown words are ignored. A text of spaces alone gives the null
// record, and the pending word wins over whatever else is there.
KeyPairRecord KeyPairRecord::fromString(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    if (words.contains(pendingWord()))
        return pending();
    KeyPairRecord record = made(words.contains(unlockedDeviceWord()),
                                words.contains(userAuthenticationWord()), words.contains(strongBoxWord()));
    // The flags build on each other: "user-authentication device-credential" without "every-use"
    // gives deviceCredential false, so a read takes the path without a prompt.
    record.everyUse = record.userAuthentication && words.contains(everyUseWord());
    record.deviceCredential = record.everyUse && words.contains(deviceCredentialWord());
    for (const QString &word : words) {
        if (word.startsWith(keyPairPrefix()))
            record.keyPair = word.mid(keyPairPrefix().size()).toLatin1();
    }
    return record;
}

QString KeyPairRecord::toString() const
{
    switch (m_state) {
    case State::None:
        return QString();
    case State::Pending:
        return pendingWord();
    case State::Made:
        break;
    }
    QStringList words;
    if (unlockedDevice)
        words.append(unlockedDeviceWord());
    if (userAuthentication)
        words.append(userAuthenticationWord());
    if (userAuthentication && everyUse)
        words.append(everyUseWord());
    if (userAuthentication && everyUse && deviceCredential)
        words.append(deviceCredentialWord());
    if (strongBox)
        words.append(strongBoxWord());
    // Written even when keyPair is empty: a made record without conditions becomes "key:", not an
    // empty text, which would be read back as no record.
    words.append(keyPairPrefix() + QString::fromLatin1(keyPair));
    return words.join(QLatin1Char(' '));
}

QByteArray KeyPairRecord::publicKeyName(const QByteArray &encodedPublicKey)
{
    // The digest gives 64 hex digits and no space, so the name survives the splitting into words.
    return QCryptographicHash::hash(encodedPublicKey, QCryptographicHash::Sha256).toHex();
}

bool KeyPairRecord::describes(const QByteArray &publicKeyName) const
{
    // The check for an empty name keeps a record without one from matching an empty publicKeyName.
    return m_state == State::Made && !keyPair.isEmpty() && keyPair == publicKeyName;
}

} // namespace Credvault
