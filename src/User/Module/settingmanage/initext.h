#ifndef INITEXT_H
#define INITEXT_H

#include <QByteArray>

// Settings as INI text, in the bytes a file holds them: the temporary
// file's, or what the settings file's Base64 text stands for. The store
// reads such a text with CR LF as LF; two texts hold the same settings
// when they read the same. That is taken here, once for each side, and
// nowhere else: taken twice, CR CR LF would become a line end of its own.
class IniText
{
public:
    IniText() = default;
    explicit IniText(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }

    // As a file holds them, for a write that must leave them as they are.
    const QByteArray &bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    // The settings file's text for them: the Base64 text of the INI text
    // as the store reads it, one line without a line end.
    QByteArray encoded() const;

    // Whether both hold the same settings, as the store reads them.
    friend bool operator==(const IniText &a, const IniText &b) { return a.asRead() == b.asRead(); }
    friend bool operator!=(const IniText &a, const IniText &b) { return !(a == b); }

private:
    QByteArray asRead() const;

    QByteArray m_bytes;
};

#endif // INITEXT_H
