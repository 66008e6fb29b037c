// SPDX-License-Identifier: BSD-3-Clause
//
// libFuzzer target for recognising and splitting stored entry records: whatever
// the settings hand back, split() must classify it without reading out of
// bounds, and what it cuts out must be exactly the bytes of the record.

#include "entryrecord.h"

#include <QtEndian>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using Credvault::EntryRecord;

namespace {

constexpr qint64 headerSize = 8; // magic and wrapped-key length
// The extra byte means that an empty wrapped key together with nothing but a tag is too short,
// though the parts' own sizes would add up.
constexpr qint64 smallestRecord = headerSize + EntryRecord::ivSize + EntryRecord::tagSize + 1;

// Aborts rather than asserts, so that the check also holds in builds with NDEBUG and libFuzzer
// reports the input as a crash.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant violated: %s\n", what);
        std::abort();
    }
}

// What split() must answer, worked out independently of it.
EntryRecord::Layout expectedLayout(const QByteArray &stored)
{
    // The magic is looked at before the size: three bytes of anything are OlderLayout, while a
    // bare "CVDA" is TooShort.
    if (stored.size() < 4 || stored.left(4) != QByteArrayLiteral("CVDA"))
        return EntryRecord::OlderLayout;
    if (stored.size() < smallestRecord)
        return EntryRecord::TooShort;
    // The size check above guarantees that the four length bytes are there to read.
    const quint64 wrappedKeySize = qFromBigEndian<quint32>(stored.constData() + 4);
    // Added up in 64 bits: a length field near 0xFFFFFFFF would wrap in 32 and make a short record
    // look long enough.
    if (quint64(stored.size()) < headerSize + wrappedKeySize + EntryRecord::ivSize + EntryRecord::tagSize)
        return EntryRecord::TooShort;
    return EntryRecord::CurrentLayout;
}

void checkSplit(const QByteArray &stored)
{
    EntryRecord record;
    const EntryRecord::Layout layout = EntryRecord::split(stored, &record);
    require(layout == expectedLayout(stored), "layout differs from the size rules");

    if (layout != EntryRecord::CurrentLayout) {
        require(record.wrappedKey.isEmpty() && record.iv.isEmpty() && record.encryptedData.isEmpty(),
                "a record that was not split has parts");
        // The checks below read the length field, which a shorter input may not have.
        return;
    }

    const qint64 wrappedKeySize = qFromBigEndian<quint32>(stored.constData() + 4);
    require(record.wrappedKey.size() == wrappedKeySize, "wrapped key size is not the length field");
    require(record.iv.size() == EntryRecord::ivSize, "IV size");
    require(record.encryptedData.size() >= EntryRecord::tagSize, "encrypted data shorter than the tag");
    require(headerSize + record.wrappedKey.size() + record.iv.size() + record.encryptedData.size()
                == stored.size(),
            "parts do not add up to the record");
    require(record.wrappedKey == stored.mid(headerSize, wrappedKeySize), "wrapped key bytes");
    require(record.iv == stored.mid(headerSize + wrappedKeySize, EntryRecord::ivSize), "IV bytes");
    // Packing must be the exact inverse, so no byte of the record is lost or normalised.
    require(EntryRecord::pack(record.wrappedKey, record.iv, record.encryptedData) == stored,
            "packing the parts does not give the record back");
}

// The other direction: parts cut from the input at offsets it chooses itself
// must survive packing and splitting unchanged.
void checkPack(const uint8_t *data, size_t size)
{
    // The first two bytes choose the sizes, the rest supplies the content.
    if (size < 2)
        return;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    // Up to 1020 bytes, cut to what is there. With data[0] = 2 and five bytes left, the key takes
    // all five, the IV is all padding and the encrypted data is empty, so split() must answer
    // TooShort.
    const qsizetype wrappedKeySize = qMin<qsizetype>(data[0] * 4, rest.size());
    const QByteArray wrappedKey = rest.left(wrappedKeySize);
    // Padded with zeros when the input runs out, since the IV has no length field and must have
    // its full size.
    const QByteArray iv =
        rest.mid(wrappedKeySize, EntryRecord::ivSize).leftJustified(EntryRecord::ivSize, '\0');
    const QByteArray encrypted = rest.mid(wrappedKeySize + EntryRecord::ivSize, data[1] * 8);

    const QByteArray packed = EntryRecord::pack(wrappedKey, iv, encrypted);
    require(packed.size() == headerSize + wrappedKey.size() + iv.size() + encrypted.size(), "packed size");
    require(packed.startsWith(EntryRecord::magic), "packed record lacks the magic");

    EntryRecord record;
    const EntryRecord::Layout layout = EntryRecord::split(packed, &record);
    // The second condition matters when the wrapped key is empty and the encrypted data is exactly
    // one tag long: that is one byte below the smallest record.
    const bool acceptable = encrypted.size() >= EntryRecord::tagSize && packed.size() >= smallestRecord;
    require(layout == (acceptable ? EntryRecord::CurrentLayout : EntryRecord::TooShort),
            "packed record not recognised");
    if (acceptable) {
        require(record.wrappedKey == wrappedKey && record.iv == iv && record.encryptedData == encrypted,
                "split does not give the packed parts back");
    }
}

} // namespace

// Each input is used twice: as a stored record as it stands, and as raw material for a well-formed
// one, which random bytes alone would seldom make.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkSplit(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    checkPack(data, size);
    return 0;
}
