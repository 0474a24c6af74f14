// The terminal commands of the real program, run as a child against real files and the test keyring.

#include "TestFiles.h"
#include "TestKeyring.h"
#include "config/AppConfig.h"
#include "platform/AutostartEntry.h"
#include "status/HelperStatus.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

namespace {

using State = HelperStatus::State;
const QString deviceId = QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
const QString dataFolder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tarnwick");
const QString configPath = dataFolder + QStringLiteral("/config.json");
const QString statusPath = dataFolder + QStringLiteral("/status.json");
const QString home = qEnvironmentVariable("HOME");
const QString entryPath = AutostartEntry::path(QStringLiteral("com.tarnwick.mac.helper"));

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

QByteArray statusBytes(State state, qint64 heartbeatAge)
{
    return HelperStatus(state, QDateTime::currentDateTimeUtc().addSecs(-heartbeatAge), std::nullopt).encoded();
}

struct Run
{
    int exitCode = -1;
    QString output;
    QString errors;
    QJsonObject json() const { return QJsonDocument::fromJson(output.toUtf8()).object(); }
};

// The real program, as a person runs it in a terminal over SSH: no display of any kind. The command's
// words are split at spaces.
Run tarnwick(const QString &command, QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(display));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TARNWICK_APP_PATH), command.split(u' '));
    // Generous for a program under the sanitizers; a hang (a FIFO read, a prompt) fails here.
    if (!process.waitForFinished(60'000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Puts `bytes` at `path`: nothing when empty, a named pipe for "fifo".
bool plant(const QString &path, const QByteArray &bytes)
{
    if (bytes == "fifo")
        return QDir().mkpath(QFileInfo(path).path()) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return bytes.isEmpty() || TestFiles::write(path, bytes);
}

// When the configuration and the status were last written, and their sizes.
QVariantList fileStamps()
{
    QVariantList stamps;
    for (const QString &path : {configPath, statusPath})
        stamps << QFileInfo(path).lastModified() << QFileInfo(path).size();
    return stamps;
}

// Every member of `expected` is in `actual` with that value; an object member only with the members it names.
void compareMembers(const QJsonObject &actual, const QJsonObject &expected)
{
    QVERIFY(!expected.isEmpty());
    for (auto member = expected.begin(); member != expected.end(); ++member) {
        if (member->isObject())
            compareMembers(actual.value(member.key()).toObject(), member->toObject());
        else
            QVERIFY2(actual.value(member.key()) == member.value(), qPrintable(member.key()));
    }
}

} // namespace

class TestCommands : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QDir(dataFolder).removeRecursively();
        QFile::remove(entryPath);
        QVERIFY(TestKeyring::deleteCredentialItems());
    }

    // Each state's lines, JSON members and exit status (0 only when "ready" is true). A bad file is reported
    // as what it is; nothing hangs, crashes or rewrites it. Heartbeat ages are far from the 45 s edge, so a
    // slow start of the program cannot move a row across it.
    void states_data()
    {
        QTest::addColumn<QByteArray>("config"); // what plant() puts at each place
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QByteArray>("members"); // an object member names some of its members
        const QByteArray config = configBytes(), fresh = statusBytes(State::connected, 5);
        const QByteArray entry = AutostartEntry::contents(QStringLiteral("/x/TarnwickHelper"));
        QTest::newRow("not set up") << QByteArray() << QByteArray() << QByteArray()
                                    << QStringLiteral("Start at login: not registered")
                                    << QByteArray(
                                           R"({"ready":false,"paired":false,"deviceId":null,"helperState":null,)"
                                           R"("fresh":false,"loginItem":"notRegistered","folders":[],)"
                                           R"("credential":null,"runnerMessage":null,"heartbeatAgeSeconds":null})");
        QTest::newRow("connected and fresh")
            << config << fresh << entry << QStringLiteral("Folders:        /home/me/src\n                /home/me/work")
            << QByteArray(R"({"ready":true,"paired":true,"deviceId":")" + deviceId.toLatin1()
                          + R"(","helperState":"connected","fresh":true,"loginItem":"enabled",)"
                            R"("folders":["/home/me/src","/home/me/work"],"helperPid":null})");
        // A file written by anything but the helper may hold a secret.
        QTest::newRow("stale, unredacted message in the file")
            << config
            << QByteArray(
                   R"({"error":"failed with Bearer abc.def","state":"connected","lastHeartbeat":"2020-01-01T00:00:00Z"})")
            << entry << QStringLiteral("Runner message: failed with [REDACTED]")
            << QByteArray(R"({"ready":false,"helperState":"connected","fresh":false,)"
                          R"("runnerMessage":"failed with [REDACTED]"})");
        // Bad files, each shown with its cause; a fresh helper does not make an unreadable setup ready.
        QTest::newRow("config corrupt") << QByteArray("{\"apiUrl\":") << fresh << entry
                                        << QStringLiteral("config.json is corrupt: The data is not valid JSON")
                                        << QByteArray(R"({"ready":false,"configFile":{"reading":"corrupt"}})");
        QTest::newRow("config fifo, status unknown state")
            << QByteArray("fifo") << QByteArray(R"({"state":"running"})") << entry
            << QStringLiteral("config.json: not a regular file")
            << QByteArray(
                   R"({"ready":false,"configFile":{"reading":"unreadable"},"statusFile":{"reading":"corrupt"}})");
    }
    void states()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, entry);
        QFETCH(QString, line);
        QFETCH(QByteArray, members);
        QVERIFY(plant(configPath, config) && plant(statusPath, status) && plant(entryPath, entry));
        const QVariantList written = fileStamps();

        const Run json = tarnwick(QStringLiteral("status --json"));
        QVERIFY2(json.output.endsWith(QStringLiteral("}\n")) && json.output.count(u'\n') == 1, qPrintable(json.output));
        compareMembers(json.json(), QJsonDocument::fromJson(members).object());
        const int exitCode = QJsonDocument::fromJson(members)[QStringLiteral("ready")].toBool() ? 0 : 1;
        QCOMPARE(json.exitCode, exitCode);
        const Run text = tarnwick(QStringLiteral("status"));
        QCOMPARE(text.exitCode, exitCode);
        QVERIFY2(text.output.contains(line), qPrintable(text.output));
        QCOMPARE(fileStamps(), written);
    }

    // The keyring is asked only with --check-keyring, without an unlock prompt; a locked one answers as it
    // does to the helper.
    void keyring_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QByteArray>("credential");
        const QByteArray token = "twk_device_" + deviceId.toLatin1() + ".abcdefghijklmnopqrstuvwxyz";
        QTest::newRow("stored") << token << false
                                << QByteArray(R"({"present":true,"keychainStatus":null,"problem":null})");
        QTest::newRow("none") << QByteArray() << false
                              << QByteArray(R"({"present":false,"keychainStatus":null,"problem":null})");
        QTest::newRow("locked")
            << token << true
            << QByteArray(R"({"present":null,"keychainStatus":-25308,"problem":"Keychain access failed (-25308)."})");
    }
    void keyring()
    {
        QFETCH(QByteArray, secret);
        QFETCH(bool, locked);
        QFETCH(QByteArray, credential);
        QVERIFY(plant(configPath, configBytes()) && plant(statusPath, statusBytes(State::connected, 5)));
        QVERIFY(secret.isEmpty() || TestKeyring::storeRaw(secret));
        QVERIFY(!locked || TestKeyring::lockAll());
        auto unlock = qScopeGuard([] { TestKeyring::unlockDefault(); });

        QCOMPARE(tarnwick(QStringLiteral("status --json")).json().value(QStringLiteral("credential")), QJsonValue());
        const Run checked = tarnwick(QStringLiteral("status --json --check-keyring"));
        const QJsonObject expected = QJsonDocument::fromJson(credential).object();
        QCOMPARE(checked.json().value(QStringLiteral("credential")), expected);
        QCOMPARE(checked.exitCode, expected.value(QStringLiteral("present")) == true ? 0 : 1);
        QCOMPARE(TestKeyring::isDefaultLocked(), locked);
    }

    // Secrets planted where a report could pick them up — the keyring, the status message, the
    // configuration's address, the environment, the agent's output and the helper's log — never reach it:
    // each holds "CANARY". Written to a file, the report is the owner's alone; one that cannot be written is
    // a failure.
    void diagnosticsHoldNoSecrets()
    {
        const QByteArray keyringCanary = "twk_device_" + deviceId.toLatin1() + ".KEYRINGCANARYkeyringcanary0001";
        const QByteArray logCanary = "twk_device_" + deviceId.toLatin1() + ".LOGCANARYlogcanarylogcanary0002";
        QVERIFY(TestKeyring::storeRaw(keyringCanary));
        QVERIFY(TestFiles::write(
            configPath,
            configBytes(QStringLiteral("http://someone:PASSWORDCANARY0004@127.0.0.1:8787/?token=QUERYCANARY0008"))));
        QVERIFY(TestFiles::write(
            statusPath, R"({"error":"runner said api_key=STATUSCANARY0003 and stopped","state":"needsAttention"})"));
        const QString tools = home + QStringLiteral("/tools");
        QVERIFY(TestFiles::writeScript(
            tools + QStringLiteral("/journalctl"),
            "echo '2026-12-07T02:00:00+0000 host TarnwickHelper[42]: runner started'\n"
            "echo '2026-12-07T02:00:01+0000 host TarnwickHelper[42]: sent "
                + logCanary
                + "'\n"
                  "echo '2026-12-07T02:00:02+0000 host TarnwickHelper[42]: Authorization: Bearer LOGBEARERCANARY0006'\n"));
        QVERIFY(TestFiles::writeScript(tools + QStringLiteral("/xdg-mime"), "echo firefox-esr.desktop\n"));
        QVERIFY(TestFiles::writeScript(tools + QStringLiteral("/login-shell"), "printf %s \"$PATH\"\n"));
        QVERIFY(TestFiles::writeScript(home + QStringLiteral("/.local/bin/claude"),
                                       "echo 'claude 1.0 secret=AGENTCANARY0007'\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), tools + u':' + environment.value(QStringLiteral("PATH")));
        environment.insert(QStringLiteral("SHELL"), tools + QStringLiteral("/login-shell"));
        environment.insert(QStringLiteral("BROWSER"), QStringLiteral("firefox --token=ENVCANARY0005"));
        environment.insert(QStringLiteral("TARNWICK_DEVICE_CREDENTIAL"), QString::fromLatin1(keyringCanary));

        const QString reportPath = home + QStringLiteral("/report.txt");
        const Run toFile = tarnwick(QStringLiteral("diagnose --output ") + reportPath, environment);
        QVERIFY(toFile.exitCode == 0 && toFile.output.isEmpty());
        struct stat mode = {};
        QCOMPARE(::stat(QFile::encodeName(reportPath).constData(), &mode), 0);
        QCOMPARE(mode.st_mode & 0777, 0600u);
        const Run unwritable = tarnwick(QStringLiteral("diagnose --output ") + reportPath + QStringLiteral("/report"));
        QVERIFY(unwritable.exitCode == 1 && unwritable.errors.contains(QStringLiteral("could not be written")));
        const Run toStandardOutput = tarnwick(QStringLiteral("diagnose"), environment);
        QCOMPARE(toStandardOutput.exitCode, 0);
        for (const QString &text : {QString::fromUtf8(TestFiles::read(reportPath)), toStandardOutput.output}) {
            QVERIFY2(!text.contains(QStringLiteral("CANARY")), qPrintable(text));
            for (const QString &expected :
                 {QStringLiteral("Default web browser:  firefox-esr.desktop"),
                  QStringLiteral("Service:              http://127.0.0.1:8787/"),
                  QStringLiteral("Keyring:        credential stored"),
                  QStringLiteral("Runner message: runner said [REDACTED] and stopped"),
                  QStringLiteral("Claude Code is installed; setup will verify it with a harmless task."),
                  QStringLiteral("TarnwickHelper[42]: runner started")})
                QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in:\n") + text));
        }
    }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
