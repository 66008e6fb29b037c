// SPDX-License-Identifier: BSD-3-Clause
import QtQuick
import QtTest
import Credvault

TestCase {
    name: "SecretStore"

    // Settles a promise inside the test: {done, value, error}.
    function settle(promise) {
        const outcome = { done: false, value: undefined, error: undefined };
        promise.then(function(value) { outcome.value = value; outcome.done = true; },
                     function(error) { outcome.error = error; outcome.done = true; });
        tryVerify(function() { return outcome.done; }, 20000);
        return outcome;
    }

    function resolved(promise) {
        const outcome = settle(promise);
        verify(outcome.error === undefined, outcome.error ? outcome.error.code + " " + outcome.error.message : "");
        return outcome.value;
    }

    function test_textRoundTrip() {
        verify(SecretStore.writeText("text", "greeting", "Grüße, 世界") instanceof Promise);
        compare(resolved(SecretStore.writeText("text", "greeting", "Grüße, 世界")), undefined);
        compare(resolved(SecretStore.readText("text", "greeting")), "Grüße, 世界");
    }

    function test_binaryRoundTrip() {
        const bytes = new Uint8Array(256);
        for (let i = 0; i < 256; ++i)
            bytes[i] = i;
        resolved(SecretStore.writeBinary("binary", "all bytes", bytes.buffer));
        const read = resolved(SecretStore.readBinary("binary", "all bytes"));
        verify(read instanceof ArrayBuffer);
        const back = new Uint8Array(read);
        compare(back.length, 256);
        for (let j = 0; j < 256; ++j)
            compare(back[j], j);
    }

    function test_missingEntry() {
        const outcome = settle(SecretStore.readText("missing", "never written"));
        verify(outcome.error instanceof Error);
        compare(outcome.error.code, "EntryNotFound");
        compare(outcome.error.message, "Entry not found");
        // Removing a missing entry is no error.
        compare(resolved(SecretStore.remove("missing", "never written")), undefined);
    }

    function test_refusedName() {
        if (!serviceNamesAreFileNames)
            skip("Without settings files, no service name is refused");
        const outcome = settle(SecretStore.writeText("../outside", "k", "v"));
        compare(outcome.error.code, "OtherError");
        verify(outcome.error.message.startsWith("Invalid service name"), outcome.error.message);
    }

    function test_listAndRemoveAll() {
        compare(resolved(SecretStore.keys("listed")), []);
        resolved(SecretStore.writeText("listed", "b", "2"));
        resolved(SecretStore.writeText("listed", "a/x", "1"));
        resolved(SecretStore.writeText("elsewhere", "c", "3"));
        compare(resolved(SecretStore.keys("listed")), ["a/x", "b"]);

        resolved(SecretStore.remove("listed", "b"));
        compare(resolved(SecretStore.keys("listed")), ["a/x"]);

        compare(resolved(SecretStore.removeAll("listed")), ["a/x"]);
        compare(resolved(SecretStore.keys("listed")), []);
        compare(resolved(SecretStore.readText("elsewhere", "c")), "3");
    }

    function test_backgroundExecutionProperty() {
        compare(SecretStore.backgroundExecution, false);
        SecretStore.backgroundExecution = true;
        compare(SecretStore.backgroundExecution, true);
        // The jobs' keystore work now runs on the library's worker thread.
        compare(resolved(SecretStore.writeText("worker", "k", "on the worker")), undefined);
        compare(resolved(SecretStore.readText("worker", "k")), "on the worker");
        SecretStore.backgroundExecution = false;
    }
}
