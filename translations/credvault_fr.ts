<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>Credvault::CredentialStore</name>
    <message>
        <source>Entry not found</source>
        <translation>Entrée introuvable</translation>
    </message>
    <message>
        <source>Could not read the credential: %1</source>
        <translation>Impossible de lire l&apos;identifiant : %1</translation>
    </message>
    <message>
        <source>Could not store the credential: %1</source>
        <translation>Impossible d&apos;enregistrer l&apos;identifiant : %1</translation>
    </message>
    <message>
        <source>Could not delete the credential: %1</source>
        <translation>Impossible de supprimer l&apos;identifiant : %1</translation>
    </message>
    <message>
        <source>Could not list the credentials: %1</source>
        <translation>Impossible de lister les identifiants : %1</translation>
    </message>
</context>
<context>
    <name>Credvault::DeleteAllPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Impossible d&apos;ouvrir le magasin de clés</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Impossible de supprimer la clé privée du magasin de clés</translation>
    </message>
</context>
<context>
    <name>Credvault::DeletePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Impossible d&apos;ouvrir le magasin de clés</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Impossible de supprimer la clé privée du magasin de clés</translation>
    </message>
</context>
<context>
    <name>Credvault::EntryCredentials</name>
    <message>
        <source>Another program&apos;s credential has the entry&apos;s target name &quot;%1&quot;; it is left as it is</source>
        <translation>Un identifiant d&apos;un autre programme porte le nom cible de l&apos;entrée « %1 » ; il est laissé tel quel</translation>
    </message>
    <message>
        <source>The entry&apos;s value is damaged: a part of it is missing or is not the library&apos;s (&quot;%1&quot;)</source>
        <translation>La valeur de l&apos;entrée est endommagée : une partie manque ou n&apos;appartient pas à la bibliothèque (« %1 »)</translation>
    </message>
    <message>
        <source>Could not lock the credentials: the lock file is not a regular file</source>
        <translation>Impossible de verrouiller les identifiants : le fichier de verrou n&apos;est pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>Could not lock the credentials: another process kept them locked</source>
        <translation>Impossible de verrouiller les identifiants : un autre processus les a gardés verrouillés</translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation>Entrée introuvable</translation>
    </message>
</context>
<context>
    <name>Credvault::Job</name>
    <message>
        <source>Both service name and key are empty</source>
        <translation>Le nom de service et la clé sont tous deux vides</translation>
    </message>
    <message>
        <source>The job was cancelled</source>
        <translation>La tâche a été annulée</translation>
    </message>
</context>
<context>
    <name>Credvault::ListPasswordsJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Impossible d&apos;ouvrir le magasin de clés</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Impossible de récupérer la clé privée dans le magasin de clés</translation>
    </message>
</context>
<context>
    <name>Credvault::PlainTextStore</name>
    <message>
        <source>Could not store data in settings: access error</source>
        <translation>Impossible d&apos;enregistrer les données dans les paramètres : erreur d&apos;accès</translation>
    </message>
    <message>
        <source>Could not store data in settings: format error</source>
        <translation>Impossible d&apos;enregistrer les données dans les paramètres : erreur de format</translation>
    </message>
    <message>
        <source>Could not delete data from settings: access error</source>
        <translation>Impossible de supprimer les données des paramètres : erreur d&apos;accès</translation>
    </message>
    <message>
        <source>Could not delete data from settings: format error</source>
        <translation>Impossible de supprimer les données des paramètres : erreur de format</translation>
    </message>
    <message>
        <source>Entry not found</source>
        <translation>Entrée introuvable</translation>
    </message>
    <message>
        <source>Could not read data from settings: access error</source>
        <translation>Impossible de lire les données des paramètres : erreur d&apos;accès</translation>
    </message>
    <message>
        <source>Could not read data from settings: format error</source>
        <translation>Impossible de lire les données des paramètres : erreur de format</translation>
    </message>
    <message>
        <source>Invalid service name: without a settings object it names a settings file, so it must be a relative path without empty, &quot;.&quot; or &quot;..&quot; parts, backslashes or NUL characters</source>
        <translation>Nom de service non valide : sans objet de paramètres, il nomme un fichier de paramètres ; il doit donc être un chemin relatif sans parties vides, « . » ou « .. », sans barres obliques inverses ni caractères NUL</translation>
    </message>
    <message>
        <source>Invalid key: a key must not begin or end with &quot;/&quot; or contain &quot;//&quot;</source>
        <translation>Clé non valide : une clé ne doit ni commencer ni se terminer par « / », ni contenir « // »</translation>
    </message>
    <message>
        <source>Could not lock settings: another process kept them locked</source>
        <translation>Impossible de verrouiller les paramètres : un autre processus les a gardés verrouillés</translation>
    </message>
    <message>
        <source>Could not lock settings: the lock file is not a regular file</source>
        <translation>Impossible de verrouiller les paramètres : le fichier de verrou n&apos;est pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>Invalid service name or key: it is not valid Unicode (it has a lone UTF-16 surrogate)</source>
        <translation>Nom de service ou clé non valide : ce n’est pas de l’Unicode valide (il contient un substitut UTF-16 isolé)</translation>
    </message>
