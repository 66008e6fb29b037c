// SPDX-License-Identifier: BSD-3-Clause
#include "keystore.h"

#include "javamethod.h"

namespace Credvault::java::security {

// Wraps a java.security.KeyStore and its key-pair entries. getInstance() gives the handle, and
// load() must succeed before the alias methods are used, since Java throws on a keystore that is
// not loaded. The methods return early on an invalid handle and report a failed call as false or
// an invalid handle, so calls can be chained and only the last result checked.
KeyStore KeyStore::getInstance(const QString &type)
{
    const QJniObject typeName = QJniObject::fromString(type);
    return checkedResult<KeyStore>(QJniObject::callStaticObjectMethod(
        "java/security/KeyStore", "getInstance", "(Ljava/lang/String;)Ljava/security/KeyStore;",
        typeName.object()));
}

bool KeyStore::load(const LoadStoreParameter &parameter) const
{
    if (!isValid())
        return false;
    QJniEnvironment env;
    JavaMethod(env, *this, "load", "(Ljava/security/KeyStore$LoadStoreParameter;)V")
        .callVoid(parameter.object());
    return handleExceptions();
}

bool KeyStore::containsAlias(const QString &alias) const
{
    return containsAlias(alias, nullptr);
}

bool KeyStore::containsAlias(const QString &alias, bool *answered) const
{
    // Set first, so that the early return for an invalid handle already counts as "no answer".
    if (answered)
        *answered = false;
    if (!isValid())
        return false;
    const QJniObject name = QJniObject::fromString(alias);
    QJniEnvironment env;
    const jboolean contained =
        JavaMethod(env, *this, "containsAlias", "(Ljava/lang/String;)Z").callBoolean(name.object());
    // Must run before contained is used: after a Java exception the returned boolean means
    // nothing.
    const bool succeeded = handleExceptions();
    if (answered)
        *answered = succeeded;
    return succeeded && contained;
}

KeyStore::Entry KeyStore::getEntry(const QString &alias, const ProtectionParameter &protection) const
{
    if (!isValid())
        return {};
    const QJniObject name = QJniObject::fromString(alias);
    // A missing entry and a failed call both end as an invalid handle here; containsAlias() with
    // answered can tell the two apart.
    return checkedResult<Entry>(callObjectMethod(
        "getEntry",
        "(Ljava/lang/String;Ljava/security/KeyStore$ProtectionParameter;)Ljava/security/KeyStore$Entry;",
        name.object(), protection.object()));
}

bool KeyStore::deleteEntry(const QString &alias) const
{
    if (!isValid())
        return false;
    const QJniObject name = QJniObject::fromString(alias);
    QJniEnvironment env;
    JavaMethod(env, *this, "deleteEntry", "(Ljava/lang/String;)V").callVoid(name.object());
    // True says only that Java did not throw.
    return handleExceptions();
}

java::security::cert::Certificate KeyStore::PrivateKeyEntry::getCertificate() const
{
    if (!isValid())
        return {};
    // Needs a handle that really is a key-pair entry: making this wrapper from an Entry does not
    // check the Java class.
    return checkedResult<java::security::cert::Certificate>(
        callObjectMethod("getCertificate", "()Ljava/security/cert/Certificate;"));
}

PrivateKey KeyStore::PrivateKeyEntry::getPrivateKey() const
{
    if (!isValid())
        return {};
    return checkedResult<PrivateKey>(callObjectMethod("getPrivateKey", "()Ljava/security/PrivateKey;"));
}

} // namespace Credvault::java::security
