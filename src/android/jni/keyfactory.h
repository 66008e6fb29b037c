// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEYFACTORY_H
#define CREDVAULT_JAVA_SECURITY_KEYFACTORY_H

#include "key.h"
#include "keyinfo.h"
#include "object.h"

namespace Credvault::java::security {

// A java.security.KeyFactory.
class CREDVAULT_EXPORT KeyFactory : public java::lang::Object
{
public:
    using java::lang::Object::Object;

    static KeyFactory getInstance(const QString &algorithm, const QString &provider);

    // getKeySpec(key, KeyInfo.class): what the Android Keystore says about key.
    android::security::keystore::KeyInfo getKeyInfo(const Key &key) const;
};

} // namespace Credvault::java::security

#endif
