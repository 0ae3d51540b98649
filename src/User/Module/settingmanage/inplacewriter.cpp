#include "inplacewriter.h"

namespace {

// Where two contents differ within the length of the shorter one:
// [begin, end), empty when one begins with the other.
struct Span
{
    int begin;
    int end;
};

Span differingSpan(const QByteArray &a, const QByteArray &b)
{
    const int common = qMin(a.size(), b.size());
    int begin = 0;
    while (begin < common && a.at(begin) == b.at(begin))
        ++begin;
    int end = common;
    while (end > begin && a.at(end - 1) == b.at(end - 1))
        --end;
    return {begin, end};
}

} // namespace

bool InPlaceWriter::write(const QString &path, const QByteArray &bytes)
{
    InPlaceWriter writer(path);
    if (!writer.readOld())
        return false;
    if (writer.m_old == bytes)
        return true;
    return writer.replaceWith(bytes);
}

InPlaceWriter::InPlaceWriter(const QString &path)
    : m_file(path)
{
}

bool InPlaceWriter::readOld()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    m_old = m_file.readAll();
    const bool whole = m_file.error() == QFileDevice::NoError;
    m_file.close();
    return whole;
}

bool InPlaceWriter::replaceWith(const QByteArray &bytes)
{
    // Unbuffered, so that each write reaches the file at once and its count
    // says how far it got before it failed: that much is undone.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly))
        return false;
    // Growing the file is what a full disk or a size limit refuses, so it
    // comes before any old byte is touched.
    if (bytes.size() > m_old.size() && !appendBeyondOldEnd(bytes))
        return false;
    return overwriteDifference(bytes);
}

bool InPlaceWriter::appendBeyondOldEnd(const QByteArray &bytes)
{
    const QByteArray tail = bytes.mid(m_old.size());
    if (writeAt(m_old.size(), tail) == tail.size())
        return true;
    m_file.resize(m_old.size());
    return false;
}

bool InPlaceWriter::overwriteDifference(const QByteArray &bytes)
{
    const Span span = differingSpan(m_old, bytes);
    const QByteArray changed = bytes.mid(span.begin, span.end - span.begin);
    const qint64 written = writeAt(span.begin, changed);
    if (written == changed.size() && (bytes.size() >= m_old.size() || m_file.resize(bytes.size())))
        return true;
    restore(span.begin, written);
    return false;
}

qint64 InPlaceWriter::writeAt(qint64 at, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    if (!m_file.seek(at))
        return 0;
    return qMax<qint64>(m_file.write(bytes), 0);
}

// The old bytes go back over exactly what was written, which the file took
// once already; what lay beyond the old end is cut off again.
void InPlaceWriter::restore(qint64 at, qint64 length)
{
    writeAt(at, m_old.mid(int(at), int(length)));
    m_file.resize(m_old.size());
}
