// SPDX-License-Identifier: BSD-3-Clause
#include "containspasswordjobprivate.h"

#include "entrykeystore.h"
#include "jobprivatefactory.h"
#include "keystorealias.h"
#include "plaintextstore.h"
#include "readpasswordjobprivate.h"

#include <array>

namespace Credvault {

namespace {

// Looks at the settings as a read does, then at the key pair, never at the
// private key: nothing is decrypted, and no prompt shows.
struct ContainsRun
{
    static constexpr auto steps()
    {
        using Step = EntryStep<ContainsRun>;
        return std::array {Step::settings(&ContainsRun::readSettings),
                           Step::keystore(&ContainsRun::checkKeyPair)};
    }

    QString key;
    QString alias;
    bool callersSettings = false;
    bool found = false;

    JobTypes::Result readSettings(PlainTextStore &store)
    {
        QByteArray stored;
        JobTypes::Mode mode = JobTypes::Text;
        const JobTypes::Result result = ReadPasswordJobPrivate::lookUp(store, key, &stored, &mode);
        found = result.error == NoError;
        return result.error == EntryNotFound ? JobTypes::Result() : result;
    }

    JobTypes::Result checkKeyPair(const WorkContext &)
    {
        if (!found)
            return {};
        return ContainsPasswordJobPrivate::checkKeyPair(alias);
    }
};

} // namespace

ContainsPasswordJobPrivate::ContainsPasswordJobPrivate(const QString &service, ContainsPasswordJob *q)
    : EntryJobPrivate(service, q)
{ }

JobPrivate *JobPrivateFactory::create(const QString &service, ContainsPasswordJob *q)
{
    return new ContainsPasswordJobPrivate(service, q);
}

void ContainsPasswordJobPrivate::scheduledStart()
{
    output.contains = false;
    ContainsRun run;
    run.key = key;
    run.alias = makeAlias(service, key);
    runEntryJob(key, std::move(run), [this](const ContainsRun &done, const Result &result) {
        output.contains = result.error == NoError && done.found;
    });
}

JobPrivate::Result ContainsPasswordJobPrivate::checkKeyPair(const QString &alias)
{
    EntryKeyStore keyStore;
    if (!keyStore.open())
        return {AccessError, ReadPasswordJobPrivate::tr("Could not open keystore")};
    bool answered = false;
    if (!keyStore.contains(alias, &answered) || !answered)
        return {AccessError, ReadPasswordJobPrivate::tr("Could not retrieve private key from keystore")};
    return {};
}

} // namespace Credvault
