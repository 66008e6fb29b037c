// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.hosttest;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.lang.management.ManagementFactory;
import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** Java objects with known behaviour for the QJniObject tests. */
public final class Probe {
    public static final int ANSWER = 42;
    public static final boolean FLAG = true;
    public static final long BIG = 1L << 40;
    public static final double HALF = 0.5;

    // Objects handed out to native code, held weakly: a reference that native
    // code leaked keeps its object alive through garbage collection.
    private static final List<WeakReference<Object>> handedOut = new ArrayList<>();

    private static PrintStream savedErr;
    private static ByteArrayOutputStream capturedErr;

    public final int value;
    public final String label;

    public Probe() {
        this(0, "plain");
    }

    public Probe(int value, String label) {
        if (value < 0) {
            throw new IllegalArgumentException("negative value");
        }
        this.value = value;
        this.label = label;
        track(this);
    }

    public int twice(int x) {
        return 2 * x;
    }

    public boolean isPositive() {
        return value > 0;
    }

    public long widen(int x) {
        return x * (1L << 33);
    }

    public double ratio(int a, int b) {
        return (double) a / b;
    }

    public String fail() {
        throw new UnsupportedOperationException("instance call failed");
    }

    public void failVoid() {
        throw new UnsupportedOperationException("void call failed");
    }

    public int failInt() {
        throw new UnsupportedOperationException("int call failed");
    }

    public Object fresh() {
        return track(new Object());
    }

    @Override
    public String toString() {
        return track(new String(label + " " + value));
    }

    public static Object make() {
        return track(new Object());
    }

    public static String concat(String a, String b) {
        return a + b;
    }

    public static int failStatic() {
        throw new IllegalStateException("static call failed");
    }

    private static synchronized <T> T track(T object) {
        handedOut.add(new WeakReference<>(object));
        return object;
    }

    public static synchronized void forget() {
        handedOut.clear();
    }

    /** How many handed-out objects survive garbage collection. */
    public static synchronized int liveCount() {
        int live = handedOut.size();
        for (int round = 0; round < 10 && live > 0; ++round) {
            System.gc();
            live = 0;
            for (WeakReference<Object> reference : handedOut) {
                if (reference.get() != null) {
                    ++live;
                }
            }
        }
        return live;
    }

    /** Whether a weakly held object is collected once no strong reference is left. */
    public static boolean collected(WeakReference<?> reference) {
        for (int round = 0; round < 10; ++round) {
            if (reference.get() == null) {
                return true;
            }
            System.gc();
        }
        return reference.get() == null;
    }

    public static boolean jniChecksEnabled() {
        return ManagementFactory.getRuntimeMXBean().getInputArguments().contains("-Xcheck:jni");
    }

    public static synchronized void captureErr() {
        savedErr = System.err;
        capturedErr = new ByteArrayOutputStream();
        System.setErr(new PrintStream(capturedErr, true, StandardCharsets.UTF_8));
    }

    public static synchronized String releaseErr() {
        System.err.flush();
        System.setErr(savedErr);
        return capturedErr.toString(StandardCharsets.UTF_8);
    }

    /** A class whose static initialiser throws. */
    public static final class Broken {
        public static final int FIELD;

        static {
            if (Boolean.parseBoolean("true")) {
                throw new IllegalStateException("static initialiser failed");
            }
            FIELD = 1;
        }

        private Broken() {
        }
    }
}
