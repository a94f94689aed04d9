// StripMixer_Effects_01: the board side of StripMixer, for an Arduino Nano (ATmega328P, 16 MHz)
// driving a WS2812B strip of up to 99 LEDs. It reads frames such as "82/150/" at 115200 baud,
// byte by byte, and answers each one with a short text and CR LF ("AC", "NP16", "OK", "RE").
// The wiring and the upload are described in StripMixer's README.

// The strip's data input: D6. Any of D2 … D13 or A0 … A5 works (14 … 19); D0 and D1 carry the
// serial line.
#define STRIP_DATA_PIN 6

// The most current the strip may draw, in mA, estimated from each frame; a frame that would draw
// more is dimmed evenly. 450 suits a Nano powered from a computer's USB port. With the strip on
// its own 5 V supply, set it to what that supply gives, less a margin (README, "Power").
#define STRIP_BUDGET_MILLIAMPS 450

#include <Arduino.h>
#include <avr/eeprom.h>
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "strip_effects.h"
#include "strip_frames.h"
#include "strip_power.h"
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
//
// A sender that runs more than the ring ahead loses bytes. The receiver follows where each frame
// ends, even in bytes it cannot keep (frames::FrameEnds), so a frame that does not fit is
// dropped whole: the ring marks the byte before the loss, and the sketch answers "ER" there
// for the frames lost, never joining the bytes before a loss to those after it.

const uint8_t kRingSize = kReceiveBufferBytes + 1;  // one slot stays free
const uint8_t kRingMask = kRingSize - 1;
static_assert((kRingSize & kRingMask) == 0, "the ring's indexes wrap by a mask");
volatile uint8_t g_ring[kRingSize];
volatile bool g_lossAfter[kRingSize];  // frames were lost after this byte
volatile uint8_t g_ringHead = 0;       // written by the receiver
volatile uint8_t g_ringTail = 0;       // read by the sketch
frames::FrameEnds g_frameEnds;         // the receiver's; interrupts off
volatile uint16_t g_frameEndStamp = 0; // Timer 1 when the last frame's slash came
bool g_dropping = false;               // the rest of a frame that did not fit

// Called with interrupts off. Inline, so that the interrupt saves only the registers it uses:
// the frame a slash completes starts that much sooner.
inline __attribute__((always_inline)) void storeReceived(uint8_t byte)
{
    const bool frameEnds = g_frameEnds.take(char(byte));
    if (frameEnds)
        g_frameEndStamp = TCNT1;
    if (g_dropping) {
        g_dropping = !frameEnds;
        return;
    }
    const uint8_t next = uint8_t(g_ringHead + 1) & kRingMask;
    if (next == g_ringTail) {
        // Full, so not empty: the newest byte is still unread.
        g_lossAfter[uint8_t(g_ringHead - 1) & kRingMask] = true;
        g_dropping = !frameEnds;
        return;
    }
    g_ring[g_ringHead] = byte;
    g_lossAfter[g_ringHead] = false;
    g_ringHead = next;
}

ISR(USART_RX_vect)
{
    storeReceived(UDR0);
}

