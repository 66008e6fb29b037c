// SPDX-License-Identifier: BSD-3-Clause
#include "credvault.h"
#include "jobrunner.h"

#include <QProcess>
#include <QTest>

#include <gio/gio.h>

using namespace Credvault;
using JobRunner::Operation;

namespace {

// GDBus checks incoming calls against this description before they reach the provider, so the
// handlers can unpack arguments without testing their types. The constructor picks the interfaces
// by position: 0 is the service, 1 the item and 2 the collection. Reordering them here would put
// the wrong interface on each path.
const char providerIntrospection[] = R"xml(<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/>
      <arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="SetSecret">
      <arg name="secret" type="(oayays)" direction="in"/>
    </method>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Modified" type="t" access="read"/>
    <property name="Locked" type="b" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <property name="Locked" type="b" access="read"/>
  </interface>
</node>)xml";

const char collectionPath[] = "/org/freedesktop/secrets/collection/fake";
// The search and the secrets reply give this path whether or not an object is registered at it,
// which is how an item can be found and yet be gone.
const char itemPath[] = "/org/freedesktop/secrets/collection/fake/1";

// What the provider's search finds: the entry's item, whose object may be
// gone since, with its collection still there or, as when a provider stops,
// without it.
enum class ItemObject { There, Removed, ProviderStopping };

