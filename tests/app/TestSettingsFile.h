#pragma once

#include "app/MainWindow.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// A settings file in a temporary folder that every MainWindow made while
// this object lives reads and writes.
class TestSettingsFile
{
public:
    TestSettingsFile()
    {
        QVERIFY(dir.isValid());
        MainWindow::setSettingsFilePath(path());
    }
    ~TestSettingsFile() { MainWindow::setSettingsFilePath(QString()); }

    QString path() const { return dir.filePath("Lumivex.ini"); }

    // Writes raw INI text, so that tests can hold what only hand-editing gives.
    void write(const QByteArray &text) const
    {
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QVariant value(const QString &key) const
    {
        QTemporaryDir fresh;
        QSettings settings(freshCopy(fresh), QSettings::IniFormat);
        return settings.value(key);
    }

    QStringList keys() const
    {
        QTemporaryDir fresh;
        QSettings settings(freshCopy(fresh), QSettings::IniFormat);
        return settings.allKeys();
    }

private:
    // QSettings keeps what it read of a file and reads it again only when
    // its size or its modification time (to the millisecond) changed: two
    // writes of the same length within a millisecond would read as the
    // first. A copy under a name never read before is read as it is now.
    QString freshCopy(const QTemporaryDir &fresh) const
    {
        const QString copy = fresh.filePath("Lumivex.ini");
        QFile::copy(path(), copy);
        return copy;
    }

    QTemporaryDir dir;
};
