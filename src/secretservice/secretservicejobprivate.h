// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEJOBPRIVATE_H

#include "jobprivate.h"
#include "secretserviceattempt.h"
#include "secretservicegathering.h"
#include "secretserviceretrypolicy.h"

#include <QByteArrayList>

#include <functional>
#include <memory>

typedef struct _SecretValue SecretValue;

namespace Credvault {

class SecretServiceConnection;

/**
 * The base of the jobs that keep entries in the desktop's keyring through the
 * freedesktop.org Secret Service.
 *
 * An entry is an item with the attributes "service", "key" and "mode" (the
 * mode's name) and the label "service/key", stored in the default collection.
 * Which items are entries is decided by one rule for every job kind
 * (readEntryAttributes()); other programs' items are never read, changed or
 * removed. The job's settings object is not used.
 *
 * The jobs call the service's D-Bus methods themselves, on the connection of
 * SecretServiceConnection, whose encrypted session libsecret opens; secrets
 * cross the bus inside that session. Every call is asynchronous: its reply
 * arrives through the GLib main context of the job's thread, which Qt's GLib
 * event dispatcher runs. A prompt (to unlock the keyring, or the provider's
 * own for a change) never blocks the thread; the job goes on when the prompt
 * completes. Deleting the job dismisses the prompt it waits on and cancels its
 * pending calls; nothing further of it is sent.
 *
 * A run first gathers what it works on: the items that its search finds, and
 * whether the default collection is locked (a locked collection may hide its
 * items from searches). What it finds locked it unlocks once, with the
 * keyring's prompt, and then gathers again; what is still locked then is an
 * AccessError. Each step sends its calls at once and waits for all of their
 * replies. A write or delete of one entry takes three steps (the search with
 * the default collection's alias, the items' properties, the change), a read
 * three (the search, the properties, the secrets); one step less each when
 * the connection knows the entry's items from an earlier run, whose
 * properties (and secrets, for a read) are asked for with the search. Should the provider be gone in the
 * middle of a run (it restarted, or the bus closed the connection), the run starts once more on a new
 * connection.
 *
 * The run is made of pieces of their own: each attempt (SecretServiceAttempt)
 * holds its connection, calls and prompt; SecretServiceOpener opens the
 * connection; SecretServiceGathering gathers the items; SecretServiceErrors
 * tells what a failed call means; SecretServiceRetryPolicy says how often the
 * run may try again; entryschema.h says which items are entries.
 */
class CREDVAULT_EXPORT SecretServiceJobPrivate : public JobPrivate
{
    Q_OBJECT

public:
    SecretServiceJobPrivate(const QString &service, Job *q);
    ~SecretServiceJobPrivate() override;

    /// Connects to the Secret Service (with an encrypted session), then
    /// runs the job's own steps from serviceReady().
    void scheduledStart() final;

    /// True when the Secret Service's bus name has an owner or can be started.
    static bool isReachable();

    /// Drops what the run has pending. Changes already sent to the provider
    /// are waited for: the next job must find them made.
    std::optional<QFuture<void>> abandonWork(Abandon why) override;
    bool stopWork() override;

protected:
    /// Runs the job's steps once the connection to the service is there; runs
    /// again after an unlock and on a new connection.
    virtual void serviceReady() = 0;
    /// Why the job's arguments cannot be used, checked before anything is
    /// sent; NoError when they can.
    virtual Result refusal() const;
    /// Whether the job works on one entry, so that its key matters.
    virtual bool usesKey() const { return true; }

    /// Ends the run with @p result.
    void finishRun(const Result &result);

