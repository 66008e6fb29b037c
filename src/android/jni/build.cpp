// SPDX-License-Identifier: BSD-3-Clause
#include "build.h"

#include "object.h"

#include <QJniObject>

namespace Credvault::android::os {

// Reads the platform's API level from a static Java field and turns a failed read into 0.
int Build::VERSION::SDK_INT()
{
    const jint level = QJniObject::getStaticField<jint>("android/os/Build$VERSION", "SDK_INT");
    return java::lang::Object::handleExceptions() ? int(level) : 0;
}

} // namespace Credvault::android::os
