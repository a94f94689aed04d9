/*
 * Turns Intel HEX text into a sparse map of address to byte, reads a file and passes its text to
 * the same parser, and lays such a map into a flat buffer of erased memory. The parser checks each
 * record's form, hex digits, length and checksum before acting on it. It then stores data records
 * at a running base address set by type 02 and 04 records, and stops at the end record. A map from
 * either reader can be handed to layOut.
 */
#include "intel_hex.h"

#include <fstream>
#include <sstream>

namespace stripmixer::firmware {

namespace {

// Returns -1 for anything that is not a hex digit, so the caller can reject the line.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

bool parseIntelHex(const std::string &text, MemoryImage &image, std::string &error)
{
    image.clear();
    std::istringstream lines(text);
    std::string line;
    std::uint32_t base = 0;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // Trailing carriage returns and spaces are dropped so files with CRLF line ends parse;
        // lines left empty are skipped.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty())
            continue;
        const std::string where = "line " + std::to_string(number);
        // A record is ':' followed by at least count, two address bytes, type and checksum, which
        // is 5 bytes or 10 digits. The colon plus whole bytes always gives an odd length.
        if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) {
            error = where + " is not a record";
            return false;
        }
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
            const int high = hexDigit(line[i]), low = hexDigit(line[i + 1]);
            if (high < 0 || low < 0) {
                error = where + " holds a character that is no hex digit";
                return false;
            }
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        const std::size_t count = bytes[0];
        // Example: count 16 needs 21 bytes, so the line is 43 characters long.
        if (bytes.size() != count + 5) {
            error = where + " is not as long as its count says";
            return false;
        }
        // Every byte of the record, checksum included, must add up to 0 modulo 256.
        std::uint8_t sum = 0;
        for (std::uint8_t b : bytes)
            sum = static_cast<std::uint8_t>(sum + b);
        if (sum != 0) {
            error = where + " has a wrong checksum";
            return false;
        }
        const std::uint32_t offset = (bytes[1] << 8) | bytes[2];
        switch (bytes[3]) {
        case 0x00:
            for (std::size_t i = 0; i < count; ++i)
                image[base + offset + static_cast<std::uint32_t>(i)] = bytes[4 + i];
            break;
        case 0x01:
            // Returns at the end record, so any lines after it are never read.
            return true;
        case 0x02:
            // A segment address is multiplied by 16: 0x1000 gives base 0x10000.
            base = ((bytes[4] << 8) | bytes[5]) << 4;
            break;
        case 0x04:
            // A linear address supplies the upper 16 bits: 0x0001 gives base 0x10000.
            base = static_cast<std::uint32_t>((bytes[4] << 8) | bytes[5]) << 16;
            break;
        default:
            break;  // start addresses: nothing to put in memory
        }
    }
    // Running out of lines without an end record is a failure, even though `image` keeps the bytes
    // stored so far.
    error = "the end record is missing";
    return false;
}

bool readIntelHex(const std::string &path, MemoryImage &image, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!parseIntelHex(text.str(), image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::vector<std::uint8_t> layOut(const MemoryImage &image, std::size_t size)
{
    // Addresses at or beyond `size` are dropped without error.
    std::vector<std::uint8_t> memory(size, 0xFF);
    for (const auto &[address, value] : image) {
        if (address < size)
            memory[address] = value;
    }
    return memory;
}

}  // namespace stripmixer::firmware