    using FoundItem = SecretServiceGathering::FoundItem;
    using Gathered = SecretServiceGathering::Gathered;
    using GatherScope = SecretServiceGathering::Scope;
    /// Searches for the job's entries (of its key, or all of its service's)
    /// and, in the same steps, gathers what @p scope says.
    void gather(GatherScope scope, std::function<void(Gathered gathered)> gathered);
    /// Asks for the modification times of @p items, then calls @p asked with
    /// them; an item gone meanwhile keeps zero.
    void askModified(QList<FoundItem> items, std::function<void(QList<FoundItem> items)> asked);
    /// Finds the default collection's path and whether it is locked, then
    /// calls @p found with them (an empty path when there is none).
    void lookAtDefaultCollection(std::function<void(const QByteArray &path, bool locked)> found);
    /// Unlocks @p objects with the keyring's prompt, then runs the job's steps
    /// again; when this run has unlocked before, finishes it with AccessError
    /// instead. @p objects must not be empty.
    void unlockAndGatherAgain(const QByteArrayList &objects);
    /// The object paths of @p items.
    static QByteArrayList itemPaths(const QList<FoundItem> &items);
    /// The locked items of @p gathered, and its default collection when that
    /// is locked.
    static QByteArrayList lockedObjects(const Gathered &gathered);

    /// Calls @p method of @p interface on the provider's object at @p path, then
    /// @p reply with the reply, or with null and the error. A call of an
    /// earlier attempt never reaches @p reply.
    using Reply = SecretServiceAttempt::Reply;
    void call(const char *path, const char *interface, const char *method, GVariant *parameters,
              const char *replyType, Reply reply);
    /// What a prompt asks the user for.
    enum class PromptFor {
        Nothing,
        Unlocking,
        /// To make the change whose call returned it.
        Change,
        /// To remove an older item of an entry whose new one is stored.
        Cleanup,
    };
    /// Runs the prompt at @p prompt, unless that is "/", then calls
    /// @p completed with the prompt's result (null for no prompt). A prompt
    /// dismissed ends the run with @p dismissed. Once the job is cancelled,
    /// the prompt of the run's first change is dismissed unseen, and the run
    /// ends with Cancelled; that of a cleanup too, and the run ends without
    /// error; any other is shown, as the run makes its change whole.
    void runPrompt(const QByteArray &prompt, PromptFor purpose, const Result &dismissed,
                   std::function<void(GVariant *)> completed);
    /// Deletes @p items one after the other, running the prompts the provider
    /// asks for; an item gone already counts as deleted. Calls @p deleted with
    /// each, then @p done; on a failure, @p failed instead.
    void deleteItems(QByteArrayList items, PromptFor purpose,
                     std::function<void(const QByteArray &item)> deleted, std::function<void()> done,
                     std::function<void(const GError *)> failed);
    /// The job's data, encrypted for the session: (oayays).
    GVariant *encodeSecret(SecretValue *value) const;
    /// Finds out whether the provider is KWallet, then calls @p answered.
    void askWhetherKWallet(std::function<void(bool kWallet)> answered);

    /// Ends the run with what a failed call reported, unless the provider is
    /// gone: then the run starts again on a new connection, once.
    void fail(const GError *error);
    /// Starts the run again on a new connection when @p error means that it
    /// needs one (SecretServiceErrors::needsNewConnection()) and the retry
    /// policy lets it; returns whether it did.
    bool reconnectFor(const GError *error);
    /// Starts the run again on a new connection, with a new session, when the
    /// retry policy lets it; returns whether it did.
    bool reconnect();
    /// Calls @p removed once @p item, which the search found and a call then
    /// found gone (@p error), is known to have been removed: its collection
    /// is still there. A provider that stops drops its objects first (GNOME
    /// Keyring answers for a moment without them): the run starts again on
    /// a new connection, once, or fails.
    void confirmGone(const QByteArray &item, const GError *error, std::function<void()> removed);

    SecretServiceRetryPolicy retries;
    /// The connection of the run's attempt; null while it has none.
    const std::shared_ptr<SecretServiceConnection> &connection() const { return m_attempt->connection; }

private:
    void connect();
    /// Ends the attempt (SecretServiceAttempt::end()) and makes a new one,
    /// without a connection.
    void endAttempt();
    void *pending(SecretServiceAttempt::Step step);

    const std::shared_ptr<SecretServiceAttempt::ChangesInFlight> changesInFlight =
        std::make_shared<SecretServiceAttempt::ChangesInFlight>();
    std::shared_ptr<SecretServiceAttempt> m_attempt;
    /// What the prompt that the attempt shows asks for.
    PromptFor m_promptPurpose = PromptFor::Nothing;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEJOBPRIVATE_H
