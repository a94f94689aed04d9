#pragma once

// Notices every open of a terminal device by another program. A Nano restarts whenever a program
// opens its serial port (DTR), and StripMixer counts on meeting a fresh board at each Connect:
// the simulated boards restart when this says a client came.

#include <string>

namespace stripmixer {

class ClientOpens {
public:
    // The line a board's transcript or log gets at each such restart.
    static constexpr const char *kRestartLine = "# restart";

    ClientOpens() = default;
    ~ClientOpens();
    ClientOpens(const ClientOpens &) = delete;
    ClientOpens &operator=(const ClientOpens &) = delete;

    // Watches `device` from now on: open it yourself first, so only clients count. On failure
    // returns the system's error number, else 0.
    int watch(const std::string &device);
    // Readable when a client has opened the device since the last take(); for poll() or a
    // socket notifier. -1 before watch().
    int descriptor() const { return m_descriptor; }
    // Whether a client opened the device since the last call (any number of opens count once).
    bool take();

private:
    int m_descriptor = -1;
};

}  // namespace stripmixer
