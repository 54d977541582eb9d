// QSettings' INI syntax as the settings file reads and writes it: whatever
// is read from a file, kept keys included, is written so that it reads back
// the same, and a file written once is written again byte for byte. Known
// cases of quotes and escapes left open at the end of a file, and files
// made at random from the signs that matter to the syntax.

#include "session/IniSyntax.h"
#include "session/SettingsFile.h"

#include <QFile>
#include <QMap>
#include <QPair>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The entries of a file as the settings file keeps them: by section and
// key, the last of a key given twice.
using Kept = QMap<QPair<QString, QString>, IniSyntax::Entry>;

Kept kept(const QByteArray &file)
{
    Kept k;
    for (const IniSyntax::Entry &e : IniSyntax::entries(file))
        k[{e.section, e.key}] = e;
    return k;
}

// The file the settings file writes of them: [General] first, then the
// sections in order, keys in order, a blank line between sections.
QByteArray written(const Kept &k)
{
    QMap<QString, QMap<QString, QByteArray>> sections;
    for (auto e = k.cbegin(); e != k.cend(); ++e)
        sections[e.key().first][e.key().second] = e->value;
    QByteArray text;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        if (!text.isEmpty())
            text += '\n';
        text += IniSyntax::sectionLine(s.key()) + '\n';
        for (auto e = s->cbegin(); e != s->cend(); ++e)
            text += IniSyntax::escapedKey(e.key()) + '=' + e.value() + '\n';
    }
    return text;
}

QString describe(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toPercentEncoding(" =[];\"\\,@#/"));
}

// Reads `file`, writes what it holds, reads that back and writes it again:
// the same keys with the same values and texts, the same file twice.
void checkRoundTrip(const QByteArray &file)
{
    const Kept first = kept(file);
    const QByteArray once = written(first);
    const Kept second = kept(once);
    const QString context = "file " + describe(file) + "\nwritten " + describe(once);
    QVERIFY2(second.keys() == first.keys(), qPrintable(context));
    for (auto e = first.cbegin(); e != first.cend(); ++e) {
        const IniSyntax::Entry &again = second.value(e.key());
        const QString where = e.key().first + '/' + e.key().second + ": " + context;
        QVERIFY2(again.value == e->value, qPrintable(where));
        QVERIFY2(IniSyntax::value(again.value, again.utf8) == IniSyntax::value(e->value, e->utf8), qPrintable(where));
    }
    QVERIFY2(written(second) == once, qPrintable(context));
}

// Whether a line of `file` may open a section without a name: "[]", or a
// '[' with blanks alone on its line or before a ';'.
bool hasNamelessSection(const QByteArray &file)
{
    for (const QByteArray &line : file.split('\n')) {
        for (const QByteArray &part : line.split('\r')) {
            const QByteArray t = part.trimmed();
            if (t.startsWith('[') && t.mid(1).split(']').first().split(';').first().trimmed().isEmpty())
                return true;
        }
    }
    return false;
}

