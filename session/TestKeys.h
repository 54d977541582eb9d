#pragma once

#include "verdict/TestLimits.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QVariant>

#include <functional>
#include <optional>

// The settings file's [TEST] group: its keys read into TestLimits and
// written back. SettingsFile calls these with its own lookup, so the keys
// are read as every other key of the file.
namespace TestKeys {

// The key's value as QSettings reads it, or none when the file lacks it.
using Lookup = std::function<std::optional<QVariant>(const QByteArray &key)>;
// Called for a key that is present but unusable; its default stands.
using Reject = std::function<void(const QByteArray &key)>;

TestLimits load(const Lookup &value, const Reject &reject);
// The keys to write, each with its text; a limit not given has none.
QList<QPair<QByteArray, QByteArray>> save(const TestLimits &limits);
// Every key this program may write, for removing those no longer given.
QList<QByteArray> keys();

// Limits beyond these are no lens's.
constexpr double maxLimit = 1000;
constexpr int maxStation = 64;

} // namespace TestKeys