// A provider with one entry, "secret" under service "session" and key "key",
// whose sessions fail as KWallet's do now and then: it refuses a client's
// public key whose first byte is zero; a session whose shared secret begins
// with a zero byte has keys that do not match the client's, so that its
// secrets cannot be decoded; and some sessions it opens it cannot find
// again when a secret is stored through them. It offers the plain algorithm
// only, to make the second fault easy to show.
class FaultyProvider
{
public:
    // The objects are registered before the name is requested, so a client that sees the name
    // owned can call them at once. GDBus keeps `this` as a raw pointer for the callbacks, so the
    // provider must stay at one address until the destructor has withdrawn them.
    FaultyProvider(bool refuseFirstSession, bool garbleFirstSession, bool loseFirstSession,
                   ItemObject itemObject = ItemObject::There)
        : refuseFirstSession(refuseFirstSession)
        , garbleFirstSession(garbleFirstSession)
        , loseFirstSession(loseFirstSession)
    {
        // This opens a connection of its own instead of the process's shared one, so the
        // destructor can close it without cutting off other users of the bus, and the provider is
        // a separate peer from the jobs it serves.
        bus = g_dbus_connection_new_for_address_sync(
            qgetenv("DBUS_SESSION_BUS_ADDRESS").constData(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                 | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        node = g_dbus_node_info_new_for_xml(providerIntrospection, nullptr);
        static const GDBusInterfaceVTable vtable = {
            &FaultyProvider::onCall, &FaultyProvider::onProperty, nullptr, {}};
        registrations = {g_dbus_connection_register_object(
            bus, "/org/freedesktop/secrets", node->interfaces[0], &vtable, this, nullptr, nullptr)};
        // Without this registration GDBus itself answers calls to the item's path with an error,
        // and neither `onCall` nor `onProperty` runs.
        if (itemObject == ItemObject::There)
            registrations.append(g_dbus_connection_register_object(bus, itemPath, node->interfaces[1],
                                                                   &vtable, this, nullptr, nullptr));
        // The collection stays for `There` and `Removed`. Its absence is the only thing that tells
        // a stopping provider from an item that was merely removed.
        if (itemObject != ItemObject::ProviderStopping)
            registrations.append(g_dbus_connection_register_object(bus, collectionPath, node->interfaces[2],
                                                                   &vtable, this, nullptr, nullptr));
        // The request completes asynchronously: `onNameAcquired` runs later, from the main
        // context, so a test has to wait for `owned` before it starts a job.
        ownership = g_bus_own_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 &FaultyProvider::onNameAcquired, nullptr, this, nullptr);
    }
    // Teardown runs in reverse: the name goes first so that no new client finds the provider, then
    // the objects that point to `this`, and the connection last because the earlier steps still
    // use it. Each data row builds a new provider, which needs the name free again.
    ~FaultyProvider()
    {
        g_bus_unown_name(ownership);
        for (const guint registration : registrations)
            g_dbus_connection_unregister_object(bus, registration);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }

    bool owned = false;
    // Counts every OpenSession call, including those refused or asking for an algorithm other than
    // plain, whereas `sessionsOpened` counts only the sessions granted.
    int sessionRequests = 0;
    int sessionsOpened = 0;

private:
    static void onNameAcquired(GDBusConnection *, const gchar *, gpointer self)
    {
        static_cast<FaultyProvider *>(self)->owned = true;
    }
    // Answers for the item and the collection alike, by property name alone. `Locked` is the one
    // name they share, and it is what remains after the two tests, so both report themselves
    // unlocked and no job needs a prompt.
    static GVariant *onProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *,
                                const gchar *property, GError **, gpointer)
    {
        if (qstrcmp(property, "Attributes") == 0) {
            GVariantBuilder attributes;
            g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
            g_variant_builder_add(&attributes, "{ss}", "service", "session");
            g_variant_builder_add(&attributes, "{ss}", "key", "key");
            g_variant_builder_add(&attributes, "{ss}", "mode", "Text");
            return g_variant_builder_end(&attributes);
        }
        if (qstrcmp(property, "Modified") == 0)
            return g_variant_new_uint64(1);
        return g_variant_new_boolean(false);
    }
    // The object path and interface are dropped here: no method name occurs in two of the declared
    // interfaces, so the name is enough for `answer` to choose by.
    static void onCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer data)
    {
        static_cast<FaultyProvider *>(data)->answer(method, parameters, invocation);
    }
    // Each branch must complete the invocation exactly once, as the return functions take it over
    // and a caller left without a reply would wait for its timeout.
    void answer(const char *method, GVariant *parameters, GDBusMethodInvocation *invocation)
    {
        const auto noPaths = [] {
            // The element type is given explicitly because GLib cannot infer it from an array with
            // no children.
            return g_variant_new_array(G_VARIANT_TYPE_OBJECT_PATH, nullptr, 0);
        };
        if (qstrcmp(method, "ReadAlias") == 0) {
            // The path "/" is the Secret Service's way of saying that no collection has the alias.
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
        } else if (qstrcmp(method, "SearchItems") == 0) {
            // The attributes searched for are ignored: every search finds the one item, listed as
            // unlocked.
            const char *found[] = {itemPath};
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@ao@ao)", g_variant_new_objv(found, 1), noPaths()));
        } else if (qstrcmp(method, "GetSecrets") == 0) {
            const char *session = nullptr;
            // The path is borrowed from the call's arguments, not copied. It has to be read before
            // the next declaration, which hides the argument `parameters` behind a local of the
            // same name.
            g_variant_get_child(parameters, 1, "&o", &session);
            // A plain secret has no parameters: one that has them cannot be decoded.
            const QByteArray parameters = garbleFirstSession && sessionsOpened == 1 ? "garbled" : "";
            GVariantBuilder secrets;
            g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
            // The `@ay` places take arrays already built with an explicit length, so a secret may
            // hold any bytes, zeros included. The garbling depends on how many sessions were
            // opened, not on the one passed in: while the count is 1 the parameters are the 7
            // bytes "garbled", and once a client opens a second session the secret can be decoded.
            g_variant_builder_add(
                &secrets, "{o(o@ay@ays)}", itemPath, session,
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, parameters.constData(), parameters.size(), 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.constData(), value.size(), 1),
                "text/plain");
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@a{o(oayays)})", g_variant_builder_end(&secrets)));
        } else if (qstrcmp(method, "SetSecret") == 0) {
            const char *session = nullptr;
            GVariant *bytes = nullptr;
            // `&o` borrows the session path, while `@ay` returns a new reference to the secret's
            // bytes, which is released after both outcomes below. The null places skip the
            // parameters and the content type.
            g_variant_get(parameters, "((&o@ay@ays))", &session, nullptr, &bytes, nullptr);
            // Only the first session is lost, and `value` is left as it was. A client that repeats
            // the write through session/2 reaches the other branch and has its secret stored.
            if (loseFirstSession && qstrcmp(session, "/org/freedesktop/secrets/session/1") == 0) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.qtproject.QtDBus.Error.InvalidObjectPath",
                    QByteArray("Can't find session ").append(session).constData());
            } else {
                gsize size = 0;
                const auto *data = static_cast<const char *>(g_variant_get_fixed_array(bytes, &size, 1));
                // Copies the bytes, since `data` points into the variant that is released below.
                value = QByteArray(data, qsizetype(size));
                g_dbus_method_invocation_return_value(invocation, nullptr);
            }
            g_variant_unref(bytes);
        } else if (qstrcmp(method, "OpenSession") == 0) {
            const char *algorithm = nullptr;
            g_variant_get_child(parameters, 0, "&s", &algorithm);
            // The request is counted before anything is decided, and the refusal comes before the
            // look at the algorithm, so the first request fails whichever algorithm it names.
            if (++sessionRequests == 1 && refuseFirstSession) {
                g_dbus_method_invocation_return_dbus_error(invocation,
                                                           "org.freedesktop.DBus.Error.InvalidArgs",
                                                           "Client public key size is invalid");
            } else if (qstrcmp(algorithm, "plain") != 0) {
                g_dbus_method_invocation_return_dbus_error(
                    invocation, "org.freedesktop.DBus.Error.NotSupported", "Only the plain algorithm");
            } else {
                // Numbering starts at 1, so the first session granted is session/1, the path that
                // SetSecret compares with. A refused request uses up no number.
                const QByteArray session =
                    "/org/freedesktop/secrets/session/" + QByteArray::number(++sessionsOpened);
                g_dbus_method_invocation_return_value(
                    invocation,
                    g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")),
                                  session.constData()));
            }
        } else {
            // All the declared methods have a branch above, so this answers only a method added to
            // the XML without one.
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       method);
        }
    }

    const bool refuseFirstSession;
    const bool garbleFirstSession;
    const bool loseFirstSession;
    // The entry's current secret, handed out by GetSecrets and replaced by SetSecret. It belongs
    // to the provider, so a write in one data row is not seen in the next.
    QByteArray value = "secret";
    GDBusConnection *bus = nullptr;
    GDBusNodeInfo *node = nullptr;
    QList<guint> registrations;
    guint ownership = 0;
};

} // namespace

