// StripMixer_Effects_01: the board side of StripMixer, for an Arduino Nano (ATmega328P, 16 MHz)
// driving a WS2812B strip of up to 99 LEDs. It reads frames such as "82/150/" at 115200 baud,
// byte by byte, and answers each one with a short text and CR LF ("AC", "NP16", "OK", "RE").
// The wiring and the upload are described in StripMixer's README.

// The strip's data input: D6. Any of D2 … D13 or A0 … A5 works (14 … 19); D0 and D1 carry the
// serial line.
#define STRIP_DATA_PIN 6

#include <Arduino.h>
#include <avr/eeprom.h>
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "strip_effects.h"
#include "strip_protocol.h"

#if STRIP_DATA_PIN >= 2 && STRIP_DATA_PIN <= 7
#define STRIP_PORT PORTD
#define STRIP_DDR DDRD
#define STRIP_BIT (STRIP_DATA_PIN)
#elif STRIP_DATA_PIN >= 8 && STRIP_DATA_PIN <= 13
#define STRIP_PORT PORTB
#define STRIP_DDR DDRB
#define STRIP_BIT (STRIP_DATA_PIN - 8)
#elif STRIP_DATA_PIN >= 14 && STRIP_DATA_PIN <= 19
#define STRIP_PORT PORTC
#define STRIP_DDR DDRC
#define STRIP_BIT (STRIP_DATA_PIN - 14)
#else
#error "STRIP_DATA_PIN must be one of 2 ... 19"
#endif

using namespace stripmixer;
using effects::Colour;

// ---------------------------------------------------------------------------------------------
// Serial line. Our own receive ring rather than the core's Serial: while the strip is written,
// interrupts are off for up to 3 ms, and the bytes that arrive then are fetched by polling and
// must join the same ring, in order.

const uint8_t kRingSize = kReceiveBufferBytes + 1;  // one slot stays free
volatile uint8_t g_ring[kRingSize];
volatile uint8_t g_ringHead = 0;  // written by the receiver
volatile uint8_t g_ringTail = 0;  // read by the sketch

// Called with interrupts off. A full ring drops the byte, as the core's Serial does.
inline void storeReceived(uint8_t byte)
{
    const uint8_t next = uint8_t((g_ringHead + 1) % kRingSize);
    if (next != g_ringTail) {
        g_ring[g_ringHead] = byte;
        g_ringHead = next;
    }
}

ISR(USART_RX_vect)
{
    storeReceived(UDR0);
}

bool receivedAvailable()
{
    return g_ringHead != g_ringTail;
}

uint8_t takeReceived()
{
    const uint8_t byte = g_ring[g_ringTail];
    g_ringTail = uint8_t((g_ringTail + 1) % kRingSize);
    return byte;
}

void serialBegin()
{
    // Double speed, as the Arduino core sets 115200 baud at 16 MHz (2.1 % fast, within reach).
    const uint16_t divisor = uint16_t((F_CPU / 4 / kBaudRate - 1) / 2);
    UCSR0A = _BV(U2X0);
    UBRR0H = uint8_t(divisor >> 8);
    UBRR0L = uint8_t(divisor);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);  // 8 data bits, no parity, one stop bit
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

bool g_transmitted = false;

// Answers are a few bytes long: waiting for the transmitter costs less than a second ring.
void sendByte(uint8_t byte)
{
    // Nothing is on its way before the first byte. (simavr clears UDRE0 when the core's init()
    // writes UCSR0B and sets it again only after a byte has gone.)
    while (g_transmitted && !(UCSR0A & _BV(UDRE0))) {
    }
    UDR0 = byte;
    g_transmitted = true;
}

void sendText(const char *text)
{
    while (*text)
        sendByte(uint8_t(*text++));
}

void answer(const char *text)
{
    sendText(text);
    sendText(AnswerText::LineEnd);
}

void answerNumPixels(uint8_t count)
{
    sendText(AnswerText::NumPixels);
    if (count >= 10)
        sendByte(uint8_t('0' + count / 10));
    sendByte(uint8_t('0' + count % 10));
    sendText(AnswerText::LineEnd);
}

// ---------------------------------------------------------------------------------------------
// Time, from Timer 1 counting freely at 4 µs a tick. Read by difference, so it keeps counting
// while interrupts are off for the strip (millis() would lose ticks then).

const uint32_t kMicrosPerTick = 4;

void timerBegin()
{
    TCCR1A = 0;
    TCCR1B = _BV(CS11) | _BV(CS10);  // clock / 64, normal mode
}

