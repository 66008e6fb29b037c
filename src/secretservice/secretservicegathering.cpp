// SPDX-License-Identifier: BSD-3-Clause
#include "secretservicegathering.h"

#include "entryschema.h"
#include "glibpointers.h"
#include "secretserviceattempt.h"
#include "secretserviceconnection.h"
#include "secretserviceerrors.h"
#include "secretservicenames.h"
#include "secretserviceproperties.h"

#include <algorithm>

namespace Credvault {

using namespace SecretServiceNames;

// Collects what a run works on by sending several D-Bus calls at once and joining their replies. A
// search says which items exist and which are locked, one attribute read per item says whether it
// is an entry that matches, and the scope adds either the last items' secrets or the state of the
// default collection. Replies may come in different orders, so handlers store partial results in
// members and a shared counter decides when to merge them. A handler must send its follow-up calls
// before it counts its own reply, or the merge would run too early.
SecretServiceGathering::SecretServiceGathering(const std::shared_ptr<SecretServiceAttempt> &attempt,
                                               const QByteArray &service,
                                               const std::optional<QByteArray> &key, Callbacks callbacks)
    : m_attempt(attempt)
    , m_service(service)
    , m_key(key)
    , m_callbacks(std::move(callbacks))
{ }

// Nothing keeps the gathering after this returns except the reply handlers, which each hold a
// shared pointer to it; it goes when the last of them is released.
void SecretServiceGathering::start(const std::shared_ptr<SecretServiceAttempt> &attempt,
                                   const QByteArray &service, const std::optional<QByteArray> &key,
                                   Scope scope, Callbacks callbacks)
{
    // The handlers call shared_from_this(), which needs an owning shared_ptr to exist before the
    // first call is sent. The constructor is private, which rules out std::make_shared here.
    const std::shared_ptr<SecretServiceGathering> gathering(
        new SecretServiceGathering(attempt, service, key, std::move(callbacks)));
    const QByteArrayList lastItems =
        gathering->usesKey() ? attempt->connection->entryItems(service, *key) : QByteArrayList();
    gathering->search(lastItems);
    for (const QByteArray &item : lastItems)
        gathering->askAttributes(item);
    if (scope == Scope::WithSecrets && !lastItems.isEmpty())
        gathering->askSecrets(lastItems);
    if (scope == Scope::WithCollection)
        gathering->readAlias();
}

void SecretServiceGathering::send(const char *path, const char *interface, const char *method,
                                  GVariant *parameters, const char *replyType,
                                  std::function<void(GVariant *, const GError *)> reply)
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (!attempt)
        return;
    // Counted only once the attempt is known to exist, as a call that is not sent would leave the
    // counter waiting for a reply.
    ++m_outstanding;
    attempt->call(attempt, path, interface, method, parameters, replyType, std::move(reply));
}

void SecretServiceGathering::search(const QByteArrayList &lastItems)
{
    GVariant *attributes =
        usesKey() ? entrySearchAttributes(m_service, *m_key) : entrySearchAttributes(m_service);
    send(servicePath, serviceInterface, "SearchItems", g_variant_new("(@a{ss})", attributes), "(aoao)",
         [self = shared_from_this(), lastItems](GVariant *reply, const GError *error) {
             if (!reply)
                 self->m_callbacks.failed(error);
             else
                 self->onSearched(reply, lastItems);
         });
}

// The reply holds two path arrays, unlocked items first and locked ones second, so the flag picks
// the child: false reads 0, true reads 1.
void SecretServiceGathering::onSearched(GVariant *reply, const QByteArrayList &lastItems)
{
    for (const bool locked : {false, true}) {
        GVariantIter *paths = nullptr;
        g_variant_get_child(reply, locked ? 1 : 0, "ao", &paths);
        const char *path = nullptr;
        while (g_variant_iter_next(paths, "&o", &path)) {
            // "&o" lends a pointer into the reply, so the path is copied before it goes into
            // members and handlers that outlive it.
            const QByteArray item(path);
            m_found.append({item, locked});
            if (!locked)
                m_unlockedFound.append(item);
            // start() has already asked for the attributes of the last run's items; asking again
            // would double the calls.
            if (!lastItems.contains(item))
                askAttributes(item);
        }
        g_variant_iter_free(paths);
    }
    m_searched = true;
    lookAtCollection();
    replied();
}

void SecretServiceGathering::askAttributes(const QByteArray &item)
{
    // The attributes alone: GNOME Keyring's GetAll costs twice as much as one
    // property, with a thousand items in the keyring.
    send(item.constData(), propertiesInterface, "Get", g_variant_new("(ss)", itemInterface, "Attributes"),
         "(v)", [self = shared_from_this(), item](GVariant *reply, const GError *error) {
             if (reply) {
                 self->onAttributes(item, reply);
             } else if (SecretServiceErrors::isGone(error)) {
                 // An item removed meanwhile is no longer there to work on.
                 self->m_callbacks.gone(item, error, [self] { self->replied(); });
             } else {
                 // A failure does not count as a reply, so the counter stays above zero and
                 // gathered() is not called after failed().
                 self->m_callbacks.failed(error);
             }
         });
}

