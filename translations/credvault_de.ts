<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Credvault::CredentialStore</name>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
    <message>
        <source>Could not read the credential: %1</source>
        <translation>Die Anmeldeinformation konnte nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Could not store the credential: %1</source>
        <translation>Die Anmeldeinformation konnte nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Could not delete the credential: %1</source>
        <translation>Die Anmeldeinformation konnte nicht gelöscht werden: %1</translation>
    </message>
    <message>
        <source>Could not list the credentials: %1</source>
        <translation>Die Anmeldeinformationen konnten nicht aufgelistet werden: %1</translation>
    </message>
</context>
<context>
    <name>Credvault::DeleteAllPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Schlüsselspeicher konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher entfernt werden</translation>
    </message>
</context>
<context>
    <name>Credvault::DeletePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Schlüsselspeicher konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher entfernt werden</translation>
    </message>
</context>
<context>
    <name>Credvault::EntryCredentials</name>
    <message>
        <source>Another program&apos;s credential has the entry&apos;s target name &quot;%1&quot;; it is left as it is</source>
        <translation>Eine Anmeldeinformation eines anderen Programms hat den Zielnamen des Eintrags „%1“; sie bleibt unverändert</translation>
    </message>
    <message>
        <source>The entry&apos;s value is damaged: a part of it is missing or is not the library&apos;s (&quot;%1&quot;)</source>
        <translation>Der Wert des Eintrags ist beschädigt: ein Teil fehlt oder gehört nicht der Bibliothek („%1“)</translation>
    </message>
    <message>
        <source>Could not lock the credentials: the lock file is not a regular file</source>
        <translation>Die Anmeldeinformationen konnten nicht gesperrt werden: die Sperrdatei ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>Could not lock the credentials: another process kept them locked</source>
        <translation>Die Anmeldeinformationen konnten nicht gesperrt werden: ein anderer Prozess hielt sie gesperrt</translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
</context>
<context>
    <name>Credvault::Job</name>
    <message>
        <source>Both service name and key are empty</source>
        <translation>Dienstname und Schlüssel sind beide leer</translation>
    </message>
    <message>
        <source>The job was cancelled</source>
        <translation>Der Auftrag wurde abgebrochen</translation>
    </message>
</context>
<context>
    <name>Credvault::ListPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Schlüsselspeicher konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher abgerufen werden</translation>
    </message>
</context>
<context>
    <name>Credvault::PlainTextStore</name>
    <message>
        <source>Could not store data in settings: access error</source>
        <translation>Daten konnten nicht in den Einstellungen gespeichert werden: Zugriffsfehler</translation>
    </message>
    <message>
        <source>Could not store data in settings: format error</source>
        <translation>Daten konnten nicht in den Einstellungen gespeichert werden: Formatfehler</translation>
    </message>
    <message>
        <source>Could not delete data from settings: access error</source>
        <translation>Daten konnten nicht aus den Einstellungen gelöscht werden: Zugriffsfehler</translation>
    </message>
    <message>
        <source>Could not delete data from settings: format error</source>
        <translation>Daten konnten nicht aus den Einstellungen gelöscht werden: Formatfehler</translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
    <message>
        <source>Could not read data from settings: access error</source>
        <translation>Daten konnten nicht aus den Einstellungen gelesen werden: Zugriffsfehler</translation>
    </message>
    <message>
        <source>Could not read data from settings: format error</source>
        <translation>Daten konnten nicht aus den Einstellungen gelesen werden: Formatfehler</translation>
    </message>
    <message>
        <source>Invalid service name: without a settings object it names a settings file, so it must be a relative path without empty, &quot;.&quot; or &quot;..&quot; parts, backslashes or NUL characters</source>
        <translation>Ungültiger Dienstname: Ohne Einstellungsobjekt benennt er eine Einstellungsdatei, daher muss er ein relativer Pfad ohne leere Teile, „.“ oder „..“, Backslashes und NUL-Zeichen sein</translation>
    </message>
    <message>
        <source>Invalid key: a key must not begin or end with &quot;/&quot; or contain &quot;//&quot;</source>
        <translation>Ungültiger Schlüssel: Ein Schlüssel darf nicht mit „/“ beginnen oder enden und kein „//“ enthalten</translation>
    </message>
    <message>
        <source>Could not lock settings: another process kept them locked</source>
        <translation>Einstellungen konnten nicht gesperrt werden: Ein anderer Prozess hielt sie gesperrt</translation>
    </message>
    <message>
        <source>Could not lock settings: the lock file is not a regular file</source>
        <translation>Einstellungen konnten nicht gesperrt werden: Die Sperrdatei ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>Invalid service name or key: it is not valid Unicode (it has a lone UTF-16 surrogate)</source>
        <translation>Ungültiger Dienstname oder Schlüssel: kein gültiges Unicode (enthält ein einzelnes UTF-16-Surrogat)</translation>
    </message>
