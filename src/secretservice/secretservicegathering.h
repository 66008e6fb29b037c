// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEGATHERING_H
#define CREDVAULT_SECRETSERVICEGATHERING_H

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

typedef struct _GError GError;
typedef struct _GVariant GVariant;

namespace Credvault {

class SecretServiceAttempt;

/**
 * The first step of a run: the items that its search finds to be the job's
 * entries and, in the same step, whether the default collection is locked or
 * the secrets that the last run on the entry read. Every call goes out at
 * once; the gathering ends when the last reply has come.
 *
 * The entry's items of the last run on it (SecretServiceConnection::entryItems())
 * have their properties (and, for a read, their secrets) asked for with the
 * search. The search still decides which items are the entry's, and their
 * properties whether they still are, before a secret is decoded; an item that
 * is gone since costs one call that fails.
 */
class SecretServiceGathering : public std::enable_shared_from_this<SecretServiceGathering>
{
public:
    /// An item that is an entry of the job's service (of its key, for a job
    /// on one entry).
    struct FoundItem
    {
        QByteArray path;
        QString key;
        /// The "mode" attribute; null when the item has none.
        QByteArray mode;
        bool locked = false;
        /// Zero unless the job asked for it.
        quint64 modified = 0;
    };
    /// What a run works on.
    struct Gathered
    {
        /// The entries' items, ordered by object path.
        QList<FoundItem> items;
        /// The default collection's object path; empty when there is none.
        QByteArray defaultCollection;
        bool defaultCollectionLocked = false;
        /// The secrets of the entry's items of the last run on it, asked
        /// for with the search, as GetSecrets gives them (a{o(oayays)}):
        /// only for a read; null when there were none, or when the call
        /// failed. May lack an item that the search found.
        std::shared_ptr<GVariant> secrets;
    };
    /// What the gathering looks at besides the search.
    enum class Scope {
        /// The default collection too: its path, and whether it is locked.
        WithCollection,
        /// The secrets of the entry's items of the last run on it, with the
        /// search; not the default collection.
        WithSecrets,
    };
    /// What the gathering tells the job.
    struct Callbacks
    {
        std::function<void(Gathered gathered)> gathered;
        /// A call failed.
        std::function<void(const GError *error)> failed;
        /// @p item, which the search found, was gone (@p error) when its
        /// properties were asked for: the job calls @p removed once it knows
        /// that it was removed.
        std::function<void(const QByteArray &item, const GError *error, std::function<void()> removed)> gone;
    };

    /// Gathers the entry @p key of @p service (UTF-8), or all of the
    /// service's entries without a key, with the calls of @p attempt.
    static void start(const std::shared_ptr<SecretServiceAttempt> &attempt, const QByteArray &service,
                      const std::optional<QByteArray> &key, Scope scope, Callbacks callbacks);

private:
    SecretServiceGathering(const std::shared_ptr<SecretServiceAttempt> &attempt, const QByteArray &service,
                           const std::optional<QByteArray> &key, Callbacks callbacks);

    bool usesKey() const { return m_key.has_value(); }
    void search(const QByteArrayList &lastItems);
    void onSearched(GVariant *reply, const QByteArrayList &lastItems);
    void askAttributes(const QByteArray &item);
    void onAttributes(const QByteArray &item, GVariant *reply);
    void askSecrets(const QByteArrayList &items);
    void readAlias();
    void onAliasRead(GVariant *reply);
    /// Asks whether the default collection is locked, once both the search
    /// and the alias have answered, unless an unlocked item that the search
    /// found lies in it.
    void lookAtCollection();
    void onCollectionLocked(GVariant *reply);
    /// Sends a call of the gathering, which then waits for one reply more.
    void send(const char *path, const char *interface, const char *method, GVariant *parameters,
              const char *replyType, std::function<void(GVariant *reply, const GError *error)> reply);
    /// One reply has come; the last one ends the gathering.
    void replied();
    void finish();

    const std::weak_ptr<SecretServiceAttempt> m_attempt;
    const QByteArray m_service;
    const std::optional<QByteArray> m_key;
    const Callbacks m_callbacks;
    int m_outstanding = 0;
    Gathered m_gathered;
    /// What the search found, in its order, and whether each is locked.
    QList<std::pair<QByteArray, bool>> m_found;
    /// The items whose attributes show them to be the job's entries.
    QHash<QByteArray, FoundItem> m_entries;
    /// The unlocked items that the search found, the ownership rule not
    /// applied yet.
    QByteArrayList m_unlockedFound;
    bool m_searched = false;
    bool m_aliasRead = false;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEGATHERING_H
