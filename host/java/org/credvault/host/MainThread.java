// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.util.concurrent.Executor;
import java.util.concurrent.LinkedBlockingQueue;

/**
 * The stand-in for an app's main thread: one Java thread of the host's own,
 * named "main", that runs the runnables given to the main executor
 * (Context.getMainExecutor()) one at a time, in their order, as a looper does.
 * It starts with the first runnable and lives as long as the process (a daemon
 * thread). Nothing given to the executor ever runs on the caller's thread.
 */
public final class MainThread {
    private static final LinkedBlockingQueue<Runnable> QUEUE = new LinkedBlockingQueue<>();
    private static final Executor EXECUTOR = MainThread::post;
    private static Thread thread;

    private MainThread() {
    }

    /** The main executor. */
    public static Executor executor() {
        return EXECUTOR;
    }

    /** Whether the calling thread is the main thread. */
    public static synchronized boolean isCurrent() {
        return Thread.currentThread() == thread;
    }

    private static void post(Runnable runnable) {
        if (runnable == null) {
            throw new NullPointerException("runnable");
        }
        start();
        QUEUE.add(runnable);
    }

    private static synchronized void start() {
        if (thread != null) {
            return;
        }
        thread = new Thread(MainThread::loop, "main");
        thread.setDaemon(true);
        thread.start();
    }

    // A runnable that throws ends an app on Android; here it is reported and the loop goes on.
    private static void loop() {
        while (true) {
            Runnable next;
            try {
                next = QUEUE.take();
            } catch (InterruptedException e) {
                continue;
            }
            try {
                next.run();
            } catch (RuntimeException | Error e) {
                e.printStackTrace();
            }
        }
    }
}
