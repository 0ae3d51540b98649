/*
 * Only the soft limit is lowered, and lift restores the saved values; if setting the limit fails,
 * the old SIGXFSZ handler comes back at once and isSet reports false.
 */
#include "filesizelimit.h"

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
        return;
    m_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = m_previous;
    lowered.rlim_cur = rlim_t(bytes);
    m_set = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    if (!m_set)
        std::signal(SIGXFSZ, m_handler);
}

FileSizeLimit::~FileSizeLimit()
{
    lift();
}

void FileSizeLimit::lift()
{
    if (!m_set)
        return;
    setrlimit(RLIMIT_FSIZE, &m_previous);
    std::signal(SIGXFSZ, m_handler);
    m_set = false;
}
