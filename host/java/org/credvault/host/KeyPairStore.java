// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.io.IOException;
import java.nio.file.Path;
import java.security.KeyPair;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Date;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The process-wide store behind every "AndroidKeyStore" KeyStore and
 * KeyPairGenerator: key pairs in memory, or in a key directory when one is set.
 */
final class KeyPairStore {
    private static final KeyPairStore INSTANCE = new KeyPairStore();

    private final Map<String, StoredKeyPair> memory = new TreeMap<>();
    private KeyDirectory directory;
    private int generatedCount;
    private final List<String> attempts = new ArrayList<>();

    private KeyPairStore() {
    }

    static KeyPairStore instance() {
        return INSTANCE;
    }

    /** Switches to the key directory at path, or to an empty memory store when path is null. */
    synchronized void setDirectory(Path path) throws IOException {
        KeyDirectory next = path == null ? null : new KeyDirectory(path);
        memory.clear();
        directory = next;
    }

    synchronized Path directory() {
        return directory == null ? null : directory.path();
    }

    synchronized boolean contains(String alias) {
        return directory == null ? memory.containsKey(alias) : directory.contains(alias);
    }

    /** The pair stored under alias, or null. */
    synchronized StoredKeyPair get(String alias) {
        return directory == null ? memory.get(alias) : directory.read(alias);
    }

    synchronized void put(String alias, KeyPair pair) {
        put(alias, pair, KeyConditions.NONE);
    }

    synchronized void put(String alias, KeyPair pair, KeyConditions conditions) {
        if (directory == null) {
            memory.put(alias, new StoredKeyPair(pair, new Date(), conditions));
        } else {
            directory.write(alias, pair, conditions);
        }
    }

    synchronized void putGenerated(String alias, KeyPair pair, KeyConditions conditions) {
        put(alias, pair, conditions);
        ++generatedCount;
    }

    synchronized void remove(String alias) {
        if (directory == null) {
            memory.remove(alias);
        } else {
            directory.remove(alias);
        }
    }

    /** The aliases, sorted. */
    synchronized List<String> aliases() {
        List<String> result = directory == null ? new ArrayList<>(memory.keySet()) : directory.aliases();
        Collections.sort(result);
        return result;
    }

    /** Keeps the protection calls of one generation and whether it made a pair. */
    synchronized void recordAttempt(android.security.keystore.KeyGenParameterSpec spec, boolean made) {
        attempts.add(String.join(" ", StandInAccess.protectionCalls(spec)) + (made ? "" : " -> failed"));
    }

    synchronized List<String> attempts() {
        return new ArrayList<>(attempts);
    }

    synchronized void clear() {
        memory.clear();
        attempts.clear();
        if (directory != null) {
            directory.clear();
        }
        generatedCount = 0;
    }

    synchronized int generatedCount() {
        return generatedCount;
    }
}
