// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_TARGETNAME_H
#define CREDVAULT_TARGETNAME_H

#include "credvault_export.h"

#include <QString>

#include <optional>

namespace Credvault {

/**
 * The target names of an entry's credentials, which spell its service name and
 * key so that no two entries meet.
 *
 * The Credential Manager compares target names without regard to case, and
 * its enumeration filter takes "*" as a wildcard. So each name is written in
 * an alphabet that has no capital letters, no "/" and no "*": the characters
 * a-z, 0-9, "-", "." and "_" stand for themselves; every other character is
 * "%" and two lowercase hexadecimal digits for each byte of its UTF-8 form
 * ("Token" is "%54oken", "a/b" is "a%2fb"). The entry's credential, its head,
 * is "credvault/" + service + "/" + key; the parts of a large value are the
 * head's name + "/" + generation + "." + index. Different names always give
 * target names that differ in more than case, and the "/" between service
 * and key can appear nowhere else.
 */
class CREDVAULT_EXPORT TargetName
{
public:
    /// The longest target name of a generic credential (CRED_MAX_GENERIC_TARGET_NAME_LENGTH).
    static constexpr qsizetype maximumLength = 32767;
    /// The characters that a part's name adds to its head's: "/", 16 hexadecimal
    /// digits, "." and up to 4 digits of its index.
    static constexpr qsizetype partSuffixLength = 22;

    /// The target name of the head of @p service's entry @p key.
    static QString head(const QString &service, const QString &key);
    /// The filter of CredEnumerateW that finds the heads and parts of
    /// @p service's entries (and no other service's).
    static QString serviceFilter(const QString &service);
    /// The filter that finds the parts of the entry whose head is @p head.
    static QString partsFilter(const QString &head);
    /// The target name of part @p index of generation @p generation of @p head.
    static QString part(const QString &head, quint64 generation, int index);

    /// A target name read back, split into its names.
    struct Decoded
    {
        QString service;
        QString key;
        /// Whether it names a part, not a head.
        bool isPart = false;
        /// The part's generation and index.
        quint64 generation = 0;
        int index = 0;
    };
    /// Reads @p target: std::nullopt unless it is spelled exactly as head()
    /// or part() spell one (another program's credential, whatever its case).
    static std::optional<Decoded> decode(const QString &target);

    /// Whether the target names of the entry, its parts' included, would be
    /// longer than the Credential Manager allows.
    static bool tooLong(const QString &service, const QString &key);

private:
    static QString encode(const QString &name);
    static std::optional<QString> decodeName(QStringView encoded);
};

} // namespace Credvault

#endif // CREDVAULT_TARGETNAME_H