// Sleeps until an interrupt: Timer 0's tick every 1.024 ms, or a byte on the serial line.
void idle()
{
    set_sleep_mode(SLEEP_MODE_IDLE);
    sleep_enable();
    sleep_cpu();
    sleep_disable();
}

// Waits `micros` (longer waits than 262 ms are fine: the counter is read every millisecond).
void waitMicros(uint32_t micros)
{
    const uint32_t ticks = micros / kMicrosPerTick;
    uint32_t elapsed = 0;
    uint16_t last = TCNT1;
    while (elapsed < ticks) {
        if (ticks - elapsed > 1200 / kMicrosPerTick)
            idle();
        const uint16_t now = TCNT1;
        elapsed += uint16_t(now - last);
        last = now;
    }
}

// ---------------------------------------------------------------------------------------------
// The strip.

Colour g_leds[kMaxPixels];
// What goes on the wire: green, red, blue per LED at the brightness, and one spare byte that the
// output routine reads ahead.
uint8_t g_wire[kMaxPixels * 3 + 1];

uint8_t g_numPixels = kDefaultPixels;
uint8_t g_brightness = kInitialBrightness;
uint16_t g_delay = kInitialDelay;
Colour g_colour = {0, 0, 0};
uint16_t g_lastShow = 0;

// Sends `count` bytes (`count` ≥ 1), most significant bit first, at exactly 20 cycles
// (1.25 µs) a bit:
//   a 0 is high for 6 cycles (375 ns) and low for 14 (875 ns),
//   a 1 is high for 13 cycles (812.5 ns) and low for 7 (437.5 ns).
// The WS2812B asks for 400 and 800 ns ±150 ns high and 1.25 µs ±600 ns a bit. Edges are counted
// from the start of each OUT; SBRS takes 2 cycles when it skips the 1-cycle OUT and 1 when it
// does not, so both paths meet at cycle 7. The next byte is loaded in the last bit's low time.
// Interrupts must be off.
#define STRIP_BIT_CYCLES(bit)                                                                     \
    "out  %[port], %[high]  \n\t" /* 0       rise                          */                    \
    "rjmp .+0               \n\t" /* 1-2                                   */                    \
    "rjmp .+0               \n\t" /* 3-4                                   */                    \
    "sbrs %[byte], " #bit " \n\t" /* 5 (5-6 when the bit is 1)             */                    \
    "out  %[port], %[low]   \n\t" /* 6       a 0 falls                     */                    \
    "rjmp .+0               \n\t" /* 7-8                                   */                    \
    "rjmp .+0               \n\t" /* 9-10                                  */                    \
    "rjmp .+0               \n\t" /* 11-12                                 */                    \
    "out  %[port], %[low]   \n\t" /* 13      a 1 falls                     */                    \
    "rjmp .+0               \n\t" /* 14-15                                 */                    \
    "rjmp .+0               \n\t" /* 16-17                                 */                    \
    "rjmp .+0               \n\t" /* 18-19                                 */

inline void sendBytes(const uint8_t *data, uint8_t count, uint8_t high, uint8_t low)
{
    uint8_t byte;
    asm volatile(
        "ld   %[byte], %a[data]+ \n\t"
        "1:                      \n\t"
        STRIP_BIT_CYCLES(7)
        STRIP_BIT_CYCLES(6)
        STRIP_BIT_CYCLES(5)
        STRIP_BIT_CYCLES(4)
        STRIP_BIT_CYCLES(3)
        STRIP_BIT_CYCLES(2)
        STRIP_BIT_CYCLES(1)
        "out  %[port], %[high]   \n\t" /* 0       rise                        */
        "rjmp .+0                \n\t" /* 1-2                                 */
        "rjmp .+0                \n\t" /* 3-4                                 */
        "sbrs %[byte], 0         \n\t" /* 5                                   */
        "out  %[port], %[low]    \n\t" /* 6       a 0 falls                   */
        "ld   %[byte], %a[data]+ \n\t" /* 7-8     the next byte               */
        "dec  %[count]           \n\t" /* 9                                   */
        "nop                     \n\t" /* 10                                  */
        "rjmp .+0                \n\t" /* 11-12                               */
        "out  %[port], %[low]    \n\t" /* 13      a 1 falls                   */
        "rjmp .+0                \n\t" /* 14-15                               */
        "nop                     \n\t" /* 16                                  */
        "breq 2f                 \n\t" /* 17      (the loop is too long for   */
        "rjmp 1b                 \n\t" /* 18-19    BRNE) next rise at 20      */
        "2:                      \n\t"
        : [byte] "=&r"(byte), [data] "+e"(data), [count] "+r"(count)
        : [port] "I"(_SFR_IO_ADDR(STRIP_PORT)), [high] "r"(high), [low] "r"(low)
        : "memory");
}

