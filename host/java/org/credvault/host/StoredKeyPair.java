// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.KeyPair;
import java.util.Date;

/** A key pair of the store, when it was stored and what its use needs. */
record StoredKeyPair(KeyPair pair, Date created, KeyConditions conditions) {
}
