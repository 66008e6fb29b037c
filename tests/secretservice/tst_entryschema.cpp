// SPDX-License-Identifier: BSD-3-Clause
#include "entryschema.h"

#include <glib.h>

#include <QMap>
#include <QTest>

using namespace Credvault;

// Which items are entries: the rule that every job kind applies to what a
// search finds, and the attributes that the jobs store and search with.
class tst_EntrySchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readEntryAttributes_data();
    void readEntryAttributes();
    void storedAttributesAreAnEntry();
    void searchAttributes();
};

namespace {

using Attributes = QMap<QByteArray, QByteArray>;

// The builder's result starts with a floating reference, and sinking it gives the caller one to
// release with g_variant_unref. Names and values pass as C strings, so a value ends at its first
// zero byte.
GVariant *toVariant(const Attributes &attributes)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        g_variant_builder_add(&builder, "{ss}", it.key().constData(), it.value().constData());
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

// The "&s" formats lend pointers into the variant instead of allocating strings, so there is
// nothing to free in the loop. Inserting copies the bytes into the map, which can therefore
// outlive the variant.
Attributes fromVariant(GVariant *variant)
{
    Attributes attributes;
    GVariantIter iterator;
    g_variant_iter_init(&iterator, variant);
    const char *name = nullptr;
    const char *value = nullptr;
    while (g_variant_iter_next(&iterator, "{&s&s}", &name, &value))
        attributes.insert(name, value);
    return attributes;
}

// The rows use these six both as a full set, which is accepted, and through Title alone, which is
// not.
const Attributes keePassXcFields {{"Title", "t"}, {"UserName", ""}, {"URL", ""},
                                  {"Notes", ""},  {"Uuid", "0"},    {"Path", "/t"}};

// Works on its own copy, so the shared base maps stay unchanged. A name present in both takes the
// value from the second map: service "app" overlaid with service "other" gives "other".
Attributes with(Attributes attributes, const Attributes &more)
{
    attributes.insert(more);
    return attributes;
}

} // namespace

// Each row gives the attributes of one item, whether it counts as an entry of service "app", and
// the key and mode to be read from it. A null QByteArray() stands for an attribute that is absent,
// QByteArray("") for one that is present but empty.
void tst_EntrySchema::readEntryAttributes_data()
{
    QTest::addColumn<Attributes>("attributes");
    QTest::addColumn<bool>("entry");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("mode");

    const Attributes secretTool {{"service", "app"}, {"key", "k"}};
    const Attributes ours = with(secretTool, {{"mode", "Text"}, {"xdg:schema", "org.credvault.Entry"}});
    QTest::newRow("ours") << ours << true << QByteArray("k") << QByteArray("Text");
    QTest::newRow("ours without a schema")
        << with(secretTool, {{"mode", "Binary"}}) << true << QByteArray("k") << QByteArray("Binary");
    QTest::newRow("secret-tool's") << secretTool << true << QByteArray("k") << QByteArray();
    QTest::newRow("secret-tool's, generic schema")
        << with(secretTool, {{"xdg:schema", "org.freedesktop.Secret.Generic"}}) << true << QByteArray("k")
        << QByteArray();
    // An empty key is still a key: the item is an entry, unlike the "no key" row below.
    QTest::newRow("an empty key") << Attributes {{"service", "app"}, {"key", ""}} << true << QByteArray("")
                                  << QByteArray();
    QTest::newRow("KeePassXC's fields, all six")
        << with(ours, keePassXcFields) << true << QByteArray("k") << QByteArray("Text");
    QTest::newRow("KeePassXC's fields and content type")
        << with(ours, with(keePassXcFields, {{"FDO_SECRETS_CONTENT_TYPE", "text/plain"}})) << true
        << QByteArray("k") << QByteArray("Text");

    // Key and mode are expected even from items that are not entries, so a rejection must not
    // clear what was read.
    QTest::newRow("another service") << with(secretTool, {{"service", "other"}}) << false << QByteArray("k")
                                     << QByteArray();
    QTest::newRow("no key") << Attributes {{"service", "app"}, {"mode", "Text"}} << false << QByteArray()
                            << QByteArray("Text");
    QTest::newRow("no service") << Attributes {{"key", "k"}} << false << QByteArray("k") << QByteArray();
    QTest::newRow("one attribute more")
        << with(ours, {{"origin", "x"}}) << false << QByteArray("k") << QByteArray("Text");
    QTest::newRow("another schema") << with(secretTool, {{"xdg:schema", "org.example.Other"}}) << false
                                    << QByteArray("k") << QByteArray();
    QTest::newRow("a KeePassXC field alone")
        << with(ours, {{"Title", "t"}}) << false << QByteArray("k") << QByteArray("Text");
    // The content type is tolerated only together with the six fields, as the accepted row above
    // has it.
    QTest::newRow("KeePassXC's content type alone")
        << with(ours, {{"FDO_SECRETS_CONTENT_TYPE", "text/plain"}}) << false << QByteArray("k")
        << QByteArray("Text");
    // Lookup is by exact name, so neither "Service" nor "Key" is found and the key stays null.
    QTest::newRow("names differing in case")
        << Attributes {{"Service", "app"}, {"Key", "k"}} << false << QByteArray() << QByteArray();
}

