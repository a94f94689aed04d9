/*
 * Tests MemoryPort, an in-memory serial port that passes written bytes to a BoardModel attached as
 * Com 7 and moves a VirtualClock the way read timeouts would on a real line. The fixture attaches
 * the board in its constructor, so each test first opens Com 7 through openCom7, then writes
 * commands with send and reads answers with readOnce. Reads are timed on the shared clock: the
 * tests check when a read returns, how many bytes it takes, and that opening restarts the board.
 * The error tests cover unknown ports, injected errors, stale handles and a lost device.
 */
#include "memory_port.h"
#include "protocol.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace stripmixer {
namespace {

class MemoryPortTest : public ::testing::Test {
protected:
    // Attaching here makes Com 7 exist before any test body runs; after loseDevice a test must
    // attach again before it can open.
    MemoryPortTest() { port.attach(7, board); }

    PortHandleType openCom7()
    {
        // Both the error and the handle are checked, so a failed open fails the test at once but
        // still hands kNoPort back to the caller.
        int error = -1;
        const PortHandleType handle = port.open(7, error);
        EXPECT_EQ(error, 0);
        EXPECT_NE(handle, kNoPort);
        return handle;
    }

    int send(PortHandleType handle, std::string_view bytes)
    {
        std::size_t written = 0;
        // The byte count in `written` is dropped; only the returned code reaches the caller, 0 on
        // success.
        return port.write(handle, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                          bytes.size(), written);
    }

    // One read of up to 20 bytes, as the link does.
    std::string readOnce(PortHandleType handle, int *error = nullptr)
    {
        std::uint8_t buffer[kReadSize];
        std::size_t received = 99;
        const int result = port.read(handle, buffer, sizeof buffer, received);
        // With an error pointer the caller checks the code itself, so reads that are meant to fail
        // with EBADF or EIO do not trip the success check.
        if (error)
            *error = result;
        else
            EXPECT_EQ(result, 0);
        return std::string(reinterpret_cast<char *>(buffer), received);
    }

