#include "inplacewriter.h"

#include "filefault.h"

namespace {

// Skipped by every reader of the files written here.
constexpr char kBlank = ' ';

} // namespace

bool InPlaceWriter::write(const QString &path, const QByteArray &bytes, FileFault *fault)
{
    InPlaceWriter writer(path);
    if (!writer.readOld()) {
        FileFault::set(fault, FileFault::notOpened(path, FileFault::Need::Read));
        return false;
    }
    if (writer.m_old == bytes)
        return true;
    return writer.replaceWith(bytes, fault);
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

bool InPlaceWriter::replaceWith(const QByteArray &bytes, FileFault *fault)
{
    // Unbuffered, so that each write reaches the file at once and its count
    // says how far it got before it failed.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        FileFault::set(fault, FileFault::notOpened(m_file.fileName(), FileFault::Need::Write));
        return false;
    }
    if (bytes.size() > m_old.size() && !growTo(bytes.size(), fault))
        return false;
    // One write: the file holds the old text (and blanks) before it, the
    // new one after it.
    const QByteArray whole = bytes + QByteArray(qMax(0, m_old.size() - bytes.size()), kBlank);
    const qint64 written = writeAt(0, whole);
    if (written != whole.size()) {
        FileFault::set(fault, FileFault::notWritten(m_file, whole.size() - written));
        restore(written);
        return false;
    }
    if (bytes.size() < m_old.size() && !m_file.resize(bytes.size())) {
        FileFault::set(fault, FileFault::unknown(m_file.fileName()));
        restore(whole.size());
        return false;
    }
    return true;
}

// The old text followed by blanks reads as the old text.
bool InPlaceWriter::growTo(int size, FileFault *fault)
{
    const QByteArray blanks(size - m_old.size(), kBlank);
    const qint64 written = writeAt(m_old.size(), blanks);
    if (written == blanks.size())
        return true;
    FileFault::set(fault, FileFault::notWritten(m_file, blanks.size() - written));
    m_file.resize(m_old.size());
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
// once already; what lies beyond the old end is cut off again.
void InPlaceWriter::restore(qint64 written)
{
    writeAt(0, m_old.left(int(written)));
    m_file.resize(m_old.size());
}
