// SPDX-License-Identifier: BSD-3-Clause
package android.os;

/**
 * Cancels an operation in progress, such as a shown biometric prompt. As on
 * Android, cancel() calls the listener on the cancelling thread, once, and a
 * listener set after cancel() is called at once.
 */
public final class CancellationSignal {
    private boolean canceled;
    private OnCancelListener listener;

    public CancellationSignal() {
    }

    public boolean isCanceled() {
        synchronized (this) {
            return canceled;
        }
    }

    public void cancel() {
        OnCancelListener toCall;
        synchronized (this) {
            if (canceled) {
                return;
            }
            canceled = true;
            toCall = listener;
        }
        if (toCall != null) {
            toCall.onCancel();
        }
    }

    public void setOnCancelListener(OnCancelListener listener) {
        synchronized (this) {
            if (this.listener == listener) {
                return;
            }
            this.listener = listener;
            if (!canceled || listener == null) {
                return;
            }
        }
        listener.onCancel();
    }

    public interface OnCancelListener {
        void onCancel();
    }
}
