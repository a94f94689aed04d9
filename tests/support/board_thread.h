#pragma once

// The simulated board served on a pseudo-terminal from a thread of the test itself, so a
// real-time test can look at the board's strip while the window talks to it.

#include "board_model.h"
#include "faulty_line.h"

#include <QThread>

#include <string>
#include <vector>

namespace stripmixer {
class BoardServer;
}

namespace stripmixer::test {

class BoardThread {
public:
    BoardThread() = default;
    ~BoardThread();
    BoardThread(const BoardThread &) = delete;
    BoardThread &operator=(const BoardThread &) = delete;

    // Serves a board as Com `number` in `comDir`; false (with `error`) when it could not.
    bool start(const std::string &comDir, int number, std::string &error, BoardOptions options = {},
               LineFaults faults = {});

    // The board's strip and the frames it received, as they are now.
    std::vector<Rgb> leds();
    std::vector<std::string> frames();
    // The colour, brightness and delay the board has now.
    struct Settings {
        Rgb color;
        int brightness;
        int delay;
    };
    Settings settings();
    int brownOuts();

private:
    // Runs `work` on the board's thread and waits for it.
    template <class Work>
    void onBoard(Work work);

    QThread m_thread;
    QObject *m_context = nullptr;
    BoardServer *m_server = nullptr;
};

}  // namespace stripmixer::test
