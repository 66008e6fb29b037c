// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.host;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.KeyFactory;
import java.security.KeyPair;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.security.PrivateKey;
import java.security.ProviderException;
import java.security.PublicKey;
import java.security.spec.InvalidKeySpecException;
import java.security.spec.PKCS8EncodedKeySpec;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Base64;
import java.util.Date;
import java.util.HexFormat;
import java.util.List;
import java.util.Set;

/**
 * Key pairs kept as files in one directory, one PEM file per alias holding the
 * PKCS#8 private key and the X.509 SubjectPublicKeyInfo public key.
 *
 * A file's name is "a-" and the base64url encoding of the alias's UTF-8 bytes,
 * so any alias ("/", "../x", "") is a plain name inside the directory. Aliases
 * too long for a file name use "h-" and their SHA-256 instead. Either way the
 * file starts with an "Alias:" line holding the encoded alias. Files are
 * written under a temporary name and renamed into place, so a process killed
 * while writing leaves either the old file or the new one.
 */
final class KeyDirectory {
    private static final String NAME_PREFIX = "a-";
    private static final String HASHED_PREFIX = "h-";
    private static final String SUFFIX = ".pem";
    private static final String TEMP_PREFIX = ".tmp-";
    private static final String ALIAS_LINE = "Alias: ";
    private static final String CONDITIONS_LINE = "Conditions: ";
    private static final int MAX_NAME_LENGTH = 200;

    private static final Set<PosixFilePermission> OWNER_ONLY_DIRECTORY = PosixFilePermissions.fromString("rwx------");
    private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FILE =
            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"));

    private final Path directory;

    /** Creates the directory when missing; refuses one that others can reach. */
    KeyDirectory(Path path) throws IOException {
        directory = path.toAbsolutePath().normalize();
        if (!Files.exists(directory)) {
            Path parent = directory.getParent();
            if (parent != null) {
                Files.createDirectories(parent);
            }
            try {
                Files.createDirectory(directory, PosixFilePermissions.asFileAttribute(OWNER_ONLY_DIRECTORY));
            } catch (FileAlreadyExistsException raced) {
                // Made by someone else meanwhile; checked below like any existing one.
            }
            Files.setPosixFilePermissions(directory, OWNER_ONLY_DIRECTORY);
        }
        if (!Files.isDirectory(directory)) {
            throw new NotDirectoryException(directory.toString());
        }
        if (!Files.getPosixFilePermissions(directory).equals(OWNER_ONLY_DIRECTORY)) {
            throw new IOException("The key directory " + directory + " must have mode 0700");
        }
        // Mode 0700 keeps out everyone but the owner: another user's
        // directory would let that user plant key pairs of its own.
        if (!ownedByThisProcess(directory)) {
            throw new IOException("The key directory " + directory + " must belong to the process's user");
        }
    }

