// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import android.content.Context;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.security.Provider;
import java.security.Security;
import java.util.List;

/** What the native host platform layer calls: set-up and test controls. */
public final class HostPlatform {
    private static List<Provider> startupProviders = List.of();
    // The app's context: the host has one, with the main thread of MainThread.
    private static final Context CONTEXT = new Context() {
    };

    private HostPlatform() {
    }

    /**
     * Registers the "AndroidKeyStore" provider after the JDK's own ones, and its
     * ciphers, which take only its keys, before them.
     */
    public static synchronized void install() {
        if (Security.getProvider(AndroidKeyStoreProvider.NAME) == null) {
            Security.addProvider(new AndroidKeyStoreProvider());
        }
        if (Security.getProvider(AndroidKeyStoreCipherProvider.NAME) == null) {
            Security.insertProviderAt(new AndroidKeyStoreCipherProvider(), 1);
        }
        startupProviders = List.of(Security.getProviders());
    }

    public static boolean setKeyDirectory(String path) throws IOException {
        KeyPairStore.instance().setDirectory(path.isEmpty() ? null : Path.of(path));
        return true;
    }

    /**
     * Like setKeyDirectory, but says why the directory cannot be used, in one
     * line, instead of throwing; "" when it is the key directory now.
     */
    public static String useKeyDirectory(String path) {
        try {
            setKeyDirectory(path);
            return "";
        } catch (IOException | RuntimeException e) {
            return describe(e);
        }
    }

    // The file system exceptions' own messages name only the file.
    private static String describe(Exception e) {
        if (!(e instanceof FileSystemException failure) || failure.getFile() == null) {
            return e.getMessage() != null ? e.getMessage() : e.getClass().getName();
        }
        String reason = failure.getReason();
        if (reason == null) {
            if (failure instanceof NoSuchFileException) {
                reason = "No such file or directory";
            } else if (failure instanceof AccessDeniedException) {
                reason = "Permission denied";
            } else if (failure instanceof NotDirectoryException) {
                reason = "Not a directory";
            } else if (failure instanceof FileAlreadyExistsException) {
                reason = "File exists";
            } else {
                reason = failure.getClass().getSimpleName();
            }
        }
        return failure.getFile() + ": " + reason;
    }

    public static String keyDirectory() {
        Path directory = KeyPairStore.instance().directory();
        return directory == null ? "" : directory.toString();
    }

    public static void clearKeyStore() {
        KeyPairStore.instance().clear();
    }

    public static String[] aliases() {
        return KeyPairStore.instance().aliases().toArray(new String[0]);
    }

    public static int generatedKeyPairCount() {
        return KeyPairStore.instance().generatedCount();
    }

    public static String[] keyGenerations() {
        return KeyPairStore.instance().attempts().toArray(new String[0]);
    }

    public static void setDeviceLocked(boolean locked) {
        Device.setLocked(locked);
    }

    public static void setSecureLockScreen(boolean secure) {
        Device.setSecureLockScreen(secure);
    }

    public static void authenticateUser() {
        Device.authenticateUser();
    }

    public static void setStrongBoxAvailable(boolean available) {
        Device.setStrongBoxAvailable(available);
    }

    public static void setApiLevel(int level) {
        android.os.Build.VERSION.SDK_INT = level;
    }

    public static void resetDevice() {
        Device.reset();
        BiometricService.reset();
        android.os.Build.VERSION.SDK_INT = 34;
    }

    public static Context context() {
        return CONTEXT;
    }

    public static void postToMainThread(long token) {
        NativeRunnable.post(token);
    }

    public static void setBiometricHardware(boolean present) {
        Device.setBiometricHardware(present);
    }

    public static void setBiometricsEnrolled(boolean enrolled) {
        Device.setBiometricsEnrolled(enrolled);
    }

    public static void enrolBiometric() {
        Device.enrolBiometric();
    }

    public static void answerNextPrompt(int answer, int failures, int errorCode) {
        BiometricService.script(answer, failures, errorCode);
    }

    public static int promptsShown() {
        return BiometricService.promptsShown();
    }

    public static String[] promptTexts() {
        return BiometricService.promptTexts();
    }

    public static int promptCancellations() {
        return BiometricService.cancellations();
    }

    public static boolean promptShowing() {
        return BiometricService.promptShowing();
    }

    public static void injectFault(String operation, boolean returnNull, int skip, int times) {
        Faults.inject(operation, returnNull, skip, times);
    }

    public static void clearFaults() {
        Faults.clear();
    }

    public static synchronized boolean removeProvider(String name) {
        if (Security.getProvider(name) == null) {
            return false;
        }
        Security.removeProvider(name);
        return true;
    }

    public static synchronized void restoreProviders() {
        for (Provider provider : Security.getProviders()) {
            Security.removeProvider(provider.getName());
        }
        int position = 1;
        for (Provider provider : startupProviders) {
            Security.insertProviderAt(provider, position++);
        }
    }
}
