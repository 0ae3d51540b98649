#ifndef PACKAGEFIXTURE_H
#define PACKAGEFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QString>

// Builds a firmware package on disk: the index, the role folders, the
// hardware version folders and the MCU, DSP and RTX files. The package root
// is base + "/internal_upg/" + upgPath; base "." is the current directory,
// which is where the Windows rule (and the Linux build) looks.
//
// A whole package for one hardware version, both roles:
//   PackageFixture package;
//   package.buildStandard();                 // "H1", no "Config/UpgPath"
//   PackageFixture named(QStringLiteral("v2"));
//   named.buildStandard();                   // also writes "Config/UpgPath=v2"
class PackageFixture
{
public:
    enum Kind { Master = 0, Slave = 1 };

    struct IndexEntry
    {
        QString name;
        QString puMcu; // slave MCU application version
        QString puRtx; // slave RTX firmware version
        QString bsMcu; // master MCU application version
        QString bsRtx; // master RTX firmware version
    };

    // What buildStandard puts in the package.
    static const IndexEntry standardEntry; // versions of "H1"
    static const char standardMcuName[];
    static const char standardRtxName[];
    static const char preloaderName[];
    static const char flashloaderName[];
    struct Segment
    {
        QString name;
        int size;
    };
    static const QList<Segment> standardSegments;

    explicit PackageFixture(const QString &upgPath = QString(),
                            const QString &base = QStringLiteral("."));

    QString root() const;
    QString indexPath() const;
    // The folder on disk: root + role + hw + "/" + part + "/", part "MCU" or "RTX".
    QString partFolder(int kind, const QString &hw, const QString &part) const;
    // A firmware path as the program spells it under the Windows rule
    // (".//internal_upg/" + upgPath + role + hw + "/" + part + "/" + name).
    QString programPath(int kind, const QString &hw, const QString &part, const QString &name) const;

    bool writeIndex(const QByteArray &iniText);
    bool writeIndex(const QList<IndexEntry> &entries);
    // Writes "Config/UpgPath" = upgPath into the settings file below base.
    bool writeUpgPathSetting() const;

    // Creates the part folder as needed and writes the file; returns its
    // path on disk, or the empty text on failure.
    QString addFile(int kind, const QString &hw, const QString &part, const QString &name,
                    const QByteArray &content) const;
    bool addFolder(int kind, const QString &hw, const QString &part, const QString &name) const;
    // The RTX folder of one role: the image under standardRtxName and both
    // standard loaders.
    bool addRtxFiles(int kind, const QString &hw, const QByteArray &image) const;

    // The index with standardEntry under the name hw, and for both roles the
    // MCU image, the DSP segments, the RTX image and both loaders; plus the
    // setting when upgPath is not empty.
    bool buildStandard(const QString &hw = QStringLiteral("H1"));
    // The same with the versions of entry, under entry.name.
    bool buildStandard(const IndexEntry &entry);

    // Deterministic content of a given length for firmware files.
    static QByteArray patternBytes(int size, int seed);
    // Contents of the standard files, by role.
    static QByteArray standardMcuImage(int kind);
    static QByteArray standardSegment(int kind, int index);
    static QByteArray standardRtxImage();  // intelHex(0, standardRtxData())
    static QByteArray standardRtxData();   // 0x1234 bytes: three pages, the last one short
    static QByteArray standardPreloader();
    static QByteArray standardFlashloader();

    // One Intel HEX line (LF-ended) of the given type, load offset and data.
    static QByteArray hexRecord(quint8 type, quint16 offset, const QByteArray &data);
    // An Intel HEX image of bytes placed from address on: an extended
    // linear address record first and at every 64 KiB boundary, perRecord
    // data bytes a line (no record crosses a boundary), the end record.
    static QByteArray intelHex(quint32 address, const QByteArray &bytes, int perRecord = 32);

private:
    static QString roleFolder(int kind);

    QString m_base;
    QString m_upgPath;
};

#endif // PACKAGEFIXTURE_H
