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
    m_descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_descriptor < 0)
        return errno;
    if (::inotify_add_watch(m_descriptor, device.c_str(), IN_OPEN) < 0) {
        const int error = errno;
        ::close(m_descriptor);
        m_descriptor = -1;
        return error;
    }
    return 0;
}

bool ClientOpens::take()
{
    if (m_descriptor < 0)
        return false;
    bool opened = false;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = ::read(m_descriptor, events, sizeof events);
        if (count > 0) {
            opened = true;  // only opens are watched
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return opened;
    }
}

}  // namespace stripmixer
