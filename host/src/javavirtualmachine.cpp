// SPDX-License-Identifier: BSD-3-Clause
#include "javavirtualmachine.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vector>

namespace Credvault::HostPlatform {

namespace {

// Function-local statics throughout: the VM can be needed by another
// library's static initialiser, before this library's globals would exist.
QMutex &errorMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &errorText()
{
    static QString text;
    return text;
}

// Any address inside this library, for dladdr().
void libraryAnchor() { }

// An installed library finds a jar relative to itself; a library in the
// build tree finds it where the build put it.
QStringList jarCandidates(const char *relativePath, const char *buildPath)
{
    QStringList candidates;
    Dl_info info;
    if (dladdr(reinterpret_cast<void *>(&libraryAnchor), &info) != 0 && info.dli_fname) {
        const QDir libraryDir = QFileInfo(QFile::decodeName(info.dli_fname)).absoluteDir();
        candidates.append(QDir::cleanPath(libraryDir.absoluteFilePath(QString::fromUtf8(relativePath))));
    }
    candidates.append(QString::fromUtf8(buildPath));
    return candidates;
}

QString firstExisting(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

// True when path is a directory of this user that no one else can enter, in
// a parent where no one else can replace it; it is created when missing.
bool isPrivateDirectory(const QByteArray &path)
{
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat directory;
    if (lstat(path.constData(), &directory) != 0 || !S_ISDIR(directory.st_mode)
        || directory.st_uid != geteuid() || (directory.st_mode & 077) != 0)
        return false;
    struct stat parent;
    const QByteArray parentPath = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absolutePath());
    if (stat(parentPath.constData(), &parent) != 0)
        return false;
    const bool othersMayRename =
        (parent.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (parent.st_mode & S_ISVTX) == 0;
    return (parent.st_uid == geteuid() || parent.st_uid == 0) && !othersMayRename;
}

// Where the VM writes its reports of a fatal error. They hold process memory,
// secrets included, so they go to a directory that only this user can enter
// instead of the working directory. Empty when there is no such directory.
QByteArray crashReportDirectory()
{
    QStringList candidates;
    const QString runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDirectory.isEmpty())
        candidates.append(runtimeDirectory + QLatin1String("/credvault-host"));
    candidates.append(QDir::tempPath() + QLatin1String("/credvault-host-") + QString::number(geteuid()));
    for (const QString &candidate : std::as_const(candidates)) {
        const QByteArray path = QFile::encodeName(QDir::cleanPath(candidate));
        if (isPrivateDirectory(path))
            return path;
    }
    return QByteArray();
}

// The VM options that keep its fatal error reports private: the report and
// the compiler's replay data go to the private directory; without one, the VM
// writes no report at all, as it would otherwise fall back to the working
// directory.
std::vector<QByteArray> crashReportOptions()
{
    const QByteArray directory = crashReportDirectory();
    if (directory.isEmpty())
        return {QByteArrayLiteral("-XX:+SuppressFatalErrorMessage")};
    // The VM expands %p to the process id and %% to %.
    const QByteArray escaped = QByteArray(directory).replace('%', "%%");
    return {"-XX:ErrorFile=" + escaped + "/hs_err_pid%p.log",
            "-XX:ReplayDataFile=" + escaped + "/replay_pid%p.log"};
}

QString describeAndClear(JNIEnv *env)
{
    if (!env->ExceptionCheck())
        return QString();
    env->ExceptionDescribe();
    env->ExceptionClear();
    return QStringLiteral(" (the Java exception is printed above)");
}

// Registers the "AndroidKeyStore" JCA provider. Raw JNI only: QJniObject
// would ask for the VM that is being set up right now.
void installProvider(JNIEnv *env)
{
    jclass platform = env->FindClass("org/credvault/host/HostPlatform");
    if (!platform) {
        const QString reason = describeAndClear(env);
        JavaVirtualMachine::setLastError(
            QStringLiteral("The host classes are not on the JVM's class path%1").arg(reason));
        return;
    }
    jmethodID install = env->GetStaticMethodID(platform, "install", "()V");
    if (install) {
        env->CallStaticVoidMethod(platform, install);
    }
    const QString reason = describeAndClear(env);
    if (!reason.isEmpty())
        JavaVirtualMachine::setLastError(
            QStringLiteral("Could not install the AndroidKeyStore provider%1").arg(reason));
    env->DeleteLocalRef(platform);
}

// Detaches a thread that was attached here when the thread ends.
struct AttachedThread
{
    JavaVM *vm = nullptr;