void tst_EntrySchema::readEntryAttributes()
{
    QFETCH(Attributes, attributes);
    QFETCH(bool, entry);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, mode);
    GVariant *variant = toVariant(attributes);
    // The qualification is needed: inside the class, the test slot of the same name hides the
    // library's function. The result is compared after the variant is released, so it must hold
    // its own bytes.
    const EntryAttributes read = Credvault::readEntryAttributes(variant, "app");
    g_variant_unref(variant);
    QCOMPARE(read.isEntry, entry);
    QCOMPARE(read.key, key);
    // QByteArray compares null and empty as equal, so only this check tells a missing key from an
    // empty one. The mode gets the same check.
    QCOMPARE(read.key.isNull(), key.isNull());
    QCOMPARE(read.mode, mode);
    QCOMPARE(read.mode.isNull(), mode.isNull());
}

void tst_EntrySchema::storedAttributesAreAnEntry()
{
    // What a write stores is an entry of its service and key, and of no other.
    const QByteArray service("app \xc3\xa9");
    // The service has a space and a two-byte UTF-8 character, which must survive being stored and
    // matched.
    GVariant *stored = g_variant_ref_sink(entryItemAttributes(service, "k/1", "Binary"));
    const EntryAttributes read = Credvault::readEntryAttributes(stored, service);
    QVERIFY(read.isEntry);
    QCOMPARE(read.key, QByteArray("k/1"));
    QCOMPARE(read.mode, QByteArray("Binary"));
    // "app" is a prefix of the stored service, so a match on the beginning alone would fail here.
    QVERIFY(!Credvault::readEntryAttributes(stored, "app").isEntry);
    QCOMPARE(fromVariant(stored).value("xdg:schema"), QByteArray(entrySchemaName));
    g_variant_unref(stored);
    QCOMPARE(entryItemLabel(QStringLiteral("app"), QStringLiteral("k/1")), QByteArray("app/k/1"));
}

void tst_EntrySchema::searchAttributes()
{
    // A search names the service, and the key for a job on one entry, even
    // an empty key.
    GVariant *all = g_variant_ref_sink(entrySearchAttributes("app"));
    // The whole map is compared, so any additional search attribute, such as a schema, would fail
    // the test. The parentheses keep the macro from splitting the initializer at its commas.
    QCOMPARE(fromVariant(all), (Attributes {{"service", "app"}}));
    g_variant_unref(all);
    // The empty key is not null, and it must appear in the search with an empty value instead of
    // widening it to the whole service.
    GVariant *one = g_variant_ref_sink(entrySearchAttributes("app", QByteArray("")));
    QCOMPARE(fromVariant(one), (Attributes {{"service", "app"}, {"key", ""}}));
    g_variant_unref(one);
}

QTEST_GUILESS_MAIN(tst_EntrySchema)
#include "tst_entryschema.moc"
