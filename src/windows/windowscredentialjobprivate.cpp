// SPDX-License-Identifier: BSD-3-Clause
#include "windowscredentialjobprivate.h"

#include "targetname.h"

namespace Credvault {

void WindowsCredentialJobPrivate::scheduledStart()
{
    const Result refused = refusal();
    if (refused.error != NoError) {
        finish(refused);
        return;
    }
    run();
}

std::optional<QFuture<void>> WindowsCredentialJobPrivate::abandonWork(Abandon)
{
    return work.abandon();
}

bool WindowsCredentialJobPrivate::stopWork()
{
    return work.stop();
}

JobPrivate::Result WindowsCredentialJobPrivate::refusal() const
{
    // The target name could spell a NUL, but the other platforms' stores
    // cannot keep one: a name that works here would fail there.
    if (service.contains(QChar(0)) || (usesKey() && key.contains(QChar(0))))
        return {OtherError,
                tr("The Credential Manager backend does not store a service name or key that "
                   "contains a NUL character, as the other platforms' stores cannot")};
    // UTF-8 has no form for a lone surrogate: the conversion would make it a
    // replacement character, and the name another entry's.
    if (!service.isValidUtf16() || (usesKey() && !key.isValidUtf16()))
        return {OtherError,
                tr("The service name or key is not valid Unicode: it has a lone UTF-16 surrogate")};
    if (TargetName::tooLong(service, usesKey() ? key : QString()))
        return {OtherError,
                tr("The service name and key are too long for the Credential Manager: their target "
                   "name would have more than %1 characters")
                    .arg(TargetName::maximumLength - TargetName::partSuffixLength)};
    return {};
}

} // namespace Credvault