</context>
<context>
    <name>Credvault::ReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
    <message>
        <source>Could not open keystore</source>
        <translation>Schlüsselspeicher konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher abgerufen werden</translation>
    </message>
    <message>
        <source>Encrypted data is too short</source>
        <translation>Die verschlüsselten Daten sind zu kurz</translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation>RSA-Cipher zum Entschlüsseln konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not decrypt AES key: %1</source>
        <translation>AES-Schlüssel konnte nicht entschlüsselt werden: %1</translation>
    </message>
    <message>
        <source>Could not create AES decryption cipher</source>
        <translation>AES-Cipher zum Entschlüsseln konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not decrypt data: %1</source>
        <translation>Daten konnten nicht entschlüsselt werden: %1</translation>
    </message>
    <message>
        <source>Could not create decryption cipher</source>
        <translation>Cipher zum Entschlüsseln konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>The entry&apos;s key can be used only after the user unlocks the device or authenticates</source>
        <translation>Der Schlüssel des Eintrags ist erst nutzbar, wenn der Benutzer das Gerät entsperrt oder sich authentifiziert</translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when the secure lock screen was removed or reset; delete the entry and store it again</source>
        <translation>Der Schlüssel des Eintrags wurde ungültig, als die sichere Displaysperre entfernt oder zurückgesetzt wurde; löschen Sie den Eintrag und speichern Sie ihn erneut</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Authentifizierung erforderlich</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Could not show the authentication prompt: %1</source>
        <translation>Die Authentifizierungsabfrage konnte nicht angezeigt werden: %1</translation>
    </message>
    <message>
        <source>The authentication was cancelled</source>
        <translation>Die Authentifizierung wurde abgebrochen</translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; try again later</source>
        <translation>Zu viele fehlgeschlagene Authentifizierungsversuche; versuchen Sie es später erneut</translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; unlock the device with its PIN, pattern or password, then try again</source>
        <translation>Zu viele fehlgeschlagene Authentifizierungsversuche; entsperren Sie das Gerät mit PIN, Muster oder Passwort und versuchen Sie es dann erneut</translation>
    </message>
    <message>
        <source>The entry needs a biometric, and none is enrolled on the device</source>
        <translation>Der Eintrag erfordert ein biometrisches Merkmal, und auf dem Gerät ist keines eingerichtet</translation>
    </message>
    <message>
        <source>The device&apos;s biometric hardware is missing or unavailable</source>
        <translation>Die biometrische Hardware des Geräts fehlt oder ist nicht verfügbar</translation>
    </message>
    <message>
        <source>The device has no PIN, pattern or password</source>
        <translation>Das Gerät hat keine PIN, kein Muster und kein Passwort</translation>
    </message>
    <message>
        <source>The device&apos;s biometric sensor needs a security update</source>
        <translation>Der biometrische Sensor des Geräts benötigt ein Sicherheitsupdate</translation>
    </message>
    <message>
        <source>The authentication failed: %1</source>
        <translation>Die Authentifizierung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when a biometric was enrolled or the secure lock screen was removed; delete the entry and store it again</source>
        <translation>Der Schlüssel des Eintrags wurde ungültig, als ein biometrisches Merkmal eingerichtet oder die sichere Displaysperre entfernt wurde; löschen Sie den Eintrag und speichern Sie ihn erneut</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceContainsPasswordJobPrivate</name>
    <message>
        <source>The keyring is locked: whether it holds the entry cannot be told before it is unlocked</source>
        <translation>Der Schlüsselbund ist gesperrt: Ob er den Eintrag enthält, lässt sich erst nach dem Entsperren sagen</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceJobPrivate</name>
    <message>
        <source>The Secret Service needs Qt&apos;s GLib event dispatcher, which this thread does not run</source>
        <translation>Der Secret Service braucht Qts GLib-Event-Dispatcher, den dieser Thread nicht ausführt</translation>
    </message>
    <message>
        <source>Could not reach the Secret Service: %1</source>
        <translation>Der Secret Service ist nicht erreichbar: %1</translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked: %1</source>
        <translation>Der Schlüsselbund ist gesperrt und konnte nicht entsperrt werden: %1</translation>
    </message>
    <message>
        <source>The prompt to unlock the keyring was dismissed</source>
        <translation>Die Abfrage zum Entsperren des Schlüsselbunds wurde abgebrochen</translation>
    </message>
    <message>
        <source>Could not access the Secret Service: %1</source>
        <translation>Kein Zugriff auf den Secret Service: %1</translation>
    </message>
    <message>
        <source>The Secret Service failed: %1</source>
        <translation>Der Secret Service ist gescheitert: %1</translation>
    </message>
    <message>
        <source>The Secret Service cannot store a service name or key that contains a NUL character</source>
        <translation>Der Secret Service kann keinen Dienstnamen und keinen Schlüssel mit einem NUL-Zeichen speichern</translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation>Der Dienstname oder Schlüssel ist kein gültiges Unicode: er enthält ein einzelnes UTF-16-Surrogat</translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to remove an item was dismissed</source>
        <translation>Die Abfrage des Schlüsselbunds zum Entfernen eines Eintrags wurde abgelehnt</translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked</source>
        <translation>Der Schlüsselbund ist gesperrt und konnte nicht entsperrt werden</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
    <message>
        <source>The Secret Service sent a secret that cannot be decoded</source>
        <translation>Der Secret Service hat ein Geheimnis gesendet, das sich nicht entschlüsseln lässt</translation>
    </message>
    <message>
        <source>KWallet gave an empty secret, as it does for one that it lost when it stopped before saving it</source>
        <translation>KWallet hat ein leeres Geheimnis geliefert, wie es das für eines tut, das beim Beenden vor dem Speichern verloren ging</translation>
    </message>
    <message>
        <source>KWallet&apos;s wallet &quot;%1&quot; is closed, and gives no secret until it is opened again</source>
        <translation>Die Brieftasche „%1“ von KWallet ist geschlossen und gibt kein Geheimnis heraus, bis sie wieder geöffnet wird</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceWritePasswordJobPrivate</name>
    <message>
        <source>Stored, but could not remove an older item: %1</source>
        <translation>Gespeichert, aber ein älteres Element konnte nicht entfernt werden: %1</translation>
    </message>
    <message>
        <source>The secret is too large for the Secret Service: %1 bytes, at most %2 bytes</source>
        <translation>Das Geheimnis ist zu groß für den Secret Service: %1 Bytes, höchstens %2 Bytes</translation>
    </message>
    <message>
        <source>The keyring has no default collection to store the entry in</source>
        <translation>Der Schlüsselbund hat keine Standardsammlung, in der der Eintrag gespeichert werden könnte</translation>
    </message>
    <message>
        <source>KWallet cannot keep an empty secret apart from one that it lost</source>
        <translation>KWallet kann ein leeres Geheimnis nicht von einem verlorenen unterscheiden</translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to store the entry was dismissed</source>
        <translation>Die Abfrage des Schlüsselbunds zum Speichern des Eintrags wurde abgelehnt</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretStore</name>
    <message>
        <source>Invalid service name: expected a string, got %1</source>
        <translation>Ungültiger Dienstname: Zeichenkette erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid key: expected a string, got %1</source>
        <translation>Ungültiger Schlüssel: Zeichenkette erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid text: expected a string, got %1</source>
        <translation>Ungültiger Text: Zeichenkette erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid data: expected an ArrayBuffer, a typed array or a DataView, got %1</source>
        <translation>Ungültige Daten: ArrayBuffer, typisiertes Array oder DataView erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid options: expected an object, got %1</source>
        <translation>Ungültige Optionen: Objekt erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid option %1: expected a boolean, got %2</source>
        <translation>Ungültige Option %1: Wahrheitswert erwartet, %2 erhalten</translation>
    </message>
    <message>
        <source>Invalid option %1: expected a number, got %2</source>
        <translation>Ungültige Option %1: Zahl erwartet, %2 erhalten</translation>
    </message>
    <message>
        <source>Invalid option %1: the options are %2</source>
        <translation>Ungültige Option %1: Die Optionen sind %2</translation>
    </message>
    <message>
        <source>Invalid option prompt: expected an object, got %1</source>
        <translation>Ungültige Option prompt: Objekt erwartet, %1 erhalten</translation>
    </message>
    <message>
        <source>Invalid prompt text %1: expected a string, got %2</source>
        <translation>Ungültiger Abfragetext %1: Zeichenkette erwartet, %2 erhalten</translation>
    </message>
    <message>
        <source>Invalid prompt text %1: the prompt texts are %2</source>
        <translation>Ungültiger Abfragetext %1: Die Abfragetexte sind %2</translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialJobPrivate</name>
    <message>
        <source>The Credential Manager backend does not store a service name or key that contains a NUL character, as the other platforms&apos; stores cannot</source>
        <translation>Die Anmeldeinformationsverwaltung speichert keinen Dienstnamen und keinen Schlüssel mit einem NUL-Zeichen, da die Speicher der anderen Plattformen das nicht können</translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation>Der Dienstname oder Schlüssel ist kein gültiges Unicode: er enthält ein einzelnes UTF-16-Surrogat</translation>
    </message>
    <message>
        <source>The service name and key are too long for the Credential Manager: their target name would have more than %1 characters</source>
        <translation>Dienstname und Schlüssel sind für die Anmeldeinformationsverwaltung zu lang: ihr Zielname hätte mehr als %1 Zeichen</translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialWritePasswordJobPrivate</name>
    <message>
        <source>The secret is too large for the Credential Manager: %1 bytes, at most %2 bytes</source>
        <translation>Das Geheimnis ist für die Anmeldeinformationsverwaltung zu groß: %1 Bytes, höchstens %2 Bytes</translation>
    </message>
