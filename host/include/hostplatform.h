// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_HOSTPLATFORM_H
#define CREDVAULT_HOSTPLATFORM_H

// Control over the host platform layer, for tests and the example program.
// The host JVM stands in for Android: its "AndroidKeyStore" provider keeps RSA
// key pairs in this process's memory or, once a key directory is set, in files.
// Keys kept here are protected by no hardware; this is for development only.

#include "credvaulthostplatform_export.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace Credvault::HostPlatform {

// Keeps the emulated keystore's key pairs in the directory at path, one file
// per alias; the pairs already there are found again. An empty path keeps
// them in memory, in a store that starts empty. A missing directory is
// created with mode 0700; an existing one must have that mode. False when the
// directory cannot be used; the store is then unchanged.
CREDVAULTHOSTPLATFORM_EXPORT bool setKeyDirectory(const QString &path);

// The directory set with setKeyDirectory() as an absolute path, or empty.
CREDVAULTHOSTPLATFORM_EXPORT QString keyDirectory();

// Removes every key pair of the current store (the key files, for a key
// directory), resets generatedKeyPairCount() and leaves the faults alone.
CREDVAULTHOSTPLATFORM_EXPORT void clearKeyStore();

// The aliases of the current store, sorted.
CREDVAULTHOSTPLATFORM_EXPORT QStringList aliases();

// The key pairs that the "AndroidKeyStore" KeyPairGenerator made since the
// process started or clearKeyStore() was last called.
CREDVAULTHOSTPLATFORM_EXPORT int generatedKeyPairCount();

enum class Fault {
    // The operation throws org.credvault.host.InjectedFaultException, a
    // java.security.ProviderException with the message "Injected fault: "
    // and the operation's name.
    Throw,
    // The operation returns null, or false for containsAlias; a void operation
    // returns without doing anything; getInstance is not affected.
    ReturnNull
};

// Makes operation fail: the next skip calls run normally, then times calls
// fail (every later call when times is negative), then calls run normally
// again. A new fault for an operation replaces its previous one. Operations:
// "KeyStore.getInstance", "KeyStore.load", "KeyStore.containsAlias",
// "KeyStore.getEntry", "KeyStore.deleteEntry", "KeyPairGenerator.getInstance",
// "KeyPairGenerator.initialize", "KeyPairGenerator.generateKeyPair" and
// "Certificate.getPublicKey". getInstance faults come out of Java's
// getInstance wrapped in its own exception ("AndroidKeyStore not found" for
// KeyStore), with the injected one as the cause.
CREDVAULTHOSTPLATFORM_EXPORT void injectFault(const QString &operation, Fault fault, int skip = 0,
                                              int times = 1);

// Removes every injected fault.
CREDVAULTHOSTPLATFORM_EXPORT void clearFaults();

// Removes a JCA provider ("SunJCE", "SunRsaSign", "SUN", ...) from the JVM, so
// that the services it offers fail for real. False when it was not installed.
CREDVAULTHOSTPLATFORM_EXPORT bool removeProvider(const QString &name);

// Restores the JVM's providers as they were at start-up, in their order; also
// undoes providers that a test added with java.security.Security.
CREDVAULTHOSTPLATFORM_EXPORT void restoreProviders();

// Why the JVM or the host classes could not be set up, empty when all is well.
CREDVAULTHOSTPLATFORM_EXPORT QString lastJvmError();

} // namespace Credvault::HostPlatform

#endif
