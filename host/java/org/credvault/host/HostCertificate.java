// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.security.PublicKey;
import java.security.SignatureException;
import java.security.cert.Certificate;

/**
 * The certificate of a key pair entry. Android wraps the public key in a
 * self-signed X.509 certificate; callers here only need the public key.
 */
public final class HostCertificate extends Certificate {
    private static final long serialVersionUID = 1L;

    public static final String TYPE = "CredvaultHost";

    private final PublicKey publicKey;
    private volatile boolean faultsArmed;

    HostCertificate(PublicKey publicKey) {
        super(TYPE);
        this.publicKey = publicKey;
    }

    /** Lets injected faults apply from now on; the JDK reads the key while building the entry. */
    void armFaults() {
        faultsArmed = true;
    }

    @Override
    public PublicKey getPublicKey() {
        if (faultsArmed && Faults.hit("Certificate.getPublicKey")) {
            return null;
        }
        return publicKey;
    }

    @Override
    public byte[] getEncoded() {
        return publicKey.getEncoded();
    }

    @Override
    public void verify(PublicKey key) throws SignatureException {
        if (!publicKey.equals(key)) {
            throw new SignatureException("The certificate belongs to another key");
        }
    }

    @Override
    public void verify(PublicKey key, String sigProvider) throws SignatureException {
        verify(key);
    }

    @Override
    public String toString() {
        return "Credvault host certificate of an " + publicKey.getAlgorithm() + " public key";
    }
}
