// SPDX-License-Identifier: BSD-3-Clause
#include "secretserviceattempt.h"

#include "glibpointers.h"
#include "secretserviceconnection.h"
#include "secretservicenames.h"

namespace Credvault {

namespace {

// A call's way back to the attempt that made it.
struct PendingCall
{
    std::weak_ptr<SecretServiceAttempt> attempt;
    SecretServiceAttempt::Step step;
    // Set for a call that changes the store.
    std::shared_ptr<SecretServiceAttempt::ChangesInFlight> change;
};

// A prompt's way back, once it completes.
struct PendingPrompt
{
    std::weak_ptr<SecretServiceAttempt> attempt;
    std::function<void(GVariant *)> completed;
    std::function<void()> dismissed;
};

// The calls that change what the provider stores. Once sent, the provider
// makes the change, whether the job is still there for the reply or not.
bool changesStore(const char *method)
{
    for (const char *changing : {"CreateItem", "Delete", "SetSecret", "Set"}) {
        if (qstrcmp(method, changing) == 0)
            return true;
    }
    return false;
}

} // namespace

SecretServiceAttempt::SecretServiceAttempt(std::shared_ptr<ChangesInFlight> changes)
    : m_changes(std::move(changes))
    , m_cancellable(g_cancellable_new())
{ }

SecretServiceAttempt::~SecretServiceAttempt()
{
    end();
    g_object_unref(m_cancellable);
}

void SecretServiceAttempt::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // A call still pending ends with G_IO_ERROR_CANCELLED; its callback finds
    // the attempt ended and returns.
    endPrompt(true);
    g_cancellable_cancel(m_cancellable);
}

void *SecretServiceAttempt::pending(const std::shared_ptr<SecretServiceAttempt> &self, Step step)
{
    return new PendingCall {self, std::move(step), nullptr};
}

void SecretServiceAttempt::dispatch(GObject *source, GAsyncResult *result, void *pending)
{
    const std::unique_ptr<PendingCall> call(static_cast<PendingCall *>(pending));
    if (call->change)
        call->change->replied();
    // Held while the step runs: a step that ends the attempt still returns into it.
    const std::shared_ptr<SecretServiceAttempt> attempt = call->attempt.lock();
    if (attempt && !attempt->m_ended)
        call->step(source, result);
}

void SecretServiceAttempt::call(const std::shared_ptr<SecretServiceAttempt> &self, const char *path,
                                const char *interface, const char *method, GVariant *parameters,
                                const char *replyType, Reply reply)
{
    auto *pendingCall = static_cast<PendingCall *>(
        pending(self, [reply = std::move(reply)](GObject *source, GAsyncResult *result) {
            GError *rawError = nullptr;
            const VariantPointer value(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &rawError));
            const ErrorPointer error(rawError);
            reply(value.get(), error.get());
        }));
    // A change is never cancelled: its reply tells when the provider has made
    // it, which a job deleted meanwhile makes the next job wait for.
    const bool change = changesStore(method);
    if (change) {
        ++m_changes->count;
        ++m_changes->sentInRun;
        pendingCall->change = m_changes;
    }
    g_dbus_connection_call(connection->bus(), connection->owner(), path, interface, method, parameters,
                           replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           -1, change ? nullptr : m_cancellable, &SecretServiceAttempt::dispatch,
                           pendingCall);
}

void SecretServiceAttempt::ChangesInFlight::replied()
{
    if (--count == 0 && settled) {
        settled->finish();
        settled.reset();
    }
}

void SecretServiceAttempt::runPrompt(const std::shared_ptr<SecretServiceAttempt> &self,
                                     const QByteArray &prompt, std::function<void(GVariant *)> completed,
                                     std::function<void()> dismissed, Reply failed)
{
    endPrompt(true);
    m_promptPath = prompt;
    m_promptDismissed = dismissed;
    // Subscribed before the prompt is shown: the bus keeps the order of the
    // messages of one connection, so the completion cannot come first.
    m_promptSubscription = g_dbus_connection_signal_subscribe(
        connection->bus(), connection->owner(), SecretServiceNames::promptInterface, "Completed",
        prompt.constData(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SecretServiceAttempt::onPromptCompleted,
        new PendingPrompt {self, std::move(completed), std::move(dismissed)},
        [](void *pending) { delete static_cast<PendingPrompt *>(pending); });
    // No window to attach a dialog to.
    call(self, prompt.constData(), SecretServiceNames::promptInterface, "Prompt", g_variant_new("(s)", ""),
         nullptr, [failed = std::move(failed)](GVariant *reply, const GError *error) {
             if (!reply)
                 failed(reply, error);
         });
}

void SecretServiceAttempt::onPromptCompleted(GDBusConnection *, const char *, const char *, const char *,
                                             const char *, GVariant *parameters, void *pending)
{
    const auto *prompt = static_cast<const PendingPrompt *>(pending);
    const std::shared_ptr<SecretServiceAttempt> attempt = prompt->attempt.lock();
    if (!attempt || attempt->m_ended || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)")))
        return;
    // The subscription, and the record with it, ends here.
    const std::function<void(GVariant *)> completed = prompt->completed;
    const std::function<void()> dismissed = prompt->dismissed;
    gboolean wasDismissed = false;
    GVariant *rawResult = nullptr;
    g_variant_get(parameters, "(bv)", &wasDismissed, &rawResult);
    const VariantPointer result(rawResult);
    attempt->endPrompt(false);
    if (wasDismissed)
        dismissed();
    else
        completed(result.get());
}

void SecretServiceAttempt::endPrompt(bool dismiss)
{
    if (!connection || m_promptPath.isEmpty())
        return;
    g_dbus_connection_signal_unsubscribe(connection->bus(), m_promptSubscription);
    // Nobody would answer a prompt of a job that is gone, and the provider
    // would hold it open, its dialog too.
    if (dismiss)
        g_dbus_connection_call(connection->bus(), connection->owner(), m_promptPath.constData(),
                               SecretServiceNames::promptInterface, "Dismiss", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    m_promptSubscription = 0;
    m_promptPath.clear();
    m_promptDismissed = nullptr;
}

void SecretServiceAttempt::dismissPrompt()
{
    if (m_promptPath.isEmpty())
        return;
    const std::function<void()> dismissed = std::move(m_promptDismissed);
    endPrompt(true);
    dismissed();
}

} // namespace Credvault
