// The simulated board's frame parser fed arbitrary bytes, in arbitrary pieces at arbitrary times.
// Whatever comes, the board stays within its limits and answers only what the sketch can say.

#include "board_model.h"

#include <fuzzer/FuzzedDataProvider.h>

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

bool isAnswer(const std::string &line)
{
    if (line == "AC" || line == "OK" || line == "RE" || line == "ER")
        return true;
    if (line.size() < 3 || line.size() > 4 || line.compare(0, 2, "NP") != 0)
        return false;
    const std::string digits = line.substr(2);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0')
        return false;
    const int count = std::atoi(digits.c_str());
    return count >= 1 && count <= BoardModel::kMaxPixels;
}

void checkState(const BoardModel &board)
{
    require(board.numPixels() >= 1 && board.numPixels() <= BoardModel::kMaxPixels);
    require(board.leds().size() == static_cast<std::size_t>(board.numPixels()));
    require(board.brightness() >= 0 && board.brightness() <= 255);
    require(board.transcript().size() <= board.options().historyLimit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    BoardOptions options;
    options.historyLimit = 32;
    options.answerBrightness = input.ConsumeBool();
    BoardModel board(options);

    std::string output;
    double now = 0;
    while (input.remaining_bytes() > 0) {
        board.receive(input.ConsumeRandomLengthString(64), now);
        now += input.ConsumeIntegralInRange<int>(0, 3000) / 1000.0;
        output += board.takeOutput(now, input.ConsumeIntegralInRange<std::size_t>(0, 64));
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
            // A restart may cut off an answer being sent, as a reset Nano does.
            const std::size_t whole = output.rfind("\r\n");
            output.erase(whole == std::string::npos ? 0 : whole + 2);
            board.restart();
        }
        checkState(board);
    }
    // Whatever was asked, every effect ends and every answer is one the sketch gives.
    output += board.takeOutput(now + 1e6, SIZE_MAX);
    require(!board.nextOutputTime());
    require(!board.effectRunning());
    checkState(board);

    std::size_t start = 0;
    for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2)
        require(isAnswer(output.substr(start, end - start)));
    require(start == output.size());
    return 0;
}
