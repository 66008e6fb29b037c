// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

/**
 * A runnable of the native host platform layer, for its stand-in of Qt's
 * QAndroidApplication::runOnAndroidMainThread: run() calls back into the layer
 * with the token that names the C++ function to run. The layer registers the
 * native method before it posts the first one.
 */
final class NativeRunnable implements Runnable {
    private final long token;

    private NativeRunnable(long token) {
        this.token = token;
    }

    /** Runs the native function named by token on the main thread. */
    static void post(long token) {
        MainThread.executor().execute(new NativeRunnable(token));
    }

    @Override
    public void run() {
        runNative(token);
    }

    private static native void runNative(long token);
}
