// SPDX-License-Identifier: BSD-3-Clause
#include "entryjobprivate.h"

namespace Credvault {

// Builds an AccessError whose text is looked up in PlainTextStore's translation context, not in
// this class's own.
JobTypes::Result EntryJobPrivate::settingsGone()
{
    return {AccessError,
            QCoreApplication::translate("Credvault::PlainTextStore",
                                        "Could not store data in settings: access error")};
}

} // namespace Credvault
