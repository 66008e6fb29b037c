// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.jnitest;

/** Java's own view of byte arrays, to check what crossed the bridge. */
public final class ByteArrays {
    private ByteArrays() {
    }

    /** The 256 byte values in ascending unsigned order: 0, 1, ..., 255. */
    public static byte[] allValues() {
        byte[] values = new byte[256];
        for (int i = 0; i < values.length; ++i)
            values[i] = (byte) i;
        return values;
    }

    public static boolean isAllValues(byte[] bytes) {
        return bytes != null && java.util.Arrays.equals(bytes, allValues());
    }

    /** The array's length, -1 for null. */
    public static int length(byte[] bytes) {
        return bytes == null ? -1 : bytes.length;
    }
}
