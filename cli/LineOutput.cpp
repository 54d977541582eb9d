/*
 * Writes lines to standard output or to a file it opened itself, and closes only the latter.
 */
#include "cli/LineOutput.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

LineOutput::~LineOutput()
{
    if (owned)
        std::fclose(file);
}

bool LineOutput::open(const QString &path, QString *error)
{
    if (path.isEmpty()) {
        file = stdout;
        return true;
    }
    file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!file) {
        *error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(path),
                                                            QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    owned = true;
    return true;
}

bool LineOutput::write(const QByteArray &line)
{
    // Cleared first, so that the errno a caller reads after a false return cannot be left over
    // from some earlier call.
    errno = 0;
    return std::fwrite(line.constData(), 1, size_t(line.size()), file) == size_t(line.size())
           && std::fflush(file) == 0;
}
