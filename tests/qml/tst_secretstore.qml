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
        const written = SecretStore.writeText("text", "greeting", "Grüße, 世界");
        verify(written instanceof Promise);
        // Only the method's own promise cancels its call.
        compare(typeof written.cancel, "function");
        compare(written.then(function() {}).cancel, undefined);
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

    // Bytes 0 to 15, for views into the middle of a buffer.
    function counting() {
        const bytes = new Uint8Array(16);
        for (let i = 0; i < 16; ++i)
            bytes[i] = i;
        return bytes.buffer;
    }

    function test_binaryViews_data() {
        return [
            { tag: "ArrayBuffer", data: function() { return counting(); },
              expected: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15] },
            { tag: "Uint8Array, whole buffer", data: function() { return new Uint8Array(counting()); },
              expected: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15] },
            { tag: "Uint8Array, middle", data: function() { return new Uint8Array(counting(), 3, 4); },
              expected: [3, 4, 5, 6] },
            { tag: "Uint8Array, subarray", data: function() { return new Uint8Array(counting()).subarray(14); },
              expected: [14, 15] },
            { tag: "Int16Array, middle", data: function() { return new Int16Array(counting(), 2, 3); },
              expected: [2, 3, 4, 5, 6, 7] },
            { tag: "Float64Array, end", data: function() { return new Float64Array(counting(), 8, 1); },
              expected: [8, 9, 10, 11, 12, 13, 14, 15] },
            { tag: "DataView, middle", data: function() { return new DataView(counting(), 5, 2); },
              expected: [5, 6] },
            { tag: "Uint8Array, empty", data: function() { return new Uint8Array(counting(), 16); },
              expected: [] },
        ];
    }

    // Exactly the bytes a view sees are stored, not its whole buffer.
    function test_binaryViews(row) {
        resolved(SecretStore.writeBinary("binary", "view", row.data()));
        const back = Array.from(new Uint8Array(resolved(SecretStore.readBinary("binary", "view"))));
        compare(back, row.expected);
    }

    function test_invalidArgument_data() {
        const service = "Invalid service name: expected a string, got ";
        const key = "Invalid key: expected a string, got ";
        const text = "Invalid text: expected a string, got ";
        const data = "Invalid data: expected an ArrayBuffer, a typed array or a DataView, got ";
        return [
            { tag: "writeText, no arguments", call: function() { return SecretStore.writeText(); },
              message: service + "undefined" },
            { tag: "writeText, service null", call: function() { return SecretStore.writeText(null, "k", "x"); },
              message: service + "null" },
            { tag: "writeText, service object", call: function() { return SecretStore.writeText({}, "k", "x"); },
              message: service + "object" },
            { tag: "writeText, service number", call: function() { return SecretStore.writeText(5, "k", "x"); },
              message: service + "number" },
            { tag: "writeText, key missing", call: function() { return SecretStore.writeText("invalid"); },
              message: key + "undefined" },
            { tag: "writeText, key null", call: function() { return SecretStore.writeText("invalid", null, "x"); },
              message: key + "null" },
            { tag: "writeText, key undefined", call: function() { return SecretStore.writeText("invalid", undefined, "x"); },
              message: key + "undefined" },
            { tag: "writeText, key object", call: function() { return SecretStore.writeText("invalid", {}, "x"); },
              message: key + "object" },
            { tag: "writeText, text missing", call: function() { return SecretStore.writeText("invalid", "k"); },
              message: text + "undefined" },
            { tag: "writeText, text null", call: function() { return SecretStore.writeText("invalid", "k", null); },
              message: text + "null" },
            { tag: "writeText, text number", call: function() { return SecretStore.writeText("invalid", "k", 5); },
              message: text + "number" },
            { tag: "writeText, text String object", call: function() { return SecretStore.writeText("invalid", "k", new String("x")); },
              message: text + "object" },
            { tag: "writeBinary, key null", call: function() { return SecretStore.writeBinary("invalid", null, new ArrayBuffer(1)); },
              message: key + "null" },
            { tag: "writeBinary, data missing", call: function() { return SecretStore.writeBinary("invalid", "k"); },
              message: data + "undefined" },
            { tag: "writeBinary, data null", call: function() { return SecretStore.writeBinary("invalid", "k", null); },
              message: data + "null" },
            { tag: "writeBinary, data number", call: function() { return SecretStore.writeBinary("invalid", "k", 5); },
              message: data + "number" },
            { tag: "writeBinary, data string", call: function() { return SecretStore.writeBinary("invalid", "k", "5"); },
              message: data + "string" },
            { tag: "writeBinary, data array", call: function() { return SecretStore.writeBinary("invalid", "k", [53]); },
              message: data + "object" },
            { tag: "writeBinary, data object", call: function() { return SecretStore.writeBinary("invalid", "k", { byteLength: 1 }); },
              message: data + "object" },
            { tag: "writeBinary, ArrayBuffer look-alike",
              call: function() { return SecretStore.writeBinary("invalid", "k", Object.create(ArrayBuffer.prototype)); },
              message: data + "object" },
            { tag: "readText, key null", call: function() { return SecretStore.readText("invalid", null); },
              message: key + "null" },
            { tag: "readBinary, service object", call: function() { return SecretStore.readBinary({}, "k"); },
              message: service + "object" },
            { tag: "remove, key undefined", call: function() { return SecretStore.remove("invalid", undefined); },
              message: key + "undefined" },
            { tag: "remove, key object", call: function() { return SecretStore.remove("invalid", ["k"]); },
              message: key + "object" },
            { tag: "keys, service null", call: function() { return SecretStore.keys(null); },
              message: service + "null" },
            { tag: "removeAll, service missing", call: function() { return SecretStore.removeAll(); },
              message: service + "undefined" },
            { tag: "removeAll, service object", call: function() { return SecretStore.removeAll({ toString: function() { return "invalid"; } }); },
              message: service + "object" },
        ];
    }

    // A wrong or missing argument rejects the promise, never throws, and
    // touches no entry.
    function test_invalidArgument(row) {
        // Where a null or an object would have gone as "" or "[object Object]".
        resolved(SecretStore.removeAll("invalid"));
        resolved(SecretStore.removeAll("[object Object]"));
        resolved(SecretStore.writeText("invalid", "k", "kept"));
        let promise;
        try {
            promise = row.call();
        } catch (thrown) {
            fail("threw " + thrown);
        }
        verify(promise instanceof Promise);
        // No job was started: cancel() does nothing.
        compare(promise.cancel(), undefined);
        const outcome = settle(promise);
        verify(outcome.error instanceof TypeError, String(outcome.error));
        compare(outcome.error.code, "InvalidArgument");
        compare(outcome.error.message, row.message);
        compare(resolved(SecretStore.keys("invalid")), ["k"]);
        compare(resolved(SecretStore.readText("invalid", "k")), "kept");
        compare(resolved(SecretStore.keys("[object Object]")), []);
    }

    // With options, a write resolves with where the entry's key pair lives;
    // without, with undefined as before.
    function test_protectionOptions_data() {
        // The host keystore stands in for a device with a trusted environment
        // and no StrongBox; the keyring knows no levels.
        const protectedLevel = serviceNamesAreFileNames ? "TrustedEnvironment" : "Unknown";
        return [
            { tag: "writeText, no options", write: function(k) { return SecretStore.writeText("protected", k, "x"); },
              expected: undefined },
            { tag: "writeText, empty options", write: function(k) { return SecretStore.writeText("protected", k, "x", {}); },
              expected: { securityLevel: "Unknown" } },
            { tag: "writeText, unlocked device",
              write: function(k) { return SecretStore.writeText("protected", k, "x", { requireUnlockedDevice: true }); },
              expected: { securityLevel: protectedLevel } },
            { tag: "writeBinary, StrongBox preferred, none there",
              write: function(k) { return SecretStore.writeBinary("protected", k, new ArrayBuffer(1), { preferStrongBox: true }); },
              expected: { securityLevel: protectedLevel } },
            { tag: "writeText, all false", write: function(k) {
                  return SecretStore.writeText("protected", k, "x", { preferStrongBox: false, requireUnlockedDevice: false,
                                                                     requireUserAuthentication: false,
                                                                     authenticationValiditySeconds: 10 }); },
              expected: { securityLevel: "Unknown" } },
        ];
    }

    function test_protectionOptions(row) {
        resolved(SecretStore.removeAll("protected"));
        compare(resolved(row.write(row.tag)), row.expected);
        resolved(SecretStore.removeAll("protected"));
    }

    function test_invalidOptions_data() {
        const optionNames = "preferStrongBox, requireUnlockedDevice, requireUserAuthentication, "
            + "authenticationValiditySeconds";
        return [
            { tag: "null", options: null, message: "Invalid options: expected an object, got null" },
            { tag: "string", options: "strong", message: "Invalid options: expected an object, got string" },
            { tag: "function", options: function() {}, message: "Invalid options: expected an object, got function" },
            { tag: "flag as string", options: { preferStrongBox: "yes" },
              message: "Invalid option preferStrongBox: expected a boolean, got string" },
            { tag: "flag as number", options: { requireUserAuthentication: 1 },
              message: "Invalid option requireUserAuthentication: expected a boolean, got number" },
            { tag: "validity as string", options: { authenticationValiditySeconds: "30" },
              message: "Invalid option authenticationValiditySeconds: expected a number, got string" },
            { tag: "validity NaN", options: { authenticationValiditySeconds: NaN },
              message: "Invalid option authenticationValiditySeconds: expected a number, got number" },
            // A misspelt option would leave the entry unprotected.
            { tag: "misspelt flag", options: { requireUnlockDevice: true },
              message: "Invalid option requireUnlockDevice: the options are " + optionNames },
            { tag: "unknown beside known", options: { requireUnlockedDevice: true, strongBox: true },
              message: "Invalid option strongBox: the options are " + optionNames },
            { tag: "unknown set to undefined", options: { preferStrongbox: undefined },
              message: "Invalid option preferStrongbox: the options are " + optionNames },
        ];
    }

    // Options that are wrong reject the write, which stores nothing.
    function test_invalidOptions(row) {
        resolved(SecretStore.removeAll("options"));
        for (const write of [function() { return SecretStore.writeText("options", "k", "x", row.options); },
                             function() { return SecretStore.writeBinary("options", "k", new ArrayBuffer(1), row.options); }]) {
            const outcome = settle(write());
            verify(outcome.error instanceof TypeError, String(outcome.error));
            compare(outcome.error.code, "InvalidArgument");
            compare(outcome.error.message, row.message);
        }
        compare(resolved(SecretStore.keys("options")), []);
    }

    // An entry for every use: the read shows the prompt with the options' texts;
    // a cancelled prompt rejects with "Cancelled".
    function test_perUsePrompt() {
        if (!device)
            skip("Only the Android Keystore shows a prompt");
        resolved(SecretStore.writeText("peruse", "k", "behind the prompt",
                                       { requireUserAuthentication: true, authenticationValiditySeconds: 0 }));
        device.answerNextPromptWithBiometric();
        const prompt = { title: "Sign in", subtitle: "Example", description: "Unlocks the account",
                         cancelText: "Not now" };
        compare(resolved(SecretStore.readText("peruse", "k", { prompt: prompt })), "behind the prompt");
        compare(device.promptTexts()[device.promptTexts().length - 1], "Sign in|Example|Unlocks the account|Not now");
        device.cancelNextPrompt();
        const outcome = settle(SecretStore.readBinary("peruse", "k"));
        compare(outcome.error.code, "Cancelled");
        compare(outcome.error.message, "The authentication was cancelled");
        resolved(SecretStore.removeAll("peruse"));
    }

    // phase: when cancel() is called, cancels times. "beforeItsTurn": right
    // after the call, before the event loop runs the job; "behindAPrompt":
    // queued behind a read whose prompt shows; "promptShows": the call's own
    // prompt shows; "settled": once the promise has settled.
    function test_cancel_data() {
        return [
            { tag: "writeText, before its turn", phase: "beforeItsTurn",
              call: function() { return SecretStore.writeText("cancel", "k", "new"); } },
            { tag: "writeBinary, before its turn, twice", phase: "beforeItsTurn", cancels: 2,
              call: function() { return SecretStore.writeBinary("cancel", "k", new ArrayBuffer(3)); } },
            { tag: "remove, before its turn", phase: "beforeItsTurn",
              call: function() { return SecretStore.remove("cancel", "k"); } },
            { tag: "removeAll, before its turn", phase: "beforeItsTurn",
              call: function() { return SecretStore.removeAll("cancel"); } },
            { tag: "writeText, behind a prompt", phase: "behindAPrompt",
              call: function() { return SecretStore.writeText("cancel", "k", "new"); } },
            { tag: "readText, its prompt shows", phase: "promptShows",
              call: function() { return SecretStore.readText("cancel", "per use"); } },
            { tag: "readBinary, its prompt shows, twice", phase: "promptShows", cancels: 2,
              call: function() { return SecretStore.readBinary("cancel", "per use"); } },
            { tag: "writeText, settled", phase: "settled", value: undefined, stored: "new",
              call: function() { return SecretStore.writeText("cancel", "k", "new"); } },
            { tag: "readText, settled", phase: "settled", value: "old",
              call: function() { return SecretStore.readText("cancel", "k"); } },
        ];
    }

    // A cancelled call rejects with "Cancelled" and changes nothing; once
    // settled, its promise stays as it was.
    function test_cancel(row) {
        const prompts = row.phase === "behindAPrompt" || row.phase === "promptShows";
        if (prompts && !device)
            skip("Only the Android Keystore shows a prompt");
        resolved(SecretStore.removeAll("cancel"));
        resolved(SecretStore.writeText("cancel", "k", "old"));
        let blocker;
        if (prompts) {
            // Unanswered, its read's prompt shows until it is dismissed.
            resolved(SecretStore.writeText("cancel", "per use", "behind the prompt",
                                           { requireUserAuthentication: true, authenticationValiditySeconds: 0 }));
            if (row.phase === "behindAPrompt") {
                blocker = SecretStore.readText("cancel", "per use");
                tryVerify(function() { return device.promptShowing(); });
            }
        }
        const cancellations = device ? device.promptCancellations() : 0;
        const promise = row.call();
        if (row.phase === "promptShows")
            tryVerify(function() { return device.promptShowing(); });
        else if (row.phase === "settled")
            settle(promise);
        for (let i = 0; i < (row.cancels || 1); ++i)
            compare(promise.cancel(), undefined);
        const outcome = settle(promise);
        if (row.phase === "settled") {
            verify(outcome.error === undefined, String(outcome.error));
            compare(outcome.value, row.value);
        } else {
            verify(outcome.error instanceof Error, "resolved with " + outcome.value);
            compare(outcome.error.code, "Cancelled");
            compare(outcome.error.message, "The job was cancelled");
        }
        if (row.phase === "promptShows") {
            compare(device.promptCancellations(), cancellations + 1);
            verify(!device.promptShowing());
        }
        if (blocker) {
            blocker.cancel();
            compare(settle(blocker).error.code, "Cancelled");
        }
        compare(resolved(SecretStore.readText("cancel", "k")), row.stored === undefined ? "old" : row.stored);
        compare(resolved(SecretStore.keys("cancel")), prompts ? ["k", "per use"] : ["k"]);
        resolved(SecretStore.removeAll("cancel"));
    }

    // The presence check resolves with a boolean and never prompts.
    function test_contains() {
        if (!device)
            skip("The Secret Service backend has no presence check yet");
        resolved(SecretStore.removeAll("presence"));
        compare(resolved(SecretStore.contains("presence", "k")), false);
        resolved(SecretStore.writeText("presence", "k", "x",
                                       { requireUserAuthentication: true, authenticationValiditySeconds: 0 }));
        const shown = device.promptTexts().length;
        compare(resolved(SecretStore.contains("presence", "k")), true);
        compare(device.promptTexts().length, shown);
        const outcome = settle(SecretStore.contains("presence", 1));
        compare(outcome.error.code, "InvalidArgument");
        resolved(SecretStore.removeAll("presence"));
    }

    function test_invalidReadOptions_data() {
        return [
            { tag: "string", options: "x", message: "Invalid options: expected an object, got string" },
            { tag: "unknown option", options: { promt: {} }, message: "Invalid option promt: the options are prompt" },
            { tag: "prompt null", options: { prompt: null }, message: "Invalid option prompt: expected an object, got null" },
            { tag: "unknown text", options: { prompt: { heading: "x" } },
              message: "Invalid prompt text heading: the prompt texts are title, subtitle, description, cancelText" },
            { tag: "title a number", options: { prompt: { title: 1 } },
              message: "Invalid prompt text title: expected a string, got number" },
        ];
    }

    function test_invalidReadOptions(row) {
        for (const read of [function() { return SecretStore.readText("options", "k", row.options); },
                            function() { return SecretStore.readBinary("options", "k", row.options); }]) {
            const outcome = settle(read());
            verify(outcome.error instanceof TypeError, String(outcome.error));
            compare(outcome.error.code, "InvalidArgument");
            compare(outcome.error.message, row.message);
        }
    }

    function test_emptyStrings() {
        // Empty strings are strings: an empty text is stored as such.
        resolved(SecretStore.writeText("empty", "k", ""));
        compare(resolved(SecretStore.readText("empty", "k")), "");
        const outcome = settle(SecretStore.readText("", ""));
        compare(outcome.error.code, "EntryNotFound");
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
        // The property is the library's switch itself, not a copy of it.
        compare(library.backgroundExecution(), true);
        // The jobs' keystore work now runs on the library's worker thread.
        compare(resolved(SecretStore.writeText("worker", "k", "on the worker")), undefined);
        compare(resolved(SecretStore.readText("worker", "k")), "on the worker");
        SecretStore.backgroundExecution = false;
        compare(library.backgroundExecution(), false);
    }
}
