// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.robustnesstest;

/**
 * Methods of every kind that a JNI call can reach. Each one counts itself in
 * {@link #calls}, which native code reads as a field, so that a test can tell
 * whether a call reached Java without making another one.
 */
public class CallRecorder {
    public static int calls;

    public CallRecorder() {
        ++calls;
    }

    public int add(int a, int b) {
        ++calls;
        return a + b;
    }

    public double twice(double value) {
        ++calls;
        return 2 * value;
    }

    public void touch() {
        ++calls;
    }

    public static String join(String text, int number) {
        ++calls;
        return text + number;
    }

    public static long sum(long a, long b) {
        ++calls;
        return a + b;
    }
}
