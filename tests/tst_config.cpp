/*
 * Exercises the settings object against the configs table: what it reports when rows are missing,
 * how stored text becomes numbers and flags, and whether a written value survives a reload. The
 * database is opened once. Before every test function and data row, all rows but 'ver' are deleted
 * and the one shared instance is reloaded, so no case depends on an earlier one. A case either
 * puts raw text into the table with store() and calls load(), or goes through set() and then looks
 * at both the row and the field.
 */
#include <QSqlQuery>
#include <QVariant>

#include "core/config.h"
#include "core/database.h"
#include "tests/support/testenv.h"

namespace {
void store(const QString &key, const QString &value)
{
    // Writes the row without going through set(), so a test can plant text that set() might never
    // produce. A failing QVERIFY returns from this helper only; the calling test runs on.
    QSqlQuery q;
    q.prepare(QStringLiteral("REPLACE INTO configs (key, val) VALUES (?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    QVERIFY(q.exec());
}
} // namespace

class TestConfig : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(openDatabase(), int(DbOk)); }
    void init()
    {
        QVERIFY(QSqlQuery().exec(QStringLiteral("DELETE FROM configs WHERE key <> 'ver'")));
        // The instance outlives each test, so deleting rows is not enough: without this load its
        // fields would keep the values of the test before.
        Config::instance()->load();
    }

    void defaults()
    {
        const Config *c = Config::instance();
        QCOMPARE(c->ppause.load(), false);
        QCOMPARE(c->pcont.load(), false);
        QCOMPARE(c->pcache.load(), 2);
        QCOMPARE(c->dlfrom.load(), -1);
        QCOMPARE(c->dltill.load(), 0);
        QCOMPARE(c->vlow.load(), false);
        QCOMPARE(c->vhwd.load(), false);
        QCOMPARE(c->vgpu.load(), false);
        QVERIFY(c->painter());
        QCOMPARE(c->vapi(), QStringLiteral("Auto"));
        QCOMPARE(c->vquality.load(), 1);
        QCOMPARE(c->adevice(), QStringLiteral("Default Output Device"));
        QCOMPARE(c->arate.load(), 0);
        QCOMPARE(c->asample(), QStringLiteral("Auto"));
        QCOMPARE(c->amono.load(), 0);
    }

    void loadRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("loaded");
        // The result is held within 1 to 100: 500 comes down to 100 and 0 goes up to 1. Text that
        // is no number also ends at 1, not at the default 2 that a missing row gives.
        QTest::newRow("pcache above range") << "pcache" << "500" << 100;
        QTest::newRow("pcache zero") << "pcache" << "0" << 1;
        QTest::newRow("pcache not a number") << "pcache" << "lots" << 1;
        QTest::newRow("pcache in range") << "pcache" << "17" << 17;
        QTest::newRow("vquality above range") << "vquality" << "7" << 3;
        QTest::newRow("vquality zero") << "vquality" << "0" << 1;
        QTest::newRow("dlfrom") << "dlfrom" << "23" << 23;
        QTest::newRow("dltill") << "dltill" << "24" << 24;
        QTest::newRow("arate") << "arate" << "44100" << 44100;
        // Flags are read as numbers and any nonzero one counts: "5" is on, while "yes" has no
        // numeric value and is off.
        QTest::newRow("ppause nonzero is on") << "ppause" << "5" << 1;
        QTest::newRow("pcont garbage is off") << "pcont" << "yes" << 0;
        QTest::newRow("vgpu on") << "vgpu" << "1" << 1;
    }
    void loadRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, loaded);
        store(key, stored);
        // A row with a key the settings do not know must not disturb the loading of the others.
        store(QStringLiteral("unknown"), QStringLiteral("9"));
        Config *c = Config::instance();
        c->load();
        const QHash<QString, int> fields = {
            {"pcache", c->pcache}, {"vquality", c->vquality}, {"dlfrom", c->dlfrom}, {"dltill", c->dltill},
            {"arate", c->arate},   {"ppause", c->ppause},     {"pcont", c->pcont},   {"vgpu", c->vgpu},
        };
        // QHash::value() gives 0 for a key it lacks, so a new data row also needs its field in the
        // table above.
        QCOMPARE(fields.value(key), loaded);
        QCOMPARE(c->painter(), !c->vgpu);
    }

    void setStoresTextAndRoundTrips_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("quotes") << "adevice" << "Speakers \"Front\" 'L' (USB); DROP TABLE configs; --";
        QTest::newRow("unicode") << "adevice" << "بلندگو — Ünïcødé ⏵";
        QTest::newRow("backslashes") << "adevice" << "alsa_output.pci\\0000:00:1f.3%20analog";
        QTest::newRow("sample type") << "asample" << "Int32";
        QTest::newRow("graphics") << "vapi" << "D3D9";
        QTest::newRow("number") << "dlfrom" << "-1";
    }
    void setStoresTextAndRoundTrips()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Config *c = Config::instance();
        c->set(key, value);
        // Read before load(), so this checks the row itself; the comparison after load() then
        // checks the way back into the field.
        QCOMPARE(readConfigValue(key), value);
        c->load();
        const QHash<QString, QString> texts = {{"adevice", c->adevice()}, {"asample", c->asample()}, {"vapi", c->vapi()},
                                               {"dlfrom", QString::number(c->dlfrom)}};
        QCOMPARE(texts.value(key), value);
        // Fails if the value with "DROP TABLE" had been run as SQL instead of being stored as
        // text.
        QVERIFY(QSqlQuery().exec(QStringLiteral("SELECT * FROM configs")));
    }

    void integersAreWrittenAsDecimalText()
    {
        Config *c = Config::instance();
        c->set(QStringLiteral("dltill"), 23);
        c->set(QStringLiteral("vlow"), 1);
        QCOMPARE(readConfigValue(QStringLiteral("dltill")), QStringLiteral("23"));
        QCOMPARE(readConfigValue(QStringLiteral("vlow")), QStringLiteral("1"));
        // No load() comes between, so set() has to change the field in memory as well as the row.
        QVERIFY(c->vlow);
        // A key the settings do not know is refused on writing: no row appears for it.
        c->set(QStringLiteral("nonsense"), 3);
        QVERIFY(readConfigValue(QStringLiteral("nonsense")).isNull());
        QCOMPARE(readConfigValue(QStringLiteral("ver")), QStringLiteral("1"));
    }
};

VL_TEST_MAIN(TestConfig)
#include "tst_config.moc"
