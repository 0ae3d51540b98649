#ifndef MESSAGECAPTURE_H
#define MESSAGECAPTURE_H

#include <mutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every log message (from any thread) while the object lives,
// instead of the installed handler. One capture at a time.
class MessageCapture
{
public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QStringList messages() const;
    // How many messages equal text exactly.
    int count(const QString &text) const;
    // How many messages start with prefix.
    int countStartingWith(const QString &prefix) const;
    // Index of the first message equal to text at or after from, or -1.
    int indexOf(const QString &text, int from = 0) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg);

    mutable std::mutex m_mutex;
    QStringList m_messages;
    QtMessageHandler m_previous = nullptr;
};

#endif // MESSAGECAPTURE_H
