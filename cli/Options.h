#pragma once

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
    double seconds = -1;  // -1: no limit
    SourceKind source = SourceKind::File;
    QString file;         // for File
    int cameraRow = -1;   // for Camera
    bool help = false;
    bool version = false;

    // Reads the arguments after the program's name. False with *error for
    // anything that is not a valid command line.
    static bool parse(const QStringList &arguments, Options *options, QString *error);
    static const char *usage();
};
