// SPDX-License-Identifier: BSD-3-Clause
package android.content;

/** A dialog's buttons and their listener, as far as a biometric prompt's negative button needs them. */
public interface DialogInterface {
    int BUTTON_NEGATIVE = -2;

    interface OnClickListener {
        void onClick(DialogInterface dialog, int which);
    }
}