    VirtualClock clock;
    BoardModel board;
    // Declared after clock and board, so both exist when port is built from the clock and when the
    // constructor attaches the board.
    MemoryPort port{clock};
};

TEST_F(MemoryPortTest, ReadTakesTwentyBytesThenTheRest)
{
    const PortHandleType handle = openCom7();
    ASSERT_EQ(send(handle, "92/5/92/5/92/5/92/5/92/5/"), 0);  // five "NP5\r\n": 25 bytes
    clock.Pause(0.1);

    const double before = clock.now();
    // The first read fills its 20 bytes with four answers; the fifth answer's 5 bytes wait for the
    // next read.
    EXPECT_EQ(readOnce(handle), "NP5\r\nNP5\r\nNP5\r\nNP5\r\n");
    EXPECT_EQ(clock.now(), before) << "the bytes were all there: a full buffer returns at once";
    EXPECT_EQ(readOnce(handle), "NP5\r\n");
    // The last 5 bytes do not fill the buffer, so the read lasts until the 3 ms gap after them:
    // before + 0.003.
    EXPECT_NEAR(clock.now(), before + 0.003, 1e-9) << "a short read ends 3 ms after its last byte";
    EXPECT_EQ(port.written(), "92/5/92/5/92/5/92/5/92/5/");
}

TEST_F(MemoryPortTest, NothingToReadMovesTheClockByTheTotalTimeout)
{
    const PortHandleType handle = openCom7();
    clock.Pause(3.0);
    EXPECT_EQ(readOnce(handle), "");
    // With no bytes at all the read runs its full 20 ms: 3.0 + 0.020 = 3.020.
    EXPECT_NEAR(clock.now(), 3.020, 1e-9);
}

TEST_F(MemoryPortTest, ReadRightAfterWritingWaitsForTheAnswer)
{
    const PortHandleType handle = openCom7();
    send(handle, "90/");
    EXPECT_EQ(readOnce(handle), "AC\r\n");
    EXPECT_GT(clock.now(), 0.001);
    EXPECT_LT(clock.now(), 0.020);
}

TEST_F(MemoryPortTest, AnEffectsAnswerIsReadOnlyWhenItComes)
{
    const PortHandleType handle = openCom7();
    send(handle, "6/");
    // The time the effect ends, for effect 6 at the initial delay on the 16 pixels the board
    // starts with.
    const double end = BoardModel::effectDuration(6, BoardModel::kInitialDelay, 16);
    int reads = 0;
    std::string answer;
    // The cap of 1000 reads stops the loop if "RE" never comes.
    while (answer.empty() && reads < 1000) {
        answer = readOnce(handle);
        ++reads;
    }
    EXPECT_EQ(answer, "RE\r\n");
    EXPECT_GE(clock.now(), end);
    EXPECT_LT(clock.now(), end + 0.030);
    // Each empty read moves the clock 20 ms, so reaching `end` takes about end / 0.020 reads; for
    // end = 1.0 this expects more than 48.
    EXPECT_GT(reads, static_cast<int>(end / 0.020) - 2) << "each empty read took 20 ms";
}

TEST_F(MemoryPortTest, AnswersThatArriveTogetherComeInOneRead)
{
    const PortHandleType handle = openCom7();
    send(handle, "90/");
    clock.Pause(0.010);
    send(handle, "91/");  // answered a millisecond later: within the 3 ms between bytes
    // Both answers come in one read because the second arrives within 3 ms of the first one's last
    // byte.
    EXPECT_EQ(readOnce(handle), "AC\r\nNP16\r\n");

    send(handle, "91/");
    send(handle, "3/");  // its "RE" comes long after the read has ended
    EXPECT_EQ(readOnce(handle), "NP16\r\n");
    // The "RE" for "3/" has not arrived yet, so this read is empty after its 20 ms.
    EXPECT_EQ(readOnce(handle), "");
}

TEST_F(MemoryPortTest, OpeningThePortRestartsTheBoardAsANanoDoes)
{
    PortHandleType handle = openCom7();
    send(handle, "92/30/");  // kept, as the sketch keeps it in EEPROM
    send(handle, "82/40/");
    send(handle, "6/");      // an effect under way, and answers nobody read
    clock.Pause(0.5);
    // Brings the board up to the clock so its effect state and unread output reflect the 0.5 s.
    board.advance(clock.now());
    ASSERT_TRUE(board.effectRunning());
    ASSERT_GT(board.pendingOutput(), 0u);
    port.close(handle);

    // Reopening restarts the board: the effect stops, unread answers are dropped and brightness
    // returns to a new model's value, but the pixel count of 30 stays.
    handle = openCom7();
    EXPECT_FALSE(board.effectRunning());
    EXPECT_EQ(board.pendingOutput(), 0u);
    EXPECT_EQ(board.brightness(), BoardModel().brightness());
    EXPECT_EQ(board.numPixels(), 30);
    EXPECT_EQ(readOnce(handle), "");
    send(handle, "91/");
    EXPECT_EQ(readOnce(handle), "NP30\r\n");
}

TEST_F(MemoryPortTest, OpenAndConfigureErrors)
{
    int error = 0;
    // Com 8 was never attached, so the open fails with ENOENT and it has no device name.
    EXPECT_EQ(port.open(8, error), kNoPort);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(port.deviceName(8), "");
    EXPECT_EQ(port.deviceName(7), "simulated board on Com 7");

    port.setOpenError(9, EBUSY);
    EXPECT_EQ(port.open(9, error), kNoPort);
    EXPECT_EQ(error, EBUSY);

    const PortHandleType handle = openCom7();
    EXPECT_EQ(port.open(7, error), kNoPort) << "opened exclusively";
    EXPECT_EQ(error, EBUSY);

    EXPECT_EQ(port.configure(handle, 115200), 0);
    EXPECT_EQ(port.baudRate(), 115200u);
    port.setConfigureError(EINVAL);
    EXPECT_EQ(port.configure(handle, 9600), EINVAL);
    // A refused configure leaves the baud rate it had.
    EXPECT_EQ(port.baudRate(), 115200u);
    port.setTimeoutsError(EIO);
    EXPECT_EQ(port.setReadTimeouts(handle), EIO);
    port.setTimeoutsError(0);
    EXPECT_EQ(port.setReadTimeouts(handle), 0);
    // The refused opens are not counted: only the one successful open is.
    EXPECT_EQ(port.opens(), 1);
}

TEST_F(MemoryPortTest, UsingAHandleThatIsNotOpenIsCountedAndRefused)
{
    const PortHandleType handle = openCom7();
    port.close(handle);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.staleHandleUses(), 0);

    int error = 0;
    EXPECT_EQ(send(handle, "90/"), EBADF);
    readOnce(handle, &error);
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(port.configure(handle, 9600), EBADF);
    EXPECT_EQ(port.setReadTimeouts(kNoPort), EBADF);
    port.close(handle);
    // Five stale uses: the write, the read, configure, setReadTimeouts with kNoPort and the second
    // close; closes counts only the first close.
    EXPECT_EQ(port.staleHandleUses(), 5);
    EXPECT_EQ(port.closes(), 1);
    EXPECT_TRUE(board.frames().empty()) << "nothing reached the board";

    // A new open gets a new handle; the old one stays stale.
    const PortHandleType again = openCom7();
    EXPECT_NE(again, handle);
    EXPECT_EQ(send(handle, "90/"), EBADF);
    EXPECT_EQ(port.staleHandleUses(), 6);
}

TEST_F(MemoryPortTest, LostDeviceFailsEveryUseUntilReattached)
{
    const PortHandleType handle = openCom7();
    port.loseDevice();
    int error = 0;
    EXPECT_EQ(send(handle, "90/"), EIO);
    readOnce(handle, &error);
    EXPECT_EQ(error, EIO);
    // A lost device gives EIO rather than EBADF, since the handle is still the current one.
    EXPECT_EQ(port.staleHandleUses(), 0) << "the handle is still the open one";

    port.close(handle);
    // Once lost, Com 7 no longer exists until it is attached again.
    EXPECT_EQ(port.open(7, error), kNoPort);
    EXPECT_EQ(error, ENOENT);

    port.attach(7, board);
    const PortHandleType again = openCom7();
    EXPECT_EQ(send(again, "90/"), 0);
    EXPECT_EQ(readOnce(again), "AC\r\n");
}

}  // namespace
}  // namespace stripmixer