bool receivedAvailable()
{
    return g_ringHead != g_ringTail;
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
// Time in CPU cycles: Timer 1 counts every cycle and its overflows, every 4.096 ms, make the upper
// half. Waits end on their cycle, so an effect's steps take exactly what the shared timing table
// says. Timer 0's tick (the core's millis(), unused here) is off: nothing else interrupts a step.

volatile uint16_t g_timeHigh = 0;
// Overflows since the last frame ended, up to 2: after two the latch is surely over, whatever the
// 32-bit clock has wrapped meanwhile.
volatile uint8_t g_overflowsSinceFrame = 2;

ISR(TIMER1_OVF_vect)
{
    ++g_timeHigh;
    if (g_overflowsSinceFrame < 2)
        ++g_overflowsSinceFrame;
}

void timerBegin()
{
    TIMSK0 = 0;
    TCCR1A = 0;
    TCCR1B = _BV(CS10);  // every cycle, normal mode
    TIFR1 = _BV(TOV1);
    TIMSK1 = _BV(TOIE1);
}

// Interrupts must be off, and have been for less than half the counter's turn (2 ms).
inline uint32_t cyclesNow()
{
    const uint16_t low = TCNT1;
    uint16_t high = g_timeHigh;
    if ((TIFR1 & _BV(TOV1)) && !(low & 0x8000))
        ++high;  // wrapped, its interrupt not yet taken
    return (uint32_t(high) << 16) | low;
}

uint32_t now()
{
    const uint8_t sreg = SREG;
    cli();
    const uint32_t cycles = cyclesNow();
    SREG = sreg;
    return cycles;
}

// Interrupts are off for this long before a frame goes out: longer than the receiver's and the
// overflow's interrupts together, so that none can make the frame late, and the latch after it
// short. Far less than a byte takes on the line (1389 cycles), so the USART loses nothing.
const int16_t kQuietCycles = 512;

// Waits until `deadline` (at most 2^31 cycles ahead), to within a few cycles, and returns with
// interrupts off, for a frame that must go out on that cycle: asleep while an overflow of the
// counter is still to come (each one, or a byte, wakes the CPU), then watching the counter.
// Timer 1's settings never change, so no compare match can be missed.
void awaitFrameTime(uint32_t deadline)
{
    for (;;) {
        cli();
        if (int32_t(deadline - cyclesNow()) <= int32_t(0x10000) + 256)
            break;
        set_sleep_mode(SLEEP_MODE_IDLE);
        sleep_enable();
        sei();  // SLEEP runs before any interrupt, so an overflow that came meanwhile still wakes it
        sleep_cpu();
        sleep_disable();
    }
    sei();
    while (int32_t(deadline - now()) > 0x7000) {
    }
    // The counter alone from here, each read with interrupts off: the receiver's interrupt reads
    // it too, and one between the two bytes of a read here would hand this read its high byte.
    // They are on again for the comparison, which leaves room for them to be taken.
    const uint16_t end = uint16_t(deadline);
    for (;;) {
        cli();
        const uint16_t counter = TCNT1;
        sei();
        if (int16_t(end - counter) <= kQuietCycles)
            break;
    }
    cli();
    // The last stretch with interrupts off, 8 cycles a look (the compiler's loop takes 12): two
    // frames then start within 7 cycles of their schedule, the shortest low after a frame's
    // last bit, so the latch between them is never a cycle short.
    uint8_t low, high;
    asm volatile(
        "1: \n\t"
        "lds  %[low], %[counterLow] \n\t"
        "lds  %[high], %[counterHigh] \n\t"
        "cp   %[low], %A[end] \n\t"
        "cpc  %[high], %B[end] \n\t"
        "brmi 1b \n\t"  // the counter is short of `end`
        : [low] "=&r"(low), [high] "=&r"(high)
        : [end] "r"(end), [counterLow] "n"(_SFR_MEM_ADDR(TCNT1L)), [counterHigh] "n"(_SFR_MEM_ADDR(TCNT1H)));
}

// The same for a wait that no frame follows.
void waitUntil(uint32_t deadline)
{
    awaitFrameTime(deadline);
    sei();
}

// ---------------------------------------------------------------------------------------------
// The strip.

// One spare LED, which the output routine reads ahead.
Colour g_leds[kMaxPixels + 1];

// Bytes the serial line brings while the strip is written, kept until the frame is out: about
// 35 in the 3 ms of 99 LEDs, one at most per LED's poll, and the poll's store always takes a slot.
const uint8_t kHeldBytes = 48;
static_assert(kHeldBytes > kMaxPixels * 30L * kBaudRate / 10 / 1000000L + 4,
              "room for what the line brings during the longest frame");
uint8_t g_held[kHeldBytes];

uint8_t g_numPixels = kDefaultPixels;
uint8_t g_brightness = kInitialBrightness;
uint16_t g_delay = kInitialDelay;
Colour g_colour = {0, 0, 0};
uint32_t g_frameEnd = 0;  // when the last frame's line fell, in cycles

// The power estimate kept as the strip changes, so that no frame waits for a sum over the strip:
// the sum of every LED's components (LEDs past the strip's end are always dark) and the most
// the budget lets that strip go out at.
uint32_t g_colourSum = 0;
uint16_t g_budgetScale = 256;

// Sends the first `count` LEDs (`count` ≥ 1) as one unbroken train of bits, green, red, blue,
// most significant bit first, every bit exactly 20 cycles (1.25 µs):
//   a 0 is high for 6 cycles (375 ns) and low for 14 (875 ns),
//   a 1 is high for 13 cycles (812.5 ns) and low for 7 (437.5 ns).
// The WS2812B asks for 400 and 800 ns ±150 ns high and 1.25 µs ±600 ns a bit; no low is ever
// longer than 875 ns, between LEDs too, whatever the compiler makes of the code around it.
// Edges are counted from the start of each OUT; SBRS takes 2 cycles when it skips the 1-cycle
// OUT and 1 when it does not, so both paths meet at cycle 7. The rest of each bit's time works
// out the next byte, `first` being the first LED's green: a component c goes out as
// (c * scaleLess1 + c) / 256, which is power::onWire(c, scale). Each LED's first bit also polls
// the UART in a fixed 10 cycles (SBRC skipping the 2-word LDS takes as long as the LDS): a byte
// that came is stored at `held`, which moves on only then. Interrupts must be off. Gives the end
// of what was held.
#define STRIP_WAIT2 "rjmp .+0 \n\t"
#define STRIP_WAIT4 STRIP_WAIT2 STRIP_WAIT2
#define STRIP_WAIT6 STRIP_WAIT2 STRIP_WAIT2 STRIP_WAIT2
#define STRIP_TIMED_BIT(bit, cycles1to4, cycles7to12, cycles14to19)                                    \
    "out  %[port], %[high]  \n\t" /* 0       rise                                 */             \
    cycles1to4                                                                                    \
    "sbrs %[byte], " #bit " \n\t" /* 5 (5-6 when the bit is 1)                    */             \
    "out  %[port], %[low]   \n\t" /* 6       a 0 falls                            */             \
    cycles7to12                                                                                   \
    "out  %[port], %[low]   \n\t" /* 13      a 1 falls                            */             \
    cycles14to19
#define STRIP_IDLE_BIT(bit) STRIP_TIMED_BIT(bit, STRIP_WAIT4, STRIP_WAIT6, STRIP_WAIT6)
// The parts that fill a slot exactly.
#define STRIP_POLL_1TO4 "lds  %[status], %[ucsra] \n\t" STRIP_WAIT2
#define STRIP_POLL_7TO12                                                                          \
    "sbrc %[status], 7 \n\t" /* RXC0 */                                                           \
    "lds  %[received], %[udr] \n\t"                                                               \
    "st   X, %[received] \n\t"                                                                    \
    "lsl  %[status] \n\t" /* carry = RXC0 */
#define STRIP_POLL_14TO19(offset)                                                                 \
    "adc  r26, %[zero] \n\t"                                                                      \
    "adc  r27, %[zero] \n\t"                                                                      \
    "ldd  %[raw], Z+" #offset " \n\t" STRIP_WAIT2
#define STRIP_LOAD_1TO4(offset) "ldd  %[raw], Z+" #offset " \n\t" STRIP_WAIT2
#define STRIP_SCALE_1TO4                                                                          \
    "mul  %[raw], %[scaleLess1] \n\t"                                                             \
    "add  r0, %[raw] \n\t"                                                                        \
    "adc  r1, %[zero] \n\t"
#define STRIP_NEXT_7TO12 "mov  %[next], r1 \n\t nop \n\t" STRIP_WAIT4
#define STRIP_TAKE_7TO12 "mov  %[byte], %[next] \n\t nop \n\t" STRIP_WAIT4
#define STRIP_ADVANCE_1TO4 "adiw r30, 3 \n\t ldd  %[raw], Z+1 \n\t"
#define STRIP_LOOP_14TO19 STRIP_WAIT2 "dec  %[count] \n\t breq 2f \n\t rjmp 1b \n\t"

inline uint8_t *sendLeds(const Colour *leds, uint8_t count, uint8_t first, uint8_t scaleLess1,
                         uint8_t high, uint8_t low, uint8_t *held)
{
    uint8_t status, received, raw, next;
    uint8_t byte = first;
    const uint8_t zero = 0;
    asm volatile(
        "1: \n\t"
        // Green; works out red.
        STRIP_TIMED_BIT(7, STRIP_POLL_1TO4, STRIP_POLL_7TO12, STRIP_POLL_14TO19(0))
        STRIP_TIMED_BIT(6, STRIP_SCALE_1TO4, STRIP_NEXT_7TO12, STRIP_WAIT6)
        STRIP_IDLE_BIT(5) STRIP_IDLE_BIT(4) STRIP_IDLE_BIT(3) STRIP_IDLE_BIT(2) STRIP_IDLE_BIT(1)
        STRIP_TIMED_BIT(0, STRIP_WAIT4, STRIP_TAKE_7TO12, STRIP_WAIT6)
        // Red; works out blue.
        STRIP_TIMED_BIT(7, STRIP_LOAD_1TO4(2), STRIP_WAIT6, STRIP_WAIT6)
        STRIP_TIMED_BIT(6, STRIP_SCALE_1TO4, STRIP_NEXT_7TO12, STRIP_WAIT6)
        STRIP_IDLE_BIT(5) STRIP_IDLE_BIT(4) STRIP_IDLE_BIT(3) STRIP_IDLE_BIT(2) STRIP_IDLE_BIT(1)
        STRIP_TIMED_BIT(0, STRIP_WAIT4, STRIP_TAKE_7TO12, STRIP_WAIT6)
        // Blue; works out the next LED's green (one past the last LED is read, never sent).
        STRIP_TIMED_BIT(7, STRIP_ADVANCE_1TO4, STRIP_WAIT6, STRIP_WAIT6)
        STRIP_TIMED_BIT(6, STRIP_SCALE_1TO4, STRIP_NEXT_7TO12, STRIP_WAIT6)
        STRIP_IDLE_BIT(5) STRIP_IDLE_BIT(4) STRIP_IDLE_BIT(3) STRIP_IDLE_BIT(2) STRIP_IDLE_BIT(1)
        STRIP_TIMED_BIT(0, STRIP_WAIT4, STRIP_TAKE_7TO12, STRIP_LOOP_14TO19)
        "2: \n\t"
        "clr  r1 \n\t"
        : [byte] "+r"(byte), [status] "=&r"(status), [received] "=&r"(received), [raw] "=&r"(raw),
          [next] "=&r"(next), [leds] "+z"(leds), [count] "+r"(count), [held] "+x"(held)
        : [port] "I"(_SFR_IO_ADDR(STRIP_PORT)), [high] "r"(high), [low] "r"(low),
          [scaleLess1] "r"(scaleLess1), [zero] "r"(zero), [ucsra] "n"(_SFR_MEM_ADDR(UCSR0A)),
          [udr] "n"(_SFR_MEM_ADDR(UDR0))
        : "r0", "memory");
    return held;
}

inline uint16_t componentSum(Colour c)
{
    return uint16_t(c.r) + c.g + c.b;
}

// The sum of the first `count` (≥ 1) LEDs' components: 15 cycles an LED, where the compiler's
// loop takes 27.
uint32_t sumColours(uint8_t count)
{
    uint16_t red = 0, green = 0, blue = 0;
    const Colour *led = g_leds;
    asm volatile(
        "1: \n\t"
        "ld   __tmp_reg__, Z+ \n\t"
        "add  %A[red], __tmp_reg__ \n\t"
        "adc  %B[red], __zero_reg__ \n\t"
        "ld   __tmp_reg__, Z+ \n\t"
        "add  %A[green], __tmp_reg__ \n\t"
        "adc  %B[green], __zero_reg__ \n\t"
        "ld   __tmp_reg__, Z+ \n\t"
        "add  %A[blue], __tmp_reg__ \n\t"
        "adc  %B[blue], __zero_reg__ \n\t"
        "dec  %[left] \n\t"
        "brne 1b \n\t"
        : [red] "+r"(red), [green] "+r"(green), [blue] "+r"(blue), [led] "+z"(led), [left] "+r"(count)
        :
        : "memory");
    return uint32_t(red) + green + blue;
}

// The budget for the strip's length, worked out when the length changes: room * 255 * 256 (the
// milliamps left once every LED draws its idle current, in the units of a component sum * 20 *
// 256), and whether even every LED at full white fits.
struct Budget {
    uint32_t room;
    bool fitsAnyFrame;
};

Budget budgetFor(uint8_t count)
{
    const uint32_t room = power::colourRoom(STRIP_BUDGET_MILLIAMPS, count);
    Budget budget;
    budget.room = (room << 16) - (room << 8);
    budget.fitsAnyFrame = uint32_t(count) * 3 * 255 * 20 * 256 <= budget.room;
    return budget;
}

// The most a frame whose components add up to `sum` may go out at within `budget`, up to 256:
// power::frameScale() is the lesser of this and the brightness + 1. Its quotient has 8 bits, so
// eight steps of a long division take about 8 µs where the library's takes 40.
uint16_t budgetScale(uint32_t sum, const Budget &budget)
{
    if (budget.fitsAnyFrame)
        return 256;
    uint32_t rest = budget.room;
    uint32_t divisor = ((sum << 2) + sum) << 10;  // sum * 20 * 256
    if (rest >= divisor)
        return 256;
    uint8_t quotient = 0;
    for (uint8_t bit = 0x80; bit; bit >>= 1) {
        divisor >>= 1;
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= bit;
        }
    }
    return quotient;
}