// How the jobs fare with a session that the provider refused or got wrong.
class tst_SecretServiceSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void faultySessionIsOpenedAnew_data();
    void faultySessionIsOpenedAnew();
    void itemGoneAfterTheSearch_data();
    void itemGoneAfterTheSearch();
};

// The real provider has to release the bus name first: the fake one asks for it without replacing
// an owner, and would otherwise queue with `owned` still false. If the command fails to start or
// exits with an error, the result is not 0 and Qt Test runs none of the tests.
void tst_SecretServiceSession::initTestCase()
{
    // The provider that with-keyring.sh started makes way for the fake ones.
    QCOMPARE(QProcess::execute(QStringLiteral("sh"),
                               {QStringLiteral("-c"), qEnvironmentVariable("CREDVAULT_PROVIDER_STOP")}),
             0);
}

void tst_SecretServiceSession::faultySessionIsOpenedAnew_data()
{
    QTest::addColumn<bool>("refuseFirstSession");
    QTest::addColumn<bool>("garbleFirstSession");
    QTest::addColumn<bool>("loseFirstSession");

    QTest::newRow("refused") << true << false << false;
    QTest::newRow("secrets cannot be decoded") << false << true << false;
    QTest::newRow("both") << true << true << false;
    QTest::newRow("lost when a write stores through it") << false << false << true;
}

