#pragma once

#include "session/SettingsFile.h"

#include <QString>
#include <QStringList>

// What lumivex-measure was asked to do.
struct Options
{
    enum class Format { Jsonl, Csv };
    enum class SourceKind { File, Camera, Simulated };

    QString settingsPath; // empty: the window's own settings file
    Format format = Format::Jsonl;
    QString outputPath;   // empty: standard output
    qint64 frames = -1;   // -1: no limit
    bool curves = false;  // edge areas' whole MTF curves in the JSON lines
    bool find = false;    // the chart's edges found and measured, not the settings' areas
    double seconds = -1;  // -1: no limit
    SourceKind source = SourceKind::File;
    QString file;         // for File
    int cameraRow = -1;   // for Camera
    QString listen;       // ADDRESS:PORT: serve the command channel instead of printing; empty: none
    QString testSerial;   // --test SERIAL: one unit's test on SOURCE
    bool results = false; // --results: the stored records, no SOURCE
    QString serialFilter; // --serial S with --results
    QString sinceUtc;     // --since TIME with --results, in UTC
    bool help = false;
    bool version = false;

    // Reads the arguments after the program's name. False with *error for
    // anything that is not a valid command line.
    static bool parse(const QStringList &arguments, Options *options, QString *error);
    static QString usage();
    // What --help prints.
    static QString helpText();

    // The settings the window would use (its own file, or settingsPath),
    // read without writing anything, with the source asked for in them. A
    // file that cannot be had is a failure of the input (false, *error);
    // keys that cannot be used are named in *unused.
    // *file names the settings file read, where given (records lie beside it).
    bool loadSettings(SettingsFile::Values *values, QStringList *unused, QString *error, QString *settingsFile = nullptr) const;
    // The settings file loadSettings reads.
    QString settingsFilePath() const;
};
