#include "TestFiles.h"
#include "TestKeyring.h"
#include "config/AppConfig.h"
#include "platform/AutostartEntry.h"
#include "status/HelperStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString deviceId = u"1B4E28BA-2FA1-11D2-883F-0016D3CCA427"_s;

struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

const QString dataFolder = qEnvironmentVariable("XDG_DATA_HOME") + u"/Tarnwick"_s;
const QString configPath = dataFolder + u"/config.json"_s;
const QString statusPath = dataFolder + u"/status.json"_s;
const QString home = qEnvironmentVariable("HOME");

QByteArray configBytes(const QString &apiUrl = u"http://127.0.0.1:8787/"_s)
{
    return AppConfig{apiUrl,
                     QUuid::fromString(deviceId),
                     u"0.3.0"_s,
                     {u"/home/me/src"_s, u"/home/me/work"_s},
                     u"/home/me/src"_s,
                     ProviderPaths{std::nullopt, u"/usr/local/bin/claude"_s}}
        .encoded();
}

QByteArray statusBytes(HelperStatus::State state, std::optional<qint64> heartbeatAge, const QString &error = {})
{
    const auto heartbeat =
        heartbeatAge ? std::optional(QDateTime::currentDateTimeUtc().addSecs(-*heartbeatAge)) : std::nullopt;
    return HelperStatus(state, heartbeat, error.isEmpty() ? std::nullopt : std::optional(error)).encoded();
}