// Writes the first `count` LEDs. The line stays low at least the latch time between frames, so
// each frame is taken as a whole.
void show(uint8_t count)
{
    uint8_t *wire = g_wire;
    for (uint8_t i = 0; i < count; ++i) {
        *wire++ = effects::scaled(g_leds[i].g, g_brightness);
        *wire++ = effects::scaled(g_leds[i].r, g_brightness);
        *wire++ = effects::scaled(g_leds[i].b, g_brightness);
    }
    while (uint16_t(TCNT1 - g_lastShow) < effects::kLatchMicros / kMicrosPerTick) {
    }

    const uint8_t sreg = SREG;
    cli();
    const uint8_t high = STRIP_PORT | _BV(STRIP_BIT);
    const uint8_t low = STRIP_PORT & uint8_t(~_BV(STRIP_BIT));
    for (uint8_t i = 0; i < count; ++i) {
        sendBytes(g_wire + 3 * i, 3, high, low);
        // A byte every 87 µs at most: fetch it between LEDs before the next one overruns it.
        if (UCSR0A & _BV(RXC0))
            storeReceived(UDR0);
    }
    SREG = sreg;
    g_lastShow = TCNT1;
}

void fill(Colour colour)
{
    for (uint8_t i = 0; i < kMaxPixels; ++i)
        g_leds[i] = colour;
}

// ---------------------------------------------------------------------------------------------
// The strip length survives a power cycle: EEPROM byte 0 holds it, byte 1 its complement with
// a mark, so a blank or foreign EEPROM reads as the default.

uint8_t * const kLengthAddress = reinterpret_cast<uint8_t *>(0);
uint8_t * const kLengthCheckAddress = reinterpret_cast<uint8_t *>(1);
const uint8_t kLengthMark = 0xA5;

uint8_t loadNumPixels()
{
    const uint8_t count = eeprom_read_byte(kLengthAddress);
    const uint8_t check = eeprom_read_byte(kLengthCheckAddress);
    if (check != uint8_t(count ^ kLengthMark) || count < kMinPixels || count > kMaxPixels)
        return kDefaultPixels;
    return count;
}

void storeNumPixels(uint8_t count)
{
    eeprom_update_byte(kLengthAddress, count);  // writes only what changed
    eeprom_update_byte(kLengthCheckAddress, uint8_t(count ^ kLengthMark));
}

// ---------------------------------------------------------------------------------------------
// Effects. Each step draws the strip, shows it and waits; bytes that arrive meanwhile wait in
// the ring until the effect has ended and "RE" is sent.

void playEffect(int code)
{
    const effects::Kind kind = effects::kindOf(code);
    const uint8_t count = g_numPixels;
    const int total = effects::steps(kind, count);
    const Colour colour = effects::effectColour(code, g_colour);
    const uint32_t wait = effects::stepMicros(kind, g_delay);
    for (int step = 0; step < total; ++step) {
        if (kind == effects::BottomTop) {
            g_leds[step] = colour;
        } else {
            const int hue = effects::stepHue(step, total);
            for (uint8_t i = 0; i < count; ++i)
                g_leds[i] = effects::pixel(kind, i, count, uint8_t(step), hue, colour, g_leds[i]);
        }
        show(count);
        waitMicros(wait);
    }
    answer(AnswerText::EffectDone);
}

// ---------------------------------------------------------------------------------------------
// Frames: a code, a slash, and for some codes a number and a slash.

