// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.jnitest;

import java.io.IOException;
import java.io.OutputStream;

/** An output stream whose every operation throws, naming the operation. */
public final class FailingOutputStream extends OutputStream {
    @Override
    public void write(int b) throws IOException {
        throw new IOException("write refused");
    }

    @Override
    public void write(byte[] bytes, int offset, int length) throws IOException {
        throw new IOException("write refused");
    }

    @Override
    public void flush() throws IOException {
        throw new IOException("flush refused");
    }

    @Override
    public void close() throws IOException {
        throw new IOException("close refused");
    }
}
