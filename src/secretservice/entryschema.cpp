// SPDX-License-Identifier: BSD-3-Clause
#include "entryschema.h"

#include <QString>

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace Credvault {

const char entrySchemaName[] = "org.credvault.Entry";

namespace {

// What libsecret files under "xdg:schema" for an item stored without a schema
// of its own, as secret-tool's are once the keyring has seen a schema.
const char genericSchemaName[] = "org.freedesktop.Secret.Generic";

// KeePassXC shows the fields of its entries as further attributes of every
// item, and the content type of a secret that is not text. They count as
// KeePassXC's only on an item that has all of its six fields.
const char *const keePassXcFields[] = {"Title", "UserName", "URL", "Notes", "Uuid", "Path"};
const char keePassXcContentType[] = "FDO_SECRETS_CONTENT_TYPE";

bool isKeePassXcField(QByteArrayView name)
{
    return std::any_of(std::begin(keePassXcFields), std::end(keePassXcFields),
                       [name](const char *field) { return name == field; });
}

} // namespace

EntryAttributes readEntryAttributes(GVariant *attributes, QByteArrayView service)
{
    EntryAttributes read;
    bool serviceMatches = false;
    bool foreign = false;
    int keePassXcFieldCount = 0;
    bool keePassXcContentTypeSeen = false;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, attributes);
    const char *name = nullptr;
    const char *value = nullptr;
    while (g_variant_iter_next(&iterator, "{&s&s}", &name, &value)) {
        const QByteArrayView attribute(name);
        if (attribute == "service")
            serviceMatches = QByteArrayView(value) == service;
        else if (attribute == "key")
            read.key = QByteArray(value);
        else if (attribute == "mode")
            read.mode = QByteArray(value);
        else if (attribute == "xdg:schema")
            foreign |= qstrcmp(value, entrySchemaName) != 0 && qstrcmp(value, genericSchemaName) != 0;
        else if (isKeePassXcField(attribute))
            ++keePassXcFieldCount;
        else if (attribute == keePassXcContentType)
            keePassXcContentTypeSeen = true;
        else
            foreign = true;
    }
    const bool keePassXcItem = keePassXcFieldCount == int(std::size(keePassXcFields));
    if ((keePassXcFieldCount > 0 || keePassXcContentTypeSeen) && !keePassXcItem)
        foreign = true;
    read.isEntry = serviceMatches && !read.key.isNull() && !foreign;
    return read;
}

GVariant *entrySearchAttributes(const QByteArray &service)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "service", service.constData());
    return g_variant_builder_end(&builder);
}

GVariant *entrySearchAttributes(const QByteArray &service, const QByteArray &key)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "service", service.constData());
    g_variant_builder_add(&builder, "{ss}", "key", key.constData());
    return g_variant_builder_end(&builder);
}

GVariant *entryItemAttributes(const QByteArray &service, const QByteArray &key, const QByteArray &mode)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&builder, "{ss}", "service", service.constData());
    g_variant_builder_add(&builder, "{ss}", "key", key.constData());
    g_variant_builder_add(&builder, "{ss}", "mode", mode.constData());
    g_variant_builder_add(&builder, "{ss}", "xdg:schema", entrySchemaName);
    return g_variant_builder_end(&builder);
}

QByteArray entryItemLabel(const QString &service, const QString &key)
{
    return (service + QLatin1Char('/') + key).toUtf8();
}

} // namespace Credvault
