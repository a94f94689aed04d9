/*
 * Runs a BoardServer on its own QThread for the test thread to query. Each use of m_server goes
 * through onBoard, which queues a lambda to m_context, a plain QObject moved to that thread, and
 * blocks until it has run; so the server is made, read and deleted only on the board thread. start
 * must come before any query, and the destructor deletes the server on its thread before stopping
 * the thread.
 */
#include "board_thread.h"

#include "board_server.h"

namespace stripmixer::test {

template <class Work>
void BoardThread::onBoard(Work work)
{
    // The caller blocks until the work has run, which lets the lambdas capture the caller's locals
    // by reference; called from the board thread itself, a blocking queued call would deadlock.
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}

bool BoardThread::start(const std::string &comDir, int number, std::string &error,
                        BoardOptions options, LineFaults faults)
{
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    // The thread must be running before onBoard, or the blocking call would never be served.
    m_thread.start();
    bool started = false;
    // Made on the board's thread, so its notifier and timers run there.
    onBoard([&] {
        m_server = new BoardServer(std::move(options), faults);
        started = m_server->start(comDir, number, error);
    });
    return started;
}

BoardThread::~BoardThread()
{
    // start was never called, so there is no thread or server to stop.
    if (!m_context)
        return;
    onBoard([this] {
        delete m_server;
        m_server = nullptr;
    });
    m_thread.quit();
    m_thread.wait();
    // Deleted only after the thread has finished, since it lived there.
    delete m_context;
}

std::vector<Rgb> BoardThread::leds()
{
    std::vector<Rgb> strip;
    onBoard([&] { strip = m_server->model().leds(); });
    return strip;
}

std::vector<std::string> BoardThread::frames()
{
    std::vector<std::string> received;
    onBoard([&] { received = m_server->model().frames(); });
    return received;
}

}  // namespace stripmixer::test

namespace stripmixer::test {

BoardThread::Settings BoardThread::settings()
{
    Settings now{};
    onBoard([&] {
        const BoardModel &model = m_server->model();
        now = {model.color(), model.brightness(), model.delay()};
    });
    return now;
}

int BoardThread::brownOuts()
{
    int count = 0;
    onBoard([&] { count = m_server->brownOuts(); });
    return count;
}

}  // namespace stripmixer::test