void tst_SecretServiceSession::faultySessionIsOpenedAnew()
{
    QFETCH(bool, refuseFirstSession);
    QFETCH(bool, garbleFirstSession);
    QFETCH(bool, loseFirstSession);

    FaultyProvider provider(refuseFirstSession, garbleFirstSession, loseFirstSession);
    // The wait also runs the event loop, through which GLib's callbacks are delivered in this same
    // thread.
    QTRY_VERIFY(provider.owned);
    QString expected = QStringLiteral("secret");
    // Only a write sends a secret through a session, so this case needs one to meet the fault. The
    // read below then shows that the repeated write really stored its text.
    if (loseFirstSession) {
        expected = QStringLiteral("written");
        const auto write =
            JobRunner::write(QStringLiteral("session"), QStringLiteral("key"), "written", false);
        QVERIFY2(write->error() == NoError, qPrintable(write->errorString()));
    }
    const auto read = JobRunner::read(QStringLiteral("session"), QStringLiteral("key"));
    QCOMPARE(read->error(), NoError);
    QCOMPARE(read->textData(), expected);
    // A refused request opens nothing, so "refused" expects 1 session, while "both" expects 2: one
    // garbled and one good. In the lost case the write alone accounts for both, so the read must
    // reuse the second. The provider's count starts at 0 in each row, so a session kept from the
    // previous provider would fail here too.
    QCOMPARE(provider.sessionsOpened, garbleFirstSession || loseFirstSession ? 2 : 1);
}

void tst_SecretServiceSession::itemGoneAfterTheSearch_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<bool>("providerStopping");
    // What the job gives for an item that another program removed.
    QTest::addColumn<Error>("errorWhenRemoved");
    // A read has nothing to return once the item is gone, but for a list or a delete its absence
    // is a normal result.
    const std::pair<Operation, Error> operations[] {{Operation::Read, EntryNotFound},
                                                    {Operation::List, NoError},
                                                    {Operation::Delete, NoError},
                                                    {Operation::DeleteAll, NoError}};
    for (const auto &[operation, errorWhenRemoved] : operations) {
        const char *name = JobRunner::name(operation);
        QTest::addRow("%s, removed by another program", name) << operation << false << errorWhenRemoved;
        // The error is passed along only to fill the column: the test expects `AccessError` in
        // every stopping row.
        QTest::addRow("%s, provider stopping", name) << operation << true << errorWhenRemoved;
    }
}

void tst_SecretServiceSession::itemGoneAfterTheSearch()
{
    // GNOME Keyring, as it stops, still finds items whose objects it has
    // dropped with their collection: it holds the entry all the same, and
    // no job may say that it does not.
    QFETCH(Operation, operation);
    QFETCH(bool, providerStopping);
    QFETCH(Error, errorWhenRemoved);
    // The sessions are faultless here, so a job's result depends only on which objects are
    // missing.
    FaultyProvider provider(false, false, false,
                            providerStopping ? ItemObject::ProviderStopping : ItemObject::Removed);
    QTRY_VERIFY(provider.owned);

    const auto outcome = JobRunner::run(operation, QStringLiteral("session"), QStringLiteral("key"));
    // Applies to all operations: a result without keys counts as empty, and a list must not name
    // the vanished entry, even when it fails.
    QVERIFY(outcome.keys.value_or(QStringList()).isEmpty());
    if (providerStopping) {
        QCOMPARE(outcome.error, AccessError);
        // Only the prefix is compared, leaving the detail after it free to vary.
        QVERIFY2(outcome.errorString.startsWith(QLatin1String("Could not access the Secret Service: ")),
                 qPrintable(outcome.errorString));
    } else {
        QCOMPARE(outcome.error, errorWhenRemoved);
    }
}

QTEST_GUILESS_MAIN(tst_SecretServiceSession)
#include "tst_secretservicesession.moc"
