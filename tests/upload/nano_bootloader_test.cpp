// The simulated Nano with its real bootloader, on simulated time: what an upload meets on a
// board and simavr alone leaves out.

#include "avr_board.h"
#include "intel_hex.h"
#include "nano_bootloader.h"

#include <gtest/gtest.h>

#include <string>

using namespace stripmixer::firmware;

namespace {

// STK500v1 as avrdude's "arduino" programmer speaks it.
const std::string kSync("0 ", 2);
const std::string kInSyncOk("\x14\x10", 2);

MemoryImage image(const char *path)
{
    MemoryImage memory;
    std::string error;
    EXPECT_TRUE(readIntelHex(path, memory, error)) << error;
    return memory;
}

class Nano : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.error().empty()) << board.error();
        nano = std::make_unique<NanoBootloader>(board, image(STRIPMIXER_OPTIBOOT_HEX), MemoryImage{});
        ASSERT_TRUE(nano->error().empty()) << nano->error();
        nano->setLineRate(115200);
    }

    // Sends `bytes` and runs the chip `seconds` on; returns what it sent meanwhile.
    std::string exchange(const std::string &bytes, double seconds = 0.05)
    {
        nano->send(bytes);
        nano->runUntil(board.cycle() + AvrBoard::toCycles(seconds));
        return nano->takeOutput();
    }
    // Runs until the chip has sent `count` bytes or `seconds` have passed; the simulated time
    // that took.
    double secondsUntilOutput(std::size_t count, double seconds, std::string &out)
    {
        const std::uint64_t start = board.cycle();
        const std::uint64_t step = AvrBoard::toCycles(0.0001);
        while (out.size() < count && board.cycle() - start < AvrBoard::toCycles(seconds)) {
            nano->runUntil(board.cycle() + step);
            out += nano->takeOutput();
        }
        return static_cast<double>(board.cycle() - start) / AvrBoard::kFrequency;
    }

    AvrBoard board{STRIPMIXER_FIRMWARE_ELF};
    std::unique_ptr<NanoBootloader> nano;
};

TEST_F(Nano, StartsInTheBootloaderAsTheFusesSay)
{
    // High fuse 0xDA: boot reset vector, a 1024-word boot section; Optiboot sits in the top 256.
    EXPECT_EQ(nano->resetAddress(), 0x7800u);
    nano->restart();
    nano->runUntil(board.cycle() + AvrBoard::toCycles(0.5));
    EXPECT_EQ(exchange(kSync), kInSyncOk);
}

TEST_F(Nano, LosesWhatComesDuringItsStartUpAfterTheReset)
{
    nano->restart();
    // Within the 65 ms the chip is held in reset: nobody receives.
    nano->runUntil(board.cycle() + AvrBoard::toCycles(0.03));
    EXPECT_EQ(exchange(kSync, 0.02), "");
    EXPECT_EQ(exchange("", 0.5), "");
    // Once it runs, the bootloader answers.
    EXPECT_EQ(exchange(kSync), kInSyncOk);
}

TEST_F(Nano, WritesAPageAndTakesTheChipsTimeForIt)
{
    nano->restart();
    nano->runUntil(board.cycle() + AvrBoard::toCycles(0.5));
    ASSERT_EQ(exchange(kSync), kInSyncOk);
    ASSERT_EQ(exchange(std::string("U\x40\x00 ", 4)), kInSyncOk);  // word address 0x40: byte 0x80

    std::string page("d\x00\x80" "F", 4);
    for (int i = 0; i < 128; ++i)
        page += static_cast<char>(i * 3 + 1);
    page += ' ';
    nano->send(page);
    std::string reply;
    // The page's bytes take 11 ms on the line; its write 4.5 ms after them.
    const double took = secondsUntilOutput(2, 0.2, reply);
    EXPECT_EQ(reply, kInSyncOk);
    EXPECT_GE(took, 133 * 10 / 115200.0 + NanoBootloader::kPageProgramSeconds);
    EXPECT_EQ(nano->pageOperations(), 2u);  // erase, write

    const std::vector<std::uint8_t> flash = nano->flash();
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(flash[0x80 + i], static_cast<std::uint8_t>(i * 3 + 1)) << i;
    EXPECT_EQ(flash[0x7F], 0xFF);
    EXPECT_EQ(flash[0x100], 0xFF);

    // Read back as avrdude verifies.
    ASSERT_EQ(exchange(std::string("U\x40\x00 ", 4)), kInSyncOk);
    const std::string read = exchange(std::string("t\x00\x04" "F ", 5));
    EXPECT_EQ(read, std::string("\x14\x01\x04\x07\x0a\x10", 6));
}

TEST_F(Nano, MisreadsALineAtAnotherRate)
{
    nano->restart();
    nano->runUntil(board.cycle() + AvrBoard::toCycles(0.5));
    nano->setLineRate(57600);
    // Optiboot at 115200 hears garbage: no sync.
    EXPECT_NE(exchange(kSync), kInSyncOk);
}

TEST(NanoReclock, ReadsWhatWasSentAtItsOwnRateAndGarbageAtAnother)
{
    const std::string bytes("0 \x14\x10\xff\x00U", 7);
    EXPECT_EQ(NanoBootloader::reclock(bytes, 115200, 115200), bytes);
    EXPECT_EQ(NanoBootloader::reclock(bytes, 57600, 57600), bytes);
    EXPECT_NE(NanoBootloader::reclock(bytes, 57600, 115200), bytes);
    EXPECT_NE(NanoBootloader::reclock(bytes, 115200, 57600), bytes);
    // A byte at half the receiver's rate: each bit seen twice, the start bit's second half
    // as bit 0.
    EXPECT_EQ(NanoBootloader::reclock(std::string(1, '\xff'), 57600, 115200)[0], '\xfe');
}

TEST(NanoFlash, RefusesABootloaderThatRunsPastTheEndOfTheFlash)
{
    // arduino-core-avr's own optiboot_atmega328.hex reaches 0x8013: why the build makes its own.
    MemoryImage shipped;
    std::string error;
    const std::string path = std::string(STRIPMIXER_ARDUINO_AVR_DIR) + "/bootloaders/optiboot/optiboot_atmega328.hex";
    ASSERT_TRUE(readIntelHex(path, shipped, error)) << error;
    EXPECT_GE(shipped.rbegin()->first, 0x8000u);
    AvrBoard board(STRIPMIXER_FIRMWARE_ELF);
    NanoBootloader nano(board, shipped, {});
    EXPECT_EQ(nano.error(), "the bootloader runs past the end of the flash");

    const MemoryImage built = image(STRIPMIXER_OPTIBOOT_HEX);
    EXPECT_EQ(built.begin()->first, 0x7E00u);
    EXPECT_LE(built.rbegin()->first, 0x7FFFu);
}

}  // namespace
