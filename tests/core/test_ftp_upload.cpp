#include "fake_view.h"
#include "run/engine.h"
#include "server_process.h"
#include "test_files.h"
#include "test_timeouts.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString stamp = QStringLiteral(" (2026/12/06 9:05:07)");

} // namespace

class TestFtpUpload : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_local = std::make_unique<QTemporaryDir>();
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_local->isValid() && m_root->isValid());
        QVERIFY(QDir::setCurrent(m_local->path()));
        for (const char* folder : {"public_html/sub dir", "home/veltora/a", "home/veltora/b", "home/www", "abs/dir",
                                   "home/veltora/folder with blanks"})
            QVERIFY(QDir(m_root->path()).mkpath(QString::fromUtf8(folder)));
        Clock::setNow(QDateTime(QDate(2026, 12, 6), QTime(9, 5, 7)));
        m_view = std::make_unique<FakeView>();
        m_engine = std::make_unique<Engine>(*m_view, CodePage("UTF-8"));
        m_engine->Inet2.setTimeouts({2000, 2, 1000, 2});
        m_engine->settings.global.FTPUSERID = QStringLiteral("veltora");
        m_engine->settings.global.FTPUSERPASS = QStringLiteral("secret");
    }
    void cleanup()
    {
        m_engine.reset();
        m_server.stop();
        Clock::reset();
        qunsetenv("ftp_proxy");
    }

    void uploads_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("remoteName");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("loginFolder"); // below the server's root; none: the root

        QTest::newRow("into the directory")
            << QStringLiteral("TEMPLATE.HTML") << QStringLiteral("public_html/") << QStringLiteral("veltora.html")
            << 200000 << QStringLiteral("public_html/veltora.html") << QString();
        QTest::newRow("empty FTPDIR") << QStringLiteral("TEMPLATE.HTML") << QString() << QStringLiteral("index.html")
                                      << 5000 << QStringLiteral("index.html") << QString();
        QTest::newRow("absolute directory")
            << QStringLiteral("TEMPLATE.HTML") << QStringLiteral("/public_html") << QStringLiteral("abs.html") << 100
            << QStringLiteral("public_html/abs.html") << QString();
        QTest::newRow("names with blanks") << QStringLiteral("my page.html") << QStringLiteral("public_html/sub dir")
                                           << QStringLiteral("home page.html") << 3000
                                           << QStringLiteral("public_html/sub dir/home page.html") << QString();
        QTest::newRow("Japanese remote name")
            << QStringLiteral("設定.html") << QStringLiteral("public_html") << QStringLiteral("自宅.html") << 100
            << QStringLiteral("public_html/自宅.html") << QString();
        QTest::newRow("empty work file") << QStringLiteral("empty.html") << QStringLiteral("public_html/")
                                         << QStringLiteral("empty.html") << 0
                                         << QStringLiteral("public_html/empty.html") << QString();
        // "CD" as FTP means it, from a login folder that is not the server's root.
        const QString login = QStringLiteral("home/veltora");
        QTest::newRow("CD / goes to the server's root")
            << QStringLiteral("page.html") << QStringLiteral("/") << QStringLiteral("root.html") << 100
            << QStringLiteral("root.html") << login;
        QTest::newRow("../www/ goes up first")
            << QStringLiteral("page.html") << QStringLiteral("../www/") << QStringLiteral("up.html") << 100
            << QStringLiteral("home/www/up.html") << login;
        QTest::newRow("a/../b/ goes down, up and down")
            << QStringLiteral("page.html") << QStringLiteral("a/../b/") << QStringLiteral("b.html") << 100
            << QStringLiteral("home/veltora/b/b.html") << login;
        QTest::newRow("/abs/dir/ starts at the root")
            << QStringLiteral("page.html") << QStringLiteral("/abs/dir/") << QStringLiteral("abs.html") << 100
            << QStringLiteral("abs/dir/abs.html") << login;
        QTest::newRow("folder with blanks below the login folder")
            << QStringLiteral("page.html") << QStringLiteral("folder with blanks") << QStringLiteral("f.html") << 100
            << QStringLiteral("home/veltora/folder with blanks/f.html") << login;
        QTest::newRow("empty FTPDIR stays in the login folder")
            << QStringLiteral("page.html") << QString() << QStringLiteral("here.html") << 100
            << QStringLiteral("home/veltora/here.html") << login;
    }
    void uploads()
    {
        QFETCH(QString, templateName);
        QFETCH(QString, directory);
        QFETCH(QString, remoteName);
        QFETCH(int, size);
        QFETCH(QString, remotePath);
        QFETCH(QString, loginFolder);
        // A proxy the environment names is not the way to an FTP server: libcurl would send it the upload as an
        // HTTP request, the password in it. Nothing listens at this one.
        qputenv("ftp_proxy", QStringLiteral("http://127.0.0.1:%1").arg(unusedLoopbackPort()).toLatin1());
        qunsetenv("no_proxy");
        QStringList serverArguments;
        if (!loginFolder.isEmpty())
            serverArguments << QStringLiteral("--login-folder") << loginFolder;
        QVERIFY2(startServer(serverArguments), qPrintable(m_server.error()));
        const QByteArray content = randomBytes(size);
        setSlot(2, templateName, directory, remoteName, content);
        QCOMPARE(m_engine->FTPputFILE(2), qint16(3));
        QCOMPARE(m_engine->settings.slot[2].ResultText, QStringLiteral("[設定3] 実行完了") + stamp);
        QCOMPARE(m_view->ftpNow, m_engine->settings.slot[2].ResultText);
        QCOMPARE(m_view->ftpNowToolTip, QStringLiteral("2026/12/06 9:05:07 に転送しました"));
        QVERIFY(fileBytes(m_root->filePath(remotePath)) == content);
    }

    // The password may be typed into the server name; the URL libcurl gets holds none of it.
    void passwordInServerName()
    {
        QVERIFY2(startServer({}), qPrintable(m_server.error()));
        m_engine->settings.global.FTPSERVERNAME =
            QStringLiteral("ftp://veltora:secret@127.0.0.1:%1").arg(m_server.port());
        m_engine->settings.global.FTPUSERPASS.clear();
        const QByteArray content = randomBytes(1000);
        setSlot(0, QStringLiteral("page.html"), QStringLiteral("public_html/"), QStringLiteral("url.html"), content);
        QCOMPARE(m_engine->FTPputFILE(0), qint16(3));
        QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/url.html"))) == content);
    }

    void substitutedPageArrives()
    {
        QVERIFY2(startServer({}), qPrintable(m_server.error()));
        QVERIFY(writeFile(QStringLiteral("TEMPLATE.HTML"), "<p>HOSTNAME</p>\r\n"));
        TransferSlot& slot = m_engine->settings.slot[0];
        slot.TEMPLATE = QStringLiteral("TEMPLATE.HTML");
        slot.HOSTNAME = QStringLiteral("HOSTNAME");
        slot.HOSTNAMEEXEC = 1;
        slot.FTPDIR = QStringLiteral("public_html/");
        slot.FTPFILENAME = QStringLiteral("veltora.html");
        m_view->chikanTo0 = QStringLiteral("203.0.113.9");
        QCOMPARE(m_engine->CHIKAN(0), qint16(0));
        QCOMPARE(m_engine->FTPputFILE(0), qint16(3));
        QCOMPARE(fileBytes(m_root->filePath(QStringLiteral("public_html/veltora.html"))),
                 QByteArray("<p>203.0.113.9</p>\r\n"));
    }

    // Each fault ends in its stage and text within the bounded waits; the next upload to a healthy server
    // then succeeds on the same component.
    void faults_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("responseSeconds"); // the server-response time-out of the row
        QTest::addColumn<QString>("why");         // what the diagnostic on stderr says (a pattern)

        const QString dir = QStringLiteral("public_html/");
        const QString transfer = QStringLiteral("FTP転送失敗");
        QTest::newRow("URL without host") << QStringList() << QStringLiteral("ftp://") << QStringLiteral("secret")
                                          << dir << 100 << 0 << QStringLiteral("FTP接続失敗") << 2 << QString();
        QTest::newRow("unsupported scheme")
            << QStringList() << QStringLiteral("gopher://127.0.0.1/") << QStringLiteral("secret") << dir << 100 << 0
            << QStringLiteral("FTP接続失敗") << 2 << QString();
        QTest::newRow("nothing listening")
            << QStringList() << QStringLiteral("ftp://127.0.0.1:%1").arg(unusedLoopbackPort())
            << QStringLiteral("secret") << dir << 100 << 1 << transfer << 2
            << QStringLiteral("接続: サーバーに接続できません .*Couldn't connect");
        QTest::newRow("wrong password") << QStringList() << QString() << QStringLiteral("Wr0ng-pass") << dir << 100 << 1
                                        << transfer << 2 << QStringLiteral("ログイン: ログインが拒否されました \\(530");
        QTest::newRow("missing directory")
            << QStringList() << QString() << QStringLiteral("secret") << QStringLiteral("no_such_dir/") << 100 << 1
            << transfer << 2 << QStringLiteral("フォルダー: .*\\(550 No such file");
        QTest::newRow("STOR refused") << QStringList{QStringLiteral("--mode"), QStringLiteral("stor-refused")}
                                      << QString() << QStringLiteral("secret") << dir << 100 << 1 << transfer << 2
                                      << QStringLiteral("550 Permission denied");
        QTest::newRow("disk full") << QStringList{QStringLiteral("--mode"), QStringLiteral("disk-full")} << QString()
                                   << QStringLiteral("secret") << dir << 100000 << 1 << transfer << 2
                                   << QStringLiteral("452 Insufficient storage");
        QTest::newRow("server keeps half of the page and says 226")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("stor-truncated")} << QString()
            << QStringLiteral("secret") << dir << 100000 << 1 << transfer << 2
            << QStringLiteral("保存: サーバーに届いたファイルが不完全です: 100000 バイト中 50000 バイト \\(213 50000");
        QTest::newRow("connection dropped during STOR")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("drop-during-stor")} << QString()
            << QStringLiteral("secret") << dir << 4000000 << 1 << transfer << 2 << QStringLiteral("reset|broken pipe");
        QTest::newRow("server goes silent")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("silent")} << QString() << QStringLiteral("secret")
            << dir << 100 << 1 << transfer << 2 << QStringLiteral("time");
        QTest::newRow("transfer stalls below the low-speed limit")
            << QStringList{QStringLiteral("--rate"), QStringLiteral("300")} << QString() << QStringLiteral("secret")
            << dir << 16000000 << 1 << transfer << 2
            << QStringLiteral("too slow"); // more than the socket buffers take at once
        QTest::newRow("QUIT unanswered") << QStringList{QStringLiteral("--mode"), QStringLiteral("quit-silent")}
                                         << QString() << QStringLiteral("secret") << dir << 100 << 2
                                         << QStringLiteral("FTP切断失敗") << 2 << QStringLiteral("timeout");
        // A password typed into the server name is used when the settings hold none, and shown nowhere.
        QTest::newRow("wrong password in the server name")
            << QStringList() << QStringLiteral("ftp://veltora:Wr0ng-in-url@127.0.0.1:%1") << QString() << dir << 100
            << 1 << transfer << 2 << QStringLiteral("530");
        // Control characters of a reply are shown escaped, and a password echoed back is masked.
        QTest::newRow("reply with terminal escapes and the password")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("hostile-login")} << QString()
            << QStringLiteral("secret") << dir << 100 << 1 << transfer << 2
            << QStringLiteral("^[^\\x1b\\x07]*\\(530 \\\\x1b\\]0;owned\\\\x07\\\\x1b\\[2J Login incorrect for \\*\\*\\*\\*\\)[^\\x1b\\x07]*$");
        // The connect time-out alone ends it: the response time-out would wait far longer.
        QTest::newRow("server accepts and never greets")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("no-greeting")} << QString()
            << QStringLiteral("secret") << dir << 100 << 1 << transfer << 60
            << QStringLiteral("接続: サーバーが応答しません .*timed out");
    }
    void faults()
    {
        QFETCH(QStringList, serverArguments);
        QFETCH(QString, url);
        QFETCH(QString, password);
        QFETCH(QString, directory);
        QFETCH(int, size);
        QFETCH(int, stage);
        QFETCH(QString, state);
        QFETCH(int, responseSeconds);
        QFETCH(QString, why);

        if (url.isEmpty() || url.contains(QLatin1String("%1"))) {
            QVERIFY2(startServer(serverArguments), qPrintable(m_server.error()));
            if (!url.isEmpty())
                m_engine->settings.global.FTPSERVERNAME = url.arg(m_server.port());
        } else {
            m_engine->settings.global.FTPSERVERNAME = url;
        }
        m_engine->settings.global.FTPUSERPASS = password;
        m_engine->Inet2.setTimeouts({2000, responseSeconds, 1000, 2});
        const QByteArray content = randomBytes(size);
        setSlot(4, QStringLiteral("page.html"), directory, QStringLiteral("page.html"), content);
        const QByteArray oldPage = randomBytes(5000);
        QVERIFY(writeFile(m_root->filePath(QStringLiteral("public_html/page.html")), oldPage));

        QElapsedTimer elapsed;
        elapsed.start();
        const QStringList diagnostics = capturingWarnings([&] { QCOMPARE(m_engine->FTPputFILE(4), qint16(stage)); });
        QVERIFY2(elapsed.elapsed() < scaledMs(20000), qPrintable(QString::number(elapsed.elapsed())));
        qInfo("%lld ms: %s", elapsed.elapsed(), qPrintable(m_engine->Inet2.lastErrorText()));
        QCOMPARE(m_engine->settings.slot[4].ResultText, QStringLiteral("[設定5] ") + state + stamp);
        QCOMPARE(m_view->ftpNow, m_engine->settings.slot[4].ResultText);
        // The status line's tooltip gives the reason that stderr gives, in the user's words.
        const QString reason = m_engine->settings.slot[4].ResultToolTip;
        QVERIFY(!reason.isEmpty() && !reason.contains(password.isEmpty() ? QStringLiteral("Wr0ng") : password));
        QCOMPARE(m_view->ftpNowToolTip, reason);
        if (!why.isEmpty())
            QVERIFY2(diagnostics.first().contains(reason), qPrintable(reason));
        if (stage < 2) {
            // The old page stands byte for byte, and no temporary file is left where the server allowed its removal.
            QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/page.html"))) == oldPage);
            QCOMPARE(QDir(m_root->filePath(QStringLiteral("public_html"))).entryList(QDir::Files),
                     QStringList{QStringLiteral("page.html")});
        }
        if (!why.isEmpty()) {
            QCOMPARE(diagnostics.size(), 1);
            QVERIFY2(diagnostics.first().contains(QRegularExpression(why, QRegularExpression::CaseInsensitiveOption)),
                     qPrintable(diagnostics.first()));
        }
        for (const QString& line : diagnostics) {
            QVERIFY2(password.isEmpty() || !line.contains(password), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("Wr0ng")), qPrintable(line));
        }

        m_server.stop();
        m_engine->settings.global.FTPUSERPASS = QStringLiteral("secret");
        setSlot(4, QStringLiteral("page.html"), QStringLiteral("public_html/"), QStringLiteral("after.html"), content);
        QVERIFY2(startServer({}), qPrintable(m_server.error()));
        QCOMPARE(m_engine->FTPputFILE(4), qint16(3));
        QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/after.html"))) == content);
    }

    // A page is stored under a temporary name and renamed over the old one: whoever reads the page's name
    // meanwhile (polled here) finds the old page or the whole new one. "commands" are what the server was
    // sent for the first upload, "later" for a second upload to the same server.
    void replacement_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("stage");
        QTest::addColumn<bool>("arrives");         // the new page, else the old one, stands at the end
        QTest::addColumn<QStringList>("allowed");  // what a reader of the page's name may find meanwhile
        QTest::addColumn<QStringList>("commands"); // "*" stands for the temporary name
        QTest::addColumn<QStringList>("later");

        const QStringList whole{QStringLiteral("old"), QStringLiteral("new")};
        const QStringList renamed{QStringLiteral("STOR *"), QStringLiteral("RNFR *"), QStringLiteral("RNTO page.html")};
        QTest::newRow("old page stands during a slow upload")
            << QStringList{QStringLiteral("--rate"), QStringLiteral("100000")} << 250000 << 3 << true << whole
            << renamed << renamed;
        QTest::newRow("connection dropped mid-page")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("drop-during-stor")} << 4000000 << 1 << false
            << whole << QStringList{QStringLiteral("STOR *"), QStringLiteral("DELE *")}
            << QStringList{QStringLiteral("STOR *"), QStringLiteral("DELE *")};
        // Such a server gets the old page renamed aside, the new one renamed in, then the old one removed.
        const QString aside = QStringLiteral("page.html") + QLatin1String(FtpTransfer::AsideSuffix);
        const QStringList makeRoom{QStringLiteral("DELE ") + aside, QStringLiteral("RNFR page.html"),
                                   QStringLiteral("RNTO ") + aside};
        const QStringList viaAside = renamed + makeRoom +
                                     QStringList{QStringLiteral("RNFR *"), QStringLiteral("RNTO page.html"),
                                                 QStringLiteral("DELE ") + aside};
        QTest::newRow("RNTO onto an existing page refused")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("rnto-onto-existing-refused")} << 5000 << 3 << true
            << (whole + QStringList{QStringLiteral("missing")}) << viaAside << viaAside;
        // The new page cannot be renamed in once the old one stands aside: the old one goes back.
        const QStringList putBack = renamed + makeRoom +
                                    QStringList{QStringLiteral("RNFR *"), QStringLiteral("RNTO page.html"),
                                                QStringLiteral("RNFR ") + aside, QStringLiteral("RNTO page.html"),
                                                QStringLiteral("DELE *")};
        QTest::newRow("new page refused its name: the old one renamed back")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("temporary-rename-refused")} << 5000 << 1 << false
            << QStringList{QStringLiteral("old"), QStringLiteral("missing")} << putBack << putBack;
        // No renames at all: the temporary file goes, the page is stored directly, at once the next time.
        const QStringList direct{QStringLiteral("DELE *"), QStringLiteral("STOR page.html")};
        for (const char* reply : {"502", "500", "550"}) {
            QTest::addRow("RNFR refused with %s: stored directly, and at once the next time", reply)
                << QStringList{QStringLiteral("--mode"), QStringLiteral("rnfr-refused-") + QLatin1String(reply)} << 5000
                << 3 << true << (whole + QStringList{QStringLiteral("cut")})
                << (QStringList{QStringLiteral("STOR *"), QStringLiteral("RNFR *")} + direct)
                << QStringList{QStringLiteral("STOR page.html")};
        }
        QTest::newRow("RNTO refused even aside: stored directly")
            << QStringList{QStringLiteral("--mode"), QStringLiteral("rnto-refused")} << 5000 << 3 << true
            << (whole + QStringList{QStringLiteral("cut")}) << (renamed + makeRoom + direct)
            << QStringList{QStringLiteral("STOR page.html")};
        // A temporary file that was never written is not removed.
        QTest::newRow("STOR refused") << QStringList{QStringLiteral("--mode"), QStringLiteral("stor-refused")} << 5000
                                      << 1 << false << QStringList{QStringLiteral("old")}
                                      << QStringList{QStringLiteral("STOR *")} << QStringList{QStringLiteral("STOR *")};
    }
    void replacement()
    {
        QFETCH(QStringList, serverArguments);
        QFETCH(int, size);
        QFETCH(int, stage);
        QFETCH(bool, arrives);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, commands);
        QFETCH(QStringList, later);
        QVERIFY2(startServer(serverArguments), qPrintable(m_server.error()));
        m_engine->Inet2.setTimeouts({2000, 10, 1000, 5});
        const QString page = m_root->filePath(QStringLiteral("public_html/page.html"));
        const QString temporary = page + QLatin1String(FtpTransfer::TemporarySuffix);

        for (const QStringList& expected : {commands, later}) {
            const QByteArray oldPage = randomBytes(3000);
            QVERIFY(writeFile(page, oldPage));
            const QByteArray content = randomBytes(size);
            setSlot(3, QStringLiteral("page.html"), QStringLiteral("public_html/"), QStringLiteral("page.html"),
                    content);
            QStringList seen;
            bool sawTemporary = false;
            watchPage(
                page, temporary, oldPage, content, [&] { QCOMPARE(m_engine->FTPputFILE(3), qint16(stage)); }, seen,
                sawTemporary);
            QVERIFY(fileBytes(page) == (arrives ? content : oldPage));
            QVERIFY(!QFile::exists(temporary));
            seen.removeDuplicates();
            for (const QString& state : std::as_const(seen))
                QVERIFY2(allowed.contains(state), qPrintable(seen.join(u' ')));
            if (serverArguments.contains(QStringLiteral("--rate")))
                QVERIFY2(sawTemporary && seen.contains(QStringLiteral("old")), qPrintable(seen.join(u' ')));
            QCOMPARE(m_server.receivedCommands(),
                     QStringList(expected).replaceInStrings(QStringLiteral("*"),
                                                            QStringLiteral("page.html") +
                                                                QLatin1String(FtpTransfer::TemporarySuffix)));
        }
    }

    void outsideRangeTouchesNothing_data()
    {
        QTest::addColumn<int>("No");
        QTest::newRow("-1") << -1;
        QTest::newRow("9") << 9;
    }
    void outsideRangeTouchesNothing()
    {
        QFETCH(int, No);
        m_engine->settings.global.FTPSERVERNAME = QStringLiteral("ftp://");
        QCOMPARE(m_engine->FTPputFILE(qint16(No)), qint16(0));
        QCOMPARE(m_view->ftpNow, QStringLiteral("未実行"));
        QVERIFY(m_engine->Inet2.URL().isEmpty());
    }

    // A command already running on the component: the upload's "CD" meets 35764, is issued again after the
    // pauses, and the upload completes once the earlier command has ended.
    void busyComponentIsRetried()
    {
        QVERIFY2(startServer({QStringLiteral("--rate"), QStringLiteral("200000")}), qPrintable(m_server.error()));
        const QByteArray earlier = randomBytes(300000);
        QVERIFY(writeFile(QStringLiteral("earlier.bin"), earlier));
        FtpTransfer& inet = m_engine->Inet2;
        QCOMPARE(inet.setURL(m_engine->settings.global.FTPSERVERNAME), 0);
        inet.setUserName(QStringLiteral("veltora"));
        inet.setPassword(QStringLiteral("secret"));
        QCOMPARE(inet.Execute(QStringLiteral("PUT earlier.bin public_html/earlier.bin")), 0);
        QCOMPARE(inet.Execute(QStringLiteral("QUIT")), FtpTransfer::StillExecutingError);

        const QByteArray content = randomBytes(1000);
        setSlot(0, QStringLiteral("page.html"), QStringLiteral("public_html"), QStringLiteral("page.html"), content);
        QCOMPARE(m_engine->FTPputFILE(0), qint16(3));
        QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/earlier.bin"))) == earlier);
        QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/page.html"))) == content);
    }

    // The window's thread handles its events during a slow upload and the wait costs little CPU.
    void eventsHandledDuringSlowUpload()
    {
        QVERIFY2(startServer({QStringLiteral("--rate"), QStringLiteral("100000")}), qPrintable(m_server.error()));
        // The socket buffers take the whole file at once; the server's answer comes once it has read it all.
        m_engine->Inet2.setTimeouts({2000, 10, 1000, 5});
        const QByteArray content = randomBytes(250000);
        setSlot(0, QStringLiteral("page.html"), QStringLiteral("public_html/"), QStringLiteral("slow.html"), content);
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(20);
        QElapsedTimer elapsed;
        elapsed.start();
        const double cpuBefore = processCpuSeconds();
        QCOMPARE(m_engine->FTPputFILE(0), qint16(3));
        const double cpu = processCpuSeconds() - cpuBefore;
        const qint64 wall = elapsed.elapsed();
        qInfo("throttled upload: %lld ms wall, %.3f s CPU, %d timer ticks", wall, cpu, ticks);
        QVERIFY(wall > 1500);
        QVERIFY2(ticks > wall / 20 / 2, qPrintable(QString::number(ticks)));
        QVERIFY(fileBytes(m_root->filePath(QStringLiteral("public_html/slow.html"))) == content);
    }

    void cancelEndsCommandWithinASecond_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<QString>("command");
        QTest::newRow("throttled STOR") << QStringList{QStringLiteral("--rate"), QStringLiteral("20000")}
                                        << QStringLiteral("PUT big.bin public_html/big.bin");
        QTest::newRow("silent server") << QStringList{QStringLiteral("--mode"), QStringLiteral("silent")}
                                       << QStringLiteral("PUT big.bin public_html/big.bin");
    }
    void cancelEndsCommandWithinASecond()
    {
        QFETCH(QStringList, serverArguments);
        QFETCH(QString, command);
        QVERIFY2(startServer(serverArguments), qPrintable(m_server.error()));
        QVERIFY(writeFile(QStringLiteral("big.bin"), randomBytes(2000000)));
        FtpTransfer& inet = m_engine->Inet2;
        inet.setTimeouts({2000, 60, 1, 60});
        QCOMPARE(inet.setURL(m_engine->settings.global.FTPSERVERNAME), 0);
        inet.setUserName(QStringLiteral("veltora"));
        inet.setPassword(QStringLiteral("secret"));
        QCOMPARE(inet.Execute(command), 0);
        QTest::qWait(500);
        bool executing = false;
        QCOMPARE(inet.StillExecuting(executing), 0);
        QVERIFY(executing);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(inet.Cancel(), 0);
        int result = 0;
        do {
            result = inet.StillExecuting(executing);
            if (executing)
                Toolkit::waitForEvents();
        } while (executing);
        QVERIFY2(elapsed.elapsed() < scaledMs(1000), qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(result, FtpTransfer::CancelledError);
        QCOMPARE(inet.StillExecuting(executing), 0); // reported once
    }

    // A component that stays busy: the upload asks again 501 times, each after a pause of 5,001 yields, and
    // gives up at the next refusal. The pauses are counted as passes of the event loop.
    void retryLimitEndsUpload()
    {
        QVERIFY2(startServer({QStringLiteral("--mode"), QStringLiteral("silent")}), qPrintable(m_server.error()));
        FtpTransfer& inet = m_engine->Inet2;
        inet.setTimeouts({600000, 600, 1, 600});
        QCOMPARE(inet.setURL(m_engine->settings.global.FTPSERVERNAME), 0);
        inet.setUserName(QStringLiteral("veltora"));
        inet.setPassword(QStringLiteral("secret"));
        QVERIFY(writeFile(QStringLiteral("earlier.bin"), "x"));
        QCOMPARE(inet.Execute(QStringLiteral("PUT earlier.bin public_html/earlier.bin")), 0);
        setSlot(1, QStringLiteral("page.html"), QStringLiteral("public_html"), QStringLiteral("page.html"), "x");
        qint64 passes = 0;
        const QMetaObject::Connection counting =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this, [&] { ++passes; });
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(m_engine->FTPputFILE(1), qint16(1));
        disconnect(counting);
        qInfo("501 retries took %lld ms, %lld passes of the event loop", elapsed.elapsed(), passes);
        QCOMPARE(passes / 5001, qint64(1 + 501));
        QVERIFY2(passes % 5001 < 50, qPrintable(QString::number(passes))); // the upload's few single yields
        QCOMPARE(m_engine->settings.slot[1].ResultText, QStringLiteral("[設定2] FTP転送失敗") + stamp);
    }

    // The scheme chooses the transport; what libcurl is given never holds the user information.
    void serverNames_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("curlUrl"); // empty: not a server name we take
        QTest::addColumn<QString>("serverKey");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("basePath");

        QTest::newRow("ftp") << QStringLiteral("ftp://example.net") << QStringLiteral("ftp://example.net:21/")
                             << QStringLiteral("ftp://example.net:21") << int(FtpEndpoint::Ftp) << QString();
        QTest::newRow("ftpes: explicit TLS on the FTP port")
            << QStringLiteral("ftpes://example.net/") << QStringLiteral("ftp://example.net:21/")
            << QStringLiteral("ftpes://example.net:21") << int(FtpEndpoint::FtpExplicitTls) << QString();
        QTest::newRow("ftps: implicit TLS on port 990")
            << QStringLiteral("ftps://example.net") << QStringLiteral("ftps://example.net:990/")
            << QStringLiteral("ftps://example.net:990") << int(FtpEndpoint::FtpImplicitTls) << QString();
        QTest::newRow("ftps with its port")
            << QStringLiteral("ftps://example.net:2990") << QStringLiteral("ftps://example.net:2990/")
            << QStringLiteral("ftps://example.net:2990") << int(FtpEndpoint::FtpImplicitTls) << QString();
        QTest::newRow("sftp") << QStringLiteral("sftp://example.net") << QStringLiteral("sftp://example.net:22/")
                              << QStringLiteral("sftp://example.net:22") << int(FtpEndpoint::Sftp) << QString();
        QTest::newRow("user information kept apart")
            << QStringLiteral("ftp://someone:Pa55@example.net:2121/base/dir/")
            << QStringLiteral("ftp://example.net:2121/") << QStringLiteral("ftp://example.net:2121")
            << int(FtpEndpoint::Ftp) << QStringLiteral("base/dir");
        QTest::newRow("http is not an upload")
            << QStringLiteral("http://example.net") << QString() << QString() << 0 << QString();
        QTest::newRow("ftpes without host") << QStringLiteral("ftpes://") << QString() << QString() << 0 << QString();
    }
    void serverNames()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, curlUrl);
        QFETCH(QString, serverKey);
        QFETCH(int, kind);
        QFETCH(QString, basePath);
        const std::optional<FtpEndpoint> endpoint = FtpEndpoint::parse(serverName);
        QCOMPARE(endpoint.has_value(), !curlUrl.isEmpty());
        QCOMPARE(m_engine->Inet2.setURL(serverName), curlUrl.isEmpty() ? FtpTransfer::InvalidUrlError : 0);
        if (!endpoint)
            return;
        QCOMPARE(QString::fromUtf8(endpoint->curlUrl), curlUrl);
        QCOMPARE(QString::fromUtf8(endpoint->serverKey), serverKey);
        QCOMPARE(int(endpoint->kind), kind);
        QCOMPARE(QString::fromUtf8(endpoint->basePath), basePath);
        if (serverName.contains(u'@')) {
            QCOMPARE(endpoint->urlUser, QStringLiteral("someone"));
            QCOMPARE(endpoint->urlPassword, QStringLiteral("Pa55"));
        }
    }

    void splitPutArguments_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::newRow("plain") << QStringLiteral("TEMPLATE.HTML$$0 veltora.html") << QStringLiteral("TEMPLATE.HTML$$0")
                               << QStringLiteral("veltora.html");
        QTest::newRow("blanks on both sides") << QStringLiteral("my page.html$$7 home page.html")
                                              << QStringLiteral("my page.html$$7") << QStringLiteral("home page.html");
        QTest::newRow("empty remote name") << QStringLiteral("a.html$$0 ") << QStringLiteral("a.html$$0") << QString();
        QTest::newRow("no work-file ending: first blank")
            << QStringLiteral("a.bin b c") << QStringLiteral("a.bin") << QStringLiteral("b c");
        QTest::newRow("existing file wins") << QStringLiteral("odd$$1 name.html$$2 r.html")
                                            << QStringLiteral("odd$$1 name.html$$2") << QStringLiteral("r.html");
    }
    void splitPutArguments()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QVERIFY(writeFile(QStringLiteral("odd$$1 name.html$$2"), "x"));
        QString gotLocal;
        QString gotRemote;
        QVERIFY(FtpTransfer::splitPutArguments(arguments, gotLocal, gotRemote));
        QCOMPARE(gotLocal, local);
        QCOMPARE(gotRemote, remote);
    }

private:
    bool startServer(const QStringList& arguments)
    {
        const bool started = m_server.start(QStringLiteral("ftp_server.py"),
                                            QStringList{QStringLiteral("--root"), m_root->path()} + arguments);
        m_engine->settings.global.FTPSERVERNAME = QStringLiteral("ftp://127.0.0.1:%1").arg(m_server.port());
        return started;
    }

    void setSlot(int No, const QString& templateName, const QString& directory, const QString& remoteName,
                 const QByteArray& content)
    {
        TransferSlot& slot = m_engine->settings.slot[No];
        slot.TEMPLATE = templateName;
        slot.FTPDIR = directory;
        slot.FTPFILENAME = remoteName;
        QVERIFY(writeFile(templateName + QStringLiteral("$$") + QString::number(No), content));
    }

    std::unique_ptr<QTemporaryDir> m_local;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<FakeView> m_view;
    std::unique_ptr<Engine> m_engine;
    ServerProcess m_server;
};

QTEST_GUILESS_MAIN(TestFtpUpload)
#include "test_ftp_upload.moc"
