// SPDX-License-Identifier: BSD-3-Clause
#include "entryrecord.h"

#include <QtEndian>

namespace Credvault {

// Builds and takes apart the byte record that holds an entry's wrapped AES key, IV and ciphertext.
// pack() joins the parts behind the magic and a big-endian key length, the one length stored;
// split() uses that length to find the IV and leaves the remainder to the ciphertext.
const QByteArray EntryRecord::magic = QByteArrayLiteral("CVDA");

namespace {
constexpr int lengthFieldSize = 4;
}

QByteArray EntryRecord::pack(const QByteArray &wrappedKey, const QByteArray &iv,
                             const QByteArray &encryptedData)
{
    QByteArray record;
    record.reserve(magic.size() + lengthFieldSize + wrappedKey.size() + iv.size() + encryptedData.size());
    record.append(magic);
    char length[lengthFieldSize];
    qToBigEndian(quint32(wrappedKey.size()), length);
    record.append(length, lengthFieldSize);
    record.append(wrappedKey);
    record.append(iv);
    record.append(encryptedData);
    return record;
}

EntryRecord::Layout EntryRecord::split(const QByteArray &stored, EntryRecord *record)
{
    if (!stored.startsWith(magic))
        return OlderLayout;

    const qint64 headerSize = magic.size() + lengthFieldSize;
    // The minimum is 8 + 12 + 16 + 1 = 37 bytes, so the length field is present when it is read
    // below.
    if (stored.size() < headerSize + ivSize + tagSize + 1)
        return TooShort;

    // Formed in 64 bits: a length field near 2^32 must not wrap around.
    const quint64 wrappedKeySize = qFromBigEndian<quint32>(stored.constData() + magic.size());
    if (quint64(stored.size()) < wrappedKeySize + headerSize + ivSize + tagSize)
        return TooShort;

    // With a 256-byte wrapped key the IV starts at 8 + 256 = 264 and the ciphertext at 276.
    const qsizetype ivOffset = headerSize + qsizetype(wrappedKeySize);
    record->wrappedKey = stored.mid(headerSize, qsizetype(wrappedKeySize));
    record->iv = stored.mid(ivOffset, ivSize);
    record->encryptedData = stored.mid(ivOffset + ivSize);
    return CurrentLayout;
}

} // namespace Credvault
