// The one leading-number reader, and the plain decimal writer that shows what it read.

#include "arduino_nano.h"
#include "protocol.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace stripmixer;

namespace {
void require(bool condition)
{
    if (!condition)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const double value = leadingNumber(text);
    require(std::isfinite(value));

    // Written out in plain decimal, and read back as the same number to 15 digits.
    const std::string shown = formatNumber(value);
    require(!shown.empty() && shown.find_first_not_of("-.0123456789") == std::string::npos);
    const double back = leadingNumber(shown);
    require(std::fabs(back - value) <= std::fabs(value) * 1e-14 + 1e-300);

    // The readers built on it stay within their types.
    const short com = comNumberFromText(text);
    require(com >= -999 && com <= 9999);
    const std::uint32_t rate = baudRateFromText(text);
    require(rate <= 4'000'000);
    return 0;
}
