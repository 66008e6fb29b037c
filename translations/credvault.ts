<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>Credvault::CredentialStore</name>
    <message>
        <source>Entry not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the credential: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not store the credential: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete the credential: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not list the credentials: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::DeleteAllPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::DeletePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::EntryCredentials</name>
    <message>
        <source>Another program&apos;s credential has the entry&apos;s target name &quot;%1&quot;; it is left as it is</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry&apos;s value is damaged: a part of it is missing or is not the library&apos;s (&quot;%1&quot;)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not lock the credentials: the lock file is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not lock the credentials: another process kept them locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::Job</name>
    <message>
        <source>Both service name and key are empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The job was cancelled</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::ListPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::PlainTextStore</name>
    <message>
        <source>Could not store data in settings: access error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not store data in settings: format error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete data from settings: access error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not delete data from settings: format error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read data from settings: access error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read data from settings: format error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid service name: without a settings object it names a settings file, so it must be a relative path without empty, &quot;.&quot; or &quot;..&quot; parts, backslashes or NUL characters</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid key: a key must not begin or end with &quot;/&quot; or contain &quot;//&quot;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not lock settings: another process kept them locked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not lock settings: the lock file is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid service name or key: it is not valid Unicode (it has a lone UTF-16 surrogate)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::ReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not open keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Encrypted data is too short</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not decrypt AES key: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create AES decryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not decrypt data: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create decryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry&apos;s key can be used only after the user unlocks the device or authenticates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when the secure lock screen was removed or reset; delete the entry and store it again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not show the authentication prompt: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authentication was cancelled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; try again later</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; unlock the device with its PIN, pattern or password, then try again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry needs a biometric, and none is enrolled on the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device&apos;s biometric hardware is missing or unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device has no PIN, pattern or password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device&apos;s biometric sensor needs a security update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The authentication failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when a biometric was enrolled or the secure lock screen was removed; delete the entry and store it again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceContainsPasswordJobPrivate</name>
    <message>
        <source>The keyring is locked: whether it holds the entry cannot be told before it is unlocked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceJobPrivate</name>
    <message>
        <source>The Secret Service needs Qt&apos;s GLib event dispatcher, which this thread does not run</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not reach the Secret Service: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The prompt to unlock the keyring was dismissed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not access the Secret Service: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Secret Service failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Secret Service cannot store a service name or key that contains a NUL character</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to remove an item was dismissed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Secret Service sent a secret that cannot be decoded</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KWallet gave an empty secret, as it does for one that it lost when it stopped before saving it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KWallet&apos;s wallet &quot;%1&quot; is closed, and gives no secret until it is opened again</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceWritePasswordJobPrivate</name>
    <message>
        <source>Stored, but could not remove an older item: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The secret is too large for the Secret Service: %1 bytes, at most %2 bytes</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring has no default collection to store the entry in</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>KWallet cannot keep an empty secret apart from one that it lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to store the entry was dismissed</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::SecretStore</name>
    <message>
        <source>Invalid service name: expected a string, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid key: expected a string, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid text: expected a string, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid data: expected an ArrayBuffer, a typed array or a DataView, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid options: expected an object, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid option %1: expected a boolean, got %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid option %1: expected a number, got %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid option %1: the options are %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid option prompt: expected an object, got %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid prompt text %1: expected a string, got %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid prompt text %1: the prompt texts are %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialJobPrivate</name>
    <message>
        <source>The Credential Manager backend does not store a service name or key that contains a NUL character, as the other platforms&apos; stores cannot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The service name and key are too long for the Credential Manager: their target name would have more than %1 characters</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialWritePasswordJobPrivate</name>
    <message>
        <source>The secret is too large for the Credential Manager: %1 bytes, at most %2 bytes</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Credvault::WritePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create private key generator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not generate new private key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not generate AES key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not generate IV</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create AES encryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not encrypt data: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create RSA encryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not encrypt AES key: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not generate new private key: user authentication needs a secure lock screen on the device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the properties of the private key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The entry was made with another key protection; delete it before writing it with this one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not read the public key</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not initialize private key generator</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device credential can authenticate every use of a key from API level 30 (Android 11) only; this device has API level %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not generate new private key: authentication for every use with a biometric needs an enrolled biometric and a secure lock screen on the device</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