</context>
<context>
    <name>Credvault::ReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation>Entrée introuvable</translation>
    </message>
    <message>
        <source>Could not open keystore</source>
        <translation>Impossible d&apos;ouvrir le magasin de clés</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Impossible de récupérer la clé privée dans le magasin de clés</translation>
    </message>
    <message>
        <source>Encrypted data is too short</source>
        <translation>Les données chiffrées sont trop courtes</translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation>Impossible de créer le déchiffreur RSA</translation>
    </message>
    <message>
        <source>Could not decrypt AES key: %1</source>
        <translation>Impossible de déchiffrer la clé AES : %1</translation>
    </message>
    <message>
        <source>Could not create AES decryption cipher</source>
        <translation>Impossible de créer le déchiffreur AES</translation>
    </message>
    <message>
        <source>Could not decrypt data: %1</source>
        <translation>Impossible de déchiffrer les données : %1</translation>
    </message>
    <message>
        <source>Could not create decryption cipher</source>
        <translation>Impossible de créer le déchiffreur</translation>
    </message>
    <message>
        <source>The entry&apos;s key can be used only after the user unlocks the device or authenticates</source>
        <translation>La clé de l&apos;entrée n&apos;est utilisable qu&apos;une fois l&apos;appareil déverrouillé ou l&apos;utilisateur authentifié</translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when the secure lock screen was removed or reset; delete the entry and store it again</source>
        <translation>La clé de l&apos;entrée a été invalidée lorsque le verrouillage sécurisé de l&apos;écran a été supprimé ou réinitialisé ; supprimez l&apos;entrée et enregistrez-la à nouveau</translation>
    </message>
    <message>
        <source>Authentication required</source>
        <translation>Authentification requise</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Could not show the authentication prompt: %1</source>
        <translation>Impossible d&apos;afficher la demande d&apos;authentification : %1</translation>
    </message>
    <message>
        <source>The authentication was cancelled</source>
        <translation>L&apos;authentification a été annulée</translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; try again later</source>
        <translation>Trop de tentatives d&apos;authentification échouées ; réessayez plus tard</translation>
    </message>
    <message>
        <source>Too many failed authentication attempts; unlock the device with its PIN, pattern or password, then try again</source>
        <translation>Trop de tentatives d&apos;authentification échouées ; déverrouillez l&apos;appareil avec son code, son schéma ou son mot de passe, puis réessayez</translation>
    </message>
    <message>
        <source>The entry needs a biometric, and none is enrolled on the device</source>
        <translation>L&apos;entrée exige une donnée biométrique, et aucune n&apos;est enregistrée sur l&apos;appareil</translation>
    </message>
    <message>
        <source>The device&apos;s biometric hardware is missing or unavailable</source>
        <translation>Le matériel biométrique de l&apos;appareil est absent ou indisponible</translation>
    </message>
    <message>
        <source>The device has no PIN, pattern or password</source>
        <translation>L&apos;appareil n&apos;a ni code, ni schéma, ni mot de passe</translation>
    </message>
    <message>
        <source>The device&apos;s biometric sensor needs a security update</source>
        <translation>Le capteur biométrique de l&apos;appareil nécessite une mise à jour de sécurité</translation>
    </message>
    <message>
        <source>The authentication failed: %1</source>
        <translation>L&apos;authentification a échoué : %1</translation>
    </message>
    <message>
        <source>The entry&apos;s key was invalidated when a biometric was enrolled or the secure lock screen was removed; delete the entry and store it again</source>
        <translation>La clé de l&apos;entrée a été invalidée lors de l&apos;enregistrement d&apos;une donnée biométrique ou de la suppression du verrouillage sécurisé de l&apos;écran ; supprimez l&apos;entrée et enregistrez-la de nouveau</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceContainsPasswordJobPrivate</name>
    <message>
        <source>The keyring is locked: whether it holds the entry cannot be told before it is unlocked</source>
        <translation>Le trousseau est verrouillé : on ne peut savoir s&apos;il contient l&apos;entrée avant de le déverrouiller</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceJobPrivate</name>
    <message>
        <source>The Secret Service needs Qt&apos;s GLib event dispatcher, which this thread does not run</source>
        <translation>Le Secret Service a besoin du répartiteur d&apos;événements GLib de Qt, que ce thread n&apos;exécute pas</translation>
    </message>
    <message>
        <source>Could not reach the Secret Service: %1</source>
        <translation>Impossible de joindre le Secret Service : %1</translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked: %1</source>
        <translation>Le trousseau est verrouillé et n&apos;a pas pu être déverrouillé : %1</translation>
    </message>
    <message>
        <source>The prompt to unlock the keyring was dismissed</source>
        <translation>La demande de déverrouillage du trousseau a été annulée</translation>
    </message>
    <message>
        <source>Could not access the Secret Service: %1</source>
        <translation>Impossible d&apos;accéder au Secret Service : %1</translation>
    </message>
    <message>
        <source>The Secret Service failed: %1</source>
        <translation>Échec du Secret Service : %1</translation>
    </message>
    <message>
        <source>The Secret Service cannot store a service name or key that contains a NUL character</source>
        <translation>Le Secret Service ne peut pas enregistrer un nom de service ou une clé contenant un caractère NUL</translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation>Le nom de service ou la clé n’est pas de l’Unicode valide : il contient un substitut UTF-16 isolé</translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to remove an item was dismissed</source>
        <translation>La demande du trousseau pour supprimer un élément a été refusée</translation>
    </message>
    <message>
        <source>The keyring is locked and could not be unlocked</source>
        <translation>Le trousseau est verrouillé et n’a pas pu être déverrouillé</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation>Entrée introuvable</translation>
    </message>
    <message>
        <source>The Secret Service sent a secret that cannot be decoded</source>
        <translation>Le Secret Service a envoyé un secret qui ne peut pas être décodé</translation>
    </message>
    <message>
        <source>KWallet gave an empty secret, as it does for one that it lost when it stopped before saving it</source>
        <translation>KWallet a renvoyé un secret vide, comme il le fait pour un secret perdu lorsqu’il s’est arrêté avant de l’enregistrer</translation>
    </message>
    <message>
        <source>KWallet&apos;s wallet &quot;%1&quot; is closed, and gives no secret until it is opened again</source>
        <translation>Le portefeuille « %1 » de KWallet est fermé et ne donne aucun secret tant qu’il n’est pas rouvert</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretServiceWritePasswordJobPrivate</name>
    <message>
        <source>Stored, but could not remove an older item: %1</source>
        <translation>Enregistré, mais impossible de supprimer un élément plus ancien : %1</translation>
    </message>
    <message>
        <source>The secret is too large for the Secret Service: %1 bytes, at most %2 bytes</source>
        <translation>Le secret est trop volumineux pour le Secret Service : %1 octets, %2 octets au plus</translation>
    </message>
    <message>
        <source>The keyring has no default collection to store the entry in</source>
        <translation>Le trousseau n&apos;a pas de collection par défaut où enregistrer l&apos;entrée</translation>
    </message>
    <message>
        <source>KWallet cannot keep an empty secret apart from one that it lost</source>
        <translation>KWallet ne peut pas distinguer un secret vide d’un secret perdu</translation>
    </message>
    <message>
        <source>The keyring&apos;s prompt to store the entry was dismissed</source>
        <translation>La demande du trousseau pour enregistrer l’entrée a été refusée</translation>
    </message>
