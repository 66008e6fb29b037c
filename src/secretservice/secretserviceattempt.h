// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_SECRETSERVICEATTEMPT_H
#define CREDVAULT_SECRETSERVICEATTEMPT_H

#include <QByteArray>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GObject GObject;
typedef struct _GVariant GVariant;

namespace Credvault {

class SecretServiceConnection;

/**
 * What one attempt of a job's run holds: the connection it works on, the
 * cancellable of its calls and the prompt it waits on. A run makes a new
 * attempt when it starts and when it starts again on a new connection.
 *
 * Ending the attempt cancels its pending calls (but not those that change the
 * store), dismisses its prompt and drops every reply and prompt completion
 * still to come: each holds the attempt weakly, and one of an attempt that has
 * ended or gone never reaches its callback.
 */
class SecretServiceAttempt
{
public:
    /// A job's calls that change the store and have not been answered: they
    /// outlive the attempts that sent them.
    struct ChangesInFlight
    {
        int count = 0;
        /// How many the run under way has sent: once it has, it may have
        /// changed the store, whatever becomes of the run.
        int sentInRun = 0;
        /// Finished once they are answered, when the job has gone.
        std::optional<QPromise<void>> settled;

        void replied();
    };

    using Reply = std::function<void(GVariant *reply, const GError *error)>;
    using Step = std::function<void(GObject *source, GAsyncResult *result)>;

    explicit SecretServiceAttempt(std::shared_ptr<ChangesInFlight> changes);
    ~SecretServiceAttempt();

    /// Ends the attempt, as above; nothing of it runs afterwards.
    void end();
    bool hasEnded() const { return m_ended; }

    /// The connection that the attempt works on; null until it has one.
    std::shared_ptr<SecretServiceConnection> connection;
    GCancellable *cancellable() const { return m_cancellable; }

    /// Calls @p method of @p interface on the provider's object at @p path,
    /// then @p reply with the reply, or with null and the error.
    void call(const std::shared_ptr<SecretServiceAttempt> &self, const char *path, const char *interface,
              const char *method, GVariant *parameters, const char *replyType, Reply reply);
    /// The user data of a GLib asynchronous call that is to run @p step with
    /// its result, unless the attempt has ended by then; pass dispatch() as
    /// its callback.
    static void *pending(const std::shared_ptr<SecretServiceAttempt> &self, Step step);
    static void dispatch(GObject *source, GAsyncResult *result, void *pending);

    /// Runs the prompt at @p prompt, then calls @p completed with its result,
    /// or @p dismissed when the user dismissed it, or @p failed when it could
    /// not be shown.
    void runPrompt(const std::shared_ptr<SecretServiceAttempt> &self, const QByteArray &prompt,
                   std::function<void(GVariant *result)> completed, std::function<void()> dismissed,
                   Reply failed);

    /// Dismisses the prompt that the attempt waits on, if any, and calls its
    /// dismissed callback, as when the user dismissed it.
    void dismissPrompt();

private:
    /// Stops waiting on the prompt; with @p dismiss, dismisses it too.
    void endPrompt(bool dismiss);
    static void onPromptCompleted(GDBusConnection *, const char *, const char *, const char *, const char *,
                                  GVariant *parameters, void *pending);

    const std::shared_ptr<ChangesInFlight> m_changes;
    GCancellable *const m_cancellable;
    bool m_ended = false;
    /// The prompt the attempt waits on, and the subscription to its completion.
    QByteArray m_promptPath;
    unsigned m_promptSubscription = 0;
    std::function<void()> m_promptDismissed;
};

} // namespace Credvault

#endif // CREDVAULT_SECRETSERVICEATTEMPT_H
