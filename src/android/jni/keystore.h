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
        LoadStoreParameter() = default;
        LoadStoreParameter(const QJniObject &object)
            : java::lang::Object(object)
        { }
        LoadStoreParameter(jobject object)
            : java::lang::Object(object)
        { }
    };

    // The argument of getEntry(); an invalid handle passes null.
    class CREDVAULT_EXPORT ProtectionParameter : public java::lang::Object
    {
    public:
        ProtectionParameter() = default;
        ProtectionParameter(const QJniObject &object)
            : java::lang::Object(object)
        { }
        ProtectionParameter(jobject object)
            : java::lang::Object(object)
        { }
    };

    // Any entry, as getEntry() returns it; convert it to the kind of entry it is.
    class CREDVAULT_EXPORT Entry : public java::lang::Object
    {
    public:
        Entry() = default;
        Entry(const QJniObject &object)
            : java::lang::Object(object)
        { }
        Entry(jobject object)
            : java::lang::Object(object)
        { }
    };

    // A key-pair entry.
    class CREDVAULT_EXPORT PrivateKeyEntry : public java::lang::Object
    {
    public:
        PrivateKeyEntry() = default;
        PrivateKeyEntry(const QJniObject &object)
            : java::lang::Object(object)
        { }
        PrivateKeyEntry(jobject object)
            : java::lang::Object(object)
        { }

        javax::security::cert::Certificate getCertificate() const;
        PrivateKey getPrivateKey() const;
    };

    KeyStore() = default;
    KeyStore(const QJniObject &object)
        : java::lang::Object(object)
    { }
    KeyStore(jobject object)
        : java::lang::Object(object)
    { }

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
