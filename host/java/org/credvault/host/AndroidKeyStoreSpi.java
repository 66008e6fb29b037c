// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.io.InputStream;
import java.io.OutputStream;
import java.security.Key;
import java.security.KeyPair;
import java.security.KeyStore;
import java.security.KeyStoreException;
import java.security.KeyStoreSpi;
import java.security.PrivateKey;
import java.security.PublicKey;
import java.security.cert.Certificate;
import java.security.interfaces.RSAPrivateKey;
import java.util.Collections;
import java.util.Date;
import java.util.Enumeration;

/**
 * The "AndroidKeyStore" KeyStore: RSA key pair entries, each with a
 * certificate of its public key. As on Android, it is loaded without a stream
 * or parameters, getEntry gives null for an alias without an entry, and
 * deleting such an alias is no error.
 */
public final class AndroidKeyStoreSpi extends KeyStoreSpi {
    private final KeyPairStore store = KeyPairStore.instance();

    public AndroidKeyStoreSpi() {
        Faults.hit("KeyStore.getInstance");
    }

    @Override
    public void engineLoad(InputStream stream, char[] password) {
        if (Faults.hit("KeyStore.load")) {
            return;
        }
        if (stream != null) {
            throw new IllegalArgumentException("The AndroidKeyStore is not loaded from a stream");
        }
    }

    @Override
    public void engineLoad(KeyStore.LoadStoreParameter param) {
        if (Faults.hit("KeyStore.load")) {
            return;
        }
        if (param != null) {
            throw new IllegalArgumentException("The AndroidKeyStore takes no LoadStoreParameter");
        }
    }

    @Override
    public void engineStore(OutputStream stream, char[] password) {
        throw new UnsupportedOperationException("The AndroidKeyStore cannot be stored to a stream");
    }

    @Override
    public boolean engineContainsAlias(String alias) {
        if (Faults.hit("KeyStore.containsAlias")) {
            return false;
        }
        return store.contains(alias);
    }

    @Override
    public KeyStore.Entry engineGetEntry(String alias, KeyStore.ProtectionParameter protParam) {
        if (Faults.hit("KeyStore.getEntry")) {
            return null;
        }
        StoredKeyPair stored = store.get(alias);
        if (stored == null) {
            return null;
        }
        HostCertificate certificate = new HostCertificate(stored.pair().getPublic());
        KeyStore.PrivateKeyEntry entry =
                new KeyStore.PrivateKeyEntry(keystoreKey(alias, stored), new Certificate[] {certificate});
        certificate.armFaults();
        return entry;
    }

    @Override
    public void engineDeleteEntry(String alias) {
        if (Faults.hit("KeyStore.deleteEntry")) {
            return;
        }
        store.remove(alias);
    }

    @Override
    public Key engineGetKey(String alias, char[] password) {
        StoredKeyPair stored = store.get(alias);
        return stored == null ? null : keystoreKey(alias, stored);
    }

    // As on a device, the private key is the keystore's own, usable only by its ciphers.
    private static PrivateKey keystoreKey(String alias, StoredKeyPair stored) {
        if (!(stored.pair().getPrivate() instanceof RSAPrivateKey material)) {
            return stored.pair().getPrivate();
        }
        return new AndroidKeyStoreRSAPrivateKey(alias, material, stored.conditions());
    }

    @Override
    public Certificate[] engineGetCertificateChain(String alias) {
        Certificate certificate = engineGetCertificate(alias);
        return certificate == null ? null : new Certificate[] {certificate};
    }

    @Override
    public Certificate engineGetCertificate(String alias) {
        StoredKeyPair stored = store.get(alias);
        return stored == null ? null : new HostCertificate(stored.pair().getPublic());
    }

    @Override
    public Date engineGetCreationDate(String alias) {
        StoredKeyPair stored = store.get(alias);
        return stored == null ? null : new Date(stored.created().getTime());
    }

    /** Imports a key pair: an RSA private key with its public key in chain[0]. */
    @Override
    public void engineSetKeyEntry(String alias, Key key, char[] password, Certificate[] chain)
            throws KeyStoreException {
        if (!(key instanceof PrivateKey) || chain == null || chain.length == 0) {
            throw new KeyStoreException("Only a private key with its certificate can be stored");
        }
        if (key instanceof AndroidKeyStoreRSAPrivateKey keystoreKey) {
            key = keystoreKey.material();
        }
        PublicKey publicKey = chain[0].getPublicKey();
        if (!"RSA".equals(key.getAlgorithm()) || publicKey == null || !"RSA".equals(publicKey.getAlgorithm())) {
            throw new KeyStoreException("Only RSA key pairs can be stored");
        }
        store.put(alias, new KeyPair(publicKey, (PrivateKey) key));
    }

    /** Imports a KeyStore.PrivateKeyEntry; as on Android, no protection parameter is needed. */
    @Override
    public void engineSetEntry(String alias, KeyStore.Entry entry, KeyStore.ProtectionParameter protParam)
            throws KeyStoreException {
        if (!(entry instanceof KeyStore.PrivateKeyEntry)) {
            throw new KeyStoreException("Only private key entries can be stored");
        }
        KeyStore.PrivateKeyEntry privateKeyEntry = (KeyStore.PrivateKeyEntry) entry;
        engineSetKeyEntry(alias, privateKeyEntry.getPrivateKey(), null, privateKeyEntry.getCertificateChain());
    }

    @Override
    public void engineSetKeyEntry(String alias, byte[] key, Certificate[] chain) throws KeyStoreException {
        throw new KeyStoreException("Encoded keys cannot be stored");
    }

    @Override
    public void engineSetCertificateEntry(String alias, Certificate cert) throws KeyStoreException {
        throw new KeyStoreException("Certificate entries cannot be stored");
    }

    @Override
    public Enumeration<String> engineAliases() {
        return Collections.enumeration(store.aliases());
    }

    @Override
    public int engineSize() {
        return store.aliases().size();
    }

    @Override
    public boolean engineIsKeyEntry(String alias) {
        return store.contains(alias);
    }

    @Override
    public boolean engineIsCertificateEntry(String alias) {
        return false;
    }

    @Override
    public String engineGetCertificateAlias(Certificate cert) {
        PublicKey wanted = cert.getPublicKey();
        for (String alias : store.aliases()) {
            StoredKeyPair stored = store.get(alias);
            if (stored != null && stored.pair().getPublic().equals(wanted)) {
                return alias;
            }
        }
        return null;
    }
}
