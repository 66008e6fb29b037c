// SPDX-License-Identifier: BSD-3-Clause
#include "targetname.h"

#include <QByteArray>
#include <QList>
#include <QStringView>

namespace Credvault {

namespace {

// Turns a service and key into credential target names and reads such names back. Encoding and
// decoding share one alphabet and one prefix, and decoding accepts a name only if encoding its
// result gives the same text again. A change to the spelling on one side must therefore be made on
// the other, or names already stored are no longer recognised. The functions keep no state between
// calls.
const char prefix[] = "credvault/";
const char hexDigits[] = "0123456789abcdef";

bool standsForItself(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_';
}

// Gives -1 for anything but a digit, which decodeName() tests before it combines the two halves.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    // Lowercase only: "%2F" is another program's spelling.
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

QString TargetName::encode(const QString &name)
{
    // Byte by byte through UTF-8, so that a character outside the plain
    // alphabet (a capital letter among them) is one escape per byte.
    QString encoded;
    encoded.reserve(name.size());
    const QByteArray utf8 = name.toUtf8();
    for (const char byte : utf8) {
        // Where char is signed, a byte from 0x80 up is negative and would index hexDigits out of
        // bounds. As unsigned, 0xc3 gives "%c3".
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80 && standsForItself(char16_t(value))) {
            encoded.append(QLatin1Char(byte));
        } else {
            encoded.append(QLatin1Char('%'));
            encoded.append(QLatin1Char(hexDigits[value >> 4]));
            encoded.append(QLatin1Char(hexDigits[value & 0xf]));
        }
    }
    return encoded;
}

std::optional<QString> TargetName::decodeName(QStringView encoded)
{
    QByteArray utf8;
    utf8.reserve(encoded.size());
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char16_t c = encoded.at(i).unicode();
        if (standsForItself(c)) {
            utf8.append(char(c));
            continue;
        }
        // Both digits must lie inside the text: "%2" stops here, since 0 + 2 reaches its size of
        // 2, while "%2f" goes on.
        if (c != u'%' || i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexValue(encoded.at(i + 1).unicode());
        const int low = hexValue(encoded.at(i + 2).unicode());
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto value = static_cast<unsigned char>(high << 4 | low);
        // A plain character written as an escape is another spelling.
        if (value < 0x80 && standsForItself(char16_t(value)))
            return std::nullopt;
        utf8.append(char(value));
        // Skips the two digits; the loop's own step passes the "%".
        i += 2;
    }
    const QString name = QString::fromUtf8(utf8);
    // Only the spelling encode() gives: UTF-8 that is not valid would come
    // back as replacement characters and so as another name.
    if (encode(name) != encoded)
        return std::nullopt;
    return name;
}

QString TargetName::head(const QString &service, const QString &key)
{
    return QLatin1String(prefix) + encode(service) + QLatin1Char('/') + encode(key);
}

QString TargetName::serviceFilter(const QString &service)
{
    // The "/" before the wildcard keeps service "mail" from matching the entries of "mail2".
    return QLatin1String(prefix) + encode(service) + QLatin1String("/*");
}

QString TargetName::partsFilter(const QString &head)
{
    return head + QLatin1String("/*");
}

QString TargetName::part(const QString &head, quint64 generation, int index)
{
    // Zero padding fixes the generation at 16 digits: generation 0x2a, index 3 adds
    // "/000000000000002a.3".
    return head + QLatin1Char('/') + QStringLiteral("%1").arg(generation, 16, 16, QLatin1Char('0'))
        + QLatin1Char('.') + QString::number(index);
}

std::optional<TargetName::Decoded> TargetName::decode(const QString &target)
{
    if (!target.startsWith(QLatin1String(prefix)))
        return std::nullopt;
    // sizeof counts the terminating null, hence the 1 taken off.
    const QList<QStringView> fields = QStringView(target).mid(qsizetype(sizeof(prefix) - 1)).split(u'/');
    if (fields.size() != 2 && fields.size() != 3)
        return std::nullopt;
    Decoded decoded;
    const std::optional<QString> service = decodeName(fields.at(0));
    const std::optional<QString> key = decodeName(fields.at(1));
    if (!service || !key)
        return std::nullopt;
    decoded.service = *service;
    decoded.key = *key;
    if (fields.size() == 3) {
        const QStringView suffix = fields.at(2);
        const qsizetype dot = suffix.indexOf(u'.');
        // Also rejects a suffix without a dot, where indexOf() gives -1.
        if (dot != 16)
            return std::nullopt;
        bool generationRead = false;
        bool indexRead = false;
        decoded.generation = suffix.left(dot).toULongLong(&generationRead, 16);
        decoded.index = suffix.mid(dot + 1).toInt(&indexRead);
        decoded.isPart = true;
        // The number parsers accept more than part() writes, such as an index of "03"; rebuilding
        // the whole name rejects those spellings.
        if (!generationRead || !indexRead
            || part(head(*service, *key), decoded.generation, decoded.index) != target)
            return std::nullopt;
    }
    return decoded;
}

bool TargetName::tooLong(const QString &service, const QString &key)
{
    // Room for a part's suffix is counted whatever the value's size, so a head may have at most
    // 32767 - 22 = 32745 characters.
    return head(service, key).size() + partSuffixLength > maximumLength;
}

} // namespace Credvault
