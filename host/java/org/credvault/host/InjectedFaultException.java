// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.ProviderException;

/** The exception that an operation throws when a test injected a fault into it. */
public final class InjectedFaultException extends ProviderException {
    private static final long serialVersionUID = 1L;

    public InjectedFaultException(String operation) {
        super("Injected fault: " + operation);
    }
}
