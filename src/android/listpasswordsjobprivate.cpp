// SPDX-License-Identifier: BSD-3-Clause
#include "listpasswordsjobprivate.h"

#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keystorealias.h"
#include "plaintextstore.h"

#include <array>

namespace Credvault {

namespace {

// Lists the keys of a service's entries. A run first takes the keys from the settings; when these
// are the caller's own, it then drops the keys that have no key pair under the service's alias in
// the keystore. ListRun carries the keys from step to step, and the job takes them over once the
// run has ended without an error.
struct ListRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<ListRun>;
        return std::array {Step::settings(&ListRun::readSettings), Step::keystore(&ListRun::useKeystore),
                           Step::settings(&ListRun::writeSettings)};
    }

    QString service;
    bool callersSettings = false;
    QStringList keys;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        return ListPasswordsJobPrivate::readEntryKeys(store, &keys);
    }

    JobTypes::Result useKeystore(const WorkContext &)
    {
        // The plain settings' keys are the answer as they stand, and an empty list needs no
        // lookup, so in both cases the keystore stays closed.
        if (!callersSettings || keys.isEmpty())
            return {};
        EntryKeyStore keyStore;
        return ListPasswordsJobPrivate::keepEntriesWithKeyPair(keyStore, service, &keys);
    }

    // Listing changes nothing, so the closing settings step has no work.
    JobTypes::Result writeSettings(PlainTextStore &) { return {}; }
};

} // namespace

ListPasswordsJobPrivate::ListPasswordsJobPrivate(const QString &service, ListPasswordsJob *q)
    : EntryJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, ListPasswordsJob *q)
{
    return new ListPasswordsJobPrivate(service, q);
}

void ListPasswordsJobPrivate::scheduledStart()
{
    // Cleared first, so that a run that fails leaves an empty list and not the keys of an earlier
    // start.
    keys.clear();
    ListRun run;
    run.service = service;
    runEntryJob(QString(), std::move(run), [this](const ListRun &done, const Result &result) {
        if (result.error == NoError)
            keys = done.keys;
    });
}

JobPrivate::Result ListPasswordsJobPrivate::readEntryKeys(PlainTextStore &store, QStringList *keys)
{
    // Settings that could not be read would list nothing.
    if (!store.checkReadable())
        return {store.error(), store.errorString()};
    *keys = store.entryKeys();
    return {};
}

// The keys keep their order. *keys is replaced only after the last lookup was answered, so on an
// error the caller still has the unfiltered list and must go by the result.
JobPrivate::Result ListPasswordsJobPrivate::keepEntriesWithKeyPair(EntryKeyStore &keyStore,
                                                                   const QString &service, QStringList *keys)
{
    if (!keyStore.isOpen() && !keyStore.open())
        return {AccessError, tr("Could not open keystore")};
    QStringList withKeyPair;
    for (const QString &key : std::as_const(*keys)) {
        bool answered = false;
        // The alias is not unique to a service: service "a" with key "b/c" and service "a/b" with
        // key "c" both ask for "a/b/c", so one key pair can keep a key in both lists.
        const bool exists = keyStore.contains(makeAlias(service, key), &answered);
        // Skipping an entry that could not be looked up would list too few.
        if (!answered)
            return {AccessError, tr("Could not retrieve private key from keystore")};
        if (exists)
            withKeyPair.append(key);
    }
    *keys = withKeyPair;
    return {};
}

} // namespace Credvault
