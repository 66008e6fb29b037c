// SPDX-License-Identifier: BSD-3-Clause
package android.content;

import java.util.concurrent.Executor;
import org.credvault.host.BiometricService;
import org.credvault.host.MainThread;

/**
 * The app's context, as far as the library uses it. Android's is abstract
 * with the application's or activity's context as the object; the host's one
 * object is HostPlatform.context().
 */
public abstract class Context {
    public Context() {
    }

    /** Runs its runnables on the main thread (org.credvault.host.MainThread). */
    public Executor getMainExecutor() {
        return MainThread.executor();
    }

    /** The host has one system service: android.hardware.biometrics.BiometricManager; null for others. */
    public final <T> T getSystemService(Class<T> serviceClass) {
        return BiometricService.systemService(serviceClass);
    }
}
