// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_ANDROID_CONTENT_DIALOGINTERFACE_H
#define CREDVAULT_ANDROID_CONTENT_DIALOGINTERFACE_H

#include "object.h"

namespace Credvault::android::content {

// An android.content.DialogInterface, as far as a prompt's negative button needs it.
class CREDVAULT_EXPORT DialogInterface : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    // What a dialog calls when one of its buttons is pressed.
    class CREDVAULT_EXPORT OnClickListener : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
    };
};

} // namespace Credvault::android::content

#endif
