// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.util.HashMap;
import java.util.Map;
import java.util.Set;

/** Faults that tests inject into the emulated keystore and key pair generator. */
final class Faults {
    static final Set<String> OPERATIONS = Set.of(
            "KeyStore.getInstance",
            "KeyStore.load",
            "KeyStore.containsAlias",
            "KeyStore.getEntry",
            "KeyStore.deleteEntry",
            "KeyPairGenerator.getInstance",
            "KeyPairGenerator.initialize",
            "KeyPairGenerator.generateKeyPair",
            "Certificate.getPublicKey");

    private static final class Rule {
        final boolean returnNull;
        int skip;
        int times;

        Rule(boolean returnNull, int skip, int times) {
            this.returnNull = returnNull;
            this.skip = skip;
            this.times = times;
        }
    }

    private static final Map<String, Rule> rules = new HashMap<>();

    private Faults() {
    }

    static synchronized void inject(String operation, boolean returnNull, int skip, int times) {
        if (!OPERATIONS.contains(operation)) {
            throw new IllegalArgumentException("No fault can be injected into " + operation);
        }
        if (times == 0) {
            rules.remove(operation);
        } else {
            rules.put(operation, new Rule(returnNull, Math.max(skip, 0), times));
        }
    }

    static synchronized void clear() {
        rules.clear();
    }

    /**
     * Called at the start of an operation. Throws when a fault of the throwing
     * kind is due; returns true when the operation is to return null (or do
     * nothing), false when it is to run normally.
     */
    static boolean hit(String operation) {
        final boolean returnNull;
        synchronized (Faults.class) {
            Rule rule = rules.get(operation);
            if (rule == null) {
                return false;
            }
            if (rule.skip > 0) {
                --rule.skip;
                return false;
            }
            if (rule.times > 0 && --rule.times == 0) {
                rules.remove(operation);
            }
            returnNull = rule.returnNull;
        }
        if (!returnNull) {
            throw new InjectedFaultException(operation);
        }
        return true;
    }
}
