// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.List;

/** One difference from Android: where it is, what the code or stand-in says, and what Android says. */
record Fault(String where, String says, List<String> android) {
    Fault(String where, String says, String android) {
        this(where, says, List.of(android));
    }

    String text() {
        StringBuilder text = new StringBuilder(where).append(": ").append(says);
        String label = "\n    Android: ";
        for (String line : android) {
            text.append(label).append(line);
            label = "\n             ";
        }
        return text.toString();
    }
}
