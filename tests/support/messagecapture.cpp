/*
 * Redirects Qt's log messages into the list of the one live capture, found through an atomic
 * pointer so that the handler can run on any thread; a mutex guards the list against the readers.
 */
#include "messagecapture.h"

#include <mutex>

#include <atomic>

namespace {
std::atomic<MessageCapture *> current{nullptr};
}

MessageCapture::MessageCapture()
{
    // Set before the handler is installed, so the handler never runs without a capture to append
    // to.
    current = this;
    m_previous = qInstallMessageHandler(&MessageCapture::handler);
}

MessageCapture::~MessageCapture()
{
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

void MessageCapture::handler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(type);
    Q_UNUSED(context);
    MessageCapture *self = current;
    // Once the destructor has cleared the pointer, the handler drops the message.
    if (!self)
        return;
    std::lock_guard<std::mutex> locker(self->m_mutex);
    self->m_messages.append(msg);
}

QStringList MessageCapture::messages() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return m_messages;
}

int MessageCapture::count(const QString &text) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return int(m_messages.count(text));
}

int MessageCapture::countStartingWith(const QString &prefix) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    int n = 0;
    for (const QString &m : m_messages)
        n += m.startsWith(prefix) ? 1 : 0;
    return n;
}

int MessageCapture::indexOf(const QString &text, int from) const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    return int(m_messages.indexOf(text, from));
}

void MessageCapture::clear()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_messages.clear();
}
