// SPDX-License-Identifier: BSD-3-Clause
#include "keyfactory.h"

#include <QJniEnvironment>

namespace Credvault::java::security {

// Obtains a Java key factory for a named algorithm and provider, then uses it to ask for the
// KeyInfo of a key. getInstance() comes first; getKeyInfo() on an invalid wrapper returns an empty
// result without calling Java.
KeyFactory KeyFactory::getInstance(const QString &algorithm, const QString &provider)
{
    const QJniObject algorithmName = QJniObject::fromString(algorithm);
    const QJniObject providerName = QJniObject::fromString(provider);
    return checkedResult<KeyFactory>(
        QJniObject::callStaticObjectMethod("java/security/KeyFactory", "getInstance",
                                           "(Ljava/lang/String;Ljava/lang/String;)Ljava/security/KeyFactory;",
                                           algorithmName.object(), providerName.object()));
}

android::security::keystore::KeyInfo KeyFactory::getKeyInfo(const Key &key) const
{
    if (!isValid())
        return {};
    QJniEnvironment env;
    // A cached global reference: not to be deleted.
    jclass keyInfoClass = env.findClass("android/security/keystore/KeyInfo");
    if (!keyInfoClass)
        return {};
    // Java declares getKeySpec() as returning KeySpec, so the signature must name that type
    // although the class argument asks for a KeyInfo.
    return checkedResult<android::security::keystore::KeyInfo>(
        callObjectMethod("getKeySpec", "(Ljava/security/Key;Ljava/lang/Class;)Ljava/security/spec/KeySpec;",
                         key.object(), keyInfoClass));
}

} // namespace Credvault::java::security
