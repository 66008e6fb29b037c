// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import java.security.InvalidKeyException;

/** The key can no longer be used: the secure lock screen was removed or reset. */
public class KeyPermanentlyInvalidatedException extends InvalidKeyException {
    private static final long serialVersionUID = 1L;

    public KeyPermanentlyInvalidatedException() {
        super("Key permanently invalidated");
    }

    public KeyPermanentlyInvalidatedException(String message) {
        super(message);
    }

    public KeyPermanentlyInvalidatedException(String message, Throwable cause) {
        super(message, cause);
    }
}
