#pragma once

// Notices every open of a terminal device by another program. A Nano restarts when DTR rises,
// which is on the first open of its serial port: a program that opens the port while another
// holds it open leaves DTR as it was, and the board runs on. The simulated boards restart when
// this says a first open came.

#include <string>
#include <vector>

namespace stripmixer {

class ClientOpens {
public:
    // The lines a board's transcript or log gets at each client's open.
    static constexpr const char *kRestartLine = "# restart";
    static constexpr const char *kHeldOpenLine = "# opened while another program holds the port: no restart";

    // What one client's open meant.
    enum class Open {
        First,     // nobody held the port: DTR rises, the board restarts
        WhileHeld  // another client held it: no restart
    };

    ClientOpens() = default;
    ~ClientOpens();
    ClientOpens(const ClientOpens &) = delete;
    ClientOpens &operator=(const ClientOpens &) = delete;

    // Watches `device` from now on: open it yourself first, so only clients count. On failure
    // returns the system's error number, else 0.
    int watch(const std::string &device);
    // Readable when a client has opened or closed the device since the last take; for poll() or
    // a socket notifier. -1 before watch().
    int descriptor() const { return m_descriptor; }
    // The clients' opens since the last call, in order.
    std::vector<Open> takeOpens();
    // Whether a first open came since the last call (any number of them count once).
    bool take();
    // Clients holding the device open now, as far as their opens and closes tell.
    int clients() const { return m_clients; }

private:
    int m_descriptor = -1;
    int m_clients = 0;
};

}  // namespace stripmixer