void SecretServiceGathering::onAttributes(const QByteArray &item, GVariant *reply)
{
    const VariantPointer attributes = SecretServiceProperties::value(reply);
    const EntryAttributes read = g_variant_is_of_type(attributes.get(), G_VARIANT_TYPE("a{ss}"))
        ? readEntryAttributes(attributes.get(), m_service)
        : EntryAttributes();
    // The lock state is a placeholder here, because these attributes may arrive before the search
    // does; finish() fills it in.
    if (read.isEntry && (!usesKey() || read.key == *m_key))
        m_entries.insert(item, {item, QString::fromUtf8(read.key), read.mode, false});
    replied();
}

void SecretServiceGathering::askSecrets(const QByteArrayList &items)
{
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (!attempt)
        return;
    // The session's path goes with the request because the secrets come back encoded for that
    // session.
    send(servicePath, serviceInterface, "GetSecrets",
         g_variant_new("(@aoo)", SecretServiceProperties::objectPaths(items), attempt->connection->session()),
         "(a{o(oayays)})", [self = shared_from_this()](GVariant *reply, const GError *) {
             // Should this fail (an item gone or locked meanwhile), the read
             // asks again for what it found.
             if (reply)
                 self->m_gathered.secrets.reset(g_variant_get_child_value(reply, 0), g_variant_unref);
             self->replied();
         });
}

void SecretServiceGathering::readAlias()
{
    send(servicePath, serviceInterface, "ReadAlias", g_variant_new("(s)", "default"), "(o)",
         [self = shared_from_this()](GVariant *reply, const GError *error) {
             if (!reply)
                 self->m_callbacks.failed(error);
             else
                 self->onAliasRead(reply);
         });
}

void SecretServiceGathering::onAliasRead(GVariant *reply)
{
    const char *path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // "/" is the reply for an alias that points to no collection. The path then stays empty and
    // the locked flag false.
    if (qstrcmp(path, "/") != 0)
        m_gathered.defaultCollection = QByteArray(path);
    m_aliasRead = true;
    lookAtCollection();
    replied();
}

// An unlocked item in the default collection (whose objects' paths lie below
// the collection's) shows that the collection is unlocked; only without one
// does the collection need asking.
void SecretServiceGathering::lookAtCollection()
{
    const QByteArray &collection = m_gathered.defaultCollection;
    // Both the search and the alias reply lead here, and whichever comes first stops at this
    // check, so the lock state is asked for at most once.
    if (!m_searched || !m_aliasRead || collection.isEmpty())
        return;
    // The slash keeps a sibling with a longer name from matching: an item below "/c/login2" starts
    // with "/c/login" but not with "/c/login/".
    const QByteArray inCollection = collection + '/';
    if (std::any_of(m_unlockedFound.cbegin(), m_unlockedFound.cend(),
                    [&inCollection](const QByteArray &item) { return item.startsWith(inCollection); }))
        return;
    send(collection.constData(), propertiesInterface, "Get",
         g_variant_new("(ss)", collectionInterface, "Locked"), "(v)",
         [self = shared_from_this()](GVariant *reply, const GError *error) {
             if (!reply)
                 self->m_callbacks.failed(error);
             else
                 self->onCollectionLocked(reply);
         });
}

void SecretServiceGathering::onCollectionLocked(GVariant *reply)
{
    m_gathered.defaultCollectionLocked = SecretServiceProperties::isTrue(reply);
    replied();
}

// For example, a read with one remembered item starts at 3: search, attributes and secrets. If the
// search also finds a second item, its attribute call makes 4 before the search's own reply brings
// the count back to 3, and the three replies left end it.
void SecretServiceGathering::replied()
{
    if (--m_outstanding == 0)
        finish();
}

void SecretServiceGathering::finish()
{
    // Only what the search found counts: properties asked for before it
    // answered may be those of an item that is no longer the entry's.
    for (const auto &[path, locked] : std::as_const(m_found)) {
        const auto entry = m_entries.constFind(path);
        // Found by the search, but its attributes did not match or it was gone when they were
        // asked for.
        if (entry == m_entries.cend())
            continue;
        FoundItem item = *entry;
        item.locked = locked;
        m_gathered.items.append(item);
    }
    // The search lists unlocked items before locked ones, so without sorting an item's position
    // would change with its lock state.
    std::sort(m_gathered.items.begin(), m_gathered.items.end(),
              [](const FoundItem &left, const FoundItem &right) { return left.path < right.path; });
    const std::shared_ptr<SecretServiceAttempt> attempt = m_attempt.lock();
    if (usesKey() && attempt) {
        QByteArrayList paths;
        for (const FoundItem &item : std::as_const(m_gathered.items))
            paths.append(item.path);
        // The next run on this key starts from these paths. An empty result is noted too, in place
        // of a list of items that no longer match.
        attempt->connection->noteEntryItems(m_service, *m_key, paths);
    }
    m_callbacks.gathered(std::move(m_gathered));
}

} // namespace Credvault