// QSettings reads the keys of `file` from the file written of it as it
// reads them from `file`; both are written into `dir` under names of their
// own (QSettings keeps what it read of a path). The keys are those this
// reader finds, but for names with a '/' or without a section name
// ("[]"), which QSettings takes apart as paths of its own.
void checkQSettingsAgrees(const QTemporaryDir &dir, const QByteArray &file, int round)
{
    const QString given = dir.filePath(QString("given%1.ini").arg(round));
    const QString rewritten = dir.filePath(QString("written%1.ini").arg(round));
    const Kept entries = kept(file);
    const QByteArray once = written(entries);
    for (const auto &[path, bytes] : {qMakePair(given, file), qMakePair(rewritten, once)}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    const bool emptySection = hasNamelessSection(file);
    QSettings before(given, QSettings::IniFormat);
    QSettings after(rewritten, QSettings::IniFormat);
    for (auto e = entries.cbegin(); e != entries.cend(); ++e) {
        const QString &section = e.key().first;
        const QString &key = e.key().second;
        if (key.isEmpty() || key.contains(QLatin1Char('/')) || section.contains(QLatin1Char('/'))
            || (section.isEmpty() && emptySection))
            continue;
        const QString path = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        QVERIFY2(after.value(path) == before.value(path),
                 qPrintable(path + ": file " + describe(file) + "\nwritten " + describe(once)));
    }
}

// The pieces random files are made of: the signs of the syntax, escapes,
// line breaks, and text beyond ASCII in UTF-8 and in Latin-1.
const char *const pieces[] = {
    "a", "b", "Z", "0", "7", "f", "x", " ", "  ", "\t", "\"", "\"", "\\", "\\", ";", "=", ",", "[", "]", "%", "%2F",
    "%U00e4", "%4", "@", "@Rect(1 2 3 4)", "@ByteArray(", "/", "#", "\xc3\xa4", "\xe2\x82\xac", "\xe4", "\xc3",
    "\r", "\n", "\r\n", "\\x41", "\\xe9", "\\0", "\\n", "\\\"", "\\\n", "\\\r", "general", "%General"};

QByteArray randomText(QRandomGenerator &rng, int most)
{
    QByteArray text;
    const int n = int(rng.bounded(most + 1));
    for (int i = 0; i < n; ++i)
        text += pieces[rng.bounded(int(std::size(pieces)))];
    return text;
}

// A file of sections, keys, comments and stray lines, most of them
// ordinary, some with any of the pieces; now and then a byte order mark.
QByteArray randomFile(QRandomGenerator &rng)
{
    // QSettings takes a byte order mark for a part of a key on the first
    // line; a line break after it leaves it no key.
    QByteArray file = rng.bounded(6) == 0 ? "\xef\xbb\xbf\n" : "";
    const int lines = 1 + int(rng.bounded(14));
    const char *const breaks[] = {"\n", "\n", "\r\n", "\n\n"};
    for (int i = 0; i < lines; ++i) {
        const int kind = int(rng.bounded(10));
        if (kind == 0)
            file += "[" + randomText(rng, 3) + "]";
        else if (kind == 1)
            file += "[SECTION" + QByteArray::number(rng.bounded(3)) + "]";
        else if (kind == 2)
            file += ";" + randomText(rng, 4);
        else if (kind == 3)
            file += randomText(rng, 5); // a stray line, perhaps without '='
        else
            file += "key" + QByteArray::number(rng.bounded(5)) + randomText(rng, 2) + "=" + randomText(rng, 6);
        file += breaks[rng.bounded(int(std::size(breaks)))];
    }
    // Half of the files end without a line break, as a hand-edited one may.
    if (rng.bounded(2) == 0)
        file.chop(1);
    return file;
}

} // namespace

