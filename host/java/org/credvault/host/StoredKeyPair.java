// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.KeyPair;
import java.util.Date;

/** A key pair of the store and when it was stored. */
record StoredKeyPair(KeyPair pair, Date created) {
}
