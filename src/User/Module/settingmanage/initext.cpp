/*
 * Encodes and compares settings by their text, CR LF read as LF.
 */
#include "initext.h"

QByteArray IniText::encoded() const
{
    return asRead().toBase64();
}

QByteArray IniText::asRead() const
{
    return QByteArray(m_bytes).replace("\r\n", "\n");
}