// The real program, as a person runs it in a terminal over SSH: no display of any kind.
Run tarnwick(const QStringList &arguments, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    for (const QString &display : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        environment.remove(display);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_APP_PATH), arguments);
    // Generous for a program under the sanitizers; a hang (a FIFO read, a prompt) fails here.
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class CommandsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(dataFolder).removeRecursively();
        QFile::remove(AutostartEntry::path(u"com.tarnwick.mac.helper"_s));
        QVERIFY(TestKeyring::deleteCredentialItems());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{u"status"_s, u"--colour"_s};
        QTest::newRow("stray argument") << QStringList{u"status"_s, u"now"_s};
        QTest::newRow("output without a file") << QStringList{u"diagnose"_s, u"--output"_s};
        QTest::newRow("empty output") << QStringList{u"diagnose"_s, u"--output="_s};
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run run = tarnwick(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(u"--help"_s), qPrintable(run.errors));
        QVERIFY(run.output.isEmpty());
    }

    // Each state's lines, JSON members and exit status. Heartbeat ages are far from the 45 s edge, so a slow
    // start of the program cannot move a row across it.
    void states_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("autostartEntry");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QJsonObject>("members");
        using State = HelperStatus::State;
        const QByteArray entry = AutostartEntry::contents(u"/x/TarnwickHelper"_s);
        const QJsonArray folders{u"/home/me/src"_s, u"/home/me/work"_s};

        QTest::newRow("not set up") << QByteArray() << QByteArray() << QByteArray() << 1
                                    << QStringList{u"Paired:         no, not set up"_s,
                                                   u"Helper:         has not run"_s, u"Runner message: none"_s,
                                                   u"Start at login: not registered"_s, u"Folders:        none"_s}
                                    << QJsonObject{{u"ready"_s, false},
                                                   {u"paired"_s, false},
                                                   {u"deviceId"_s, QJsonValue()},
                                                   {u"helperState"_s, QJsonValue()},
                                                   {u"fresh"_s, false},
                                                   {u"loginItem"_s, u"notRegistered"_s},
                                                   {u"folders"_s, QJsonArray()},
                                                   {u"credential"_s, QJsonValue()},
                                                   {u"runnerMessage"_s, QJsonValue()},
                                                   {u"heartbeatAgeSeconds"_s, QJsonValue()}};
        QTest::newRow("connected and fresh")
            << configBytes() << statusBytes(State::connected, 5) << entry << 0
            << QStringList{u"Paired:         yes, device "_s + deviceId, u"Helper:         connected, heartbeat "_s,
                           u" (fresh); no helper process"_s, u"Start at login: enabled"_s,
                           u"Folders:        /home/me/src\n                /home/me/work"_s}
            << QJsonObject{{u"ready"_s, true},        {u"paired"_s, true},
                           {u"deviceId"_s, deviceId}, {u"helperState"_s, u"connected"_s},
                           {u"fresh"_s, true},        {u"loginItem"_s, u"enabled"_s},
                           {u"folders"_s, folders},   {u"helperPid"_s, QJsonValue()}};
        QTest::newRow("stale") << configBytes() << statusBytes(State::connected, 300) << entry << 1
                               << QStringList{u"connected, heartbeat 5 min ago (stale: older than 45 s)"_s}
                               << QJsonObject{{u"ready"_s, false},
                                              {u"paired"_s, true},
                                              {u"helperState"_s, u"connected"_s},
                                              {u"fresh"_s, false}};
        QTest::newRow("starting") << configBytes() << statusBytes(State::starting, 2) << entry << 1
                                  << QStringList{u"Helper:         starting, heartbeat "_s}
                                  << QJsonObject{
                                         {u"ready"_s, false}, {u"helperState"_s, u"starting"_s}, {u"fresh"_s, false}};
        QTest::newRow("needs attention") << configBytes()
                                         << statusBytes(State::needsAttention, 2, u"Codex is not signed in."_s) << entry
                                         << 1 << QStringList{u"Runner message: Codex is not signed in."_s}
                                         << QJsonObject{{u"helperState"_s, u"needsAttention"_s},
                                                        {u"runnerMessage"_s, u"Codex is not signed in."_s}};
        QTest::newRow("fresh helper, no configuration")
            << QByteArray() << statusBytes(State::connected, 5) << entry << 1 << QStringList{u"Paired:         no"_s}
            << QJsonObject{{u"ready"_s, false}, {u"paired"_s, false}, {u"fresh"_s, true}};
        QTest::newRow("switched off at login")
            << configBytes() << statusBytes(State::connected, 5) << entry + "Hidden=true\n"
            << 0 << QStringList{u"Start at login: switched off in the desktop's startup settings"_s}
            << QJsonObject{{u"ready"_s, true}, {u"loginItem"_s, u"requiresApproval"_s}};
        QTest::newRow("unredacted message in the file")
            << configBytes() << QByteArray(R"({"error":"failed with Bearer abc.def","state":"needsAttention"})")
            << entry << 1 << QStringList{u"Runner message: failed with [REDACTED]"_s}
            << QJsonObject{{u"runnerMessage"_s, u"failed with [REDACTED]"_s}, {u"lastHeartbeat"_s, QJsonValue()}};
    }
    void states()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, autostartEntry);
        QFETCH(int, exitCode);
        QFETCH(QStringList, lines);
        QFETCH(QJsonObject, members);
        QVERIFY(config.isEmpty() || TestFiles::write(configPath, config));
        QVERIFY(status.isEmpty() || TestFiles::write(statusPath, status));
        QVERIFY(autostartEntry.isEmpty()
                || TestFiles::write(AutostartEntry::path(u"com.tarnwick.mac.helper"_s), autostartEntry));

        const Run text = tarnwick({u"status"_s});
        QCOMPARE(text.exitCode, exitCode);
        for (const QString &line : lines)
            QVERIFY2(text.output.contains(line), qPrintable(text.output));

        const Run json = tarnwick({u"status"_s, u"--json"_s});
        QCOMPARE(json.exitCode, exitCode);
        QVERIFY2(json.output.endsWith(u"}\n"_s) && json.output.count(u'\n') == 1, qPrintable(json.output));
        const QJsonObject object = QJsonDocument::fromJson(json.output.toUtf8()).object();
        for (auto member = members.begin(); member != members.end(); ++member)
            QVERIFY2(object.value(member.key()) == member.value(), qPrintable(member.key() + u" in "_s + json.output));
        QCOMPARE(object.value(u"ready"_s).toBool(), exitCode == 0);
    }

    // A bad file is reported as what it is, one row per way of reading it; nothing hangs, crashes or
    // rewrites it.
    void badFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes"); // or "fifo", "folder"
        QTest::addColumn<QString>("reading");
        const QString config = u"configFile"_s, status = u"statusFile"_s;
        QTest::newRow("config corrupt") << config << QByteArray("{\"apiUrl\":") << u"corrupt"_s;
        QTest::newRow("status unknown state") << status << QByteArray(R"({"state":"running"})") << u"corrupt"_s;
        QTest::newRow("config fifo") << config << QByteArray("fifo") << u"unreadable"_s;
        QTest::newRow("status folder") << status << QByteArray("folder") << u"unreadable"_s;
        QTest::newRow("status oversized")
            << status << QByteArray(5 << 20, ' ') + statusBytes(HelperStatus::State::connected, 5) << u"unreadable"_s;
    }
    void badFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reading);
        const QString path = file == u"configFile"_s ? configPath : statusPath;
        QVERIFY(TestFiles::write(configPath, configBytes()));
        QVERIFY(TestFiles::write(statusPath, statusBytes(HelperStatus::State::connected, 5)));
        QVERIFY(QFile::remove(path));
        if (bytes == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (bytes == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            QVERIFY(TestFiles::write(path, bytes));
        const QFileInfo before(path);

        const Run run = tarnwick({u"status"_s, u"--json"_s});
        QCOMPARE(run.exitCode, 1);
        const QJsonObject reported = QJsonDocument::fromJson(run.output.toUtf8()).object().value(file).toObject();
        QCOMPARE(reported.value(u"reading"_s).toString(), reading);
        QVERIFY(!reported.value(u"problem"_s).toString().isEmpty());
        QCOMPARE(reported.value(u"path"_s).toString(), path);
        const QFileInfo after(path);
        QCOMPARE(after.lastModified(), before.lastModified());
        QCOMPARE(after.size(), before.size());

        const Run text = tarnwick({u"status"_s});
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(text.output.contains(u"unknown, "_s), qPrintable(text.output));
    }

    // The keyring is asked only with --check-keyring, without an unlock prompt; a locked one answers as it
    // does to the helper.
    void keyring_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QJsonValue>("credential");
        QTest::addColumn<QString>("line");
        const QByteArray token = "twk_device_" + deviceId.toLatin1() + ".abcdefghijklmnopqrstuvwxyz";
        QTest::newRow("stored") << token << false << 0
                                << QJsonValue(QJsonObject{{u"present"_s, true},
                                                          {u"keychainStatus"_s, QJsonValue()},
                                                          {u"problem"_s, QJsonValue()}})
                                << u"Keyring:        credential stored"_s;
        QTest::newRow("none") << QByteArray() << false << 1
                              << QJsonValue(QJsonObject{{u"present"_s, false},
                                                        {u"keychainStatus"_s, QJsonValue()},
                                                        {u"problem"_s, QJsonValue()}})
                              << u"Keyring:        no credential stored"_s;
        QTest::newRow("locked") << token << true << 1
                                << QJsonValue(QJsonObject{{u"present"_s, QJsonValue()},
                                                          {u"keychainStatus"_s, -25308},
                                                          {u"problem"_s, u"Keychain access failed (-25308)."_s}})
                                << u"Keyring:        Keychain access failed (-25308)."_s;
    }
    void keyring()
    {
        QFETCH(QByteArray, secret);
        QFETCH(bool, locked);
        QFETCH(int, exitCode);
        QFETCH(QJsonValue, credential);
        QFETCH(QString, line);
        QVERIFY(TestFiles::write(configPath, configBytes()));
        QVERIFY(TestFiles::write(statusPath, statusBytes(HelperStatus::State::connected, 5)));
        QVERIFY(secret.isEmpty() || TestKeyring::storeRaw(secret));
        QVERIFY(!locked || TestKeyring::lockAll());
        auto unlock = qScopeGuard([] { TestKeyring::unlockDefault(); });

        const Run plain = tarnwick({u"status"_s, u"--json"_s});
        QCOMPARE(QJsonDocument::fromJson(plain.output.toUtf8()).object().value(u"credential"_s), QJsonValue());
        const Run json = tarnwick({u"status"_s, u"--json"_s, u"--check-keyring"_s});
        QCOMPARE(json.exitCode, exitCode);
        QCOMPARE(QJsonDocument::fromJson(json.output.toUtf8()).object().value(u"credential"_s), credential);
        const Run text = tarnwick({u"status"_s, u"--check-keyring"_s});
        QVERIFY2(text.output.contains(line), qPrintable(text.output));
        QCOMPARE(TestKeyring::isDefaultLocked(), locked);
    }

    // Secrets planted where a report could pick them up — the keyring, the status message, the
    // configuration's address, the environment, the agent's output and the helper's log — never reach it.
    void diagnosticsHoldNoSecrets()
    {
        const QByteArray keyringCanary = "twk_device_" + deviceId.toLatin1() + ".KEYRINGCANARYkeyringcanary0001";
        const QByteArray logCanary = "twk_device_" + deviceId.toLatin1() + ".LOGCANARYlogcanarylogcanary0002";
        const QStringList canaries{QString::fromLatin1(keyringCanary),
                                   QString::fromLatin1(logCanary),
                                   u"STATUSCANARY0003"_s,
                                   u"PASSWORDCANARY0004"_s,
                                   u"ENVCANARY0005"_s,
                                   u"LOGBEARERCANARY0006"_s,
                                   u"AGENTCANARY0007"_s,
                                   u"QUERYCANARY0008"_s};
        QVERIFY(TestKeyring::storeRaw(keyringCanary));
        QVERIFY(TestFiles::write(
            configPath, configBytes(u"http://someone:PASSWORDCANARY0004@127.0.0.1:8787/?token=QUERYCANARY0008"_s)));
        QVERIFY(TestFiles::write(
            statusPath, R"({"error":"runner said api_key=STATUSCANARY0003 and stopped","state":"needsAttention"})"));

        const QString tools = home + u"/tools"_s;
        const QString agents = home + u"/.local/bin"_s;
        QVERIFY(TestFiles::writeScript(
            tools + u"/journalctl"_s,
            "echo '2026-12-07T02:00:00+0000 host TarnwickHelper[42]: runner started'\n"
            "echo '2026-12-07T02:00:01+0000 host TarnwickHelper[42]: sent "
                + logCanary
                + "'\n"
                  "echo '2026-12-07T02:00:02+0000 host TarnwickHelper[42]: Authorization: Bearer LOGBEARERCANARY0006'\n"));
        QVERIFY(TestFiles::writeScript(tools + u"/xdg-mime"_s, "echo firefox-esr.desktop\n"));
        QVERIFY(TestFiles::writeScript(tools + u"/login-shell"_s, "printf %s \"$PATH\"\n"));
        QVERIFY(TestFiles::writeScript(agents + u"/claude"_s, "echo 'claude 1.0 secret=AGENTCANARY0007'\n"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, tools + u":"_s + environment.value(u"PATH"_s));
        environment.insert(u"SHELL"_s, tools + u"/login-shell"_s);
        environment.insert(u"BROWSER"_s, u"firefox --token=ENVCANARY0005"_s);
        environment.insert(u"TARNWICK_DEVICE_CREDENTIAL"_s, QString::fromLatin1(keyringCanary));

        const QString reportPath = home + u"/report.txt"_s;
        const Run toFile = tarnwick({u"diagnose"_s, u"--output"_s, reportPath}, environment);
        QCOMPARE(toFile.exitCode, 0);
        QVERIFY(toFile.output.isEmpty());
        QFile written(reportPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        struct stat mode = {};
        QCOMPARE(::stat(QFile::encodeName(reportPath).constData(), &mode), 0);
        QCOMPARE(mode.st_mode & 0777, 0600u);
        const QString report = QString::fromUtf8(written.readAll());
        const Run toStandardOutput = tarnwick({u"diagnose"_s}, environment);
        QCOMPARE(toStandardOutput.exitCode, 0);

        for (const QString &text : {report, toStandardOutput.output}) {
            for (const QString &canary : canaries)
                QVERIFY2(!text.contains(canary), qPrintable(canary + u" in:\n"_s + text));
            for (const QString &expected :
                 {u"Tarnwick:             0.3.0"_s, u"Secret Service:       running (org.freedesktop.secrets)"_s,
                  u"Default web browser:  firefox-esr.desktop"_s, u"Service:              http://127.0.0.1:8787/"_s,
                  u"Keyring:        credential stored"_s, u"Runner message: runner said [REDACTED] and stopped"_s,
                  u"Claude Code is installed; setup will verify it with a harmless task."_s,
                  u"TarnwickHelper[42]: runner started"_s, u"State:                notRegistered"_s})
                QVERIFY2(text.contains(expected), qPrintable(expected + u" not in:\n"_s + text));
        }
    }

    void unwritableReportFails()
    {
        QVERIFY(TestFiles::write(home + u"/plain"_s, "x"));
        const Run run = tarnwick({u"diagnose"_s, u"--output"_s, home + u"/plain/report.txt"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(u"could not be written"_s), qPrintable(run.errors));
    }
};

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_commands.moc"
