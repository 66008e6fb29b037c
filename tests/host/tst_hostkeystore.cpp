// SPDX-License-Identifier: BSD-3-Clause
#include <QJniEnvironment>
#include <QJniObject>

#include "hostplatform.h"
#include "javaerroroutput.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <sys/types.h>
#include <unistd.h>

namespace HostPlatform = Credvault::HostPlatform;

// Registers the enum with Qt's meta-type system, through which faults_data() stores it in a table
// column and faults() fetches it.
Q_DECLARE_METATYPE(HostPlatform::Fault)

namespace {

constexpr char keyStoreClass[] = "java/security/KeyStore";
// JNI writes a nested class with a dollar sign, here Builder inside KeyGenParameterSpec.
constexpr char builderClass[] = "android/security/keystore/KeyGenParameterSpec$Builder";
// Shared by the getEntry() helper and the raw method lookup in injectedFaultIsRecognisable(). JNI
// finds a method only if the descriptor matches exactly.
constexpr char getEntrySignature[] =
    "(Ljava/lang/String;Ljava/security/KeyStore$ProtectionParameter;)Ljava/security/KeyStore$Entry;";
// The two purpose bits combined, 3, passed as the int argument of the builder's constructor. It is
// a jint because the value travels through a variadic call.
constexpr jint encryptAndDecrypt = 1 | 2;

// Callers use the result as a temporary: it holds the Java reference until the end of the full
// expression, so object() stays valid for the whole call it is passed to.
QJniObject javaString(const QString &text)
{
    return QJniObject::fromString(text);
}

// Returns a new KeyStore instance on each call. Java refuses to use a key store before load(),
// even one with nothing to load, hence the call with a null parameter.
QJniObject loadedKeyStore()
{
    QJniObject keyStore = QJniObject::callStaticObjectMethod(
        keyStoreClass, "getInstance", "(Ljava/lang/String;)Ljava/security/KeyStore;",
        javaString(QStringLiteral("AndroidKeyStore")).object());
    keyStore.callMethod<void>("load", "(Ljava/security/KeyStore$LoadStoreParameter;)V", jobject(nullptr));
    return keyStore;
}

bool containsAlias(const QJniObject &keyStore, const QString &alias)
{
    return keyStore.callMethod<jboolean>("containsAlias", "(Ljava/lang/String;)Z",
                                         javaString(alias).object());
}

// The result is an invalid object both when Java returns null and when it throws. Tests that must
// tell the two apart run this inside javaErrorOutput() and look at the text.
QJniObject getEntry(const QJniObject &keyStore, const QString &alias)
{
    return keyStore.callObjectMethod("getEntry", getEntrySignature, javaString(alias).object(),
                                     jobject(nullptr));
}

void deleteEntry(const QJniObject &keyStore, const QString &alias)
{
    keyStore.callMethod<void>("deleteEntry", "(Ljava/lang/String;)V", javaString(alias).object());
}

// A private key entry holds the private key and a certificate, so the public half is reached
// through the certificate.
QJniObject publicKeyOf(const QJniObject &entry)
{
    return entry.callObjectMethod("getCertificate", "()Ljava/security/cert/Certificate;")
        .callObjectMethod("getPublicKey", "()Ljava/security/PublicKey;");
}

// Takes a public or a private RSA key, as both have getModulus(). The two halves of one pair share
// the modulus, which is how the tests check that they belong together.
QJniObject modulusOf(const QJniObject &rsaKey)
{
    return rsaKey.callObjectMethod("getModulus", "()Ljava/math/BigInteger;");
}

// An invalid a gives false without a call into Java, and an invalid b reaches equals() as null,
// which gives false too. Two missing values therefore never pass as equal.
bool javaEquals(const QJniObject &a, const QJniObject &b)
{
    return a.isValid() && a.callMethod<jboolean>("equals", "(Ljava/lang/Object;)Z", b.object());
}

// Generates a pair the way the library does: a spec built with the Android
// builder, handed to the "AndroidKeyStore" RSA generator. keySize < 0 keeps
// the default size.
QJniObject generateKeyPair(const QString &alias, jint keySize)
{
    QJniObject builder(builderClass, "(Ljava/lang/String;I)V", javaString(alias).object(), encryptAndDecrypt);
    {
        QJniEnvironment env;
        const QJniObject padding = javaString(QStringLiteral("PKCS1Padding"));
        // The array is created with its single slot already set to the padding name.
        // fromLocalRef() takes over the local reference, which would otherwise stay until the
        // thread detaches, since no Java frame returns here to release it.
        const QJniObject paddings = QJniObject::fromLocalRef(
            env->NewObjectArray(1, env.findClass("java/lang/String"), padding.object()));
        builder = builder.callObjectMethod(
            "setEncryptionPaddings",
            "([Ljava/lang/String;)Landroid/security/keystore/KeyGenParameterSpec$Builder;",
            paddings.object());
    }
    // With 1024 the spec asks for that size. With -1 the setter is not called at all, and
    // regeneratingReplacesThePair() then expects 2048 bits.
    if (keySize >= 0)
        builder = builder.callObjectMethod(
            "setKeySize", "(I)Landroid/security/keystore/KeyGenParameterSpec$Builder;", keySize);
    const QJniObject spec =
        builder.callObjectMethod("build", "()Landroid/security/keystore/KeyGenParameterSpec;");
    // The provider is named because the host JVM has RSA generators of its own, and a lookup by
    // algorithm alone could return one that knows nothing of aliases.
    const QJniObject generator = QJniObject::callStaticObjectMethod(
        "java/security/KeyPairGenerator", "getInstance",
        "(Ljava/lang/String;Ljava/lang/String;)Ljava/security/KeyPairGenerator;",
        javaString(QStringLiteral("RSA")).object(), javaString(QStringLiteral("AndroidKeyStore")).object());
    // Has to come before generateKeyPair(): the spec carries the alias, and a generator without
    // one throws, as generatorNeedsASpec() checks.
    generator.callMethod<void>("initialize", "(Ljava/security/spec/AlgorithmParameterSpec;)V", spec.object());
    return generator.callObjectMethod("generateKeyPair", "()Ljava/security/KeyPair;");
}

// Stores another entry's key pair under alias, as KeyStore.setEntry does;
// unlike generation it takes any alias, the empty one too.
void importEntry(const QJniObject &keyStore, const QString &alias, const QJniObject &entry)
{
    keyStore.callMethod<void>(
        "setEntry",
        "(Ljava/lang/String;Ljava/security/KeyStore$Entry;Ljava/security/KeyStore$ProtectionParameter;)V",
        javaString(alias).object(), entry.object(), jobject(nullptr));
}

// Lists names, not paths, and does not descend. Hidden and system entries are included so that a
// leftover temporary file or a dangling link shows up as well.
QStringList entriesIn(const QString &directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Mode 0600 as QFileInfo reports it to the owner: Qt sets the Owner flags from the mode and the
// User flags for the current user, so an exact comparison needs both sets.
constexpr QFile::Permissions ownerReadWrite =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
// Mode 0700: the same flags plus the execute bits, which a directory needs to be entered.
constexpr QFile::Permissions ownerOnlyDirectory = ownerReadWrite | QFile::ExeOwner | QFile::ExeUser;

} // namespace

// Tests the emulated AndroidKeyStore from two sides: through JNI, with the Java calls an app would
// make, and through HostPlatform, which inspects and steers the same process-wide state. Because
// that state outlives a test function, init() resets it before each one. A Java failure reaches
// these tests as an invalid object or a default value, so the exception itself is checked through
// the captured System.err text.
class TestHostKeyStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip all the test functions, which could not work without a
        // JVM.
        QVERIFY2(HostPlatform::lastJvmError().isEmpty(), qPrintable(HostPlatform::lastJvmError()));
    }

    // Runs before each test function and before each data row of faults(). The tests that expect
    // exactly 0, 1 or 2 generated pairs rely on starting from this state.
    void init()
    {
        // Faults go first, so that one left by an earlier test cannot strike during the rest of
        // the reset.
        HostPlatform::clearFaults();
        HostPlatform::restoreProviders();
        // Switching to the memory store comes before clearKeyStore(), which would otherwise act on
        // the key directory of the previous test, whose temporary parent has been deleted by then.
        QVERIFY(HostPlatform::setKeyDirectory(QString()));
        HostPlatform::clearKeyStore();
    }

    // init() runs only before tests, so the last test's faults, providers and directory need this
    // extra reset.
    void cleanupTestCase() { init(); }

    void emptyKeyStore()
    {
        QJniObject keyStore;
        // Starts as true so that the check below passes only if containsAlias() really answered
        // false.
        bool contained = true;
        QJniObject entry;
        // A missing alias has to be an ordinary answer, not an exception. The results alone would
        // not show this, since a thrown exception also leaves entry invalid.
        const QString errors = javaErrorOutput([&] {
            keyStore = loadedKeyStore();
            contained = containsAlias(keyStore, QStringLiteral("svc/missing"));
            entry = getEntry(keyStore, QStringLiteral("svc/missing"));
            deleteEntry(keyStore, QStringLiteral("svc/missing"));
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        QVERIFY(keyStore.isValid());
        QVERIFY(!contained);
        QVERIFY(!entry.isValid());
        QVERIFY(HostPlatform::aliases().isEmpty());
    }

    void generatedPairIsStoredUnderItsAlias()
    {
        const QString alias = QStringLiteral("svc/key");
        // Differs from the default of 2048, so the bit length checked below shows that the
        // requested size reached the generator.
        const QJniObject pair = generateKeyPair(alias, 1024);
        QVERIFY(pair.isValid());
        QCOMPARE(HostPlatform::generatedKeyPairCount(), 1);
        QCOMPARE(HostPlatform::aliases(), QStringList {alias});

        // Every KeyStore instance sees the one process-wide store.
        const QJniObject keyStore = loadedKeyStore();
        QVERIFY(containsAlias(keyStore, alias));
        const QJniObject entry = getEntry(keyStore, alias);
        QCOMPARE(entry.className(), QByteArray("java.security.KeyStore$PrivateKeyEntry"));

        const QJniObject publicKey = publicKeyOf(entry);
        QVERIFY(javaEquals(publicKey, pair.callObjectMethod("getPublic", "()Ljava/security/PublicKey;")));
        QCOMPARE(modulusOf(publicKey).callMethod<jint>("bitLength", "()I"), 1024);
        const QJniObject privateKey = entry.callObjectMethod("getPrivateKey", "()Ljava/security/PrivateKey;");
        // The stored private key must match the stored public key, not merely be present.
        QVERIFY(javaEquals(modulusOf(privateKey), modulusOf(publicKey)));

        // Deletes through a new instance and checks through the older one, so a store that cached
        // its entries per instance would fail.
        deleteEntry(loadedKeyStore(), alias);
        QVERIFY(!containsAlias(keyStore, alias));
        QVERIFY(!getEntry(keyStore, alias).isValid());
        QVERIFY(HostPlatform::aliases().isEmpty());
    }

    void regeneratingReplacesThePair()
    {
        const QString alias = QStringLiteral("svc/key");
        const QJniObject first = generateKeyPair(alias, -1);
        const QJniObject second = generateKeyPair(alias, -1);
        QVERIFY(first.isValid() && second.isValid());
        // Counts generations, not stored pairs: two were made, while the single alias holds one.
        QCOMPARE(HostPlatform::generatedKeyPairCount(), 2);
        QCOMPARE(HostPlatform::aliases(), QStringList {alias});
        // The second pair must have replaced the first; comparing with the second public key tells
        // this from a store that kept the old one.
        const QJniObject stored = publicKeyOf(getEntry(loadedKeyStore(), alias));
        QVERIFY(javaEquals(stored, second.callObjectMethod("getPublic", "()Ljava/security/PublicKey;")));
        // Android's default RSA size.
        QCOMPARE(modulusOf(stored).callMethod<jint>("bitLength", "()I"), 2048);
    }

    void generatorNeedsASpec()
    {
        const QJniObject generator = QJniObject::callStaticObjectMethod(
            "java/security/KeyPairGenerator", "getInstance",
            "(Ljava/lang/String;Ljava/lang/String;)Ljava/security/KeyPairGenerator;",
            javaString(QStringLiteral("RSA")).object(),
            javaString(QStringLiteral("AndroidKeyStore")).object());
        // The lookup itself must succeed, so that the failures below come from the missing spec.
        QVERIFY(generator.isValid());
        // A valid spec for ordinary RSA generators, with size 1024 and the public exponent F4, but
        // it has no alias to store the pair under.
        const QJniObject otherSpec(
            "java/security/spec/RSAKeyGenParameterSpec", "(ILjava/math/BigInteger;)V", jint(1024),
            QJniObject::getStaticObjectField("java/security/spec/RSAKeyGenParameterSpec", "F4",
                                             "Ljava/math/BigInteger;")
                .object());
        QJniObject pair;
        QJniObject emptyAliasBuilder;
        // Three refusals share one capture: the foreign spec, generation on the still
        // uninitialised generator, and a builder with an empty alias. Each has its own text,
        // checked below.
        const QString errors = javaErrorOutput([&] {
            generator.callMethod<void>("initialize", "(Ljava/security/spec/AlgorithmParameterSpec;)V",
                                       otherSpec.object());
            pair = generator.callObjectMethod("generateKeyPair", "()Ljava/security/KeyPair;");
            emptyAliasBuilder = QJniObject(builderClass, "(Ljava/lang/String;I)V",
                                           javaString(QString()).object(), encryptAndDecrypt);
        });
        QVERIFY(!pair.isValid());
        QVERIFY(!emptyAliasBuilder.isValid());
        QVERIFY2(errors.contains(QStringLiteral("InvalidAlgorithmParameterException")), qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("IllegalStateException: Not initialized")),
                 qPrintable(errors));
        QVERIFY2(errors.contains(QStringLiteral("keystoreAlias must not be empty")), qPrintable(errors));
        // The refused attempt must not count as a generation.
        QCOMPARE(HostPlatform::generatedKeyPairCount(), 0);
    }

    void keyDirectoryKeepsPairs()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // Does not exist yet: setKeyDirectory() has to create it, with the owner-only mode checked
        // below.
        const QString directory = base.filePath(QStringLiteral("keys"));
        const QString alias = QStringLiteral("svc/key");

        QVERIFY(HostPlatform::setKeyDirectory(directory));
        QCOMPARE(HostPlatform::keyDirectory(), directory);
        QCOMPARE(QFileInfo(directory).permissions(), ownerOnlyDirectory);
        const QJniObject pair = generateKeyPair(alias, 1024);
        QVERIFY(pair.isValid());
        // Kept as text, to be compared with the key that is read back once the store has been
        // switched away and reopened.
        const QString publicKey =
            pair.callObjectMethod("getPublic", "()Ljava/security/PublicKey;").toString();

        // One finished file, private to its owner; no temporary file is left.
        const QStringList files = entriesIn(directory);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String(".pem")));
        QCOMPARE(QFileInfo(QDir(directory).filePath(files.first())).permissions(), ownerReadWrite);

        // A memory store starts empty; the directory still has the pair.
        QVERIFY(HostPlatform::setKeyDirectory(QString()));
        QVERIFY(HostPlatform::keyDirectory().isEmpty());
        QVERIFY(!containsAlias(loadedKeyStore(), alias));
        QVERIFY(HostPlatform::setKeyDirectory(directory));
        const QJniObject keyStore = loadedKeyStore();
        QVERIFY(containsAlias(keyStore, alias));
        const QJniObject entry = getEntry(keyStore, alias);
        QCOMPARE(publicKeyOf(entry).toString(), publicKey);
        const QJniObject privateKey = entry.callObjectMethod("getPrivateKey", "()Ljava/security/PrivateKey;");
        // The public key was compared above; this shows that the private key in the file belongs
        // to it.
        QVERIFY(javaEquals(modulusOf(privateKey), modulusOf(publicKeyOf(entry))));
        QCOMPARE(HostPlatform::aliases(), QStringList {alias});

        // Clearing also removes the files when a directory is set, and the instance opened earlier
        // sees the change.
        HostPlatform::clearKeyStore();
        QVERIFY(entriesIn(directory).isEmpty());
        QVERIFY(!containsAlias(keyStore, alias));
    }

    void hostileAliasesStayInsideTheDirectory()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString directory = base.filePath(QStringLiteral("keys"));
        QVERIFY(HostPlatform::setKeyDirectory(directory));
        // One small pair serves all the aliases below. It is imported under them rather than
        // generated, because the key spec builder refuses the empty alias.
        QVERIFY(generateKeyPair(QStringLiteral("seed"), 512).isValid());
        const QJniObject keyStore = loadedKeyStore();
        // The entry object holds the key itself, so it can still be imported after its alias is
        // deleted. That deletion leaves only the imported files to be counted.
        const QJniObject seed = getEntry(keyStore, QStringLiteral("seed"));
        QVERIFY(seed.isValid());
        deleteEntry(keyStore, QStringLiteral("seed"));

        // Aliases that would escape, nest, vanish or clash if used directly as file names. The
        // last has 304 characters, more than the 255 bytes that common file systems allow for a
        // name.
        QStringList aliases = {
            QStringLiteral("a/b"),
            QStringLiteral("../x"),
            QStringLiteral("/"),
            QString(),
            QStringLiteral("a//b"),
            QStringLiteral("."),
            QStringLiteral(".."),
            QStringLiteral("x/../../y"),
            QStringLiteral("/etc/passwd"),
            QStringLiteral("~"),
            QStringLiteral("-rf"),
            QStringLiteral("\u043a\u043b\u044e\u0447/\u00fc"),
            QStringLiteral("tab\tnew\nline"),
            QString(300, QLatin1Char('s')) + QStringLiteral("/key"),
        };
        const QString errors = javaErrorOutput([&] {
            for (const QString &alias : std::as_const(aliases))
                importEntry(keyStore, alias, seed);
        });
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        // HostPlatform::aliases() is expected to return the names sorted, so the list is put in
        // the same order before the comparison.
        std::sort(aliases.begin(), aliases.end());
        QCOMPARE(HostPlatform::aliases(), aliases);
        // An alias such as "../x" used as a path would leave an entry beside the key directory.
        QCOMPARE(entriesIn(base.path()), QStringList {QStringLiteral("keys")});
        QDirIterator everything(base.path(),
                                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
        int files = 0;
        while (everything.hasNext()) {
            const QFileInfo info(everything.next());
            // The walk starts at the parent, so it also meets the key directory itself, which is
            // not a key file.
            if (info.filePath() == directory)
                continue;
            // A subdirectory made for "a/b" would fail isFile(), and a file inside one would fail
            // the comparison of its path.
            QVERIFY2(info.isFile() && !info.isSymLink() && info.path() == directory,
                     qPrintable(info.filePath()));
            QCOMPARE(info.permissions(), ownerReadWrite);
            ++files;
        }
        // Two aliases mapped to one file name would overwrite each other and make this count too
        // small.
        QCOMPARE(files, aliases.size());

        // Each alias has a file of its own, found again by a fresh store.
        QVERIFY(HostPlatform::setKeyDirectory(directory));
        const QJniObject reopened = loadedKeyStore();
        const QString seedKey = publicKeyOf(seed).toString();
        for (const QString &alias : std::as_const(aliases)) {
            QVERIFY2(containsAlias(reopened, alias), qPrintable(alias));
            QCOMPARE(publicKeyOf(getEntry(reopened, alias)).toString(), seedKey);
            // Deleting inside the loop checks the separation as well: if two aliases shared a
            // file, the later one would no longer be found.
            deleteEntry(reopened, alias);
            QVERIFY2(!containsAlias(reopened, alias), qPrintable(alias));
        }
        QVERIFY(entriesIn(directory).isEmpty());
    }

    void unusableKeyDirectory()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString usable = base.filePath(QStringLiteral("keys"));
        // Gives the refused calls below a previous setting, which they must leave in place.
        QVERIFY(HostPlatform::setKeyDirectory(usable));

        const QString shared = base.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        // Mode 0755: group and others may read and enter, which is enough to be refused.
        QVERIFY(QFile::setPermissions(shared,
                                      ownerOnlyDirectory | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther));
        const QString file = base.filePath(QStringLiteral("file"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        // Both start as true, so that only a refusal can turn them false.
        bool sharedAccepted = true;
        bool fileAccepted = true;
        const QString errors = javaErrorOutput([&] {
            sharedAccepted = HostPlatform::setKeyDirectory(shared);
            fileAccepted = HostPlatform::setKeyDirectory(file);
        });
        QVERIFY(!sharedAccepted);
        QVERIFY(!fileAccepted);
        QVERIFY2(errors.contains(QStringLiteral("must have mode 0700")), qPrintable(errors));
        QCOMPARE(HostPlatform::keyDirectory(), usable);

        // Asked for the reason, the host layer gives it as one line and prints nothing.
        QString reason;
        // The same refusal again, now with somewhere to put the reason: the text goes there and
        // System.err must stay empty.
        const QString quiet =
            javaErrorOutput([&] { sharedAccepted = HostPlatform::setKeyDirectory(shared, &reason); });
        QVERIFY(!sharedAccepted);
        QVERIFY2(quiet.isEmpty(), qPrintable(quiet));
        QCOMPARE(reason, QStringLiteral("The key directory %1 must have mode 0700").arg(shared));
        // A successful call also empties the reason, so text from an earlier refusal cannot be
        // taken for a new one.
        QVERIFY(HostPlatform::setKeyDirectory(usable, &reason));
        QVERIFY(reason.isEmpty());
        QCOMPARE(HostPlatform::keyDirectory(), usable);
        // The refused directory keeps its mode: the host layer reports the problem and does not
        // tighten permissions on a directory it did not create.
        QVERIFY(QFileInfo(shared).permissions() & QFile::ReadOther);
    }

    void keyDirectoryOfAnotherUser()
    {
        // Mode 0700 keeps everyone else out, but the directory's owner could
        // still replace a key file with a key pair of its own.
        if (::geteuid() != 0)
            QSKIP("Only root can give a directory to another user");
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString usable = base.filePath(QStringLiteral("keys"));
        QVERIFY(HostPlatform::setKeyDirectory(usable));
        const QString foreign = base.filePath(QStringLiteral("foreign"));
        QVERIFY(QDir().mkdir(foreign));
        // The mode is the accepted one, so ownership is the only reason left for a refusal.
        QVERIFY(QFile::setPermissions(foreign, ownerOnlyDirectory));
        const uid_t nobody = 65534;
        QCOMPARE(::chown(QFile::encodeName(foreign).constData(), nobody, nobody), 0);

        QString reason;
        QVERIFY(!HostPlatform::setKeyDirectory(foreign, &reason));
        QCOMPARE(reason, QStringLiteral("The key directory %1 must belong to the process's user").arg(foreign));
        QCOMPARE(HostPlatform::keyDirectory(), usable);
    }

    void corruptKeyFileIsAnError()
    {
        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString directory = base.filePath(QStringLiteral("keys"));
        QVERIFY(HostPlatform::setKeyDirectory(directory));
        QVERIFY(generateKeyPair(QStringLiteral("svc/broken"), 512).isValid());
        // Listed while only the first pair exists, so the one file found belongs to "svc/broken"
        // and the test need not know how files are named.
        const QStringList files = entriesIn(directory);
        QCOMPARE(files.size(), 1);
        QVERIFY(generateKeyPair(QStringLiteral("svc/intact"), 512).isValid());

        QFile keyFile(QDir(directory).filePath(files.first()));
        QVERIFY(keyFile.open(QIODevice::ReadWrite));
        const QByteArray text = keyFile.readAll();
        // Truncating also moves the position, which readAll() left at the end, back to 0, so the
        // shortened text starts at the beginning of the file.
        keyFile.resize(0);
        keyFile.write(text.left(text.size() / 2));
        keyFile.close();

        const QJniObject keyStore = loadedKeyStore();
        QJniObject entry;
        const QString errors =
            javaErrorOutput([&] { entry = getEntry(keyStore, QStringLiteral("svc/broken")); });
        QVERIFY(!entry.isValid());
        QVERIFY2(errors.contains(QStringLiteral("is corrupt")), qPrintable(errors));
        // The alias is still reported as present: a damaged key must look damaged, not missing, or
        // a caller could take it for one that was never made.
        QVERIFY(containsAlias(keyStore, QStringLiteral("svc/broken")));
        // One damaged file must not affect the other keys.
        QVERIFY(getEntry(keyStore, QStringLiteral("svc/intact")).isValid());
    }

    // For each row, skip calls go through first, then the next times calls meet the fault, and
    // later ones work again. With skip 1 and times 2 the outcomes are "ok,fault,fault,ok".
    void faults_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<HostPlatform::Fault>("fault");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("outcomes");

        using HostPlatform::Fault;
        QTest::newRow("getInstance throws") << "KeyStore.getInstance" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("load throws after one")
            << "KeyStore.load" << Fault::Throw << 1 << 2 << "ok,fault,fault,ok";
        QTest::newRow("containsAlias throws")
            << "KeyStore.containsAlias" << Fault::Throw << 0 << 1 << "fault,ok";
        // What "null" means depends on the operation: false for containsAlias, no effect for
        // deleteEntry and initialize, and a null object for the others.
        QTest::newRow("containsAlias false twice")
            << "KeyStore.containsAlias" << Fault::ReturnNull << 0 << 2 << "null,null,ok";
        QTest::newRow("getEntry throws") << "KeyStore.getEntry" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("getEntry null after two")
            << "KeyStore.getEntry" << Fault::ReturnNull << 2 << 1 << "ok,ok,null,ok";
        // A times of -1 never runs out: after the one skipped call, the other three runs all fail.
        QTest::newRow("getEntry always")
            << "KeyStore.getEntry" << Fault::Throw << 1 << -1 << "ok,fault,fault,fault";
        QTest::newRow("deleteEntry throws") << "KeyStore.deleteEntry" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("deleteEntry does nothing")
            << "KeyStore.deleteEntry" << Fault::ReturnNull << 0 << 1 << "null,ok";
        QTest::newRow("generator getInstance throws")
            << "KeyPairGenerator.getInstance" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("initialize throws")
            << "KeyPairGenerator.initialize" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("initialize does nothing")
            << "KeyPairGenerator.initialize" << Fault::ReturnNull << 0 << 1 << "null,ok";
        QTest::newRow("generateKeyPair throws")
            << "KeyPairGenerator.generateKeyPair" << Fault::Throw << 0 << 2 << "fault,fault,ok";
        QTest::newRow("generateKeyPair null")
            << "KeyPairGenerator.generateKeyPair" << Fault::ReturnNull << 1 << 1 << "ok,null,ok";
        QTest::newRow("getPublicKey throws")
            << "Certificate.getPublicKey" << Fault::Throw << 0 << 1 << "fault,ok";
        QTest::newRow("getPublicKey null")
            << "Certificate.getPublicKey" << Fault::ReturnNull << 0 << 1 << "null,ok";
    }

    void faults()
    {
        QFETCH(QString, operation);
        QFETCH(HostPlatform::Fault, fault);
        QFETCH(int, skip);
        QFETCH(int, times);
        QFETCH(QString, outcomes);

        constexpr char operations[] = "org/credvault/hosttest/KeyStoreOperations";
        // Comes before injectFault(), so that nothing done in preparation can use up the fault.
        QJniObject::callStaticMethod<void>(operations, "prepare", "()V");
        HostPlatform::injectFault(operation, fault, skip, times);
        const QJniObject name = javaString(operation);
        QStringList seen;
        // The expected text sets the number of runs: "ok,ok,null,ok" has three commas, so the
        // operation runs four times.
        for (qsizetype i = 0; i < outcomes.count(QLatin1Char(',')) + 1; ++i)
            seen.append(QJniObject::callStaticObjectMethod(
                            operations, "run", "(Ljava/lang/String;)Ljava/lang/String;", name.object())
                            .toString());
        QCOMPARE(seen.join(QLatin1Char(',')), outcomes);
    }

    // What the library's own exception checks get to see.
    void injectedFaultIsRecognisable()
    {
        QVERIFY(generateKeyPair(QStringLiteral("svc/key"), 512).isValid());
        const QJniObject keyStore = loadedKeyStore();
        // Without skip and times, the fault strikes the next call, once.
        HostPlatform::injectFault(QStringLiteral("KeyStore.getEntry"), HostPlatform::Fault::Throw);

        QJniEnvironment env;
        const QJniObject alias = javaString(QStringLiteral("svc/key"));
        jclass clazz = env.findClass(keyStoreClass);
        jmethodID method = env.findMethod(clazz, "getEntry", getEntrySignature);
        QVERIFY(method);
        // A raw JNI call, because QJniObject would clear the exception before the test could look
        // at it.
        jobject entry = env->CallObjectMethod(keyStore.object(), method, alias.object(), nullptr);
        // The exception has to be fetched before it is cleared, and cleared before toString()
        // below, since most JNI calls are not allowed while one is pending.
        jthrowable thrown = env->ExceptionOccurred();
        env->ExceptionClear();
        QVERIFY(!entry);
        QVERIFY(thrown);
        const QString text = QJniObject::fromLocalRef(thrown).toString();
        QCOMPARE(
            text,
            QStringLiteral("org.credvault.host.InjectedFaultException: Injected fault: KeyStore.getEntry"));

        // Through QJniObject the fault is an invalid result, and it was used up.
        HostPlatform::injectFault(QStringLiteral("KeyStore.getEntry"), HostPlatform::Fault::Throw);
        QJniObject viaQt;
        const QString errors =
            javaErrorOutput([&] { viaQt = getEntry(keyStore, QStringLiteral("svc/key")); });
        QVERIFY(!viaQt.isValid());
        QVERIFY(!env->ExceptionCheck());
        // Exactly one report shows that the fault fired once.
        QCOMPARE(errors.count(QStringLiteral("Injected fault: KeyStore.getEntry")), 1);
        QVERIFY(getEntry(keyStore, QStringLiteral("svc/key")).isValid());

        // This fault would hit every later call, so the successful getEntry() below can only be
        // due to clearFaults().
        HostPlatform::injectFault(QStringLiteral("KeyStore.getEntry"), HostPlatform::Fault::Throw, 0, -1);
        HostPlatform::clearFaults();
        QVERIFY(getEntry(keyStore, QStringLiteral("svc/key")).isValid());
    }

    void removedProvidersFailForReal()
    {
        // Looks the cipher up anew on each call, so the result reflects the providers registered
        // at that moment.
        const auto aesCipher = [] {
            return QJniObject::callStaticObjectMethod(
                "javax/crypto/Cipher", "getInstance", "(Ljava/lang/String;)Ljavax/crypto/Cipher;",
                javaString(QStringLiteral("AES/GCM/NoPadding")).object());
        };
        QVERIFY(aesCipher().isValid());
        QVERIFY(HostPlatform::removeProvider(QStringLiteral("SunJCE")));
        // The second removal finds nothing to remove and says so by returning false.
        QVERIFY(!HostPlatform::removeProvider(QStringLiteral("SunJCE")));
        QJniObject cipher;
        const QString errors = javaErrorOutput([&] { cipher = aesCipher(); });
        QVERIFY(!cipher.isValid());
        // The failure is Java's own exception for a missing algorithm, not an injected one.
        QVERIFY2(errors.contains(QStringLiteral("NoSuchAlgorithmException")), qPrintable(errors));

        // The emulated generator needs another provider's RSA generator.
        QVERIFY(HostPlatform::removeProvider(QStringLiteral("SunRsaSign")));
        QJniObject pair;
        // The captured text is dropped: the capture only keeps the expected exception out of the
        // test's output.
        javaErrorOutput([&] { pair = generateKeyPair(QStringLiteral("svc/key"), 512); });
        QVERIFY(!pair.isValid());

        HostPlatform::restoreProviders();
        QVERIFY(aesCipher().isValid());
        // Both lookups that failed above work again, so restoring brings back every provider
        // removed here.
        QVERIFY(generateKeyPair(QStringLiteral("svc/key"), 512).isValid());
    }
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestHostKeyStore)
#include "tst_hostkeystore.moc"
