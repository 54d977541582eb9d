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
        QSettings settings(path(), QSettings::IniFormat);
        return settings.value(key);
    }

    QStringList keys() const
    {
        QSettings settings(path(), QSettings::IniFormat);
        return settings.allKeys();
    }

private:
    QTemporaryDir dir;
};
