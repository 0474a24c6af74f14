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

namespace {

const QString deviceId = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");

struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
};

const QString dataFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tarnwick");
const QString configPath = dataFolder + QStringLiteral("/config.json");
const QString statusPath = dataFolder + QStringLiteral("/status.json");
const QString home = qEnvironmentVariable("HOME");

QByteArray configBytes(const QString &apiUrl = QStringLiteral("http://127.0.0.1:8787/"))
{
    return AppConfig{apiUrl,
                     QUuid::fromString(deviceId),
                     QStringLiteral("0.3.0"),
                     {QStringLiteral("/home/me/src"), QStringLiteral("/home/me/work")},
                     QStringLiteral("/home/me/src"),
                     ProviderPaths{std::nullopt, QStringLiteral("/usr/local/bin/claude")}}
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
    for (const QString &display :
         {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("QT_QPA_PLATFORM")})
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
        QFile::remove(AutostartEntry::path(QStringLiteral("com.tarnwick.mac.helper")));
        QVERIFY(TestKeyring::deleteCredentialItems());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("status"), QStringLiteral("--colour")};
        QTest::newRow("stray argument") << QStringList{QStringLiteral("status"), QStringLiteral("now")};
        QTest::newRow("output without a file") << QStringList{QStringLiteral("diagnose"), QStringLiteral("--output")};
        QTest::newRow("empty output") << QStringList{QStringLiteral("diagnose"), QStringLiteral("--output=")};
    }
    void usageErrors()
    {
        QFETCH(QStringList, arguments);
        const Run run = tarnwick(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(QStringLiteral("--help")), qPrintable(run.errors));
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
        const QByteArray entry = AutostartEntry::contents(QStringLiteral("/x/TarnwickHelper"));
        const QJsonArray folders{QStringLiteral("/home/me/src"), QStringLiteral("/home/me/work")};

        QTest::newRow("not set up") << QByteArray() << QByteArray() << QByteArray() << 1
                                    << QStringList{QStringLiteral("Paired:         no, not set up"),
                                                   QStringLiteral("Helper:         has not run"),
                                                   QStringLiteral("Runner message: none"),
                                                   QStringLiteral("Start at login: not registered"),
                                                   QStringLiteral("Folders:        none")}
                                    << QJsonObject{{QStringLiteral("ready"), false},
                                                   {QStringLiteral("paired"), false},
                                                   {QStringLiteral("deviceId"), QJsonValue()},
                                                   {QStringLiteral("helperState"), QJsonValue()},
                                                   {QStringLiteral("fresh"), false},
                                                   {QStringLiteral("loginItem"), QStringLiteral("notRegistered")},
                                                   {QStringLiteral("folders"), QJsonArray()},
                                                   {QStringLiteral("credential"), QJsonValue()},
                                                   {QStringLiteral("runnerMessage"), QJsonValue()},
                                                   {QStringLiteral("heartbeatAgeSeconds"), QJsonValue()}};
        QTest::newRow("connected and fresh")
            << configBytes() << statusBytes(State::connected, 5) << entry << 0
            << QStringList{QStringLiteral("Paired:         yes, device ") + deviceId,
                           QStringLiteral("Helper:         connected, heartbeat "),
                           QStringLiteral(" (fresh); no helper process"), QStringLiteral("Start at login: enabled"),
                           QStringLiteral("Folders:        /home/me/src\n                /home/me/work")}
            << QJsonObject{
                   {QStringLiteral("ready"), true},        {QStringLiteral("paired"), true},
                   {QStringLiteral("deviceId"), deviceId}, {QStringLiteral("helperState"), QStringLiteral("connected")},
                   {QStringLiteral("fresh"), true},        {QStringLiteral("loginItem"), QStringLiteral("enabled")},
                   {QStringLiteral("folders"), folders},   {QStringLiteral("helperPid"), QJsonValue()}};
        QTest::newRow("stale") << configBytes() << statusBytes(State::connected, 300) << entry << 1
                               << QStringList{QStringLiteral("connected, heartbeat 5 min ago (stale: older than 45 s)")}
                               << QJsonObject{{QStringLiteral("ready"), false},
                                              {QStringLiteral("paired"), true},
                                              {QStringLiteral("helperState"), QStringLiteral("connected")},
                                              {QStringLiteral("fresh"), false}};
        QTest::newRow("starting") << configBytes() << statusBytes(State::starting, 2) << entry << 1
                                  << QStringList{QStringLiteral("Helper:         starting, heartbeat ")}
                                  << QJsonObject{{QStringLiteral("ready"), false},
                                                 {QStringLiteral("helperState"), QStringLiteral("starting")},
                                                 {QStringLiteral("fresh"), false}};
        QTest::newRow("needs attention")
            << configBytes() << statusBytes(State::needsAttention, 2, QStringLiteral("Codex is not signed in."))
            << entry << 1 << QStringList{QStringLiteral("Runner message: Codex is not signed in.")}
            << QJsonObject{{QStringLiteral("helperState"), QStringLiteral("needsAttention")},
                           {QStringLiteral("runnerMessage"), QStringLiteral("Codex is not signed in.")}};
        QTest::newRow("fresh helper, no configuration") << QByteArray() << statusBytes(State::connected, 5) << entry
                                                        << 1 << QStringList{QStringLiteral("Paired:         no")}
                                                        << QJsonObject{{QStringLiteral("ready"), false},
                                                                       {QStringLiteral("paired"), false},
                                                                       {QStringLiteral("fresh"), true}};
        QTest::newRow("switched off at login")
            << configBytes() << statusBytes(State::connected, 5) << entry + "Hidden=true\n"
            << 0 << QStringList{QStringLiteral("Start at login: switched off in the desktop's startup settings")}
            << QJsonObject{{QStringLiteral("ready"), true},
                           {QStringLiteral("loginItem"), QStringLiteral("requiresApproval")}};
        QTest::newRow("unredacted message in the file")
            << configBytes() << QByteArray(R"({"error":"failed with Bearer abc.def","state":"needsAttention"})")
            << entry << 1 << QStringList{QStringLiteral("Runner message: failed with [REDACTED]")}
            << QJsonObject{{QStringLiteral("runnerMessage"), QStringLiteral("failed with [REDACTED]")},
                           {QStringLiteral("lastHeartbeat"), QJsonValue()}};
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
                || TestFiles::write(AutostartEntry::path(QStringLiteral("com.tarnwick.mac.helper")), autostartEntry));

        const Run text = tarnwick({QStringLiteral("status")});
        QCOMPARE(text.exitCode, exitCode);
        for (const QString &line : lines)
            QVERIFY2(text.output.contains(line), qPrintable(text.output));

        const Run json = tarnwick({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(json.exitCode, exitCode);
        QVERIFY2(json.output.endsWith(QStringLiteral("}\n")) && json.output.count(u'\n') == 1, qPrintable(json.output));
        const QJsonObject object = QJsonDocument::fromJson(json.output.toUtf8()).object();
        for (auto member = members.begin(); member != members.end(); ++member)
            QVERIFY2(object.value(member.key()) == member.value(),
                     qPrintable(member.key() + QStringLiteral(" in ") + json.output));
        QCOMPARE(object.value(QStringLiteral("ready")).toBool(), exitCode == 0);
    }

    // A bad file is reported as what it is, one row per way of reading it; nothing hangs, crashes or
    // rewrites it.
    void badFiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes"); // or "fifo", "folder"
        QTest::addColumn<QString>("reading");
        const QString config = QStringLiteral("configFile"), status = QStringLiteral("statusFile");
        QTest::newRow("config corrupt") << config << QByteArray("{\"apiUrl\":") << QStringLiteral("corrupt");
        QTest::newRow("status unknown state")
            << status << QByteArray(R"({"state":"running"})") << QStringLiteral("corrupt");
        QTest::newRow("config fifo") << config << QByteArray("fifo") << QStringLiteral("unreadable");
        QTest::newRow("status folder") << status << QByteArray("folder") << QStringLiteral("unreadable");
        QTest::newRow("status oversized")
            << status << QByteArray(5 << 20, ' ') + statusBytes(HelperStatus::State::connected, 5)
            << QStringLiteral("unreadable");
    }
    void badFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reading);
        const QString path = file == QStringLiteral("configFile") ? configPath : statusPath;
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

        const Run run = tarnwick({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(run.exitCode, 1);
        const QJsonObject reported = QJsonDocument::fromJson(run.output.toUtf8()).object().value(file).toObject();
        QCOMPARE(reported.value(QStringLiteral("reading")).toString(), reading);
        QVERIFY(!reported.value(QStringLiteral("problem")).toString().isEmpty());
        QCOMPARE(reported.value(QStringLiteral("path")).toString(), path);
        const QFileInfo after(path);
        QCOMPARE(after.lastModified(), before.lastModified());
        QCOMPARE(after.size(), before.size());

        const Run text = tarnwick({QStringLiteral("status")});
        QCOMPARE(text.exitCode, 1);
        QVERIFY2(text.output.contains(QStringLiteral("unknown, ")), qPrintable(text.output));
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
                                << QJsonValue(QJsonObject{{QStringLiteral("present"), true},
                                                          {QStringLiteral("keychainStatus"), QJsonValue()},
                                                          {QStringLiteral("problem"), QJsonValue()}})
                                << QStringLiteral("Keyring:        credential stored");
        QTest::newRow("none") << QByteArray() << false << 1
                              << QJsonValue(QJsonObject{{QStringLiteral("present"), false},
                                                        {QStringLiteral("keychainStatus"), QJsonValue()},
                                                        {QStringLiteral("problem"), QJsonValue()}})
                              << QStringLiteral("Keyring:        no credential stored");
        QTest::newRow("locked") << token << true << 1
                                << QJsonValue(QJsonObject{
                                       {QStringLiteral("present"), QJsonValue()},
                                       {QStringLiteral("keychainStatus"), -25308},
                                       {QStringLiteral("problem"), QStringLiteral("Keychain access failed (-25308).")}})
                                << QStringLiteral("Keyring:        Keychain access failed (-25308).");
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

        const Run plain = tarnwick({QStringLiteral("status"), QStringLiteral("--json")});
        QCOMPARE(QJsonDocument::fromJson(plain.output.toUtf8()).object().value(QStringLiteral("credential")),
                 QJsonValue());
        const Run json =
            tarnwick({QStringLiteral("status"), QStringLiteral("--json"), QStringLiteral("--check-keyring")});
        QCOMPARE(json.exitCode, exitCode);
        QCOMPARE(QJsonDocument::fromJson(json.output.toUtf8()).object().value(QStringLiteral("credential")),
                 credential);
        const Run text = tarnwick({QStringLiteral("status"), QStringLiteral("--check-keyring")});
        QVERIFY2(text.output.contains(line), qPrintable(text.output));
        QCOMPARE(TestKeyring::isDefaultLocked(), locked);
    }

    // Secrets planted where a report could pick them up — the keyring, the status message, the
    // configuration's address, the environment, the agent's output and the helper's log — never reach it.
    void diagnosticsHoldNoSecrets()
    {
        const QByteArray keyringCanary = "twk_device_" + deviceId.toLatin1() + ".KEYRINGCANARYkeyringcanary0001";
        const QByteArray logCanary = "twk_device_" + deviceId.toLatin1() + ".LOGCANARYlogcanarylogcanary0002";
        const QStringList canaries{QString::fromLatin1(keyringCanary), QString::fromLatin1(logCanary),
                                   QStringLiteral("STATUSCANARY0003"), QStringLiteral("PASSWORDCANARY0004"),
                                   QStringLiteral("ENVCANARY0005"),    QStringLiteral("LOGBEARERCANARY0006"),
                                   QStringLiteral("AGENTCANARY0007"),  QStringLiteral("QUERYCANARY0008")};
        QVERIFY(TestKeyring::storeRaw(keyringCanary));
        QVERIFY(TestFiles::write(
            configPath,
            configBytes(QStringLiteral("http://someone:PASSWORDCANARY0004@127.0.0.1:8787/?token=QUERYCANARY0008"))));
        QVERIFY(TestFiles::write(
            statusPath, R"({"error":"runner said api_key=STATUSCANARY0003 and stopped","state":"needsAttention"})"));

        const QString tools = home + QStringLiteral("/tools");
        const QString agents = home + QStringLiteral("/.local/bin");
        QVERIFY(TestFiles::writeScript(
            tools + QStringLiteral("/journalctl"),
            "echo '2026-12-07T02:00:00+0000 host TarnwickHelper[42]: runner started'\n"
            "echo '2026-12-07T02:00:01+0000 host TarnwickHelper[42]: sent "
                + logCanary
                + "'\n"
                  "echo '2026-12-07T02:00:02+0000 host TarnwickHelper[42]: Authorization: Bearer LOGBEARERCANARY0006'\n"));
        QVERIFY(TestFiles::writeScript(tools + QStringLiteral("/xdg-mime"), "echo firefox-esr.desktop\n"));
        QVERIFY(TestFiles::writeScript(tools + QStringLiteral("/login-shell"), "printf %s \"$PATH\"\n"));
        QVERIFY(
            TestFiles::writeScript(agents + QStringLiteral("/claude"), "echo 'claude 1.0 secret=AGENTCANARY0007'\n"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           tools + QStringLiteral(":") + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("SHELL"), tools + QStringLiteral("/login-shell"));
        environment.insert(QStringLiteral("BROWSER"), QStringLiteral("firefox --token=ENVCANARY0005"));
        environment.insert(QStringLiteral("TARNWICK_DEVICE_CREDENTIAL"), QString::fromLatin1(keyringCanary));

        const QString reportPath = home + QStringLiteral("/report.txt");
        const Run toFile = tarnwick({QStringLiteral("diagnose"), QStringLiteral("--output"), reportPath}, environment);
        QCOMPARE(toFile.exitCode, 0);
        QVERIFY(toFile.output.isEmpty());
        QFile written(reportPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        struct stat mode = {};
        QCOMPARE(::stat(QFile::encodeName(reportPath).constData(), &mode), 0);
        QCOMPARE(mode.st_mode & 0777, 0600u);
        const QString report = QString::fromUtf8(written.readAll());
        const Run toStandardOutput = tarnwick({QStringLiteral("diagnose")}, environment);
        QCOMPARE(toStandardOutput.exitCode, 0);

        for (const QString &text : {report, toStandardOutput.output}) {
            for (const QString &canary : canaries)
                QVERIFY2(!text.contains(canary), qPrintable(canary + QStringLiteral(" in:\n") + text));
            for (const QString &expected :
                 {QStringLiteral("Tarnwick:             0.3.0"),
                  QStringLiteral("Secret Service:       running (org.freedesktop.secrets)"),
                  QStringLiteral("Default web browser:  firefox-esr.desktop"),
                  QStringLiteral("Service:              http://127.0.0.1:8787/"),
                  QStringLiteral("Keyring:        credential stored"),
                  QStringLiteral("Runner message: runner said [REDACTED] and stopped"),
                  QStringLiteral("Claude Code is installed; setup will verify it with a harmless task."),
                  QStringLiteral("TarnwickHelper[42]: runner started"),
                  QStringLiteral("State:                notRegistered")})
                QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        }
    }

    void unwritableReportFails()
    {
        QVERIFY(TestFiles::write(home + QStringLiteral("/plain"), "x"));
        const Run run = tarnwick(
            {QStringLiteral("diagnose"), QStringLiteral("--output"), home + QStringLiteral("/plain/report.txt")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("could not be written")), qPrintable(run.errors));
    }
};

QTEST_GUILESS_MAIN(CommandsTest)
#include "tst_commands.moc"
