// SPDX-License-Identifier: BSD-3-Clause
#include "keyinfo.h"

#include "javamethod.h"

namespace Credvault::android::security::keystore {

namespace {

// Reads single properties of a Keystore key from its KeyInfo. The public getters hand a Java
// method name to callBoolean() or callInt(), which call it through JavaMethod and check for
// exceptions before writing the out parameter. A false return means the property could not be
// read, and the caller's variable keeps its old value.
bool callBoolean(const KeyInfo &info, const char *name, bool *value)
{
    if (!info.isValid())
        return false;
    QJniEnvironment env;
    const jboolean result = JavaMethod(env, info, name, "()Z").callBoolean();
    if (!java::lang::Object::handleExceptions())
        return false;
    *value = result;
    return true;
}

bool callInt(const KeyInfo &info, const char *name, int *value)
{
    if (!info.isValid())
        return false;
    QJniEnvironment env;
    const jint result = JavaMethod(env, info, name, "()I").callInt();
    if (!java::lang::Object::handleExceptions())
        return false;
    *value = result;
    return true;
}

} // namespace

bool KeyInfo::isUserAuthenticationRequired(bool *required) const
{
    return callBoolean(*this, "isUserAuthenticationRequired", required);
}

bool KeyInfo::getUserAuthenticationValidityDurationSeconds(int *seconds) const
{
    return callInt(*this, "getUserAuthenticationValidityDurationSeconds", seconds);
}

// The Java method exists from API level 31; on older devices its lookup fails and this returns
// false.
bool KeyInfo::getSecurityLevel(int *level) const
{
    return callInt(*this, "getSecurityLevel", level);
}

bool KeyInfo::isInsideSecureHardware(bool *inside) const
{
    return callBoolean(*this, "isInsideSecureHardware", inside);
}

} // namespace Credvault::android::security::keystore
