#include "client_opens.h"

#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

namespace stripmixer {

ClientOpens::~ClientOpens()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int ClientOpens::watch(const std::string &device)
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_clients = 0;
    m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_descriptor < 0)
        return errno;
    if (::inotify_add_watch(m_descriptor, device.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        const int error = errno;
        ::close(m_descriptor);
        m_descriptor = -1;
        return error;
    }
    return 0;
}

std::vector<ClientOpens::Open> ClientOpens::takeOpens()
{
    std::vector<Open> opens;
    if (m_descriptor < 0)
        return opens;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = ::read(m_descriptor, events, sizeof events);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return opens;
        // In order, so an open after the last client's close is a first open again. (The kernel
        // merges an event into an unread equal one before it, so two opens within one look
        // count once; the closes that follow merge alike.)
        for (ssize_t at = 0; at < count;) {
            const auto *event = reinterpret_cast<const inotify_event *>(events + at);
            if (event->mask & IN_OPEN) {
                opens.push_back(m_clients == 0 ? Open::First : Open::WhileHeld);
                ++m_clients;
            }
            if ((event->mask & IN_CLOSE) && m_clients > 0)
                --m_clients;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool ClientOpens::take()
{
    for (const Open open : takeOpens())
        if (open == Open::First)
            return true;
    return false;
}

}  // namespace stripmixer
