// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEJOBPRIVATE_H
#define CREDVAULT_SECRETSERVICEJOBPRIVATE_H

#include "jobprivate.h"

#include <functional>
#include <memory>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GError GError;
typedef struct _GHashTable GHashTable;
typedef struct _GList GList;
typedef struct _GObject GObject;
typedef struct _SecretItem SecretItem;
typedef struct _SecretService SecretService;

namespace Credvault {

/**
 * The base of the jobs that keep entries in the desktop's keyring through the
 * freedesktop.org Secret Service, with libsecret.
 *
 * An entry is one item with the attributes "service", "key" and "mode" (the
 * mode's name) and the label "service/key", stored in the default collection.
 * Secrets cross the bus inside libsecret's encrypted session. The job's
 * settings object is not used.
 *
 * Every call is asynchronous: its callback arrives through the GLib main
 * context of the job's thread, which Qt's GLib event dispatcher runs. A prompt
 * to unlock the keyring therefore never blocks the thread; the job finishes
 * when the prompt is answered. Deleting the job cancels its pending call.
 *
 * The jobs share one connection, libsecret's on the process's shared session
 * bus connection, whose exit-on-close they turn off: should the bus drop the
 * connection, the job fails with AccessError instead of GLib terminating the
 * process, and the next job connects anew.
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

protected:
    /// Runs the job once the connection to the service is there.
    virtual void serviceReady() = 0;
    /// Why the job's arguments cannot be used, checked before anything is
    /// sent; NoError when they can.
    virtual Result refusal() const;
    /// Whether the job works on one entry, so that its key matters.
    virtual bool usesKey() const { return true; }

    /// Ends the run with @p result and lets go of the connection.
    void finishRun(const Result &result);

    /// A callback for a libsecret call: @p step runs with the call's result
    /// only while this record exists.
    using Step = std::function<void(GObject *source, GAsyncResult *result)>;
    static void dispatch(GObject *source, GAsyncResult *result, void *pending);
    void *pending(Step step);

    /// Searches for items with @p attributes, which it takes, and with
    /// @p flags (SecretSearchFlags); @p found gets the items and owns them.
    /// When the search fails, the job finishes with its error instead.
    void search(GHashTable *attributes, int flags, std::function<void(GList *items)> found);
    /// Finishes the job with what a failed call reported, and frees @p error.
    void fail(GError *error);
    /// Whether a call failed because the item it worked on is gone already.
    static bool isGone(const GError *error);

    /// The attributes of the job's entry, for searches: service and key.
    GHashTable *entryAttributes() const;
    /// The attributes of all of the service's entries: the service.
    GHashTable *serviceAttributes() const;

    /// The key an item is filed under; null when it has none, as an item
    /// stored by another program may not.
    static QString itemKey(SecretItem *item);
    /// Takes @p items and gives those that have a key, sorted by it.
    static GList *itemsByKey(GList *items);
    /// Whether @p item was written after @p other: modified later, or in the
    /// same second with the greater object path. Reads and writes agree on it.
    static bool isNewer(SecretItem *item, SecretItem *other);

    /// Maps a failed call to the job's error code and message.
    Result failure(const GError *error) const;

    SecretService *secretService = nullptr;
    GCancellable *cancellable = nullptr;

private:
    /// The items of a search, loaded one after the other.
    struct ItemLoad
    {
        ~ItemLoad();
        QList<QByteArray> paths;
        qsizetype next = 0;
        bool loadSecrets = false;
        GList *items = nullptr;
        std::function<void(GList *items)> found;
    };
    void loadNextItem(const std::shared_ptr<ItemLoad> &load);
    void onBusConnected(GAsyncResult *result);
    void onServiceConnected(GAsyncResult *result);
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEJOBPRIVATE_H
