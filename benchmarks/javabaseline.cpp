// SPDX-License-Identifier: BSD-3-Clause
#include "javabaseline.h"

#include <QFileInfo>
#include <QJniEnvironment>

#include <cstdarg>

namespace Credvault::Bench {

namespace {

// Runs the Java side of the benchmark through JNI. The constructor loads the class from its jar
// once and looks up five static methods; isValid() must hold before the calls that use them,
// because those pass the method IDs on unchecked. These calls keep their arguments in QJniObject
// locals and lend the raw references to JNI until Java returns. The timed ones go through
// callTimed(), which turns a Java exception into -1. The two static queries at the end need
// neither the jar nor the class.
QJniObject toJavaBytes(const QByteArray &bytes)
{
    QJniEnvironment env;
    jbyteArray array = env->NewByteArray(jsize(bytes.size()));
    // A failed allocation leaves an OutOfMemoryError pending, which must be cleared before further
    // JNI calls. With the invalid object returned here, the Java method receives null.
    if (!array) {
        env.checkAndClearExceptions();
        return QJniObject();
    }
    env->SetByteArrayRegion(array, 0, jsize(bytes.size()),
                            reinterpret_cast<const jbyte *>(bytes.constData()));
    // fromLocalRef() takes over the local reference, so it must not be deleted here as well.
    return QJniObject::fromLocalRef(array);
}

// Loads className from the jar at jarPath with a URLClassLoader whose parent
// is the JVM's own class loader, where the host classes are.
QJniObject loadClass(const QString &jarPath, const char *className)
{
    const QJniObject file("java/io/File", "(Ljava/lang/String;)V", QJniObject::fromString(jarPath).object());
    // toURI() goes first because it escapes characters such as spaces, which File's own toURL()
    // leaves as they are.
    const QJniObject url =
        file.callObjectMethod("toURI", "()Ljava/net/URI;").callObjectMethod("toURL", "()Ljava/net/URL;");
    if (!url.isValid())
        return QJniObject();

    QJniEnvironment env;
    jobjectArray urls = env->NewObjectArray(1, env.findClass("java/net/URL"), url.object());
    if (!urls) {
        env.checkAndClearExceptions();
        return QJniObject();
    }
    const QJniObject loader("java/net/URLClassLoader", "([Ljava/net/URL;)V", urls);
    // The constructor call is over, and the local reference could otherwise last until this thread
    // detaches from the JVM.
    env->DeleteLocalRef(urls);
    // loadClass() takes the name with dots, unlike JNI's own look-up, which wants slashes.
    return loader.callObjectMethod("loadClass", "(Ljava/lang/String;)Ljava/lang/Class;",
                                   QJniObject::fromString(QString::fromLatin1(className)).object());
}

} // namespace

JavaBaseline::JavaBaseline(const QString &jarPath)
{
    if (!QFileInfo::exists(jarPath)) {
        m_error = QStringLiteral("%1 not found").arg(jarPath);
        return;
    }
    m_class = loadClass(jarPath, "org.credvault.bench.Baseline");
    if (!m_class.isValid()) {
        m_error = QStringLiteral("Could not load org.credvault.bench.Baseline from %1").arg(jarPath);
        return;
    }
    QJniEnvironment env;
    // Method IDs stay valid only while their class is loaded; the reference in m_class keeps it
    // so.
    m_write = env.findStaticMethod(baselineClass(), "write", "(Ljava/lang/String;[B)J");
    m_read = env.findStaticMethod(baselineClass(), "read", "(Ljava/lang/String;[B)J");
    m_remove = env.findStaticMethod(baselineClass(), "delete", "(Ljava/lang/String;)J");
    m_copyKeyPair =
        env.findStaticMethod(baselineClass(), "copyKeyPair", "(Ljava/lang/String;Ljava/lang/String;)V");
    m_removeKeyPair = env.findStaticMethod(baselineClass(), "removeKeyPair", "(Ljava/lang/String;)V");
    if (!m_write || !m_read || !m_remove || !m_copyKeyPair || !m_removeKeyPair)
        m_error = QStringLiteral("org.credvault.bench.Baseline lacks a method");
}

bool JavaBaseline::isValid() const
{
    return m_error.isEmpty();
}

QString JavaBaseline::errorString() const
{
    return m_error;
}

jclass JavaBaseline::baselineClass() const
{
    return static_cast<jclass>(m_class.object());
}

// Variable arguments carry no types: they must match the method's JNI signature in number and
// order, and be raw references, not QJniObject.
qint64 JavaBaseline::callTimed(jmethodID method, ...) const
{
    QJniEnvironment env;
    va_list args;
    va_start(args, method);
    const jlong nanoseconds = env->CallStaticLongMethodV(baselineClass(), method, args);
    va_end(args);
    // After an exception the number returned has no meaning, so it must not reach the samples as a
    // duration.
    return env.checkAndClearExceptions() ? -1 : nanoseconds;
}

qint64 JavaBaseline::write(const QString &alias, const QByteArray &data) const
{
    const QJniObject name = QJniObject::fromString(alias);
    const QJniObject bytes = toJavaBytes(data);
    return callTimed(m_write, name.object(), bytes.object());
}

qint64 JavaBaseline::read(const QString &alias, const QByteArray &record) const
{
    const QJniObject name = QJniObject::fromString(alias);
    const QJniObject bytes = toJavaBytes(record);
    return callTimed(m_read, name.object(), bytes.object());
}

qint64 JavaBaseline::remove(const QString &alias) const
{
    const QJniObject name = QJniObject::fromString(alias);
    return callTimed(m_remove, name.object());
}

bool JavaBaseline::copyKeyPair(const QString &existingAlias, const QString &alias) const
{
    const QJniObject from = QJniObject::fromString(existingAlias);
    const QJniObject to = QJniObject::fromString(alias);
    QJniEnvironment env;
    env->CallStaticVoidMethod(baselineClass(), m_copyKeyPair, from.object(), to.object());
    return !env.checkAndClearExceptions();
}

bool JavaBaseline::removeKeyPair(const QString &alias) const
{
    const QJniObject name = QJniObject::fromString(alias);
    QJniEnvironment env;
    env->CallStaticVoidMethod(baselineClass(), m_removeKeyPair, name.object());
    return !env.checkAndClearExceptions();
}

QString JavaBaseline::javaVersion()
{
    return QJniObject::callStaticObjectMethod("java/lang/System", "getProperty",
                                              "(Ljava/lang/String;)Ljava/lang/String;",
                                              QJniObject::fromString(QStringLiteral("java.version")).object())
        .toString();
}

} // namespace Credvault::Bench

namespace Credvault::Bench {

qint64 JavaBaseline::compilationMilliseconds()
{
    const QJniObject compiler =
        QJniObject::callStaticObjectMethod("java/lang/management/ManagementFactory", "getCompilationMXBean",
                                           "()Ljava/lang/management/CompilationMXBean;");
    // getTotalCompilationTime() throws where monitoring is unsupported, hence the question first;
    // a JVM without a compiler has no bean at all. The total is cumulative, so the difference of
    // two readings tells how long the compilers worked in between.
    if (!compiler.isValid() || !compiler.callMethod<jboolean>("isCompilationTimeMonitoringSupported", "()Z"))
        return -1;
    return compiler.callMethod<jlong>("getTotalCompilationTime", "()J");
}

} // namespace Credvault::Bench