char g_token[kMaxTokenLength];
uint8_t g_tokenLength = 0;
bool g_skipping = false;  // an over-long token was answered: drop bytes up to its slash
int g_pendingCode = -1;   // a code that waits for its number

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A whole token of 1 … 9 digits (for the strip length also a decimal point and more digits),
// blanks around it allowed; gives the integer part.
bool readNumber(bool allowFraction, uint32_t &value)
{
    uint8_t begin = 0, end = g_tokenLength;
    while (begin < end && isBlank(g_token[begin]))
        ++begin;
    while (end > begin && isBlank(g_token[end - 1]))
        --end;
    uint8_t digits = 0;
    bool point = false;
    value = 0;
    for (uint8_t i = begin; i < end; ++i) {
        const char c = g_token[i];
        if (c >= '0' && c <= '9') {
            if (!point) {
                ++digits;
                value = value * 10 + uint8_t(c - '0');
            }
        } else if (c == '.' && allowFraction && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0 && digits <= 9;
}

void execute(int code, uint32_t argument)
{
    switch (code) {
    case Cmd::Red:
        g_colour.r = uint8_t(argument);
        answer(AnswerText::Done);
        break;
    case Cmd::Green:
        g_colour.g = uint8_t(argument);
        answer(AnswerText::Done);
        break;
    case Cmd::Blue:
        g_colour.b = uint8_t(argument);
        answer(AnswerText::Done);
        break;
    case Cmd::ShowColor:
        for (uint8_t i = 0; i < g_numPixels; ++i)
            g_leds[i] = g_colour;
        show(g_numPixels);
        answer(AnswerText::Done);
        break;
    case Cmd::SetPixel:
        g_leds[argument] = g_colour;
        show(g_numPixels);
        answer(AnswerText::Done);
        break;
    case Cmd::Reset:
        fill(Colour{0, 0, 0});
        show(g_numPixels);
        answer(AnswerText::EffectDone);
        break;
    case Cmd::Delay:
        g_delay = uint16_t(argument);
        answer(AnswerText::Done);
        break;
    case Cmd::Brightness:
        // StripMixer reads no answer to this one.
        g_brightness = uint8_t(argument);
        show(g_numPixels);
        break;
    case Cmd::Identify:
        answer(AnswerText::Identified);
        break;
    case Cmd::GetNumPixels:
        answerNumPixels(g_numPixels);
        break;
    case Cmd::SetNumPixels: {
        const uint8_t count = uint8_t(argument);
        // LEDs past the new end go dark rather than keep their last colour for good.
        for (uint8_t i = count; i < kMaxPixels; ++i)
            g_leds[i] = Colour{0, 0, 0};
        if (count < g_numPixels)
            show(g_numPixels);
        g_numPixels = count;
        storeNumPixels(count);
        answerNumPixels(count);
        break;
    }
    default:
        playEffect(code);
        break;
    }
}

void tokenEnded()
{
    uint32_t value = 0;
    if (g_pendingCode < 0) {
        if (!readNumber(false, value) || !effects::isKnownCode(long(value))) {
            answer(AnswerText::Unreadable);
            return;
        }
        if (takesArgument(int(value))) {
            g_pendingCode = int(value);
            return;
        }
        execute(int(value), 0);
        return;
    }

    const int code = g_pendingCode;
    g_pendingCode = -1;
    uint32_t low = 0, high = kMaxComponent;
    if (code == Cmd::SetPixel)
        high = g_numPixels - 1;
    else if (code == Cmd::Delay)
        high = kMaxDelay;
    else if (code == Cmd::SetNumPixels)
        low = kMinPixels, high = kMaxPixels;
    if (!readNumber(code == Cmd::SetNumPixels, value) || value < low || value > high) {
        answer(AnswerText::Unreadable);
        return;
    }
    execute(code, value);
}

void consume(char byte)
{
    if (g_skipping) {
        if (byte == '/')
            g_skipping = false;
        return;
    }
    if (byte != '/') {
        if (g_tokenLength == kMaxTokenLength) {
            // Longer than any frame: answer now rather than leave StripMixer waiting.
            answer(AnswerText::Unreadable);
            g_tokenLength = 0;
            g_pendingCode = -1;
            g_skipping = true;
            return;
        }
        g_token[g_tokenLength++] = byte;
        return;
    }
    tokenEnded();
    g_tokenLength = 0;
}

// ---------------------------------------------------------------------------------------------

void setup()
{
    STRIP_PORT &= uint8_t(~_BV(STRIP_BIT));
    STRIP_DDR |= _BV(STRIP_BIT);
    timerBegin();
    serialBegin();
    g_numPixels = loadNumPixels();
    // The LEDs keep their colours while the board restarts (opening the port resets it): clear
    // every LED a strip of the longest length could have.
    fill(Colour{0, 0, 0});
    show(kMaxPixels);
}

void loop()
{
    cli();
    if (!receivedAvailable()) {
        // Nothing to do until a byte comes; SEI lets SLEEP run before any interrupt.
        set_sleep_mode(SLEEP_MODE_IDLE);
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
    sei();
    while (receivedAvailable())
        consume(char(takeReceived()));
}
