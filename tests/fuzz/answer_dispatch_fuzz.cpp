// The link's answer dispatch fed arbitrary answers: through the handshake, through ordinary
// exchanges and past the hang-up watch. The window's state stays one the window can show.

#include "arduino_nano.h"
#include "fake_host.h"
#include "virtual_clock.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace stripmixer;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// A port whose reads bring what the fuzzer says, and which may vanish.
class FuzzedPort : public SerialPort {
public:
    explicit FuzzedPort(FuzzedDataProvider &input) : m_input(input) {}

    PortHandleType open(int, int &error) override
    {
        error = 0;
        return m_open ? kNoPort : (m_open = true, 5);
    }
    int configure(PortHandleType handle, std::uint32_t) override { return use(handle); }
    int setReadTimeouts(PortHandleType handle) override { return use(handle); }
    int write(PortHandleType handle, const std::uint8_t *, std::size_t size,
              std::size_t &written) override
    {
        written = 0;
        if (const int error = use(handle))
            return error;
        require(size <= kMaxFrameLength);
        written = size;
        return 0;
    }
    int read(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
             std::size_t &received) override
    {
        received = 0;
        if (const int error = use(handle))
            return error;
        const std::string bytes = m_input.ConsumeRandomLengthString(capacity);
        require(bytes.size() <= capacity);
        std::copy(bytes.begin(), bytes.end(), buffer);
        received = bytes.size();
        return 0;
    }
    int readQueued(PortHandleType handle, std::uint8_t *buffer, std::size_t capacity,
                   std::size_t &received) override
    {
        return read(handle, buffer, capacity, received);
    }
    void close(PortHandleType handle) override
    {
        require(m_open && handle == 5);  // never a handle twice
        m_open = false;
    }
    int checkDevice(PortHandleType handle) override { return use(handle); }
    std::string deviceName(int) const override { return "fuzzed"; }

private:
    int use(PortHandleType handle)
    {
        require(m_open && handle == 5);  // never a closed handle
        return m_input.ConsumeIntegralInRange<int>(0, 63) == 0 ? EIO : 0;
    }

    FuzzedDataProvider &m_input;
    bool m_open = false;
};

void checkWindow(const ArduinoNano &link, const test::FakeHost &host)
{
    require(host.status >= 0 && host.status <= 2);
    // Reading goes on for the rest of an answer, but not past its bound.
    require(link.answerText().size() < ReadBound::MaxText + kReadSize);
    require(link.interfaceFound() == 0 || link.interfaceFound() == 1);
    // The strip length label shows a plain decimal number.
    require(host.numPixels == "-"
            || (!host.numPixels.empty()
                && host.numPixels.find_first_not_of("-.0123456789") == std::string::npos));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    VirtualClock clock;
    FuzzedPort port(input);
    test::FakeHost host;
    ArduinoNano link(port, clock, host);

    link.OpenConnection();
    checkWindow(link, host);
    while (input.remaining_bytes() > 0 && link.isConnected()) {
        link.SendCommand(frame(Cmd::GetNumPixels));
        clock.Pause(Wait::NumPixels);
        link.ReadAnswer();
        checkWindow(link, host);
        link.watchDevice();
        checkWindow(link, host);
    }
    // A lost device is reported once per connection at most.
    require(host.connectionsLost <= 1);
    link.CloseConnection();
    return 0;
}