</context>
<context>
    <name>Credvault::WritePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Schlüsselspeicher konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Could not create private key generator</source>
        <translation>Generator für private Schlüssel konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not generate new private key</source>
        <translation>Neuer privater Schlüssel konnte nicht erzeugt werden</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher abgerufen werden</translation>
    </message>
    <message>
        <source>Could not generate AES key</source>
        <translation>AES-Schlüssel konnte nicht erzeugt werden</translation>
    </message>
    <message>
        <source>Could not generate IV</source>
        <translation>Initialisierungsvektor (IV) konnte nicht erzeugt werden</translation>
    </message>
    <message>
        <source>Could not create AES encryption cipher</source>
        <translation>AES-Cipher zum Verschlüsseln konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not encrypt data: %1</source>
        <translation>Daten konnten nicht verschlüsselt werden: %1</translation>
    </message>
    <message>
        <source>Could not create RSA encryption cipher</source>
        <translation>RSA-Cipher zum Verschlüsseln konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not encrypt AES key: %1</source>
        <translation>AES-Schlüssel konnte nicht verschlüsselt werden: %1</translation>
    </message>
    <message>
        <source>Could not generate new private key: user authentication needs a secure lock screen on the device</source>
        <translation>Neuer privater Schlüssel konnte nicht erzeugt werden: Die Benutzerauthentifizierung erfordert eine sichere Displaysperre auf dem Gerät</translation>
    </message>
    <message>
        <source>Could not read the properties of the private key</source>
        <translation>Die Eigenschaften des privaten Schlüssels konnten nicht gelesen werden</translation>
    </message>
    <message>
        <source>The entry was made with another key protection; delete it before writing it with this one</source>
        <translation>Der Eintrag wurde mit einem anderen Schlüsselschutz angelegt; löschen Sie ihn, bevor Sie ihn mit diesem schreiben</translation>
    </message>
    <message>
        <source>Could not read the public key</source>
        <translation>Der öffentliche Schlüssel konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation>RSA-Entschlüsselungsverfahren konnte nicht erstellt werden</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Privater Schlüssel konnte nicht aus dem Schlüsselspeicher entfernt werden</translation>
    </message>
    <message>
        <source>Could not initialize private key generator</source>
        <translation>Generator für private Schlüssel konnte nicht initialisiert werden</translation>
    </message>
    <message>
        <source>The device credential can authenticate every use of a key from API level 30 (Android 11) only; this device has API level %1</source>
        <translation>Die Geräte-Anmeldedaten können jede Verwendung eines Schlüssels erst ab API-Level 30 (Android 11) authentifizieren; dieses Gerät hat API-Level %1</translation>
    </message>
    <message>
        <source>Could not generate new private key: authentication for every use with a biometric needs an enrolled biometric and a secure lock screen on the device</source>
        <translation>Neuer privater Schlüssel konnte nicht erzeugt werden: Die Authentifizierung bei jeder Verwendung mit einem biometrischen Merkmal erfordert ein registriertes biometrisches Merkmal und eine sichere Displaysperre auf dem Gerät</translation>
    </message>
</context>
</TS>
