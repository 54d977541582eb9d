#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

// Where lumivex-measure's lines go, a line at a time, each flushed at once
// so that a script reading the pipe gets every reading as it is measured.
class LineOutput
{
public:
    LineOutput() = default;
    LineOutput(const LineOutput &) = delete;
    LineOutput &operator=(const LineOutput &) = delete;
    ~LineOutput();

    // Standard output for an empty path, else the file (created or
    // emptied); false with *error naming it and why.
    bool open(const QString &path, QString *error);
    // False once a write failed; errno then says why (EPIPE: the reader left).
    bool write(const QByteArray &line);

private:
    std::FILE *file = nullptr;
    bool owned = false;
};