    private static boolean ownedByThisProcess(Path path) throws IOException {
        Object owner = Files.getAttribute(path, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        return owner.equals(processUid());
    }

    /** The user id that the files the process makes belong to. */
    private static Object processUid() throws IOException {
        // The JDK tells no uid itself; the process's own directory in /proc belongs to it.
        return Files.getAttribute(Path.of("/proc/self"), "unix:uid");
    }

    Path path() {
        return directory;
    }

    boolean contains(String alias) {
        return Files.isRegularFile(fileOf(alias));
    }

    /** The pair stored under alias, or null when there is none. */
    StoredKeyPair read(String alias) {
        Path file = fileOf(alias);
        String text;
        Date created;
        try {
            text = Files.readString(file, StandardCharsets.US_ASCII);
            created = new Date(Files.getLastModifiedTime(file).toMillis());
        } catch (NoSuchFileException missing) {
            return null;
        } catch (IOException e) {
            throw new ProviderException("Cannot read the key file " + file, e);
        }
        try {
            if (!alias.equals(aliasIn(text))) {
                throw new ProviderException("The key file " + file + " belongs to another alias");
            }
            KeyFactory rsa = KeyFactory.getInstance("RSA");
            PrivateKey privateKey = rsa.generatePrivate(new PKCS8EncodedKeySpec(pemBlock(text, "PRIVATE KEY")));
            PublicKey publicKey = rsa.generatePublic(new X509EncodedKeySpec(pemBlock(text, "PUBLIC KEY")));
            return new StoredKeyPair(new KeyPair(publicKey, privateKey), created, conditionsIn(text));
        } catch (NoSuchAlgorithmException | InvalidKeySpecException | IllegalArgumentException e) {
            throw new ProviderException("The key file " + file + " is corrupt", e);
        }
    }

    // Key files of pairs made without conditions have no such line.
    private static KeyConditions conditionsIn(String text) {
        for (String line : text.split("\n")) {
            if (line.startsWith(CONDITIONS_LINE)) {
                return KeyConditions.decode(line.substring(CONDITIONS_LINE.length()));
            }
        }
        return KeyConditions.NONE;
    }

    void write(String alias, KeyPair pair, KeyConditions conditions) {
        byte[] privateKey = pair.getPrivate().getEncoded();
        byte[] publicKey = pair.getPublic().getEncoded();
        if (privateKey == null || publicKey == null) {
            throw new ProviderException("The key pair has no standard encoding");
        }
        String text = ALIAS_LINE + encodeAlias(alias) + "\n"
                + (conditions.equals(KeyConditions.NONE) ? "" : CONDITIONS_LINE + conditions.encode() + "\n")
                + pem("PRIVATE KEY", privateKey) + pem("PUBLIC KEY", publicKey);
        Path temp = null;
        try {
            temp = Files.createTempFile(directory, TEMP_PREFIX, ".part", OWNER_ONLY_FILE);
            try (FileChannel channel = FileChannel.open(temp, StandardOpenOption.WRITE)) {
                ByteBuffer bytes = ByteBuffer.wrap(text.getBytes(StandardCharsets.US_ASCII));
                while (bytes.hasRemaining()) {
                    channel.write(bytes);
                }
                channel.force(true);
            }
            Files.move(temp, fileOf(alias), StandardCopyOption.ATOMIC_MOVE);
            temp = null;
            syncDirectory();
        } catch (IOException e) {
            throw new ProviderException("Cannot store the key pair for alias " + alias, e);
        } finally {
            if (temp != null) {
                try {
                    Files.deleteIfExists(temp);
                } catch (IOException ignored) {
                    // Left behind; clear() removes it.
                }
            }
        }
    }

    void remove(String alias) {
        try {
            if (Files.deleteIfExists(fileOf(alias))) {
                syncDirectory();
            }
        } catch (IOException e) {
            throw new ProviderException("Cannot delete the key pair for alias " + alias, e);
        }
    }

    List<String> aliases() {
        List<String> result = new ArrayList<>();
        try (DirectoryStream<Path> files = Files.newDirectoryStream(directory)) {
            for (Path file : files) {
                String name = file.getFileName().toString();
                if (!name.endsWith(SUFFIX) || !Files.isRegularFile(file)) {
                    continue;
                }
                if (name.startsWith(NAME_PREFIX)) {
                    result.add(decodeAlias(name.substring(NAME_PREFIX.length(), name.length() - SUFFIX.length())));
                } else if (name.startsWith(HASHED_PREFIX)) {
                    result.add(aliasIn(Files.readString(file, StandardCharsets.US_ASCII)));
                }
            }
        } catch (IOException | IllegalArgumentException e) {
            throw new ProviderException("Cannot list the key directory " + directory, e);
        }
        return result;
    }

    /** Removes every key file and every temporary file that a killed process left. */
    void clear() {
        try (DirectoryStream<Path> files = Files.newDirectoryStream(directory)) {
            for (Path file : files) {
                String name = file.getFileName().toString();
                boolean keyFile = name.endsWith(SUFFIX) && (name.startsWith(NAME_PREFIX) || name.startsWith(HASHED_PREFIX));
                if (keyFile || name.startsWith(TEMP_PREFIX)) {
                    Files.deleteIfExists(file);
                }
            }
            syncDirectory();
        } catch (IOException e) {
            throw new ProviderException("Cannot clear the key directory " + directory, e);
        }
    }

    private Path fileOf(String alias) {
        String name = NAME_PREFIX + encodeAlias(alias) + SUFFIX;
        if (name.length() > MAX_NAME_LENGTH) {
            try {
                byte[] digest = MessageDigest.getInstance("SHA-256").digest(utf8(alias));
                name = HASHED_PREFIX + HexFormat.of().formatHex(digest) + SUFFIX;
            } catch (NoSuchAlgorithmException e) {
                throw new ProviderException(e);
            }
        }
        return directory.resolve(name);
    }

    private static byte[] utf8(String alias) {
        try {
            ByteBuffer bytes = StandardCharsets.UTF_8.newEncoder().encode(CharBuffer.wrap(alias));
            byte[] result = new byte[bytes.remaining()];
            bytes.get(result);
            return result;
        } catch (CharacterCodingException e) {
            // A lone surrogate would be replaced, and two aliases would share a file.
            throw new ProviderException("The alias is not valid Unicode", e);
        }
    }

    private static String encodeAlias(String alias) {
        return Base64.getUrlEncoder().withoutPadding().encodeToString(utf8(alias));
    }

    private static String decodeAlias(String encoded) {
        return new String(Base64.getUrlDecoder().decode(encoded), StandardCharsets.UTF_8);
    }

    private static String aliasIn(String text) {
        if (!text.startsWith(ALIAS_LINE)) {
            throw new IllegalArgumentException("no alias line");
        }
        int end = text.indexOf('\n');
        return decodeAlias(text.substring(ALIAS_LINE.length(), end < 0 ? text.length() : end));
    }

    private static String pem(String label, byte[] der) {
        return "-----BEGIN " + label + "-----\n"
                + Base64.getMimeEncoder(64, new byte[] {'\n'}).encodeToString(der)
                + "\n-----END " + label + "-----\n";
    }

    private static byte[] pemBlock(String text, String label) {
        String begin = "-----BEGIN " + label + "-----";
        String end = "-----END " + label + "-----";
        int start = text.indexOf(begin);
        int stop = text.indexOf(end);
        if (start < 0 || stop < start) {
            throw new IllegalArgumentException("no " + label + " block");
        }
        return Base64.getMimeDecoder().decode(text.substring(start + begin.length(), stop));
    }

    // Makes the rename itself durable, not only the file's contents.
    private void syncDirectory() {
        try (FileChannel channel = FileChannel.open(directory, StandardOpenOption.READ)) {
            channel.force(true);
        } catch (IOException ignored) {
            // Not every file system can sync a directory; the rename is still atomic.
        }
    }
}
