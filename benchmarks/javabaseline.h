// SPDX-License-Identifier: BSD-3-Clause
#ifndef CREDVAULT_BENCH_JAVABASELINE_H
#define CREDVAULT_BENCH_JAVABASELINE_H

#include <QByteArray>
#include <QJniObject>
#include <QString>

namespace Credvault::Bench {

// The Java half of the baseline: org.credvault.bench.Baseline, loaded from its
// jar by a class loader of its own, so that the JVM needs no extra class path.
// The timed methods return the nanoseconds that Java measured, or -1 after a
// Java exception (printed on the JVM's error output).
class JavaBaseline
{
public:
    explicit JavaBaseline(const QString &jarPath);

    bool isValid() const;
    QString errorString() const;

    qint64 write(const QString &alias, const QByteArray &data) const;
    qint64 read(const QString &alias, const QByteArray &record) const;
    qint64 remove(const QString &alias) const;

    // Untimed set-up and clean-up.
    bool copyKeyPair(const QString &existingAlias, const QString &alias) const;
    bool removeKeyPair(const QString &alias) const;

    static QString javaVersion();
    // Milliseconds that the JVM's just-in-time compilers have worked so far,
    // or -1 when the JVM does not tell.
    static qint64 compilationMilliseconds();

private:
    jclass baselineClass() const;
    qint64 callTimed(jmethodID method, ...) const;

    QJniObject m_class;
    jmethodID m_write = nullptr;
    jmethodID m_read = nullptr;
    jmethodID m_remove = nullptr;
    jmethodID m_copyKeyPair = nullptr;
    jmethodID m_removeKeyPair = nullptr;
    QString m_error;
};

} // namespace Credvault::Bench

#endif
