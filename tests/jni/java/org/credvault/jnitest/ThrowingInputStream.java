// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.jnitest;

import java.io.IOException;
import java.io.InputStream;

/** Yields the given bytes one by one and throws when asked for the byte at failAt. */
public final class ThrowingInputStream extends InputStream {
    private final byte[] bytes;
    private final int failAt;
    private int position;

    public ThrowingInputStream(byte[] bytes, int failAt) {
        this.bytes = bytes;
        this.failAt = failAt;
    }

    @Override
    public int read() throws IOException {
        if (position == failAt)
            throw new IOException("stream broke after " + position + " bytes");
        return position < bytes.length ? bytes[position++] & 0xff : -1;
    }
}
