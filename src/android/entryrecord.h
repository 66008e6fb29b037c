// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYRECORD_H
#define CREDVAULT_ENTRYRECORD_H

#include "credvault_export.h"

#include <QByteArray>

namespace Credvault {

/**
 * The encrypted form in which an entry's data is stored:
 *
 *   "CVDA" | L (4 bytes, big-endian) | wrapped AES key (L bytes) | IV (12 bytes)
 *   | AES-256-GCM ciphertext followed by its 16-byte tag
 *
 * The AES key is wrapped with the entry's RSA public key (RSA/ECB/PKCS1Padding).
 * Stored data that does not start with the magic is of the older layout: the
 * data encrypted as a whole under the RSA key, with no header.
 */
class CREDVAULT_EXPORT EntryRecord
{
public:
    enum Layout {
        CurrentLayout, ///< split() filled in the three parts.
        OlderLayout, ///< no magic: the whole data is RSA ciphertext.
        TooShort, ///< the magic, but fewer bytes than the header promises.
    };

    static constexpr int aesKeySize = 32;
    static constexpr int ivSize = 12;
    static constexpr int tagSize = 16;

    /// The 4 bytes "CVDA" that open every record of the current layout.
    static const QByteArray magic;

    static QByteArray pack(const QByteArray &wrappedKey, const QByteArray &iv,
                           const QByteArray &encryptedData);
    static Layout split(const QByteArray &stored, EntryRecord *record);

    QByteArray wrappedKey;
    QByteArray iv;
    QByteArray encryptedData; ///< ciphertext and tag
};

} // namespace Credvault

#endif // CREDVAULT_ENTRYRECORD_H
