// SPDX-License-Identifier: BSD-3-Clause
package android.hardware.biometrics;

import android.os.Build;
import org.credvault.host.BiometricService;

/**
 * API level 29: whether the device can authenticate the user now. Got from
 * Context.getSystemService(BiometricManager.class); answers from the stand-in
 * device's state (sensor, enrolment, secure lock screen).
 */
public class BiometricManager {
    public static final int BIOMETRIC_SUCCESS = 0;
    public static final int BIOMETRIC_ERROR_HW_UNAVAILABLE = 1;
    public static final int BIOMETRIC_ERROR_NONE_ENROLLED = 11;
    public static final int BIOMETRIC_ERROR_NO_HARDWARE = 12;
    /** API level 30. */
    public static final int BIOMETRIC_ERROR_SECURITY_UPDATE_REQUIRED = 15;

    BiometricManager() {
    }

    /** API level 29, deprecated from 30 on: a weak biometric or better. */
    public int canAuthenticate() {
        if (Build.VERSION.SDK_INT < 29) {
            throw new NoSuchMethodError("android.hardware.biometrics.BiometricManager.canAuthenticate()");
        }
        return BiometricService.canAuthenticate(Authenticators.BIOMETRIC_WEAK);
    }

    /** API level 30; a bit set of Authenticators. */
    public int canAuthenticate(int authenticators) {
        if (Build.VERSION.SDK_INT < 30) {
            throw new NoSuchMethodError("android.hardware.biometrics.BiometricManager.canAuthenticate(I)");
        }
        return BiometricService.canAuthenticate(authenticators);
    }

    /** API level 30. */
    public interface Authenticators {
        int BIOMETRIC_STRONG = 0x000F;
        int BIOMETRIC_WEAK = 0x00FF;
        int DEVICE_CREDENTIAL = 1 << 15;
    }
}
