#pragma once

#include "cli/Options.h"
#include "session/SettingsFile.h"

// lumivex-measure's --test and --results: a unit's test on the source, and
// the records stored. Each returns the program's exit status.
namespace TestCommands {

constexpr int exitFail = 3; // a test whose unit failed

// Tests the unit `options.testSerial` on the next frames of the source,
// stores the record where `settings` say (beside `settingsFile` by
// default) and prints it as one JSON line: 0 pass, 3 fail, 1 when the
// source, the limits or the store cannot be used.
int runTest(const Options &options, const SettingsFile::Values &settings, const QString &settingsFile);
// Prints the stored records, oldest first, as JSON lines or CSV.
int listResults(const Options &options, const SettingsFile::Values &settings, const QString &settingsFile);

// The CSV line of a record (its header: csvHeader()).
QByteArray csvHeader();

} // namespace TestCommands
