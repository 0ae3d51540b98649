#ifndef SETTINGSFIXTURE_H
#define SETTINGSFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Writes and reads the encoded settings file below a base folder ("." is
// the current directory, as on Windows and in the Linux build).
class SettingsFixture
{
public:
    using Values = QList<QPair<QString, QString>>;

    static QString settingsFilePath(const QString &base = QStringLiteral("."));
    static QString tmpFilePath(const QString &base = QStringLiteral("."));

    // INI text for keys written as "Group/Name", grouped into sections in
    // the order the groups first appear; LF line ends.
    static QByteArray iniText(const Values &values);

    // Creates the folder "settings" and writes the Base64 text of ini as the
    // settings file, one line without a line end.
    static bool writeSettingsFile(const QByteArray &ini, const QString &base = QStringLiteral("."));
    static bool writeSettings(const Values &values, const QString &base = QStringLiteral("."));
    // Writes the Base64 text of ini followed by one line end, as text
    // editors and the base64 tool leave it: the same settings, which a
    // write-back makes one line without a line end.
    static bool writeSettingsFileWithLineEnd(const QByteArray &ini, const QString &base = QStringLiteral("."));
    // The Base64 text of ini in lines of columns characters, each ended by
    // lineEnd, as Base64 tools write it (base64 wraps at 76 columns): the
    // same settings, which a write-back of changed ones makes one line.
    static QByteArray base64InLines(const QByteArray &ini, int columns = 8, const QByteArray &lineEnd = "\n");
    // Writes raw bytes as the settings file (for files that are not Base64).
    static bool writeRawSettingsFile(const QByteArray &bytes, const QString &base = QStringLiteral("."));
    static bool writeTmpFile(const QByteArray &ini, const QString &base = QStringLiteral("."));

    // The settings file's raw bytes, and what they decode to.
    static QByteArray settingsFileBytes(const QString &base = QStringLiteral("."));
    static QByteArray decodedSettings(const QString &base = QStringLiteral("."));
};

#endif // SETTINGSFIXTURE_H
