// SPDX-License-Identifier: BSD-3-Clause
package android.os;

/** What the host device says about its platform. */
public class Build {
    public static class VERSION {
        /**
         * The API level of the device. Not final here, unlike Android's, so that
         * the host platform can stand in for any level (HostPlatform.setApiLevel).
         */
        public static int SDK_INT = 34;
    }
}
