// SPDX-License-Identifier: BSD-3-Clause
#ifndef MODEL_PEERPROCESS_H
#define MODEL_PEERPROCESS_H

#include "backend.h"
#include "operation.h"
#include "storemodel.h"

#include <QJsonObject>
#include <QObject>
#include <QProcess>

#include <functional>

namespace Model {

// A second process of the test on the same settings, keys and keyring: it runs
// jobs when told to, one at a time, and answers with what they reported. The
// commands and answers are JSON objects, one a line, on its standard input and
// output; names and data travel as base64, so that any name arrives as it was.
class PeerProcess : public QObject
{
    Q_OBJECT

public:
    // The command line options that make the test's program a second process.
    static QStringList arguments(const QString &root, int apiLevel);
    // Runs the second process's side in this process until its input ends.
    static int serve(Backend &backend, const QString &root, int apiLevel);

    PeerProcess(const QString &root, int apiLevel);
    ~PeerProcess() override;

    bool start(QString *error);
    // Whether the prompt of a read may stay shown, so that the second process
    // deletes the job: never, once it has shown for a second, or at once.
    enum class PromptStays { Never, Maybe, Always };

    // Sends a command; answered is called with the answer, from the event loop.
    void runJob(const JobPlan &job, std::function<void(const Observed &)> answered,
                PromptStays stays = PromptStays::Never);
    void changeDevice(DeviceChange change);
    // The answer of the scripted user to the next prompt of that process.
    void scriptPrompt(const PromptScript &script);
    // Ends the process with SIGKILL; commands not answered yet never are.
    void kill();
    // Spins the event loop until every command has been answered.
    bool waitForAnswers(int milliseconds);
    bool idle() const { return waiting.isEmpty(); }

private:
    void send(const QJsonObject &command, std::function<void(const QJsonObject &)> answered);
    void readAnswers();

    const QString root;
    const int apiLevel;
    QProcess process;
    QByteArray buffer;
    QList<std::function<void(const QJsonObject &)>> waiting;
};

} // namespace Model

#endif // MODEL_PEERPROCESS_H