</context>
<context>
    <name>Credvault::SecretStore</name>
    <message>
        <source>Invalid service name: expected a string, got %1</source>
        <translation>Nom de service non valide : chaîne attendue, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid key: expected a string, got %1</source>
        <translation>Clé non valide : chaîne attendue, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid text: expected a string, got %1</source>
        <translation>Texte non valide : chaîne attendue, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid data: expected an ArrayBuffer, a typed array or a DataView, got %1</source>
        <translation>Données non valides : ArrayBuffer, tableau typé ou DataView attendu, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid options: expected an object, got %1</source>
        <translation>Options non valides : objet attendu, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid option %1: expected a boolean, got %2</source>
        <translation>Option %1 non valide : booléen attendu, %2 reçu</translation>
    </message>
    <message>
        <source>Invalid option %1: expected a number, got %2</source>
        <translation>Option %1 non valide : nombre attendu, %2 reçu</translation>
    </message>
    <message>
        <source>Invalid option %1: the options are %2</source>
        <translation>Option %1 non valide : les options sont %2</translation>
    </message>
    <message>
        <source>Invalid option prompt: expected an object, got %1</source>
        <translation>Option prompt non valide : objet attendu, %1 reçu</translation>
    </message>
    <message>
        <source>Invalid prompt text %1: expected a string, got %2</source>
        <translation>Texte de demande %1 non valide : chaîne attendue, %2 reçu</translation>
    </message>
    <message>
        <source>Invalid prompt text %1: the prompt texts are %2</source>
        <translation>Texte de demande %1 non valide : les textes de la demande sont %2</translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialJobPrivate</name>
    <message>
        <source>The Credential Manager backend does not store a service name or key that contains a NUL character, as the other platforms&apos; stores cannot</source>
        <translation>Le gestionnaire d&apos;identification n&apos;enregistre pas de nom de service ni de clé contenant un caractère NUL, car les magasins des autres plateformes ne le peuvent pas</translation>
    </message>
    <message>
        <source>The service name or key is not valid Unicode: it has a lone UTF-16 surrogate</source>
        <translation>Le nom de service ou la clé n’est pas de l’Unicode valide : il contient un substitut UTF-16 isolé</translation>
    </message>
    <message>
        <source>The service name and key are too long for the Credential Manager: their target name would have more than %1 characters</source>
        <translation>Le nom de service et la clé sont trop longs pour le gestionnaire d&apos;identification : leur nom cible aurait plus de %1 caractères</translation>
    </message>
