// SPDX-License-Identifier: BSD-3-Clause
package android.security.keystore;

import java.security.ProviderException;

/** A key was asked for in StrongBox on a device that has none. */
public class StrongBoxUnavailableException extends ProviderException {
    private static final long serialVersionUID = 1L;

    public StrongBoxUnavailableException() {
        super("No StrongBox available");
    }

    public StrongBoxUnavailableException(String message) {
        super(message);
    }

    public StrongBoxUnavailableException(String message, Throwable cause) {
        super(message, cause);
    }

    public StrongBoxUnavailableException(Throwable cause) {
        super(cause);
    }
}
