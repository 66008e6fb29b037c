// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_TESTS_BRIDGETESTSUPPORT_H
#define CREDVAULT_TESTS_BRIDGETESTSUPPORT_H

#include "keystore.h"

#include <QByteArray>
#include <QJniObject>

namespace BridgeTestSupport {

// A new org.credvault.jnitest.BridgeProbe: it has the methods the wrappers call, records
// their arguments and throws java.io.IOException(message) after failWith(message).
QJniObject newProbe();
void makeProbeFail(const QJniObject &probe, const QString &message);
int probeCalls(const QJniObject &probe);

// Whether a Java exception is pending on this thread.
bool exceptionPending();

// The 256 byte values, 0 to 255 in order.
QByteArray allByteValues();

// Generates an RSA key pair for encryption with PKCS#1 padding under alias in the
// "AndroidKeyStore", all through the bridge, and returns its entry.
Credvault::java::security::KeyStore::PrivateKeyEntry generateRsaEntry(const QString &alias);

} // namespace BridgeTestSupport

#endif
