// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import java.security.InvalidKeyException;

/** The key may be used only after the user authenticated, or while the device is unlocked. */
public class UserNotAuthenticatedException extends InvalidKeyException {
    private static final long serialVersionUID = 1L;

    public UserNotAuthenticatedException() {
        super("User not authenticated");
    }

    public UserNotAuthenticatedException(String message) {
        super(message);
    }

    public UserNotAuthenticatedException(String message, Throwable cause) {
        super(message, cause);
    }
}
