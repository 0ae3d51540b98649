#ifndef COMMRECORD_H
#define COMMRECORD_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One queue record of the session registry: what a session's port
// delivered, or that its reply timer expired or its port failed. Records
// never leave the process: numbers are in host byte order and there is no
// padding. The header is followed by len payload bytes.
#pragma pack(push, 1)
struct _st_comm_record
{
    char port[64];  // the session's port name, at most 63 bytes, NUL-terminated, zero-filled
    qint32 status;  // COMM_STATUS_*
    char cmd;       // the frame's command for a framed message, else 0
    qint32 len;     // payload bytes that follow; 0 for errors and time-outs
};
#pragma pack(pop)

static_assert(sizeof(_st_comm_record) == 73, "queue record header must be 73 bytes");

enum CommRecordStatus : qint32 {
    COMM_STATUS_MSG = 0,
    COMM_STATUS_ERR = 1,
    COMM_STATUS_TIMEOUT = 2
};

constexpr int COMM_RECORD_HEAD_SIZE = int(sizeof(_st_comm_record));
constexpr int COMM_RECORD_PORT_MAX = 63;

// A port name as a record carries it: UTF-8, cut to COMM_RECORD_PORT_MAX
// bytes. Names that differ only past the cut look the same in records.
inline QByteArray commRecordPortName(const QString &port)
{
    return port.toUtf8().left(COMM_RECORD_PORT_MAX);
}

#endif // COMMRECORD_H
