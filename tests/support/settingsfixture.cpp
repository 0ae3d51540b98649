/*
 * Builds, writes and reads the test copy of the settings file, which holds INI text as Base64 in a
 * settings folder under a base path. iniText turns key/value pairs into INI text, and the write
 * helpers encode it. Every settings-file write goes through writeRawSettingsFile, which creates
 * the folder first. The read helpers return the raw or the decoded bytes.
 */
#include "settingsfixture.h"

#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

bool ensureSettingsFolder(const QString &base)
{
    // mkpath also succeeds when the folder already exists.
    return QDir(base).mkpath(QStringLiteral("settings"));
}

} // namespace

QString SettingsFixture::settingsFilePath(const QString &base)
{
    return base + QStringLiteral("/settings/cTc0MTAuaW5p");
}

QString SettingsFixture::tmpFilePath(const QString &base)
{
    return base + QStringLiteral("/settings/tmp");
}

QByteArray SettingsFixture::iniText(const Values &values)
{
    QStringList groups;
    for (const auto &value : values) {
        // The group is the text before the first slash; everything after it, further slashes
        // included, becomes the key name.
        const QString group = value.first.section(QLatin1Char('/'), 0, 0);
        if (!groups.contains(group))
            groups.append(group);
    }
    // Example: A/x=1, B/y=2, A/z=3 gives "[A]\nx=1\nz=3\n\n[B]\ny=2\n\n", with each section closed
    // by an empty line.
    QByteArray text;
    for (const QString &group : qAsConst(groups)) {
        text += '[' + group.toUtf8() + "]\n";
        for (const auto &value : values) {
            if (value.first.section(QLatin1Char('/'), 0, 0) == group)
                text += value.first.section(QLatin1Char('/'), 1).toUtf8() + '='
                    + value.second.toUtf8() + '\n';
        }
        text += '\n';
    }
    return text;
}

bool SettingsFixture::writeSettingsFile(const QByteArray &ini, const QString &base)
{
    return writeRawSettingsFile(ini.toBase64(), base);
}

bool SettingsFixture::writeSettings(const Values &values, const QString &base)
{
    return writeSettingsFile(iniText(values), base);
}

bool SettingsFixture::writeSettingsFileWithLineEnd(const QByteArray &ini, const QString &base)
{
    return writeRawSettingsFile(ini.toBase64() + '\n', base);
}

QByteArray SettingsFixture::base64InLines(const QByteArray &ini, int columns, const QByteArray &lineEnd)
{
    const QByteArray text = ini.toBase64();
    QByteArray lines;
    // With columns 8, twelve Base64 characters give a line of 8 and a line of 4, each followed by
    // lineEnd.
    for (int i = 0; i < text.size(); i += columns)
        lines += text.mid(i, columns) + lineEnd;
    return lines;
}

bool SettingsFixture::writeRawSettingsFile(const QByteArray &bytes, const QString &base)
{
    return ensureSettingsFolder(base) && writeFileBytes(settingsFilePath(base), bytes);
}

bool SettingsFixture::writeTmpFile(const QByteArray &ini, const QString &base)
{
    // The tmp file gets ini as it is, not as Base64.
    return ensureSettingsFolder(base) && writeFileBytes(tmpFilePath(base), ini);
}

QByteArray SettingsFixture::settingsFileBytes(const QString &base)
{
    QFile file(settingsFilePath(base));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray SettingsFixture::decodedSettings(const QString &base)
{
    return QByteArray::fromBase64(settingsFileBytes(base));
}