</context>
<context>
    <name>Credvault::WindowsCredentialWritePasswordJobPrivate</name>
    <message>
        <source>The secret is too large for the Credential Manager: %1 bytes, at most %2 bytes</source>
        <translation>Le secret est trop grand pour le gestionnaire d&apos;identification : %1 octets, au plus %2 octets</translation>
    </message>
</context>
<context>
    <name>Credvault::WritePasswordJobPrivate</name>
    <message>
        <source>Could not open keystore</source>
        <translation>Impossible d&apos;ouvrir le magasin de clés</translation>
    </message>
    <message>
        <source>Could not create private key generator</source>
        <translation>Impossible de créer le générateur de clés privées</translation>
    </message>
    <message>
        <source>Could not generate new private key</source>
        <translation>Impossible de générer une nouvelle clé privée</translation>
    </message>
    <message>
        <source>Could not retrieve private key from keystore</source>
        <translation>Impossible de récupérer la clé privée dans le magasin de clés</translation>
    </message>
    <message>
        <source>Could not generate AES key</source>
        <translation>Impossible de générer la clé AES</translation>
    </message>
    <message>
        <source>Could not generate IV</source>
        <translation>Impossible de générer le vecteur d&apos;initialisation (IV)</translation>
    </message>
    <message>
        <source>Could not create AES encryption cipher</source>
        <translation>Impossible de créer le chiffreur AES</translation>
    </message>
    <message>
        <source>Could not encrypt data: %1</source>
        <translation>Impossible de chiffrer les données : %1</translation>
    </message>
    <message>
        <source>Could not create RSA encryption cipher</source>
        <translation>Impossible de créer le chiffreur RSA</translation>
    </message>
    <message>
        <source>Could not encrypt AES key: %1</source>
        <translation>Impossible de chiffrer la clé AES : %1</translation>
    </message>
    <message>
        <source>Could not generate new private key: user authentication needs a secure lock screen on the device</source>
        <translation>Impossible de générer une nouvelle clé privée : l&apos;authentification de l&apos;utilisateur exige un verrouillage sécurisé de l&apos;écran sur l&apos;appareil</translation>
    </message>
    <message>
        <source>Could not read the properties of the private key</source>
        <translation>Impossible de lire les propriétés de la clé privée</translation>
    </message>
    <message>
        <source>The entry was made with another key protection; delete it before writing it with this one</source>
        <translation>L&apos;entrée a été créée avec une autre protection de clé ; supprimez-la avant de l&apos;écrire avec celle-ci</translation>
    </message>
    <message>
        <source>Could not read the public key</source>
        <translation>Impossible de lire la clé publique</translation>
    </message>
    <message>
        <source>Could not create RSA decryption cipher</source>
        <translation>Impossible de créer le chiffrement RSA de déchiffrement</translation>
    </message>
    <message>
        <source>Could not remove private key from keystore</source>
        <translation>Impossible de supprimer la clé privée du magasin de clés</translation>
    </message>
    <message>
        <source>Could not initialize private key generator</source>
        <translation>Impossible d’initialiser le générateur de clés privées</translation>
    </message>
    <message>
        <source>The device credential can authenticate every use of a key from API level 30 (Android 11) only; this device has API level %1</source>
        <translation>Les identifiants de l&apos;appareil ne peuvent authentifier chaque utilisation d&apos;une clé qu&apos;à partir du niveau d&apos;API 30 (Android 11) ; cet appareil a le niveau d&apos;API %1</translation>
    </message>
    <message>
        <source>Could not generate new private key: authentication for every use with a biometric needs an enrolled biometric and a secure lock screen on the device</source>
        <translation>Impossible de générer une nouvelle clé privée : l&apos;authentification à chaque utilisation par biométrie exige une donnée biométrique enregistrée et un verrouillage sécurisé de l&apos;écran sur l&apos;appareil</translation>
    </message>
</context>
</TS>