    ~AttachedThread()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};

thread_local AttachedThread attachedThread;

// The main thread stays attached: it ends with the process, and static
// destructors that run after thread-local ones may still release references.
void detachAtThreadExit(JavaVM *vm)
{
    if (gettid() != getpid())
        attachedThread.vm = vm;
}

JNIEnv *environmentOf(JavaVM *vm)
{
    JNIEnv *env = nullptr;
    const jint state = vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8);
    if (state == JNI_OK)
        return env;
    if (state != JNI_EDETACHED)
        return nullptr;
    JavaVMAttachArgs args {JNI_VERSION_1_8, nullptr, nullptr};
    if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), &args) != JNI_OK)
        return nullptr;
    detachAtThreadExit(vm);
    return env;
}

JavaVM *startOrAttach()
{
    JavaVM *running = nullptr;
    jsize count = 0;
    if (JNI_GetCreatedJavaVMs(&running, 1, &count) == JNI_OK && count > 0) {
        if (JNIEnv *env = environmentOf(running))
            installProvider(env);
        return running;
    }

    QStringList classPath;
    const QStringList candidates =
        jarCandidates(CREDVAULT_HOST_JAR_RELATIVE_PATH, CREDVAULT_HOST_JAR_BUILD_PATH);
    const QString hostJar = firstExisting(candidates);
    if (!hostJar.isEmpty()) {
        classPath.append(hostJar);
    } else {
        const QString message =
            QStringLiteral("credvault-host.jar not found in %1").arg(candidates.join(QLatin1String(", ")));
        JavaVirtualMachine::setLastError(message);
        qWarning("%s", qPrintable(message));
    }
    // The library's own Java classes, which an app builds into its package on Android;
    // only the biometric prompt needs them, so the JVM starts without them as well.
    const QString libraryJar =
        firstExisting(jarCandidates(CREDVAULT_ANDROID_JAR_RELATIVE_PATH, CREDVAULT_ANDROID_JAR_BUILD_PATH));
    if (!libraryJar.isEmpty())
        classPath.append(libraryJar);
    classPath.append(
        qEnvironmentVariable("CREDVAULT_HOST_CLASSPATH").split(QLatin1Char(':'), Qt::SkipEmptyParts));

    // -Xrs leaves SIGINT, SIGTERM and SIGHUP to the application; JAVA_TOOL_OPTIONS
    // is read by the VM itself.
    QByteArray classPathOption = "-Djava.class.path=" + QFile::encodeName(classPath.join(QLatin1Char(':')));
    QByteArray reduceSignals = "-Xrs";
    QByteArray noPerfData = "-XX:-UsePerfData";
    std::vector<QByteArray> crashOptions = crashReportOptions();
    std::vector<JavaVMOption> options = {
        {classPathOption.data(), nullptr},
        {reduceSignals.data(), nullptr},
        {noPerfData.data(), nullptr},
    };
    for (QByteArray &option : crashOptions)
        options.push_back({option.data(), nullptr});
    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_8;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;

    JavaVM *vm = nullptr;
    JNIEnv *env = nullptr;
    const jint result = JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &args);
    if (result != JNI_OK) {
        QString message = QStringLiteral("Could not start the Java VM (JNI error %1)").arg(result);
        // The VM reads this variable itself, and an option it rejects is the usual cause.
        const QString toolOptions = qEnvironmentVariable("JAVA_TOOL_OPTIONS");
        if (!toolOptions.isEmpty())
            message += QStringLiteral("; JAVA_TOOL_OPTIONS is \"%1\"").arg(toolOptions);
        JavaVirtualMachine::setLastError(message);
        qWarning("%s", qPrintable(message));
        return nullptr;
    }
    detachAtThreadExit(vm);
    installProvider(env);
    return vm;
}

} // namespace

JavaVM *JavaVirtualMachine::instance()
{
    static JavaVM *const vm = startOrAttach();
    return vm;
}

JNIEnv *JavaVirtualMachine::currentEnvironment()
{
    JavaVM *vm = instance();
    return vm ? environmentOf(vm) : nullptr;
}

QString JavaVirtualMachine::lastError()
{
    QMutexLocker locker(&errorMutex());
    return errorText();
}

void JavaVirtualMachine::setLastError(const QString &message)
{
    // The first error is the cause; the ones after it follow from it.
    QMutexLocker locker(&errorMutex());
    if (errorText().isEmpty())
        errorText() = message;
}

} // namespace Credvault::HostPlatform
