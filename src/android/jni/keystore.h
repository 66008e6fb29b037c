// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_JAVA_SECURITY_KEYSTORE_H
#define CREDVAULT_JAVA_SECURITY_KEYSTORE_H

#include "certificate.h"
#include "object.h"
#include "privatekey.h"

namespace Credvault::java::security {

// A java.security.KeyStore.
class CREDVAULT_EXPORT KeyStore : public java::lang::Object
{
public:
    // The argument of load(); an invalid handle passes null.
    class CREDVAULT_EXPORT LoadStoreParameter : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
    };

    // The argument of getEntry(); an invalid handle passes null.
    class CREDVAULT_EXPORT ProtectionParameter : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
    };

    // Any entry, as getEntry() returns it; construct the kind of entry it is from it.
    class CREDVAULT_EXPORT Entry : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;
    };

    // A key-pair entry.
    class CREDVAULT_EXPORT PrivateKeyEntry : public java::lang::Object
    {
    public:
        using java::lang::Object::Object;

        java::security::cert::Certificate getCertificate() const;
        PrivateKey getPrivateKey() const;
    };

    using java::lang::Object::Object;

    static KeyStore getInstance(const QString &type);

    bool load(const LoadStoreParameter &parameter) const;
    // False as well when Java threw.
    bool containsAlias(const QString &alias) const;
    // The same, and *answered tells whether the keystore gave an answer at all:
    // "no alias" and "could not look" call for different actions.
    bool containsAlias(const QString &alias, bool *answered) const;
    // Invalid when there is no entry under alias.
    Entry getEntry(const QString &alias, const ProtectionParameter &protection) const;
    bool deleteEntry(const QString &alias) const;
};

} // namespace Credvault::java::security

#endif