// The budget of the strip's length, and what "10/" would send in the current colour: both ready
// before the frame that needs them.
Budget g_budget = budgetFor(kDefaultPixels);
uint32_t g_fillSum = 0;
uint16_t g_fillScale = 256;

void prepareFill()
{
    g_fillSum = uint32_t(componentSum(g_colour)) * g_numPixels;
    g_fillScale = budgetScale(g_fillSum, g_budget);
}

void lengthChanged()
{
    g_budget = budgetFor(g_numPixels);
    g_budgetScale = budgetScale(g_colourSum, g_budget);
    prepareFill();
}

// What a frame sends at the brightness within the budget: its first byte, worked out before the
// train of bits starts, and the multiplier for the others.
struct FrameScale {
    uint8_t first;
    uint8_t scaleLess1;
};

inline FrameScale frameScale()
{
    uint16_t scale = uint16_t(g_brightness + 1u);
    if (g_budgetScale < scale)
        scale = g_budgetScale;
    FrameScale frame;
    frame.first = power::onWire(g_leds[0].g, scale);
    frame.scaleLess1 = scale ? uint8_t(scale - 1) : 0;  // both give 0 for every byte
    return frame;
}

// Writes the first `count` LEDs at once; the latch since the last frame must be over. Called
// with interrupts on, or off since awaitFrameTime(); they are on again at the end.
void sendFrame(uint8_t count, FrameScale frame)
{
    cli();
    const uint8_t high = STRIP_PORT | _BV(STRIP_BIT);
    const uint8_t low = STRIP_PORT & uint8_t(~_BV(STRIP_BIT));
    uint8_t held = uint8_t(sendLeds(g_leds, count, frame.first, frame.scaleLess1, high, low, g_held) - g_held);
    // A long frame may have ended far past an overflow, which cyclesNow() could no longer place:
    // counted here as its interrupt would have.
    if (TIFR1 & _BV(TOV1)) {
        TIFR1 = _BV(TOV1);
        ++g_timeHigh;
    }
    g_frameEnd = cyclesNow();
    g_overflowsSinceFrame = 0;
    // Into the ring in their order, with whatever comes meanwhile behind them.
    for (uint8_t i = 0; i < held; ++i) {
        storeReceived(g_held[i]);
        if ((UCSR0A & _BV(RXC0)) && held < kHeldBytes)
            g_held[held++] = UDR0;
    }
    sei();
}

