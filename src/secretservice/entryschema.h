// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ENTRYSCHEMA_H
#define CREDVAULT_ENTRYSCHEMA_H

#include <QByteArray>
#include <QByteArrayView>

typedef struct _GVariant GVariant;

namespace Credvault {

/// The name of the schema of the items that hold entries, which they carry in
/// their attribute "xdg:schema". Their other attributes are "service", "key"
/// and "mode".
extern const char entrySchemaName[];

/// What an item's attributes say about it.
struct EntryAttributes
{
    /// Whether the item holds an entry of the service, as this library or
    /// secret-tool stores it: its attributes are "service" and "key", besides
    /// them at most "mode" and an "xdg:schema" that is this library's or the
    /// generic one that libsecret gives secret-tool's items. The attributes
    /// that KeePassXC adds to every item it holds are not counted. An item
    /// with any other attribute belongs to another program.
    bool isEntry = false;
    /// The value of "key" (UTF-8), null when there is none.
    QByteArray key;
    /// The value of "mode", null when there is none.
    QByteArray mode;
};

/// Reads @p attributes, an item's attributes (a{ss}), for the service named
/// @p service (UTF-8).
EntryAttributes readEntryAttributes(GVariant *attributes, QByteArrayView service);

/// The attributes that a search for all of the entries of @p service (UTF-8)
/// gives: a floating a{ss}.
GVariant *entrySearchAttributes(const QByteArray &service);
/// The attributes that a search for the entry @p key of @p service (UTF-8)
/// gives: a floating a{ss}.
GVariant *entrySearchAttributes(const QByteArray &service, const QByteArray &key);
/// The attributes of the item of the entry @p key of @p service (UTF-8), of
/// the mode named @p mode: a floating a{ss}.
GVariant *entryItemAttributes(const QByteArray &service, const QByteArray &key, const QByteArray &mode);
/// The label of the entry's item: "service/key".
QByteArray entryItemLabel(const QString &service, const QString &key);

} // namespace Credvault

#endif // CREDVAULT_ENTRYSCHEMA_H