class TestIniSyntax : public QObject
{
    Q_OBJECT

private slots:
    // Files whose last value leaves a quote or an escape open: written back
    // above other sections, it must not swallow them.
    void openAtTheEnd_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("unmatched quote") << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nstray=\"abc\n")
                                         << "stray" << QVariant(QString("abc\n"));
        QTest::newRow("unmatched quote, no line break") << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nstray=ab\"c d")
                                                        << "stray" << QVariant(QString("abc d"));
        QTest::newRow("quote after a comma") << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nlist=a, \"b")
                                             << "list" << QVariant();
        QTest::newRow("backslash at the end") << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nslash=abc \\")
                                              << "slash" << QVariant(QString("abc "));
        QTest::newRow("backslash in quotes at the end")
            << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nslash=\"abc\\") << "slash" << QVariant(QString("abc"));
        QTest::newRow("escaped carriage return at the end")
            << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\ncr=abc  \\\r") << "cr" << QVariant(QString("abc  "));
        QTest::newRow("key ending in a slash") << QByteArray("[SYSTEM]\nX_SIZE=800\n[General]\nkey%2F=1")
                                               << "key/" << QVariant(QString("1"));
        QTest::newRow("UTF-8 with a byte order mark")
            << QByteArray("\xef\xbb\xbf[SYSTEM]\nX_SIZE=800\n[General]\nname=J\xc3\xb6rg \xe2\x82\xac" "1\\\xc3\xa4")
            << "name" << QVariant(QString::fromUtf8("J\xc3\xb6rg \xe2\x82\xac" "1\xef\xbf\xbd"));
    }

    void openAtTheEnd()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        const Kept first = kept(file);
        QVERIFY(first.contains({QString(), key}));
        const IniSyntax::Entry &entry = first.value({QString(), key});
        QCOMPARE(IniSyntax::value(entry.value, entry.utf8), value);
        const QByteArray once = written(first);
        QVERIFY2(once.startsWith("[General]"), once.constData());
        const Kept second = kept(once);
        QCOMPARE(second.value({"SYSTEM", "X_SIZE"}).value, QByteArray("800"));
        const IniSyntax::Entry &again = second.value({QString(), key});
        QCOMPARE(IniSyntax::value(again.value, again.utf8), value);
        checkRoundTrip(file);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        checkQSettingsAgrees(dir, file, 0);
    }

    // Random files: read, written, read again and written again; and
    // QSettings reads the file written as it reads the file given.
    void randomFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QRandomGenerator rng(20261218);
        for (int round = 0; round < 3000; ++round) {
            const QByteArray file = randomFile(rng);
            checkRoundTrip(file);
            if (round % 5 == 0)
                checkQSettingsAgrees(dir, file, round);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QString("round %1").arg(round)));
        }
    }

    // The settings file over random lines among its own keys: what it
    // loads, saved and loaded again, is the same, and saved again the same
    // file.
    void randomLinesInTheSettingsFile()
    {
        const QList<QByteArray> own = {"[SYSTEM]", "X_SIZE=800", "Y_SIZE=600", "FPS=15", "SCALE=1.3", "DISP_MODE=1",
                                       "[MTF]", "AREA=@Rect(221 283 197 153)", "WHITE_AREA=@Rect(61 47 199 149)",
                                       "BLACK_AREA=@Rect(383 44 201 151)"};
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("Lumivex.ini");
        QRandomGenerator rng(1812);
        for (int round = 0; round < 300; ++round) {
            QList<QByteArray> lines = own;
            for (int n = 1 + int(rng.bounded(3)); n > 0; --n) {
                const QByteArray junk = rng.bounded(2) ? "other" + randomText(rng, 3) + "=" + randomText(rng, 6)
                                                       : randomText(rng, 6);
                lines.insert(int(rng.bounded(lines.size() + 1)), junk);
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(lines.join('\n') + '\n');
            f.close();

            SettingsFile first(path);
            const SettingsFile::Values loaded = first.load();
            QVERIFY(first.save(loaded));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray saved = f.readAll();
            f.close();
            SettingsFile second(path);
            const SettingsFile::Values again = second.load();
            QVERIFY(second.save(again));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray savedAgain = f.readAll();
            f.close();
            const QString context = QString("round %1: %2").arg(round).arg(describe(saved));
            QVERIFY2(again == loaded, qPrintable(context));
            QVERIFY2(savedAgain == saved, qPrintable(context));
        }
    }

    // The settings file itself, over a file with a stray quote in a line it
    // does not know: a zoom saved in one session loads in the next, and the
    // file stays as it is from start to start.
    void strayQuoteInTheSettingsFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("Lumivex.ini");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[SYSTEM]\nX_SIZE=800\nY_SIZE=600\n\n[General]\nnote=\"from another version\n");
        }
        SettingsFile::Values v;
        {
            SettingsFile file(path);
            v = file.load();
            QCOMPARE(v.frameWidth, 800);
            v.scale = 1.5;
            QVERIFY(file.save(v));
        }
        QByteArray before;
        for (int start = 0; start < 3; ++start) {
            SettingsFile file(path);
            const SettingsFile::Values loaded = file.load();
            QCOMPARE(loaded.scale, 1.5);
            QCOMPARE(loaded.frameWidth, 800);
            QCOMPARE(loaded, v);
            QVERIFY(file.save(loaded));
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray now = f.readAll();
            if (start > 0)
                QCOMPARE(now, before);
            before = now;
        }
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value("note").toString(), QString("from another version\n"));
        QCOMPARE(settings.value("SYSTEM/SCALE").toDouble(), 1.5);
    }
};

QTEST_GUILESS_MAIN(TestIniSyntax)
#include "tst_inisyntax.moc"
