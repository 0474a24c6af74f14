// Prints how fast the helper can publish its status and how fast the redactor gets through text.
//   bench_status [directory]   (the status files go to a temporary folder inside it; default: the temp dir)

#include "common/AtomicFile.h"
#include "status/HelperStatus.h"
#include "status/StatusRedactor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 runMilliseconds = 3000;

// Runs `step` repeatedly for about `runMilliseconds` and answers the rate per second.
template<typename Step>
double perSecond(Step step)
{
    QElapsedTimer clock;
    clock.start();
    qint64 count = 0;
    while (clock.elapsed() < runMilliseconds) {
        step();
        ++count;
    }
    return double(count) * 1000.0 / double(clock.elapsed());
}

// Redact, encode and replace: everything one heartbeat of the helper does to the file.
double publishRate(const QString &path, AtomicFile::Durability durability)
{
    const QString error = QStringLiteral("Runner could not start: Bearer abc.def token=xyz (see /var/log)");
    return perSecond([&] {
        const HelperStatus status(HelperStatus::State::needsAttention, QDateTime::currentDateTimeUtc(), error);
        if (!AtomicFile::replace(path, status.encoded(), durability))
            qFatal("writing %s failed", qPrintable(path));
    });
}

// About 1 MB (UTF-8) of log-like text: prose, paths, non-Latin scripts, emoji and the secrets the
// redactor looks for.
QString mixedText()
{
    const QString pieces[] = {
        QStringLiteral("The runner exited with status 1 while reading /home/ada/projects/tarnwick. "),
        QStringLiteral("Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.signature "),
        QStringLiteral("twk_device_3F2504E0-4F89-41D3-9A0C-0305E82C3301.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ "),
        QStringLiteral("api_key = sk-live-0123456789 secret:hunter2 credential=abc "),
        QString::fromUtf8(
            "Überprüfung fehlgeschlagen — 設定ファイルを読み込めません 🇫🇷👨‍👩‍👧 e\u0301 "),
    };
    QString text;
    int next = 0;
    while (text.toUtf8().size() < 1'000'000) {
        for (int i = 0; i < 200; ++i)
            text += pieces[next++ % std::size(pieces)];
    }
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    QTemporaryDir directory(base + QStringLiteral("/bench-status-XXXXXX"));
    if (!directory.isValid())
        qFatal("cannot create a folder in %s", qPrintable(base));
    const QString path = directory.filePath(QStringLiteral("status.json"));

    std::printf("status publish, flushed:             %8.0f per second\n",
                publishRate(path, AtomicFile::Durability::flushed));
    std::printf("status publish, unflushed:           %8.0f per second\n",
                publishRate(path, AtomicFile::Durability::unflushed));

    const QString text = mixedText();
    const double megabytes = double(text.toUtf8().size()) / 1e6;
    volatile qsizetype redactedLength = 0; // keeps the calls from being optimised away
    const double rate = perSecond([&] { redactedLength = StatusRedactor::redact(text).size(); });
    std::printf("redaction of %.2f MB mixed text:     %8.1f MB per second\n", megabytes, rate * megabytes);
    return 0;
}