// The earliest a frame may start: the line stays low the latch time between frames, so each is
// taken as a whole.
inline uint32_t latchedAt(uint32_t start)
{
    if (g_overflowsSinceFrame < 2 && int32_t(g_frameEnd + effects::kLatchCycles - start) > 0)
        return g_frameEnd + effects::kLatchCycles;
    return start;
}

// Writes the first `count` LEDs within the power budget, as soon as the latch allows.
void show(uint8_t count)
{
    const FrameScale frame = frameScale();
    if (g_overflowsSinceFrame < 2)
        awaitFrameTime(latchedAt(now()));
    sendFrame(count, frame);
}

// Sets the first `count` LEDs; those past them stay dark.
void fill(Colour colour, uint8_t count)
{
    Colour *led = g_leds;
    for (uint8_t i = count; i; --i)
        *led++ = colour;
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
// Effects. Each step is drawn while the previous one waits, and its frame goes out on a cycle the
// shared timing table gives: a step takes the frame, then the step's wait, the drawing's bound or
// the latch, whichever is longest. So an effect lasts exactly effects::effectCycles(), which the
// simulated board and the window's time-out use. Bytes that arrive meanwhile wait in the ring
// until the effect has ended and "RE" is sent.

// What the last effect measured of itself, in cycles, for the timing table: its longest drawing
// of a step (from its start, or from the nominal end of the previous frame), how long reading its
// frame took, and how long after its frames' nominal ends the sketch was free again.
volatile uint32_t g_longestDraw = 0;
volatile uint16_t g_effectEntry = 0;
volatile uint16_t g_effectTail = 0;

void drawStep(effects::Kind kind, uint8_t count, int step, int total, Colour colour)
{
    if (kind == effects::BottomTop) {
        g_leds[step] = colour;
    } else {
        const int hue = effects::stepHue(step, total);
        for (uint8_t i = 0; i < count; ++i)
            g_leds[i] = effects::pixel(kind, i, count, uint8_t(step), hue, colour, g_leds[i]);
    }
    g_colourSum = sumColours(count);
    g_budgetScale = budgetScale(g_colourSum, g_budget);
}

// Not inline: its registers would be saved for every command, before the frames that must go
// out at once.
__attribute__((noinline)) void playEffect(int code)
{
    cli();
    const uint32_t entered = cyclesNow();
    const uint16_t sinceFrame = uint16_t(uint16_t(entered) - g_frameEndStamp);
    sei();
    // The schedule starts as the frame's slash came, plus the longest any code takes to get here,
    // so neither the code nor the build moves it. A frame that waited in the ring starts now.
    uint32_t start = entered;
    if (sinceFrame <= timing::kEntryCycles)
        start = entered - sinceFrame + timing::kEntryCycles;
    const effects::Kind kind = effects::kindOf(code);
    const uint8_t count = g_numPixels;
    const int total = effects::steps(kind, count);
    const Colour colour = effects::effectColour(code, g_colour);
    const uint32_t wait = effects::stepWaitCycles(kind, g_delay);
    const uint32_t period = effects::framePeriodCycles(kind, g_delay, count);
    const uint32_t frameCycles = count * effects::kFrameCyclesPerLed;
    uint32_t drawnFrom = entered;
    uint32_t next = start + effects::drawCycles(kind, count);
    uint32_t longest = 0;
    uint16_t tail = 0;
    for (int step = 0; step < total; ++step) {
        drawStep(kind, count, step, total, colour);
        const FrameScale frame = frameScale();
        const uint32_t drawn = now() - drawnFrom;
        if (drawn > longest)
            longest = drawn;
        if (step == 0)
            next = latchedAt(next);
        awaitFrameTime(next);
        sendFrame(count, frame);
        drawnFrom = next + frameCycles;
        const uint16_t after = uint16_t(now() - drawnFrom);
        if (after > tail)
            tail = after;
        next += period;
    }
    waitUntil(drawnFrom + effects::longest(wait, timing::kFrameTailCycles));
    answer(AnswerText::EffectDone);
    g_longestDraw = longest;
    g_effectEntry = sinceFrame;
    g_effectTail = tail;
}

// ---------------------------------------------------------------------------------------------
// Frames: a code, a slash, and for some codes a number and a slash.

// Each token is read as its bytes come, so that a frame's number is ready when its slash comes.
frames::NumberReader g_number = {0, 0, 0, false};
uint8_t g_tokenLength = 0;
bool g_skipping = false;  // an over-long token was answered: drop bytes up to its slash
int g_pendingCode = -1;   // a code that waits for its number

bool g_answeredSinceLoss = true;  // a loss after a whole frame gets its own "ER"

void execute(int code, uint32_t argument)
{
    switch (code) {
    case Cmd::Red:
        g_colour.r = uint8_t(argument);
        answer(AnswerText::Done);
        prepareFill();
        break;
    case Cmd::Green:
        g_colour.g = uint8_t(argument);
        answer(AnswerText::Done);
        prepareFill();
        break;
    case Cmd::Blue:
        g_colour.b = uint8_t(argument);
        answer(AnswerText::Done);
        prepareFill();
        break;
    case Cmd::ShowColor:
        fill(g_colour, g_numPixels);
        g_colourSum = g_fillSum;
        g_budgetScale = g_fillScale;
        show(g_numPixels);
        answer(AnswerText::Done);
        break;
    case Cmd::SetPixel: {
        Colour &led = g_leds[uint8_t(argument)];
        g_colourSum += int16_t(componentSum(g_colour) - componentSum(led));
        led = g_colour;
        if (!g_budget.fitsAnyFrame)
            g_budgetScale = budgetScale(g_colourSum, g_budget);
        show(g_numPixels);
        answer(AnswerText::Done);
        break;
    }
    case Cmd::Reset:
        fill(Colour{0, 0, 0}, g_numPixels);
        g_colourSum = 0;
        g_budgetScale = 256;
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
        if (count < g_numPixels) {
            // LEDs past the new end go dark rather than keep their last colour for good: one
            // frame of the old length, within the budget for it.
            for (uint8_t i = count; i < g_numPixels; ++i) {
                g_colourSum -= componentSum(g_leds[i]);
                g_leds[i] = Colour{0, 0, 0};
            }
            g_budgetScale = budgetScale(g_colourSum, g_budget);
            show(g_numPixels);
        }
        // A longer strip sends nothing: its new LEDs keep what they show until the next frame.
        g_numPixels = count;
        lengthChanged();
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
        if (!g_number.result(value) || !effects::isKnownCode(long(value))) {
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
    if (!g_number.result(value) || value < low || value > high) {
        answer(AnswerText::Unreadable);
        return;
    }
    execute(code, value);
}

void startToken()
{
    g_tokenLength = 0;
    g_number.start(g_pendingCode == Cmd::SetNumPixels);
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
            g_answeredSinceLoss = true;
            g_pendingCode = -1;
            startToken();
            g_skipping = true;
            return;
        }
        ++g_tokenLength;
        g_number.take(byte);
        return;
    }
    tokenEnded();
    startToken();
    if (g_pendingCode < 0)
        g_answeredSinceLoss = true;  // a whole frame, answered or not
}

// Frames were lost after the byte just read: what was read of the cut frame goes too, and the
// loss is answered once, however many frames it took.
void lost()
{
    g_pendingCode = -1;
    startToken();
    g_skipping = false;
    if (g_answeredSinceLoss)
        answer(AnswerText::Unreadable);
    g_answeredSinceLoss = false;
}

// ---------------------------------------------------------------------------------------------

void setup()
{
    STRIP_PORT &= uint8_t(~_BV(STRIP_BIT));
    STRIP_DDR |= _BV(STRIP_BIT);
    timerBegin();
    serialBegin();
    g_numPixels = loadNumPixels();
    lengthChanged();
    // The LEDs keep their colours while the board restarts (opening the port resets it): clear
    // every LED a strip of the longest length could have.
    fill(Colour{0, 0, 0}, kMaxPixels);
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
    for (;;) {
        cli();
        if (!receivedAvailable()) {
            sei();
            return;
        }
        const uint8_t byte = g_ring[g_ringTail];
        const bool loss = g_lossAfter[g_ringTail];
        g_ringTail = uint8_t(g_ringTail + 1) & kRingMask;
        sei();
        consume(char(byte));
        if (loss)
            lost();
    }
}
